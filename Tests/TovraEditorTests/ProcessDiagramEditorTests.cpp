// The process diagram editor as a user drives it: start focus, typing, commands and their keys,
// the More menu, the preview and the row and way controls, offscreen with DejaVu Sans.
#include "TovraEditor/Diagrams/ProcessDiagramEditor.h"
#include "TovraEditor/FlowLayout.h"
#include "PopoverKeys.h"
#include "TovraText/AppPasteboard.h"

#include "../Support/EventWait.h"
#include "../Support/ScreenCheck.h"
#include "../TovraTextTests/FakeClipboard.h"
#include "../TovraTextTests/ProcessEditorFixtures.h"

#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace tovra;
using namespace tovra::testing;
using tovra::test::awaitUntil;
using tovra::test::saveScreen;

namespace {


void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList labelTexts(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->isVisibleTo(w))
            out << l->text();
    return out;
}

} // namespace

struct ProcessDiagramEditorTest : ::testing::Test {
    std::unique_ptr<ProcessDiagramEditor> editor;
    std::vector<ProcessDiagram> changes;
    std::vector<std::optional<ProcessDiagram>> endings;

    ProcessDiagramEditorTest()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        ProcessDiagramLayout::setFontFamily(QStringLiteral("DejaVu Sans"));
    }
    ~ProcessDiagramEditorTest() override
    {
        editor.reset();
        ProcessDiagramLayout::setFontFamily(QString());
        settle();
    }

    ProcessDiagramEditor &open(ProcessEditorModel *model, bool show = true)
    {
        editor = std::make_unique<ProcessDiagramEditor>(
            model, [this](const ProcessDiagram &d) { changes.push_back(d); },
            [this](const std::optional<ProcessDiagram> &d) { endings.push_back(d); });
        editor->appearDelayMillis = 0;
        editor->scrollAnimationMillis = 0;
        editor->resize(560, 560);
        if (show) {
            editor->show();
            QApplication::setActiveWindow(editor.get());
            EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get()));
            settle();
        }
        return *editor;
    }
    ProcessDiagramEditor &open(const ProcessDiagram &d, std::optional<int> focus = std::nullopt, bool show = true)
    {
        return open(new ProcessEditorModel(d, focus), show);
    }
    ProcessEditorModel &model() { return *editor->model(); }
    QUuid rowAt(int i) { return model().rows()[std::size_t(i)].id; }
    ProcessStepRow *row(int i) { return editor->row(rowAt(i)); }
    QStringList texts()
    {
        QStringList out;
        for (const auto &r : model().rows())
            out << r.step.text;
        return out;
    }
};


TEST_F(ProcessDiagramEditorTest, StartsOnTheClampedFocusStep)
{
    struct Case {
        std::optional<int> focus;
        int row;
    };
    for (const Case &c : {Case{7, 2}, Case{-2, 0}, Case{std::nullopt, 0}}) {
        SCOPED_TRACE(c.focus.value_or(-99));
        open(diagramOf({step("A"), step("B"), step("C")}), c.focus);
        EXPECT_EQ(editor->focusField(), ProcessEditorField::text(rowAt(c.row)));
        EXPECT_TRUE(row(c.row)->textField()->hasFocus());
        EXPECT_EQ(model().selection(), rowAt(c.row));
    }
    auto *quiet = new ProcessEditorModel(diagramOf({step("A"), step("B"), step("C")}), 7);
    quiet->setFocusesOnAppear(false);
    open(quiet);
    EXPECT_EQ(editor->focusField(), std::nullopt);
    EXPECT_EQ(model().selection(), rowAt(2));
    EXPECT_FALSE(row(2)->textField()->hasFocus());

    open(ProcessDiagram{});
    EXPECT_TRUE(model().selection().isNull());
    EXPECT_TRUE(editor->addStepButton()->isVisible());
    EXPECT_TRUE(changes.empty());
}

TEST_F(ProcessDiagramEditorTest, TypingReportsTheResultAndAllBlankReportsAnEmptyDiagram)
{
    open(diagramOf({step("A"), step("B")}));
    row(0)->textField()->moveCursor(QTextCursor::End);
    QTest::keyClicks(row(0)->textField(), QStringLiteral("xy"));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes.back().steps[0].text, QStringLiteral("Axy"));
    changes.clear();
    for (int r = 0; r < 2; ++r) {
        row(r)->textField()->setFocus();
        row(r)->textField()->selectAll();
        QTest::keyClick(row(r)->textField(), Qt::Key_Delete);
    }
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), ProcessDiagram{});
    EXPECT_FALSE(editor->doneButton()->isEnabled());

    model().setText(QStringLiteral("A"), rowAt(0));
    changes.clear();
    QTest::mouseClick(editor->downButton(), Qt::LeftButton);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.back().direction, ProcessDirection::down);
    EXPECT_TRUE(editor->downButton()->isChecked());
}

// A step's field keeps what its text holds: a refresh of the row (a colour chosen) leaves the
// selection in "10 km" with a no-break space (an imported "#nbsp;") alone, and typing keeps the
// no-break space, or a line separator, in the step; the field's own Undo takes the typing back.
TEST_F(ProcessDiagramEditorTest, TheStepFieldKeepsNoBreakSpacesAndItsSelection)
{
    const QString nbsp = QStringLiteral("10\u00A0km");
    const QString separated = QStringLiteral("Approve\u2028budget");
    open(diagramOf({step(nbsp), step(separated)}));
    QPlainTextEdit *field = row(0)->textField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(field->textCursor().selectedText(), QStringLiteral("10"));
    QAction *blue = actionNamed(row(0)->colorMenu(), title(ProcessColor::blue));
    ASSERT_TRUE(blue);
    blue->trigger();
    settle();
    ASSERT_EQ(model().rows()[0].step.color, ProcessColor::blue);
    EXPECT_EQ(field->textCursor().selectedText(), QStringLiteral("10")) << "the selection stays";

    for (int r : {0, 1}) {
        SCOPED_TRACE(r);
        row(r)->textField()->setFocus();
        row(r)->textField()->moveCursor(QTextCursor::End);
        QTest::keyClicks(row(r)->textField(), QStringLiteral("!"));
        EXPECT_EQ(model().rows()[std::size_t(r)].step.text, (r == 0 ? nbsp : separated) + QStringLiteral("!"));
    }
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model().rows()[0].step.text, nbsp) << "the typing undone";
}

// A step's no-break spaces are its own: shown as they are and kept when one more is typed.
TEST_F(ProcessDiagramEditorTest, AStepKeepsItsNoBreakSpaces)
{
    open(diagramOf({step(QStringLiteral("Run 5\u00A0km"))}));
    QPlainTextEdit *field = row(0)->textField();
    EXPECT_EQ(field->document()->toRawText(), QStringLiteral("Run 5\u00A0km"));
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral(" in 30\u00A0min"));
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().steps[0].text, QStringLiteral("Run 5\u00A0km in 30\u00A0min"));
    EXPECT_EQ(field->document()->toRawText(), QStringLiteral("Run 5\u00A0km in 30\u00A0min"))
        << "the field was shown the step again";
}

TEST_F(ProcessDiagramEditorTest, AddStepStopsAtAHundredRows)
{
    open(diagramOf(std::vector<ProcessStep>(99, step("x"))), 98);
    ASSERT_TRUE(editor->addStepButton()->isEnabled());
    QTest::mouseClick(editor->addStepButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(model().rows().size(), 100u);
    EXPECT_EQ(editor->focusField(), ProcessEditorField::text(rowAt(99)));
    EXPECT_TRUE(row(99)->textField()->hasFocus());
    EXPECT_FALSE(editor->addStepButton()->isEnabled());
    EXPECT_FALSE(editor->addStep(rowAt(0)));
    // Return in a row's text adds the step after it, blank text or not.
    model().removeStep(rowAt(99));
    model().setText(QString(), rowAt(5));
    QTest::keyClick(row(5)->textField(), Qt::Key_Return);
    EXPECT_EQ(model().rows().size(), 100u);
    EXPECT_EQ(model().index(model().selection()), 6);
}

TEST_F(ProcessDiagramEditorTest, MovingARowKeepsTheCaretOrTheLabelFocusInIt)
{
    ProcessDiagram d = diagramOf({step("One"), step("Two"), step("Three")});
    open(d, 1);
    const QUuid two = rowAt(1);
    QPlainTextEdit *field = row(1)->textField();
    QTextCursor c = field->textCursor();
    c.setPosition(2);
    field->setTextCursor(c);
    QTest::keyClick(field, Qt::Key_Up, Qt::ControlModifier);
    settle();
    EXPECT_EQ(texts(), (QStringList{"Two", "One", "Three"}));
    EXPECT_TRUE(editor->row(two)->textField()->hasFocus());
    EXPECT_EQ(editor->row(two)->textField()->textCursor().position(), 2);
    QTest::keyClick(editor->row(two)->textField(), Qt::Key_Up, Qt::ControlModifier);
    settle();
    EXPECT_EQ(texts(), (QStringList{"Two", "One", "Three"}));

    // A way label keeps its focus too.
    model().addWay(two, *model().rows()[2].step.id);
    settle();
    ASSERT_EQ(editor->row(two)->chips().size(), 2u);
    editor->setFocusField(ProcessEditorField::label(two, 1));
    QLineEdit *label = editor->row(two)->chips()[1]->labelField();
    ASSERT_TRUE(label->hasFocus());
    QTest::keyClick(label, Qt::Key_Down, Qt::ControlModifier);
    settle();
    EXPECT_EQ(model().index(two), 1);
    EXPECT_EQ(editor->focusField(), ProcessEditorField::label(two, 1));
    EXPECT_TRUE(editor->row(two)->chips()[1]->labelField()->hasFocus());
}

TEST_F(ProcessDiagramEditorTest, CtrlBackspaceRemovesABlankRowElseDeletesAWord)
{
    open(diagramOf({step("hello world"), step(QStringLiteral("  ")), step("C")}), 1);
    QTest::keyClick(row(1)->textField(), Qt::Key_Backspace, Qt::ControlModifier);
    settle();
    EXPECT_EQ(texts(), (QStringList{"hello world", "C"}));
    EXPECT_EQ(editor->focusField(), ProcessEditorField::text(rowAt(0)));
    QPlainTextEdit *field = row(0)->textField();
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(texts(), (QStringList{"hello ", "C"}));
}

TEST_F(ProcessDiagramEditorTest, DoneCancelAndEscape)
{
    open(diagramOf({step(QString()), step(QString())}));
    QTest::keyClick(row(0)->textField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(endings.empty());
    EXPECT_FALSE(editor->doneButton()->isEnabled());
    QTest::keyClicks(row(0)->textField(), QStringLiteral("Go"));
    QTest::keyClick(row(0)->textField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(endings.size(), 1u);
    ASSERT_TRUE(endings[0]);
    EXPECT_EQ(endings[0]->steps.size(), 1u);
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    QTest::keyClick(row(1)->textField(), Qt::Key_Escape);
    ASSERT_EQ(endings.size(), 3u);
    EXPECT_FALSE(endings[1]);
    EXPECT_FALSE(endings[2]);
    EXPECT_EQ(editor->doneButton()->toolTip(), QStringLiteral("Done (Ctrl+Return)"));
    EXPECT_EQ(editor->hintLabel()->text(),
              QStringLiteral("Ctrl+Up Ctrl+Down move  ·  Ctrl+Alt+S shape  ·  Ctrl+Alt+L add way"));
}

TEST_F(ProcessDiagramEditorTest, TemplatesAndCopyAsMermaid)
{
    FakeBoard board;
    AppPasteboard::setBoard(&board);
    open(diagramOf({step(QString())}));
    editor->rebuildMoreMenu();
    ASSERT_TRUE(actionNamed(editor->moreMenu(), QStringLiteral("Decision")));
    // No result yet: the working rows are copied.
    actionNamed(editor->moreMenu(), QStringLiteral("Copy as Mermaid"))->trigger();
    EXPECT_EQ(board.text(), model().working().mermaidBlock());
    actionNamed(editor->moreMenu(), QStringLiteral("Decision"))->trigger();
    settle();
    ASSERT_EQ(model().rows().size(), 5u);
    EXPECT_EQ(editor->focusField(), ProcessEditorField::text(rowAt(0)));
    editor->rebuildMoreMenu();
    EXPECT_FALSE(actionNamed(editor->moreMenu(), QStringLiteral("Decision")));
    actionNamed(editor->moreMenu(), QStringLiteral("Copy as Mermaid"))->trigger();
    EXPECT_EQ(board.text(), model().result()->mermaidBlock());
    EXPECT_TRUE(board.text().startsWith(QStringLiteral("```mermaid\n")));
    AppPasteboard::setBoard(nullptr);
}

TEST_F(ProcessDiagramEditorTest, RequestedCommandsRunOnlyWhileEnabled)
{
    open(diagramOf({step("A"), step("End", ProcessShape::end())}), 1);
    model().press(ProcessEditorCommand::addWay);
    EXPECT_TRUE(model().wayPicker().isNull());
    model().press(ProcessEditorCommand::chooseShape);
    settle();
    EXPECT_EQ(model().shapePicker(), rowAt(1));
    ASSERT_TRUE(row(1)->shapePopup());
    EXPECT_TRUE(row(1)->shapePopup()->isVisible());
    // Choosing a shape closes the picker.
    row(1)->shapePopup()->cells()[0]->click();
    settle();
    EXPECT_TRUE(model().shapePicker().isNull());
    EXPECT_EQ(model().rows()[1].step.shape, ProcessShape::process());
    EXPECT_FALSE(row(1)->shapePopup());
    model().press(ProcessEditorCommand::moveUp);
    EXPECT_EQ(texts(), (QStringList{"End", "A"}));
    // Ctrl+Alt+L opens the way picker from the keyboard.
    QTest::keyClick(editor->row(rowAt(0))->textField(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_EQ(model().wayPicker(), rowAt(0));
    ASSERT_TRUE(row(0)->wayPopup());
}

TEST_F(ProcessDiagramEditorTest, PreviewClicksSelectWithinFourPointsAndScrollToAClampedTarget)
{
    std::vector<ProcessStep> steps;
    for (int i = 0; i < 12; ++i)
        steps.push_back(step(QStringLiteral("Step number %1").arg(i + 1)));
    ProcessDiagram d = diagramOf(steps);
    d.direction = ProcessDirection::down;
    auto *m = new ProcessEditorModel(d);
    open(m);
    const ProcessDiagramLayout &layout = editor->previewLayout();
    const QRectF b = layout.nodes()[3].frame;
    EXPECT_FALSE(editor->clickPreview(b.bottomRight() + QPointF(12 + 5, 12 + 5)));
    EXPECT_NE(model().selection(), rowAt(3));
    EXPECT_TRUE(editor->clickPreview(b.bottomRight() + QPointF(12 + 3.5, 12 + 3.5)));
    EXPECT_EQ(model().selection(), rowAt(3));
    EXPECT_EQ(editor->focusField(), ProcessEditorField::text(rowAt(3)));

    // A real click on the drawing, within the box of step 2.
    // Selecting lays the preview out again: the earlier reference is gone.
    const QRectF second = editor->previewLayout().nodes()[1].frame;
    QTest::mouseClick(editor->previewCanvas(), Qt::LeftButton, {},
                      (second.center() + QPointF(12, 12)).toPoint());
    EXPECT_EQ(model().selection(), rowAt(1));
    EXPECT_TRUE(row(1)->textField()->hasFocus());

    const double h = editor->previewArea()->height();
    const QSizeF size = editor->previewLayout().size();
    model().select(rowAt(11));
    ASSERT_TRUE(editor->targetPoint());
    EXPECT_DOUBLE_EQ(editor->targetPoint()->y(), std::max(0.0, size.height() + 24 - h));
    EXPECT_EQ(editor->previewArea()->verticalScrollBar()->value(), int(editor->targetPoint()->y() + 0.5));
    model().select(rowAt(0));
    EXPECT_EQ(editor->targetPoint()->y(), 0);
    EXPECT_EQ(editor->previewArea()->verticalScrollBar()->value(), 0);
    model().select({});
    EXPECT_FALSE(editor->targetPoint());
    EXPECT_TRUE(editor->previewArea()->accessibleName().startsWith(QStringLiteral("Preview: Step number 1")));

    model().setPreviewWidth(50);
    EXPECT_EQ(editor->previewLayout().layout().width > 0, true);
}

TEST_F(ProcessDiagramEditorTest, PreviewRedrawsInTheAppearanceSwitchedToWhileOpen)
{
    const QPalette original = QApplication::palette();
    open(ProcessDiagram::starter());
    ASSERT_FALSE(editor->previewCanvas()->isDark());
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    QApplication::setPalette(dark);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->previewCanvas()->isDark(); }));
    QApplication::setPalette(original);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->previewCanvas()->isDark(); }));
}

TEST_F(ProcessDiagramEditorTest, RowsDragAndDeleteThroughTheModel)
{
    open(diagramOf({step("A"), step("B"), step("C")}), 0);
    editor->dropRow(rowAt(0), 3);
    EXPECT_EQ(texts(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(changes.back().steps[2].text, QStringLiteral("A"));
    // Delete outside a text field removes the selected row; in a text field it deletes text.
    model().select(rowAt(1));
    row(1)->shapeButton()->setFocus();
    QTest::keyClick(row(1)->shapeButton(), Qt::Key_Delete);
    EXPECT_EQ(texts(), (QStringList{"B", "A"}));
    model().removeSteps({0, 1});
    EXPECT_EQ(model().rows().size(), 1u);
}

TEST_F(ProcessDiagramEditorTest, RowMenusPromptsAndFollowOnLines)
{
    ProcessStep gate = step(QString(), ProcessShape::parallelGate());
    ProcessStep stops = step("Stops");
    stops.links = std::vector<ProcessLink>{};
    open(diagramOf({step("A"), gate, stops, step("End", ProcessShape::end())}));
    EXPECT_EQ(row(1)->textField()->placeholderText(), QStringLiteral("All paths (text optional)"));
    EXPECT_EQ(row(0)->textField()->placeholderText(), QStringLiteral("Step 1"));
    EXPECT_EQ(labelTexts(row(0)->followOn()), QStringList{QStringLiteral("Then → next step")});
    EXPECT_EQ(labelTexts(row(2)->followOn()), (QStringList{"Then", "Stops here"}));
    EXPECT_EQ(labelTexts(row(3)->followOn()), QStringList{QStringLiteral("Ends here")});
    EXPECT_FALSE(row(3)->addWayButton());
    EXPECT_TRUE(row(0)->addWayButton());
    EXPECT_EQ(row(1)->textField()->accessibleName(), QStringLiteral("Step 2 text"));
    EXPECT_EQ(row(1)->accessibleName(), model().spokenRow(rowAt(1)));

    struct Case {
        int row;
        QStringList present;
        QStringList absent;
        QStringList disabled;
    };
    const Case cases[] = {
        {0, {"Stops Here", "Move Up", "Move Down", "Remove Step"}, {"On to the Next Step", "Remove Ways", "Remove Link"}, {"Move Up"}},
        {2, {"On to the Next Step"}, {"Stops Here"}, {}},
        {3, {"Move Up"}, {"Stops Here", "Remove Ways"}, {"Move Down"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        row(c.row)->rebuildActions();
        for (const QString &t : c.present)
            EXPECT_TRUE(actionNamed(row(c.row)->actionsMenu(), t)) << t.toStdString();
        for (const QString &t : c.absent)
            EXPECT_FALSE(actionNamed(row(c.row)->actionsMenu(), t)) << t.toStdString();
        for (QAction *a : row(c.row)->actionsMenu()->actions()) {
            if (a->isSeparator())
                continue;
            EXPECT_EQ(a->isEnabled(), !c.disabled.contains(a->text())) << a->text().toStdString();
        }
    }

    ProcessStep lone = step("Lone");
    lone.links = std::vector<ProcessLink>{};
    lone.note = linkedNoteHref;
    open(diagramOf({lone}));
    row(0)->rebuildActions();
    for (const char *t : {"Move Up", "Move Down", "Remove Step"})
        EXPECT_FALSE(actionNamed(row(0)->actionsMenu(), QString::fromUtf8(t))->isEnabled());
    EXPECT_TRUE(actionNamed(row(0)->actionsMenu(), QStringLiteral("Remove Ways")));
    EXPECT_FALSE(actionNamed(row(0)->actionsMenu(), QStringLiteral("Link to Note…")));
    EXPECT_TRUE(actionNamed(row(0)->actionsMenu(), QStringLiteral("Remove Link")));
    // Without a note picker the title button shows "Linked note" and is disabled.
    auto *title = row(0)->noteLine()->findChild<QToolButton *>();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Linked note"));
    EXPECT_FALSE(title->isEnabled());
    EXPECT_EQ(title->accessibleName(), QStringLiteral("Linked note: a note"));

    int picks = 0;
    model().setPickNote([&](ProcessEditorModel::NoteCompletion done) {
        ++picks;
        done(linkedNoteHref, QStringLiteral("Plan"));
    });
    settle();
    row(0)->rebuildActions();
    actionNamed(row(0)->actionsMenu(), QStringLiteral("Change Linked Note…"))->trigger();
    settle();
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(row(0)->noteLine()->findChild<QToolButton *>()->text(), QStringLiteral("Plan"));
}

TEST_F(ProcessDiagramEditorTest, ChipDropsReorderWaysOnlyWithinTheirRow)
{
    open(diagramOf({step("S"), step("A"), step("B"), step("C"), step("T")}));
    const QUuid s = rowAt(0), t = rowAt(4);
    for (int i : {1, 2, 3})
        model().addWay(s, *model().rows()[std::size_t(i)].step.id);
    model().removeWay(s, 0);  // A, B, C: the first way was the implicit one to A...
    model().addWay(s, *model().rows()[1].step.id);
    model().moveWay(s, 2, 0);
    settle();
    auto order = [&] {
        QStringList out;
        for (const ProcessLink &l : model().ways(s))
            out << model().targetName(l, s);
        return out;
    };
    ASSERT_EQ(order(), (QStringList{"A", "B", "C"}));
    auto payload = [](const QByteArray &json) {
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(ProcessWayDrag::mimeType), json);
        return std::unique_ptr<QMimeData>(data);
    };
    auto chips = editor->row(s)->chips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_TRUE(chips[2]->drop(payload(ProcessWayDrag{s, 0}.encoded()).get()));
    EXPECT_EQ(order(), (QStringList{"B", "C", "A"}));
    EXPECT_TRUE(editor->row(s)->chips()[0]->drop(payload(ProcessWayDrag{s, 0}.encoded()).get()));
    EXPECT_EQ(order(), (QStringList{"B", "C", "A"}));

    const QString upper = s.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ((ProcessWayDrag{s, 2}.encoded()), QStringLiteral("{\"row\":\"%1\",\"way\":2}").arg(upper).toUtf8());
    const QByteArray refused[] = {
        ProcessWayDrag{t, 0}.encoded(),
        QStringLiteral("{\"row\":\"%1\"}").arg(upper).toUtf8(),
        QStringLiteral("{\"row\":\"%1\",\"way\":\"1\"}").arg(upper).toUtf8(),
        QStringLiteral("{\"row\":\"%1\",\"way\":1.5}").arg(upper).toUtf8(),
        QByteArray("{\"row\":\"not-a-uuid\",\"way\":1}"),
        QByteArray("[1,2]"),
        QByteArray("{"),
    };
    for (const QByteArray &json : refused) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_FALSE(editor->row(s)->chips()[1]->drop(payload(json).get()));
        EXPECT_EQ(order(), (QStringList{"B", "C", "A"}));
    }
    EXPECT_TRUE(ProcessWayDrag::decode(QStringLiteral("{\"way\":1,\"extra\":true,\"row\":\"%1\"}").arg(upper).toUtf8()));

    // Context actions at the ends change nothing; the label prompt and the target text.
    auto *first = editor->row(s)->chips()[0];
    EXPECT_FALSE(first->chipActions()[0]->isEnabled());
    EXPECT_TRUE(first->chipActions()[1]->isEnabled());
    EXPECT_FALSE(editor->row(s)->chips()[2]->chipActions()[1]->isEnabled());
    EXPECT_EQ(first->targetButton()->text(), QStringLiteral("→ B"));
    EXPECT_EQ(first->targetButton()->accessibleName(), QStringLiteral("Goes to B"));
    EXPECT_EQ(first->labelField()->placeholderText(), QStringLiteral("Label"));
    model().addWay(t, *model().rows()[1].step.id);
    settle();
    EXPECT_EQ(editor->row(t)->chips()[0]->targetButton()->text(), QStringLiteral("→ back to A"));

    // Typing a label stores it on each keystroke.
    QTest::keyClicks(first->labelField(), QStringLiteral("ok"));
    EXPECT_EQ(model().ways(s)[0].label, QStringLiteral("ok"));
}

// A screen reader moves and removes a way through the chip's own actions, offered at the
// ends as well, where they keep the order.
TEST_F(ProcessDiagramEditorTest, ChipAccessibilityActionsMoveAndRemoveWays)
{
    open(diagramOf({step("S"), step("A"), step("B"), step("C")}));
    const QUuid s = rowAt(0);
    for (int i : {2, 3})
        model().addWay(s, *model().rows()[std::size_t(i)].step.id);
    settle();
    auto order = [&] {
        QStringList out;
        for (const ProcessLink &l : model().ways(s))
            out << model().targetName(l, s);
        return out;
    };
    ASSERT_EQ(order(), (QStringList{"A", "B", "C"}));
    struct Case {
        int chip;
        const char *action;
        QStringList expected;
    };
    const Case cases[] = {
        {0, "Move Earlier", {"A", "B", "C"}}, {0, "Move Later", {"B", "A", "C"}},
        {2, "Move Later", {"B", "A", "C"}},   {2, "Move Earlier", {"B", "C", "A"}},
        {1, "Remove Way", {"B", "A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        QAccessibleInterface *chip = QAccessible::queryAccessibleInterface(editor->row(s)->chips()[std::size_t(c.chip)]);
        ASSERT_TRUE(chip && chip->actionInterface());
        const QStringList names = chip->actionInterface()->actionNames();
        for (const char *offered : {"Move Earlier", "Move Later", "Remove Way"})
            EXPECT_TRUE(names.contains(QLatin1String(offered))) << offered;
        chip->actionInterface()->doAction(QLatin1String(c.action));
        settle();
        EXPECT_EQ(order(), c.expected);
    }
}

// A way to a step with a sentence for its text: the chip's "→ " and the step's name wrap to at
// most three lines inside the follow-on line, the third cut with an ellipsis when even three
// are too few, and the line grows when the way is pointed at a longer name.
TEST_F(ProcessDiagramEditorTest, AWaysTargetWrapsToAtMostThreeLines)
{
    const QString sentence = QStringLiteral("Ask the review board whether the budget holds for the second quarter");
    QString essay;
    for (int i = 0; i < 12; ++i)
        essay += QStringLiteral("Every word of this step is kept in the note as it was typed. ");
    essay = essay.trimmed();
    // The application's palette comes back however the test ends.
    const auto restore = qScopeGuard([original = QApplication::palette()] { QApplication::setPalette(original); });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            QPalette p;
            p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
            p.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
            p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
            p.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
            p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
            p.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xE8));
            p.setColor(QPalette::PlaceholderText, QColor(0x98, 0x98, 0x9D));
            QApplication::setPalette(p);
        }
        open(diagramOf({step("Start"), step(sentence), step(essay), step("Done")}));
        const QUuid s = rowAt(0);
        model().addWay(s, *model().rows()[3].step.id);
        model().removeWay(s, 0);
        model().addWay(s, *model().rows()[1].step.id);
        model().select(s);
        settle();
        ASSERT_EQ(row(0)->chips().size(), 2u);
        const auto target = [&] { return row(0)->chips()[1]->targetButton(); };
        const auto lineFits = [&](const char *what) {
            SCOPED_TRACE(what);
            test::settleLayouts();
            ProcessWayChip *chip = row(0)->chips()[1];
            QWidget *line = row(0)->followOn();
            EXPECT_LE(chip->geometry().right(), line->width()) << "the chip stays inside its line";
            EXPECT_LE(chip->geometry().bottom(), line->height()) << "and the line is as high as it";
            EXPECT_EQ(target()->height(), target()->heightForWidth(target()->width()));
            EXPECT_EQ(test::clippedTexts(*editor), QStringList());
        };
        EXPECT_EQ(target()->text(), QStringLiteral("→ ") + sentence);
        lineFits("a sentence");
        QStringList lines = target()->shownLines();
        EXPECT_GE(lines.size(), 2) << "the sentence wraps";
        EXPECT_LE(lines.size(), ProcessTargetButton::maxLines);
        EXPECT_EQ(lines.join(QLatin1Char(' ')), QStringLiteral("→ ") + sentence) << "whole, in its lines";
        EXPECT_TRUE(test::saveScreen(*editor, dark ? QStringLiteral("process-way-chip-dark.png")
                                                   : QStringLiteral("process-way-chip.png")));

        // Pointed at the essay from its menu, the chip shows three lines, the last cut.
        editor->resize(560, 560);
        settle();
        QMenu *menu = row(0)->chips()[1]->targetMenu();
        bool chosen = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            watch.stop();
            for (QAction *a : menu->actions())
                if (a->text().startsWith(QStringLiteral("3. "))) {
                    chosen = true;
                    a->trigger();
                }
            menu->close();
        });
        watch.start();
        QTest::mouseClick(target(), Qt::LeftButton);
        ASSERT_TRUE(chosen) << "the menu offered the step";
        settle();
        ASSERT_EQ(model().ways(s)[1].to, *model().rows()[2].step.id);
        lineFits("an essay");
        lines = target()->shownLines();
        ASSERT_EQ(lines.size(), ProcessTargetButton::maxLines);
        EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
        EXPECT_TRUE(test::saveScreen(*editor, dark ? QStringLiteral("process-way-chip-long-dark.png")
                                                   : QStringLiteral("process-way-chip-long.png"),
                                     test::Widths::asShown));
        editor.reset();
    }
}

TEST_F(ProcessDiagramEditorTest, LabelFieldsGrowToAHundredAndEightyPoints)
{
    EXPECT_EQ(ProcessWayChip::labelFieldWidth(QStringLiteral("Yes")), std::nullopt);
    QString text;
    while (QFontMetricsF(processCalloutFont()).horizontalAdvance(text) <= 180)
        text += QLatin1Char('m');
    EXPECT_EQ(ProcessWayChip::labelFieldWidth(text), 180);
    text.chop(1);
    EXPECT_EQ(ProcessWayChip::labelFieldWidth(text), std::nullopt);
}

TEST_F(ProcessDiagramEditorTest, TheWayPickerFiltersAndReturnChoosesOnToFirst)
{
    using Target = ProcessEditorModel::Target;
    auto target = [](const char *id, int index, const char *name, bool linked = false) {
        return Target{QString::fromUtf8(id), index, QString::fromUtf8(name), ProcessShape(), std::nullopt, false, linked};
    };
    const std::vector<Target> back{target("a", 0, "Start"), target("b", 1, "Review 2")};
    const std::vector<Target> on{target("c", 2, "Édit", true), target("d", 3, "Publish")};
    QStringList chosen;
    ProcessWayPicker picker(back, on, [&](const QString &id) { chosen << id; });
    struct Case {
        const char *filter;
        std::vector<QString> back;
        std::vector<QString> on;
    };
    const Case cases[] = {
        {"   ", {"a", "b"}, {"c", "d"}},
        {" 2 ", {"b"}, {}},
        {"03", {}, {}},
        {"3", {}, {"c"}},
        {"é", {"b"}, {"c"}},
        {"REV", {"b"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        picker.filterField()->setText(QString::fromUtf8(c.filter));
        std::vector<QString> b, o;
        for (const Target &t : picker.matching(back))
            b.push_back(t.id);
        for (const Target &t : picker.matching(on))
            o.push_back(t.id);
        EXPECT_EQ(b, c.back);
        EXPECT_EQ(o, c.on);
    }
    picker.filterField()->setText(QStringLiteral("03"));
    EXPECT_TRUE(picker.showsNoMatches());
    picker.filterField()->setText(QStringLiteral(" "));
    QTest::keyClick(picker.filterField(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"d"});
    picker.filterField()->setText(QStringLiteral("3"));
    QTest::keyClick(picker.filterField(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"d"});  // every match linked: nothing
    const auto rows = picker.rowButtons();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0]->isEnabled());
    EXPECT_EQ(picker.filterField()->placeholderText(), QStringLiteral("Go to step…"));
}

// The way picker's step numbers sit whole in one right-aligned column, at least 18 wide and as
// wide as the widest number: three digits of a hundred steps, two digits of large text.
TEST_F(ProcessDiagramEditorTest, TheWayPickersNumbersShowWholeInOneColumn)
{
    struct Case {
        const char *name;
        int points;
        int steps;
    };
    const Case cases[] = {{"a hundred steps", 10, 100}, {"large text", 18, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProcessStep> steps;
        for (int i = 1; i <= c.steps; ++i)
            steps.push_back(step(QStringLiteral("Step %1").arg(i)));
        // Large text is the application's font, which the picker's window takes too.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), c.points));
        auto *m = new ProcessEditorModel(diagramOf(std::move(steps)));
        editor = std::make_unique<ProcessDiagramEditor>(m, nullptr, nullptr);
        editor->resize(560, 560);
        editor->show();
        settle();
        ASSERT_TRUE(row(0)->addWayButton());
        row(0)->addWayButton()->click();
        settle();
        ProcessWayPicker *picker = row(0)->wayPopup();
        ASSERT_TRUE(picker);
        const QString last = QString::number(c.steps);
        // "10" shows step 10 above step 100, lined up on their last digits.
        QTest::keyClicks(picker->filterField(), last.left(2));
        // The rows of the filter's earlier letters go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        const auto rows = picker->rowButtons();
        ASSERT_FALSE(rows.empty());
        QAbstractButton *shown = rows.back();
        ASSERT_EQ(shown->accessibleName(), QStringLiteral("Step ") + last);
        const int advance = shown->fontMetrics().horizontalAdvance(last);
        EXPECT_GT(advance, 18);
        EXPECT_GE(picker->numberColumnWidth(), advance);
        // The number's ink, left of the icon: as wide as the number, not cut at 18.
        const QImage face = shown->grab().toImage();
        const QColor background = face.pixelColor(1, 1);
        int first = -1, lastInk = -1;
        for (int x = 0; x < 4 + picker->numberColumnWidth() + 4; ++x)
            for (int y = 0; y < face.height(); ++y)
                if (std::abs(face.pixelColor(x, y).lightness() - background.lightness()) > 60) {
                    first = first < 0 ? x : first;
                    lastInk = x;
                }
        ASSERT_GE(first, 0);
        EXPECT_GE(lastInk - first + 1, shown->fontMetrics().tightBoundingRect(last).width() - 2)
            << "the number drawn whole";
        EXPECT_TRUE(saveScreen(*picker, QStringLiteral("process-way-picker-numbers-%1pt.png").arg(c.points)));
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
        dark.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
        dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
        dark.setColor(QPalette::PlaceholderText, QColor(0x98, 0x98, 0x9D));
        QApplication::setPalette(dark);
        settle();
        // The rows made again in the dark palette, as a picker opened in it makes them.
        QTest::keyClick(picker->filterField(), Qt::Key_Backspace);
        QTest::keyClicks(picker->filterField(), last.mid(1, 1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        EXPECT_TRUE(saveScreen(*picker, QStringLiteral("process-way-picker-numbers-%1pt-dark.png").arg(c.points)));
        QApplication::setPalette(light);
        editor.reset();
    }
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
}

// The shape and way pickers opened from their keys, then Return and Escape as typed where their
// focus is: Return chooses the focused cell or the first way that can be added, Escape closes
// the picker alone and changes nothing.
TEST_F(ProcessDiagramEditorTest, ThePickersAnswerReturnAndEscapeAsADialog)
{
    // The grid opens on the step's shape, not on the first cell.
    const ProcessShape current = ProcessEditorModel::shapes()[3], next = ProcessEditorModel::shapes()[4];
    struct Case {
        const char *name;
        Qt::Key opener; // with Ctrl+Alt in the first step's text
        const char *dialog;
        std::vector<Qt::Key> keys;
        ProcessShape shape; // the first step's afterwards
        bool addsWay;       // to the first step
    };
    const std::vector<Case> cases = {
        {"Return on the step's shape", Qt::Key_S, "Shape", {Qt::Key_Return}, current, false},
        {"Tab then Return on the next shape", Qt::Key_S, "Shape", {Qt::Key_Tab, Qt::Key_Return}, next, false},
        {"Escape in the shape grid", Qt::Key_S, "Shape", {Qt::Key_Tab, Qt::Key_Escape}, current, false},
        {"Return in the way filter", Qt::Key_L, "Add Way", {Qt::Key_Return}, current, true},
        {"Escape in the way filter", Qt::Key_L, "Add Way", {Qt::Key_Escape}, current, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessStep first = step("A");
        first.shape = current;
        open(diagramOf({first, step("B"), step("C")}));
        const std::size_t waysBefore = model().ways(rowAt(0)).size();
        QTest::keyClick(row(0)->textField(), c.opener, Qt::ControlModifier | Qt::AltModifier);
        settle();
        QPointer<QWidget> picker = c.opener == Qt::Key_S ? static_cast<QWidget *>(row(0)->shapePopup())
                                                         : static_cast<QWidget *>(row(0)->wayPopup());
        ASSERT_TRUE(picker);
        expectAccessibleDialog(picker, c.dialog);
        for (Qt::Key key : c.keys)
            typeInPopover(picker, key);
        settle();
        EXPECT_TRUE(!picker || !picker->isVisible()) << "the picker closed";
        EXPECT_FALSE(row(0)->shapePopup() || row(0)->wayPopup());
        EXPECT_EQ(model().rows()[0].step.shape, c.shape);
        EXPECT_EQ(model().ways(rowAt(0)).size() > waysBefore, c.addsWay);
        EXPECT_TRUE(endings.empty()) << "the editor is still editing";
        EXPECT_TRUE(editor->isVisible());
    }
}

// The editor at the screen's foot: the shape grid and the way picker opened by a click on the
// lowest row's buttons open above them, inside the screen's free area, and follow the editor
// as it moves.
TEST_F(ProcessDiagramEditorTest, ThePickersOfALowRowOpenAboveItInsideTheScreen)
{
    enum class Picker { shape, way };
    const auto shown = [](const QRect &r) {
        return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    };
    for (const Picker picker : {Picker::shape, Picker::way}) {
        SCOPED_TRACE(picker == Picker::shape ? "shape grid" : "way picker");
        open(diagramOf({step("A"), step("B"), step("C"), step("D"), step("E"), step("F")}));
        const QRect room = editor->screen()->availableGeometry();
        editor->move(room.left() + 40, room.bottom() + 1 - editor->frameGeometry().height());
        awaitUntil([&] { return editor->frameGeometry().bottom() == room.bottom(); });
        const auto buttonOf = [&](ProcessStepRow *r) -> QWidget * {
            return picker == Picker::shape ? static_cast<QWidget *>(r->shapeButton()) : r->addWayButton();
        };
        // The lowest row whose button shows.
        ProcessStepRow *low = nullptr;
        for (int i = 0; i < int(model().rows().size()); ++i)
            if (QWidget *b = buttonOf(row(i)); b && !b->visibleRegion().isEmpty())
                low = row(i);
        ASSERT_TRUE(low);
        QWidget *button = buttonOf(low);
        const auto at = [&] { return QRect(button->mapToGlobal(QPoint(0, 0)), button->size()); };
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        QPointer<QWidget> popup;
        awaitUntil([&] {
            popup = picker == Picker::shape ? static_cast<QWidget *>(low->shapePopup())
                                            : static_cast<QWidget *>(low->wayPopup());
            return popup && popup->isVisible();
        });
        ASSERT_GT(at().bottom() + popup->height(), room.bottom()) << "no room below the button";
        const auto beside = [&] {
            const QRect frame = popup->frameGeometry();
            return room.contains(frame) && frame.bottom() < at().top() && frame.left() == at().left();
        };
        EXPECT_TRUE(beside()) << shown(popup->frameGeometry()) << " for the button at " << shown(at());

        editor->move(editor->x() + 60, editor->y() - 30);
        awaitUntil([&] { return editor->frameGeometry().bottom() == room.bottom() - 30; });
        EXPECT_TRUE(beside()) << shown(popup->frameGeometry()) << " for the button at " << shown(at());
        popup->close();
        editor.reset();
    }
}

TEST_F(ProcessDiagramEditorTest, TheTargetMenuMarksTheCurrentStepAndDisablesLinkedOnes)
{
    using Target = ProcessEditorModel::Target;
    const std::vector<Target> on{Target{"c", 2, "Review", {}, {}, false, true}, Target{"d", 3, "Ship", {}, {}, false, true},
                                 Target{"e", 4, "Rest & relax", {}, {}, false, false}};
    QMenu menu;
    QString chosen;
    ProcessTargetMenuItems::fill(menu, {}, on, QStringLiteral("c"), [&](const QString &id) { chosen = id; });
    QStringList texts;
    for (QAction *a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("[") + a->text() + QStringLiteral("]") : a->text());
    // A step's "&" is shown as itself, not taken for an accelerator.
    EXPECT_EQ(texts, (QStringList{"[On to]", "3. Review", "4. Ship", "5. Rest && relax"}));
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    EXPECT_FALSE(menu.actions()[1]->icon().isNull());
    EXPECT_FALSE(menu.actions()[2]->isEnabled());
    EXPECT_TRUE(menu.actions()[2]->icon().isNull());
    menu.actions()[3]->trigger();
    EXPECT_EQ(chosen, QStringLiteral("e"));
}

TEST_F(ProcessDiagramEditorTest, ShapeGridColumnsAndTheHighlightedCell)
{
    ProcessShapeGrid grid(ProcessShape(QStringLiteral("cloud")), ProcessColor::red, false, [](const ProcessShape &) {},
                          false);
    EXPECT_EQ(grid.columns(), 4);
    ASSERT_EQ(grid.cells().size(), 12u);
    EXPECT_TRUE(grid.cells()[0]->isChecked());
    EXPECT_EQ(grid.cells()[4]->accessibleName(), QStringLiteral("All paths"));
    ProcessShape chosen;
    ProcessShapeGrid large(ProcessShape::end(), std::nullopt, true, [&](const ProcessShape &s) { chosen = s; }, true);
    EXPECT_EQ(large.columns(), 2);
    EXPECT_TRUE(large.cells()[2]->isChecked());
    large.cells()[2]->click();
    EXPECT_EQ(chosen, ProcessShape::end());
}

TEST_F(ProcessDiagramEditorTest, FlowLayoutWrapsNarrowsAndKeepsExactFits)
{
    struct Case {
        const char *name;
        std::vector<int> widths;
        int width;
        std::vector<int> lineSizes;
        std::vector<int> firstWidths;
    };
    const Case cases[] = {
        {"exact fit", {40, 50}, 96, {2}, {40}},
        {"one over", {40, 50}, 95, {1, 1}, {40}},
        {"wide item alone, narrowed", {200, 30}, 100, {1, 1}, {100}},
        {"zero-width after a wide one", {200, 0}, 100, {1, 1}, {100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *flow = new FlowLayout(6, 4, &host);
        for (int w : c.widths)
            flow->addItem(new QSpacerItem(w, 10 + w / 10));
        const auto lines = flow->lines(c.width);
        std::vector<int> sizes;
        for (const auto &line : lines)
            sizes.push_back(int(line.size()));
        EXPECT_EQ(sizes, c.lineSizes);
        EXPECT_EQ(lines[0][0].size.width(), c.firstWidths[0]);
    }
    QWidget host;
    auto *flow = new FlowLayout(6, 4, &host);
    EXPECT_EQ(flow->sizeThatFits(300), QSize(300, 0));
    EXPECT_EQ(flow->sizeThatFits(INT_MAX), QSize(0, 0));
    flow->addItem(new QSpacerItem(40, 10));
    flow->addItem(new QSpacerItem(50, 20));
    flow->addItem(new QSpacerItem(30, 16));
    EXPECT_EQ(flow->sizeThatFits(INT_MAX), QSize(132, 20));
    EXPECT_EQ(flow->sizeThatFits(100), QSize(100, 20 + 4 + 16));
    flow->setGeometry(QRect(0, 0, 100, 40));
    EXPECT_EQ(flow->itemAt(0)->geometry(), QRect(0, 5, 40, 10));  // centred on the line's tallest
    EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(0, 24, 30, 16));
}

TEST_F(ProcessDiagramEditorTest, LargeTextStacksRowsChipsAndHalvesTheGrid)
{
    ProcessDiagram d = diagramOf({step("Ask"), step("Yes"), step("No")});
    d.steps[0].links = std::vector<ProcessLink>{};
    auto *m = new ProcessEditorModel(d);
    editor = std::make_unique<ProcessDiagramEditor>(m, nullptr, nullptr);
    EXPECT_FALSE(editor->largeText());
    EXPECT_FALSE(row(0)->isStacked());
    m = new ProcessEditorModel(d);
    auto large = std::make_unique<ProcessDiagramEditor>(m, nullptr, nullptr);
    QFont big = large->font();
    big.setPointSize(18);
    large->setFont(big);
    editor = std::move(large);
    // Rows made from now on take the large arrangement.
    const std::optional<QUuid> added = editor->addStep(rowAt(2));
    ASSERT_TRUE(added);
    EXPECT_TRUE(editor->largeText());
    EXPECT_TRUE(editor->row(*added)->isStacked());
    model().setShapePicker(*added);
    ASSERT_TRUE(editor->row(*added)->shapePopup());
    EXPECT_EQ(editor->row(*added)->shapePopup()->columns(), 2);
}

TEST_F(ProcessDiagramEditorTest, Screenshots)
{
    const QPalette original = QApplication::palette();
    for (bool dark : {false, true}) {
        if (dark) {
            QPalette p;
            p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
            p.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
            p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
            p.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
            p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
            p.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xE8));
            p.setColor(QPalette::PlaceholderText, QColor(0x98, 0x98, 0x9D));
            p.setColor(QPalette::Highlight, QColor(0x3B, 0x82, 0xC4));
            QApplication::setPalette(p);
        }
        auto *m = new ProcessEditorModel(ProcessDiagram{});
        m->apply(ProcessTemplate::decision);
        m->setNote(linkedNoteHref, QStringLiteral("Release plan"), m->rows()[3].id);
        m->setPickNote([](ProcessEditorModel::NoteCompletion) {});
        open(m);
        model().select(model().rows()[1].id);
        settle();
        EXPECT_EQ(editor->width(), 560);
        // The follow-on line is as high as its wrapped chips.
        const QAbstractButton *add = row(1)->addWayButton();
        ASSERT_TRUE(add);
        EXPECT_LE(add->geometry().bottom(), row(1)->followOn()->height());
        const QImage shot = editor->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString name = dark ? QStringLiteral("process-editor-dark.png") : QStringLiteral("process-editor.png");
        EXPECT_TRUE(saveScreen(shot, name, {editor.get()}));
        editor.reset();
    }
    QApplication::setPalette(original);

    // The two popovers of a row.
    auto *m = new ProcessEditorModel(ProcessDiagram{});
    m->apply(ProcessTemplate::approvalLoop);
    open(m);
    model().setShapePicker(rowAt(3));
    settle();
    ASSERT_TRUE(row(3)->shapePopup());
    EXPECT_TRUE(saveScreen(*row(3)->shapePopup(), QStringLiteral("process-shape-grid.png")));
    model().setWayPicker(rowAt(1));
    settle();
    ASSERT_TRUE(row(1)->wayPopup());
    EXPECT_TRUE(saveScreen(*row(1)->wayPopup(), QStringLiteral("process-way-picker.png")));
}
