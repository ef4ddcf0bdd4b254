// Process diagrams in the note: their size in the text, the menu and copies, clicks and
// accessible actions, and making and editing them through the editor popup ("/process",
// selected lines, writing back on Done or on a close from outside, Escape).
#include "CanvasFixture.h"
#include "PopoverKeys.h"

#include "../TovraTextTests/FakeClipboard.h"
#include "TovraEditor/Diagrams/ProcessDiagramEditor.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/NoteLinkPicker.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraEditor/ProcessAttachment.h"
#include "TovraEditor/ProcessEditing.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraText/Diagrams/ProcessDiagramLayout.h"
#include "TovraText/Diagrams/ProcessEditorModel.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace tovra::testing {
namespace {

// Link to a note as a step stores it. The id at its end is written out again, without the prefix,
// as a key of linking.titles in the test on linked note titles, so the two must change together.
const QString inNoteLink = QStringLiteral("tovranotes://note/0a1b2c3d-0000-4000-8000-000000000001");

// The note is the link's href as plain text; leaving it out gives a step with no link, hence no
// arrow to click and no accessible action of its own.
ProcessStep inNoteStep(const QString &text, std::optional<QString> note = std::nullopt)
{
    ProcessStep s;
    s.text = text;
    s.note = std::move(note);
    return s;
}

ProcessDiagram inNoteDiagram(std::vector<ProcessStep> steps)
{
    ProcessDiagram d;
    d.steps = std::move(steps);
    return d;
}

// Wraps the diagram as an atom block. In the text it takes a single character, which is why the
// tests select a diagram with a length of 1.
Block inNoteBlock(const ProcessDiagram &d) { return atom(BlockKind::process(d)); }

// Separators come out as "-", so one list comparison checks the labels, their order and the
// grouping together.
QStringList processMenuTexts(const QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Matches the whole label exactly and gives the first hit, or null when no action has that text.
QAction *processMenuAction(const QMenu &menu, const QString &text)
{
    for (QAction *a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Shared state of the tests: a canvas with a text view, the rendering that serves its attachments,
// and a fake that records which notes are opened and searched. Members are destroyed in reverse
// order, so linking and rendering go before f, and the view in f must let go of both first; the
// destructor sees to that.
struct ProcessInNoteTest : ::testing::Test {
    CanvasFixture f;
    std::unique_ptr<ResourceRendering> rendering;
    FakeNoteLinking linking;

    // The font family is a static setting of the layout, so step sizes do not hang on the default
    // font of the machine. It outlives the fixture, and the destructor therefore sets it back for
    // later tests.
    ProcessInNoteTest() { ProcessDiagramLayout::setFontFamily(QStringLiteral("DejaVu Sans")); }
    ~ProcessInNoteTest() override
    {
        // An editor still open is closed first, while the view and linking are intact, because a
        // close from outside can write the diagram back into the text.
        if (ProcessEditorPopover *shown = ProcessEditorPopover::shown())
            shown->close();
        CanvasFixture::settle();
        if (f.view) {
            // The view still exists here and holds plain pointers to two members that are
            // destroyed before it, so both are cleared.
            f.view->setNoteLinking(nullptr);
            f.view->layoutHelpers().resourceRendering = nullptr;
        }
        ProcessDiagramLayout::setFontFamily(QString());
    }

    // Can be called again within one test, as the table tests do for every row. Pointers to the
    // view, its attachments or their diagram views should be fetched again after each call.
    TovraTextView &make(const std::vector<Block> &blocks, QSize size = QSize(760, 600))
    {
        f.make(blocks, size);
        // Has to follow f.make, as the rendering is built on the view made there and is then
        // attached to the whole of that view's text.
        rendering = std::make_unique<ResourceRendering>(nullptr, f.view.get());
        f.view->layoutHelpers().resourceRendering = rendering.get();
        rendering->attach(TextRange(0, f.view->length()), f.view->textStorage());
        f.view->setNoteLinking(&linking);
        // The text was set before the rendering was attached, so any layout made until now did not
        // know it; the whole range is laid out again.
        f.canvas->invalidateLayout(TextRange(0, f.view->length()));
        settle();
        return *f.view;
    }
    // Brings layout, pending events and painting up to date, so a test can read geometry and text
    // right after it. Events are handled twice, since the repaint may post new ones.
    void settle()
    {
        f.canvas->layoutNow();
        CanvasFixture::settle();
        f.canvas->viewport()->repaint();
        CanvasFixture::settle();
    }
    // Looks up the attachment at a text position and gives null where there is no attachment
    // attribute. The pointer does not own anything: a test that deletes the diagram and still
    // needs the attachment must hold a shared pointer.
    const ProcessAttachment *attachment(qsizetype at) const
    {
        const AttributeValue *v = f.view->textStorage().text().attribute(AttributeKey::Attachment, at);
        return v ? v->as<ProcessAttachment>() : nullptr;
    }
    // The paragraph kinds and texts, the diagrams by their step texts.
    QStringList paragraphs() const
    {
        QStringList out;
        const QString &s = f.view->string();
        for (const auto &p : Projection::paragraphs(s, TextRange(0, s.size()))) {
            const auto block = Projection::blockAttribute(f.view->textStorage().text(), p.content.location);
            if (const ProcessDiagram *d = block->kind().processDiagram()) {
                QStringList steps;
                for (const ProcessStep &st : d->steps)
                    steps << st.text;
                out << QStringLiteral("process[%1]").arg(steps.join(QLatin1Char(',')));
            } else {
                out << s.mid(p.content.location, p.content.length);
            }
        }
        return out;
    }
    // Throws when no editor is open, so the test fails with a message where a null pointer would
    // crash the whole run.
    static ProcessEditorPopover &popover()
    {
        ProcessEditorPopover *p = ProcessEditorPopover::shown();
        if (!p)
            throw std::runtime_error("no editor popup shown");
        return *p;
    }
};

TEST_F(ProcessInNoteTest, SizeFollowsTheColumnButNeverUnder120AndFoldsToAlmostNothing)
{
    make({para(QStringLiteral("Intro")), inNoteBlock(inNoteDiagram({inNoteStep(QStringLiteral("Plan")), inNoteStep(QStringLiteral("Ship"))}))});
    // "Intro" is five characters and its line end the sixth, so the diagram sits at position 6.
    // Several tests below use the same offset.
    const ProcessAttachment *a = attachment(6);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->diagramView());
    const QSizeF wide = a->size(600);
    // The layout gets 10 less than the column: 600 gives 590. For a column of 60 that would be 50,
    // which the lower limit raises to 120, so the diagram may then be wider than its column.
    EXPECT_EQ(a->layoutWidth(), 590);
    EXPECT_LE(wide.width(), 590);
    EXPECT_GT(wide.height(), 10);
    const QSizeF narrow = a->size(60);
    EXPECT_EQ(a->layoutWidth(), 120);
    EXPECT_LE(narrow.width(), 120);
    EXPECT_GT(narrow.width(), 1);

    // Hides the diagram's character and the line end after it. The size is then tiny but not zero,
    // and the diagram's own widget must be hidden as well once the layout has run.
    f.setHidden(TextRange(6, 2), true);
    EXPECT_EQ(a->size(600), QSizeF(0.01, 0.01));
    f.canvas->invalidateLayout(TextRange(0, f.view->length()));
    settle();
    EXPECT_TRUE(a->diagramView()->isHidden());
}

// A diagram that grows above the caret moves it down: the input method hears where it went.
TEST_F(ProcessInNoteTest, TheInputMethodHearsTheCaretMovedByAGrowingDiagram)
{
    const ProcessDiagram small = inNoteDiagram({inNoteStep(QStringLiteral("Plan"))});
    make({para(QStringLiteral("Intro")), inNoteBlock(small), para(QStringLiteral("after"))});
    const ProcessAttachment *a = attachment(6);
    ASSERT_TRUE(a);
    // Made before the click, so that it is already listening when the caret is first placed.
    InputMethodEar ear;
    const qsizetype after = f.view->string().indexOf(QStringLiteral("after"));
    // Puts the caret inside "after", between "af" and "ter", in the paragraph below the diagram.
    f.click(f.pointAt(after + 2));
    ASSERT_EQ(f.view->selection().selectedRange(), TextRange(after + 2, 0));
    const QRect before = caretInWindow(*f.canvas);
    ASSERT_EQ(ear.waitFor(before), before);
    std::vector<ProcessStep> steps;
    for (int i = 0; i < 16; ++i)
        steps.push_back(inNoteStep(QStringLiteral("Step number %1 of the plan").arg(i)));
    // Changes the attachment directly, with no edit to the text and no move of the selection. The
    // caret's text position stays the same and only its place on screen changes, so the report has
    // to come from the layout.
    a->update(inNoteDiagram(steps));
    settle();
    const QRect moved = caretInWindow(*f.canvas);
    ASSERT_GT(moved.top(), before.top()) << "the diagram grew";
    EXPECT_EQ(ear.waitFor(moved), moved);
    EXPECT_EQ(QGuiApplication::inputMethod()->cursorRectangle().toRect(), moved);
}

TEST_F(ProcessInNoteTest, MenuByEditabilityAndItsCopies)
{
    FakeBoard board;
    AppPasteboard::setBoard(&board);
    const ProcessDiagram d = inNoteDiagram({inNoteStep(QStringLiteral("Plan")), inNoteStep(QStringLiteral("Ship"))});
    make({inNoteBlock(d)});
    const ProcessAttachment *a = attachment(0);
    ASSERT_TRUE(a);

    auto menu = ProcessEditing::processMenu(*f.view, *a);
    EXPECT_EQ(processMenuTexts(*menu), (QStringList{QStringLiteral("Edit Steps…"), QStringLiteral("Copy as Text"),
                                             QStringLiteral("Copy as Mermaid"), QStringLiteral("-"),
                                             QStringLiteral("Delete Process Diagram")}));
    processMenuAction(*menu, QStringLiteral("Copy as Mermaid"))->trigger();
    QString mermaid = d.mermaid();
    // The closing fence must start on a line of its own, so a line end is added, but only when the
    // diagram's Mermaid text does not already end with one.
    if (!mermaid.endsWith(QLatin1Char('\n')))
        mermaid += QLatin1Char('\n');
    EXPECT_EQ(board.text(), QStringLiteral("```mermaid\n") + mermaid + QStringLiteral("```\n"));
    processMenuAction(*menu, QStringLiteral("Copy as Text"))->trigger();
    EXPECT_EQ(board.text(), d.flowText());

    processMenuAction(*menu, QStringLiteral("Delete Process Diagram"))->trigger();
    settle();
    // The diagram was the only block, and a note is never left without a paragraph here: one empty
    // paragraph takes its place.
    EXPECT_EQ(paragraphs(), QStringList{QString()});
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Delete Process Diagram"));

    f.view->undo();
    settle();
    f.view->setEditable(false);
    // Looked up afresh, since the attachment fetched at the start left the text with the delete
    // and the undo need not bring back the same object.
    ASSERT_TRUE(attachment(0));
    auto readOnly = ProcessEditing::processMenu(*f.view, *attachment(0));
    // Without editing, the edit and delete entries go, and the separator goes with them, so no
    // stray line is left at the end of the menu.
    EXPECT_EQ(processMenuTexts(*readOnly), (QStringList{QStringLiteral("Copy as Text"), QStringLiteral("Copy as Mermaid")}));
    AppPasteboard::setBoard(nullptr);
}

TEST_F(ProcessInNoteTest, AccessibleNameAndOneActionPerLinkedStep)
{
    // Three cases: a step without a link gets no action, a line break in a step's text becomes a
    // space in the action's name, and a linked step without text is named by its place counted
    // from 1, hence "Step 3".
    make({inNoteBlock(inNoteDiagram({inNoteStep(QStringLiteral("Plan")), inNoteStep(QStringLiteral("Re\nview"), inNoteLink),
                                  inNoteStep(QString(), inNoteLink)}))});
    ProcessDiagramView *view = attachment(0)->diagramView();
    ASSERT_TRUE(view);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->text(QAccessible::Name).startsWith(QStringLiteral("Process diagram: ")));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Double-click to edit its steps."));
    QAccessibleActionInterface *actions = face->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(),
                                                   QStringLiteral("Open Linked Note: Re view"),
                                                   QStringLiteral("Open Linked Note: Step 3")}));
    // Runs the action by its name, the way assistive tools do, and must reach note linking with
    // the very link of that step.
    actions->doAction(QStringLiteral("Open Linked Note: Step 3"));
    ASSERT_EQ(linking.opened.size(), 1u);
    EXPECT_EQ(linking.opened[0].href(), inNoteLink);
}

TEST_F(ProcessInNoteTest, ClicksOpenLinksSelectOrOpenTheEditorOnTheStep)
{
    make({para(QStringLiteral("Intro")),
          inNoteBlock(inNoteDiagram({inNoteStep(QStringLiteral("Plan")), inNoteStep(QStringLiteral("Review"), inNoteLink)}))});
    ProcessDiagramView *view = attachment(6)->diagramView();
    ASSERT_TRUE(view);
    const ProcessDiagramLayout &laid = view->diagramLayout();
    const auto arrow = laid.noteArrowRect(1);
    ASSERT_TRUE(arrow);
    // A point in the linked step's body, 6 in from its top left corner. The check after it makes
    // sure this is not on the arrow, as otherwise the clicks below would test the arrow twice.
    const QPointF onLinked = laid.nodes()[1].frame.topLeft() + QPointF(6, 6);
    ASSERT_NE(laid.noteStep(onLinked, 4), std::optional<int>(1));

    const auto hover = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        return view->cursor().shape();
    };
    // The point lies 3 to the right of the arrow's edge and must still show the hand: the arrow
    // can be hit a little outside its rectangle.
    EXPECT_EQ(hover(arrow->center() + QPointF(arrow->width() / 2 + 3, 0)), Qt::PointingHandCursor);
    EXPECT_EQ(hover(laid.nodes()[0].frame.center()), Qt::ArrowCursor);

    // A plain click on the arrow opens the note. On the step's body the note opens only when the
    // second argument is true; with false the click selects the diagram, so the count of opened
    // notes stays at 2.
    view->click(arrow->center(), false, 1);
    EXPECT_EQ(linking.opened.size(), 1u);
    view->click(onLinked, true, 1);
    EXPECT_EQ(linking.opened.size(), 2u);
    view->click(onLinked, false, 1);
    EXPECT_EQ(linking.opened.size(), 2u);
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(6, 1));
    EXPECT_FALSE(ProcessEditorPopover::shown());

    // The last argument is the number of clicks. Two of them open the editor, with the focus on
    // the step that was hit.
    view->click(laid.nodes()[0].frame.center(), false, 2);
    ASSERT_TRUE(ProcessEditing::shownProcessEditor());
    EXPECT_EQ(ProcessEditing::shownProcessEditor()->focusStep(), std::optional<int>(0));
}

TEST_F(ProcessInNoteTest, SlashProcessOpensTheEditorOnlyAloneInABodyParagraph)
{
    struct Row {
        Block block;
        TextRange selection;
        bool opens;
    };
    // The command is matched without regard to case, and "/flow" works too. It must fill the whole
    // paragraph with the caret at its end: a trailing space, a caret at 4 of 8, a selection or a
    // heading each prevent it.
    const std::vector<Row> rows = {
        {para(QStringLiteral("/Process")), TextRange(8, 0), true},
        {para(QStringLiteral("/FLOW")), TextRange(5, 0), true},
        {para(QStringLiteral("/process ")), TextRange(9, 0), false},
        {para(QStringLiteral("/process")), TextRange(4, 0), false},
        {para(QStringLiteral("/process")), TextRange(0, 8), false},
        {heading(2, QStringLiteral("/process"), QStringLiteral("h1")), TextRange(8, 0), false},
    };
    for (const Row &row : rows) {
        make({row.block});
        f.view->selection().setSelectedRange(row.selection);
        const QString before = f.view->string();
        const bool opened = ProcessEditing::convertSlashProcess(*f.view);
        EXPECT_EQ(opened, row.opens) << before.toStdString();
        EXPECT_EQ(ProcessEditorPopover::shown() != nullptr, row.opens) << before.toStdString();
        // Holds for the rows that open the editor too: the typed command stays in the text until
        // Done replaces it.
        EXPECT_EQ(f.view->string(), before);
        // shown() is shared by all views, so an editor left open would make the next row's check
        // see the wrong one.
        if (ProcessEditorPopover *p = ProcessEditorPopover::shown())
            p->close();
        settle();
    }
}

TEST_F(ProcessInNoteTest, SlashProcessEscapeKeepsTheTextAndDoneReplacesTheParagraph)
{
    make({para(QStringLiteral("Before")), para(QStringLiteral("/process"))});
    // "Before" and its line end take 7 characters and "/process" another 8, so 15 is the end of
    // the command, where Return converts it.
    f.view->selection().setSelectedRange(TextRange(15, 0));
    f.key(Qt::Key_Return);
    QPlainTextEdit *field = popover().editor()->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(field);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the text field, as that is where the key arrives while typing; the field must not
    // swallow it.
    QCoreApplication::sendEvent(field, &escape);
    settle();
    EXPECT_FALSE(ProcessEditorPopover::shown());
    EXPECT_EQ(paragraphs(), (QStringList{QStringLiteral("Before"), QStringLiteral("/process")}));

    f.view->selection().setSelectedRange(TextRange(15, 0));
    f.key(Qt::Key_Return);
    ProcessEditorModel *model = ProcessEditing::shownProcessEditor();
    ASSERT_TRUE(model);
    // Rows are addressed by id, not by index, and a new diagram already starts with a row to type
    // in.
    model->setText(QStringLiteral("Draft"), model->rows()[0].id);
    popover().editor()->doneButton()->click();
    settle();
    EXPECT_FALSE(ProcessEditorPopover::shown());
    EXPECT_EQ(paragraphs(), (QStringList{QStringLiteral("Before"), QStringLiteral("process[Draft]")}));
    // The diagram replaced the command at position 7, so the caret stands right behind its one
    // character.
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(8, 0));
    EXPECT_EQ(f.view->undoManager().undoActionName(), ProcessEditing::insertName);
}

// The editor's popover is a named dialog: Return on the focused Cancel cancels, a plain Return
// no control takes leaves it editing, Ctrl+Return is Done and Escape cancels, typed where its
// focus is.
TEST_F(ProcessInNoteTest, TheEditorsPopoverAnswersItsKeysAsADialog)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *focus; // the button Tab has reached, or the step's text
        // Whether the editor is still open after the key; "after" then lists the paragraphs at
        // that moment, before the loop closes the editor itself.
        bool open;
        QStringList after;
    };
    const std::vector<Case> cases = {
        {"Return on Cancel", Qt::Key_Return, Qt::NoModifier, "Cancel", false, {"Before", "/process"}},
        {"Return on Done", Qt::Key_Return, Qt::NoModifier, "Done", false, {"Before", "process[Draft]"}},
        {"Return on the shape button", Qt::Key_Return, Qt::NoModifier, "shape", true, {"Before", "/process"}},
        {"Ctrl+Return is Done", Qt::Key_Return, Qt::ControlModifier, nullptr, false, {"Before", "process[Draft]"}},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, nullptr, false, {"Before", "/process"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make({para(QStringLiteral("Before")), para(QStringLiteral("/process"))});
        f.view->selection().setSelectedRange(TextRange(15, 0));
        f.key(Qt::Key_Return);
        // A guarded pointer, because the key typed below can close the popover and it may be
        // deleted while events are handled.
        QPointer<ProcessEditorPopover> shown(ProcessEditorPopover::shown());
        ASSERT_TRUE(shown);
        expectAccessibleDialog(shown, "Process Diagram");
        ProcessEditorModel *model = ProcessEditing::shownProcessEditor();
        ASSERT_TRUE(model);
        // Typed in every case, so that the outcome tells cancel from save: a canceled editor
        // leaves "/process", while Done gives "process[Draft]".
        model->setText(QStringLiteral("Draft"), model->rows()[0].id);
        settle();
        if (c.focus) {
            QAbstractButton *button = nullptr;
            const QString wanted = QString::fromUtf8(c.focus);
            // The shape button is found by the start of its tooltip and the others by their label.
            // The first match is kept.
            for (QAbstractButton *b : shown->findChildren<QAbstractButton *>())
                if (!button && (wanted == "shape" ? b->toolTip().startsWith(QStringLiteral("Shape (")) : b->text() == wanted))
                    button = b;
            ASSERT_TRUE(button);
            button->setFocus(Qt::TabFocusReason);
        }
        typeInPopover(shown, c.key, c.modifiers);
        settle();
        EXPECT_EQ(ProcessEditorPopover::shown() != nullptr, c.open);
        EXPECT_EQ(paragraphs(), c.after);
        if (ProcessEditorPopover *p = ProcessEditorPopover::shown())
            p->close();
        settle();
    }
}

TEST_F(ProcessInNoteTest, EscapeWhileComposingLeavesTheEditorOpen)
{
    make({para(QStringLiteral("Text"))});
    f.view->selection().setSelectedRange(TextRange(4, 0));
    ProcessEditing::insertProcessDiagram(*f.view);
    QPlainTextEdit *field = popover().editor()->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(field);
    // An input method event with preedit text and no commit string leaves the field in the middle
    // of a composition. Escape then belongs to the input method and must not cancel the editor.
    QInputMethodEvent preedit(QStringLiteral("にほ"), {});
    QCoreApplication::sendEvent(field, &preedit);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &escape);
    settle();
    EXPECT_TRUE(ProcessEditorPopover::shown());
    // An empty preedit with a commit string ends the composition, so the same Escape now closes
    // the editor. The committed text is dropped along with the diagram.
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("日本"));
    QCoreApplication::sendEvent(field, &commit);
    QCoreApplication::sendEvent(field, &escape);
    settle();
    EXPECT_FALSE(ProcessEditorPopover::shown());
    EXPECT_EQ(paragraphs(), QStringList{QStringLiteral("Text")});
}

TEST_F(ProcessInNoteTest, SelectedPlainLinesConvertAtOnceKeepingTheFirstListContext)
{
    // A quote, as only paragraphs open list items.
    const ListContext list = at({level(ListKind::quote(), "Q1")});
    make({para(QStringLiteral("Plan"), list), para(QStringLiteral("Build"), list), para(QStringLiteral("Ship")),
          para(QStringLiteral("After"))});
    // Runs from position 2, inside "Plan", to 12, just after the "S" of "Ship". Lines that are
    // only partly selected are converted whole.
    f.view->selection().setSelectedRange(TextRange(2, 10));
    EditorCommands::run(*f.view, EditorCommand::tovraInsertProcessDiagram);
    settle();
    EXPECT_FALSE(ProcessEditorPopover::shown());
    EXPECT_EQ(paragraphs(), (QStringList{QStringLiteral("process[Plan,Build,Ship]"), QStringLiteral("After")}));
    EXPECT_EQ(f.view->undoManager().undoActionName(), ProcessEditing::makeName);
    // The diagram and its line end take positions 0 and 1, so the caret lands at the start of
    // "After".
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(2, 0));
    const auto block = Projection::blockAttribute(f.view->textStorage().text(), 0);
    ASSERT_TRUE(block->list());
    // The third line had no list context, yet the diagram stands in the quote, because the first
    // line decides.
    EXPECT_EQ(*block->list(), list);
}

TEST_F(ProcessInNoteTest, SelectedLinesWithAPictureOpenTheEditorAndKeepTheText)
{
    make({para(QStringLiteral("Plan")), atom(BlockKind::image(ImageAttributes{QStringLiteral("r1")})),
          para(QStringLiteral("Ship"))});
    const QString before = f.view->string();
    f.view->selection().setSelectedRange(TextRange(0, f.view->length() - 1));
    ProcessEditing::insertProcessDiagram(*f.view);
    ProcessEditorModel *model = ProcessEditing::shownProcessEditor();
    ASSERT_TRUE(model);
    // The picture gives no step, so three selected paragraphs become two rows. The editor opens in
    // place of converting at once, and the picture is still in the text while it is open.
    ASSERT_EQ(model->rows().size(), 2u);
    EXPECT_EQ(model->rows()[0].step.text, QStringLiteral("Plan"));
    EXPECT_EQ(model->rows()[1].step.text, QStringLiteral("Ship"));
    EXPECT_EQ(f.view->string(), before);
}

TEST_F(ProcessInNoteTest, AnOutsideCloseWritesBackOnlyAChangedDiagramWithSteps)
{
    const ProcessDiagram d = inNoteDiagram({inNoteStep(QStringLiteral("Plan")), inNoteStep(QStringLiteral("Ship"))});
    make({para(QStringLiteral("Intro")), inNoteBlock(d), para(QStringLiteral("End"))});
    const ProcessAttachment *a = attachment(6);
    ASSERT_TRUE(a);
    // Starts with an empty undo stack, so canUndo() staying false shows that a close wrote nothing
    // at all.
    f.view->undoManager().removeAllActions();

    // Unchanged.
    ProcessEditing::editProcessDiagram(*f.view, *a, std::nullopt);
    popover().close();
    settle();
    EXPECT_FALSE(f.view->undoManager().canUndo());

    // Every step blanked: no steps are left.
    ProcessEditing::editProcessDiagram(*f.view, *a, std::nullopt);
    for (const auto &row : ProcessEditing::shownProcessEditor()->rows())
        ProcessEditing::shownProcessEditor()->setText(QString(), row.id);
    // The editor does hold a result here, one without steps. It differs from the stored diagram
    // and still must not be written, or closing would leave an empty diagram in the note.
    ASSERT_TRUE(popover().latest());
    EXPECT_TRUE(popover().latest()->steps.empty());
    popover().close();
    settle();
    EXPECT_FALSE(f.view->undoManager().canUndo());
    EXPECT_EQ(paragraphs()[1], QStringLiteral("process[Plan,Ship]"));

    // Changed.
    ASSERT_TRUE(ProcessEditing::editProcessDiagram(*f.view, 6, 1));
    ProcessEditorModel *model = ProcessEditing::shownProcessEditor();
    EXPECT_EQ(model->focusStep(), std::optional<int>(1));
    model->setText(QStringLiteral("Launch"), model->rows()[1].id);
    popover().close();
    settle();
    EXPECT_EQ(paragraphs(), (QStringList{QStringLiteral("Intro"), QStringLiteral("process[Plan,Launch]"),
                                         QStringLiteral("End")}));
    EXPECT_EQ(f.view->undoManager().undoActionName(), ProcessEditing::editName);
    // Writing back selects the diagram, a range of one character at 6.
    EXPECT_EQ(f.view->selection().selectedRange(), TextRange(6, 1));
    // The same attachment shows the new diagram.
    EXPECT_EQ(attachment(6), a);
    EXPECT_EQ(a->diagram().steps[1].text, QStringLiteral("Launch"));
    EXPECT_FALSE(ProcessEditing::editProcessDiagram(*f.view, 0, std::nullopt));
}

TEST_F(ProcessInNoteTest, ADiagramDeletedMeanwhileGoesInAtTheCaret)
{
    make({para(QStringLiteral("Intro")), inNoteBlock(inNoteDiagram({inNoteStep(QStringLiteral("Plan"))})),
          para(QStringLiteral("End"))});
    // Holds the attachment with shared ownership, since deleting the diagram takes it out of the
    // text and a plain pointer could dangle.
    const auto held = std::static_pointer_cast<const ProcessAttachment>(attachment(6)->shared_from_this());
    ProcessEditing::editProcessDiagram(*f.view, *held, std::nullopt);
    ProcessEditorModel *model = ProcessEditing::shownProcessEditor();
    ASSERT_TRUE(model);
    model->setText(QStringLiteral("Changed"), model->rows()[0].id);
    // Deleting does not close the open editor. Its changed steps must not be lost when it closes,
    // so the diagram is put in again, exactly once, and the undo entry still carries the name of
    // an edit.
    ProcessEditing::deleteProcessDiagram(*f.view, *held);
    f.view->selection().setSelectedRange(TextRange(0, 0));
    popover().close();
    settle();
    EXPECT_EQ(paragraphs().count(QStringLiteral("process[Changed]")), 1);
    EXPECT_EQ(f.view->undoManager().undoActionName(), ProcessEditing::editName);
}

TEST_F(ProcessInNoteTest, LinkedNoteTitlesAndTheStepNotePickerComeFromNoteLinking)
{
    const QString other = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000002");
    // Titles are keyed by note id here, while the model's noteTitles() uses the full href. The
    // second note exists with an empty title, which must be shown as "Untitled".
    linking.titles = {{QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001"), QStringLiteral("Specs")}, {other, QString()}};
    make({inNoteBlock(inNoteDiagram({inNoteStep(QStringLiteral("Plan"), inNoteLink),
                                     inNoteStep(QStringLiteral("Ship"), NoteLink{other, std::nullopt}.href())}))});
    ProcessEditing::editProcessDiagram(*f.view, *attachment(0), std::nullopt);
    ProcessEditorModel *model = ProcessEditing::shownProcessEditor();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->noteTitles().value(inNoteLink), QStringLiteral("Specs"));
    const QString otherHref = NoteLink{other, std::nullopt}.href();
    EXPECT_EQ(model->noteTitles().value(otherHref), QStringLiteral("Untitled"));

    ASSERT_TRUE(model->pickNote());
    QString href;
    QString title;
    // pickNote() holds a function that takes a callback and opens the picker inside the popover.
    // Nothing is returned at once: href and title are filled only when a note is chosen.
    model->pickNote()([&](const QString &h, const QString &t) {
        href = h;
        title = t;
    });
    settle();
    auto *picker = popover().findChild<NoteLinkPicker *>();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    ASSERT_FALSE(linking.searches.empty());
    // Answers the newest search, as the picker may have sent more than one. The candidate has no
    // title, so the callback gets "Untitled" along with an href built from its id.
    linking.answer(linking.searches.size() - 1, {NoteLinkCandidate{other, QString(), QStringLiteral("Notes")}});
    picker->choose(0);
    EXPECT_EQ(href, otherHref);
    EXPECT_EQ(title, QStringLiteral("Untitled"));
}

// Saves the same note as a light and a dark picture, with steps that cover a start, a decision, a
// filled step, a linked step and a plain one.
TEST_F(ProcessInNoteTest, Screens)
{
    ProcessStep decision = inNoteStep(QStringLiteral("Approved?"));
    decision.shape = ProcessShape::decision();
    decision.color = ProcessColor::orange;
    ProcessStep review = inNoteStep(QStringLiteral("Review notes"), inNoteLink);
    review.color = ProcessColor::purple;
    ProcessStep start = inNoteStep(QStringLiteral("Draft"));
    start.shape = ProcessShape::start();
    start.color = ProcessColor::green;
    start.filled = true;
    make({heading(2, QStringLiteral("Release flow"), QStringLiteral("a1")),
          para(QStringLiteral("Every release goes through these steps.")),
          inNoteBlock(inNoteDiagram({start, review, decision, inNoteStep(QStringLiteral("Publish"))})),
          para(QStringLiteral("Questions go to the team channel."))},
         QSize(760, 420));
    EXPECT_TRUE(saveScreen(*f.canvas, QStringLiteral("process-in-note.png"), Widths::asShown));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    // Only the canvas gets the dark palette; the diagram has to notice the change and redraw by
    // itself.
    f.canvas->setPalette(dark);
    settle();
    // U+FFFC is the object replacement character that stands for an attachment in the text, and
    // the diagram is the only one in this note.
    EXPECT_TRUE(attachment(f.view->string().indexOf(QChar(0xFFFC)))->diagramView()->dark());
    EXPECT_TRUE(
        saveScreen(*f.canvas, QStringLiteral("process-in-note-dark.png"), Widths::asShown));
}

} // namespace
} // namespace tovra::testing
