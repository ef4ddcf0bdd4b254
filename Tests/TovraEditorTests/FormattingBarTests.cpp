// The formatting bar over a note editor: groups dropped by priority into More, the read-outs of
// the selection, enabled states, the menus, and where commands go while a table cell is edited.
#include "../Support/EventWait.h"
#include "../Support/SignaturePickerProbe.h"
#include "TableFixture.h"

#include "TovraEditor/ColorEditing.h"
#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/FormattingBar.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TypographyEditing.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAccessible>
#include <QtGui/QCursor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtTest/QTest>

namespace tovra::testing {
namespace {

using Formatting::Item;

QStringList barMenuTexts(const QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QStringList barCheckedEntries(const QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        if (a->isChecked())
            out << a->text();
    return out;
}

QAction *barEntry(const QMenu &menu, const QString &text)
{
    for (QAction *a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QString barAccessibleValue(QWidget *w)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Value) : QString();
}

TEST(FormattingBar, GroupsDropInPriorityOrderIntoMore)
{
    BarFixture f({para(QStringLiteral("Text"))});
    const int full = f.buttons().sizeHint().width();
    f.resizeBar(full + 10);
    EXPECT_TRUE(f.buttons().droppedGroups().empty());
    auto menu = f.buttons().menu(Item::more);
    EXPECT_EQ(barMenuTexts(*menu).first(), QStringLiteral("Code Block"));

    std::vector<int> order;
    for (int width = full; width >= 100; width -= 10) {
        f.resizeBar(width);
        for (int g : f.buttons().droppedGroups())
            if (std::find(order.begin(), order.end(), g) == order.end())
                order.push_back(g);
        EXPECT_TRUE(f.button(Item::more).isVisible());
        EXPECT_TRUE(f.button(Item::bold).isVisible());
    }
    EXPECT_EQ(order, (std::vector<int>{8, 7, 1, 6, 3, 0, 2, 5}));

    // Two groups out: their items head the More menu, each group closed by a separator, and
    // the separator after a dropped group goes with it.
    for (int width = full; width >= 100; width -= 5) {
        f.resizeBar(width);
        if (f.buttons().droppedGroups().size() == 2)
            break;
    }
    ASSERT_EQ(f.buttons().droppedGroups(), (std::vector<int>{7, 8}));
    EXPECT_FALSE(f.buttons().separator(7)->isVisible());
    EXPECT_TRUE(f.buttons().separator(6)->isVisible());
    menu = f.buttons().menu(Item::more);
    EXPECT_EQ(barMenuTexts(*menu),
              (QStringList{QStringLiteral("Outdent"), QStringLiteral("Indent"), QStringLiteral("-"),
                           QStringLiteral("Strikethrough"), QStringLiteral("Inline Code"), QStringLiteral("Superscript"),
                           QStringLiteral("Subscript"), QStringLiteral("Clear Formatting"), QStringLiteral("-"),
                           QStringLiteral("Code Block"), QStringLiteral("Quote"), QStringLiteral("Callout"),
                           QStringLiteral("Toggle"), QStringLiteral("Divider"), QStringLiteral("-"),
                           QStringLiteral("Paste and Match Style")}));

    // Chosen in More, an item acts as its button.
    f.select(TextRange(0, 4));
    barEntry(*menu, QStringLiteral("Strikethrough"))->trigger();
    f.settle();
    EXPECT_TRUE(EditorCommands::selectionHas(f.text(), MarkSet::strike));
}

TEST(FormattingBar, MarkStatesFollowTheSelection)
{
    BarFixture f({textBlock(BlockKind::paragraph(), {run(QStringLiteral("bold"), MarkSet::bold), run(QStringLiteral(" plain"))}),
                  para(QString()), para(QStringLiteral("x"))});
    f.select(TextRange(2, 0));
    EXPECT_TRUE(f.button(Item::bold).isActive());
    EXPECT_EQ(barAccessibleValue(&f.button(Item::bold)), QStringLiteral("on"));
    f.select(TextRange(0, 4));
    EXPECT_TRUE(f.button(Item::bold).isActive());
    f.select(TextRange(0, 8));
    EXPECT_FALSE(f.button(Item::bold).isActive());
    EXPECT_EQ(barAccessibleValue(&f.button(Item::bold)), QStringLiteral("off"));
    // Only paragraph breaks.
    f.select(TextRange(10, 2));
    EXPECT_FALSE(f.button(Item::bold).isActive());

    EXPECT_EQ(f.button(Item::bold).toolTip(), QStringLiteral("Bold (Ctrl+B)"));
    EXPECT_EQ(f.button(Item::insert).toolTip(), QStringLiteral("Insert"));
    EXPECT_EQ(f.button(Item::textColor).toolTip(), QStringLiteral("Text Color: Auto"));
    EXPECT_FALSE(f.button(Item::textColor).colorBar());
}

TEST(FormattingBar, ReadOutsOfStyleFontSizeAlignmentAndColour)
{
    BarFixture f({heading(3, QStringLiteral("Title"), QStringLiteral("h1")), para(QStringLiteral("one")),
                  para(QStringLiteral("two"))});
    f.select(TextRange(1, 0));
    EXPECT_EQ(f.buttons().title(Item::style), QStringLiteral("Heading 3"));
    EXPECT_EQ(barCheckedEntries(*f.buttons().menu(Item::style)), QStringList{QStringLiteral("Heading 3")});
    f.select(TextRange(7, 0));
    EXPECT_EQ(f.buttons().title(Item::style), QStringLiteral("Normal"));
    EXPECT_EQ(barCheckedEntries(*f.buttons().menu(Item::style)), QStringList{QStringLiteral("Normal Text")});
    EXPECT_EQ(f.buttons().title(Item::fontSize), QStringLiteral("12"));
    EXPECT_EQ(barCheckedEntries(*f.buttons().menu(Item::fontSize)), QStringList{QStringLiteral("Default")});

    // "one" gets its own size, family, alignment and highlight; "two" keeps the defaults.
    f.select(TextRange(6, 3));
    TypographyEditing::applyFontSize(f.text(), 24);
    TypographyEditing::applyFontFamily(f.text(), FontFamily::serif);
    TypographyEditing::setAlignment(f.text(), TextAlignment::center);
    ColorEditing::applyColor(f.text(), QStringLiteral("#FFE066"), ColorKind::highlight);
    f.select(TextRange(6, 3));
    EXPECT_EQ(f.buttons().title(Item::fontSize), QStringLiteral("24"));
    EXPECT_EQ(f.button(Item::align).symbol(), Formatting::Symbol::alignCenter);
    ASSERT_TRUE(f.button(Item::highlight).colorBar());
    EXPECT_EQ(f.button(Item::highlight).colorBar()->size(), 1u);

    f.select(TextRange(6, 7));
    EXPECT_EQ(f.buttons().title(Item::fontSize), QStringLiteral("–"));
    EXPECT_EQ(f.buttons().title(Item::font), QStringLiteral("Mixed"));
    EXPECT_EQ(f.button(Item::align).symbol(), Formatting::Symbol::alignLeft);
    EXPECT_EQ(barAccessibleValue(&f.button(Item::align)), QStringLiteral("Mixed"));
    EXPECT_TRUE(barCheckedEntries(*f.buttons().menu(Item::align)).isEmpty());
    EXPECT_TRUE(barCheckedEntries(*f.buttons().menu(Item::font)).isEmpty());
    ASSERT_TRUE(f.button(Item::highlight).colorBar());
    EXPECT_EQ(f.button(Item::highlight).colorBar()->size(), 4u);
    EXPECT_EQ(f.button(Item::highlight).toolTip(), QStringLiteral("Highlight: Mixed"));
}

TEST(FormattingBar, ReadOnlyDisablesAllButMoreAndSignatureNeedsAProvider)
{
    BarFixture f({para(QStringLiteral("Text"))});
    f.select(TextRange(0, 4));
    EditorCommands::run(f.text(), EditorCommand::tovraToggleBold);
    f.settle();
    EXPECT_TRUE(f.button(Item::undo).isEnabled());
    EXPECT_FALSE(barEntry(*f.buttons().menu(Item::insert), QStringLiteral("Signature…")));
    EXPECT_TRUE(barEntry(*f.buttons().menu(Item::insert), QStringLiteral("Process Diagram")));

    f.text().setEditable(false);
    f.buttons().update();
    for (int i = 0; i < Formatting::itemCount; ++i) {
        const Item item = Item(i);
        EXPECT_EQ(f.button(item).isEnabled(), item == Item::more) << Formatting::info(item).title.toStdString();
    }
}

// The signature picker opens 4 points under the caret's line however far the note is scrolled:
// from the bar's Insert menu, and from "/signature" and Return.
TEST(FormattingBar, TheSignaturePickerOpensUnderTheCaretInAScrolledNote)
{
    test::SignaturePickerProbe picker;
    std::vector<Block> blocks;
    for (int i = 0; i < 80; ++i)
        blocks.push_back(para(QStringLiteral("Line %1").arg(i)));
    blocks.push_back(para(QString()));
    BarFixture f(blocks);
    f.text().setSignatureProvider(&picker);
    EditorCanvas &canvas = f.editor->scrollView();
    f.select(TextRange(f.text().length() - 1, 0));
    canvas.verticalScrollBar()->setValue(canvas.verticalScrollBar()->maximum());
    f.settle();
    ASSERT_GT(canvas.verticalScrollBar()->value(), 0);
    const auto caret = [&] { return test::underCaret(canvas, f.text().selection().selectedRange().location); };

    std::unique_ptr<QMenu> insert = f.buttons().menu(Item::insert);
    QAction *signature = barEntry(*insert, QStringLiteral("Signature…"));
    ASSERT_TRUE(signature);
    signature->trigger();
    ASSERT_EQ(picker.asked, 1);
    EXPECT_EQ(picker.opensAt, caret()) << "from the bar";

    canvas.setFocus();
    QTest::keyClicks(canvas.viewport(), QStringLiteral("/signature"));
    QTest::keyClick(canvas.viewport(), Qt::Key_Return);
    ASSERT_EQ(picker.asked, 2);
    EXPECT_EQ(picker.opensAt, caret()) << "from /signature";
    f.text().setSignatureProvider(nullptr);
}

TEST(FormattingBar, WhileACellIsEditedListsAndBoldGoToTheCell)
{
    TableFixture t(textTable({{QStringLiteral("a1"), QStringLiteral("b1")}, {QStringLiteral("a2"), QStringLiteral("b2")}}));
    FormattingBar bar(t.view.get());
    bar.resize(1240, FormattingBar::height);
    // The note has a step to undo; the cell has none of its own.
    t.note().selection().setSelectedRange(TextRange(0, 6));
    EditorCommands::run(t.note(), EditorCommand::tovraToggleBold);
    t.settle();
    t.note().selection().setSelectedRange(TextRange(0, 0));
    t.clickCell(0, 0);
    ASSERT_TRUE(t.cell());
    t.cell()->textView().selection().setSelectedRange(TextRange(0, 2));
    bar.buttons().update();
    FormattingButtons &b = bar.buttons();
    ASSERT_EQ(b.target(), &t.cell()->textView());
    EXPECT_FALSE(b.button(Item::link)->isEnabled());
    // Outside a formula a cell's Undo is the note's, as the cell's own Undo item answers.
    ASSERT_TRUE(b.button(Item::undo)->isEnabled()) << "Undo answers from the note's history";
    b.perform(Item::undo, b.button(Item::undo));
    t.settle();
    EXPECT_EQ(t.note().undoManager().redoActionName(), QStringLiteral("Bold")) << "the note's step was taken back";
    ASSERT_TRUE(t.cell()) << "the cell is still edited";
    b.update();
    EXPECT_FALSE(b.button(Item::undo)->isEnabled()) << "nothing left to take back";

    b.perform(Item::bold, b.button(Item::bold));
    t.settle();
    EXPECT_TRUE(EditorCommands::selectionHas(t.cell()->textView(), MarkSet::bold));
    EXPECT_TRUE(b.button(Item::undo)->isEnabled());
    // Marks never read as on while a cell is the target.
    EXPECT_FALSE(b.button(Item::bold)->isActive());

    b.perform(Item::bulletList, b.button(Item::bulletList));
    t.settle();
    EXPECT_EQ(t.note().structure().block(0)->list(), std::nullopt) << "the note's paragraphs stay as they were";
    EXPECT_EQ(t.note().structure().block(t.note().length() - 1)->list(), std::nullopt);
    ASSERT_TRUE(t.cell());
    const auto &line = t.stored().rows[0][0].lines.at(0).list;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->levels.back().kind.tag(), ListKind::Tag::bullet) << "the cell's line became a bullet";
    b.update();
    EXPECT_TRUE(b.button(Item::bulletList)->isActive()) << "and the bar reads the cell's line";
}

// A formula typed with the keys, in its cell or in the formula bar's field, keeps the bar's
// Undo and Redo up to date as it is typed and as Ctrl+Z takes it back, and the bar's buttons
// clicked act on that typing.
TEST(FormattingBar, UndoAndRedoFollowAFormulaAsItIsTyped)
{
    for (const bool inField : {false, true}) {
        SCOPED_TRACE(inField ? "typed in the formula bar's field" : "typed in the cell");
        TableData table = textTable({{QStringLiteral("1"), QString()}, {QString(), QString()}});
        BarFixture f({para("Sum"), atom(BlockKind::table(table)), para("")});
        f.window.activateWindow();
        tovra::test::awaitUntil([&] { return f.window.isActiveWindow(); });
        TableView *tableView = f.editor->scrollView().viewport()->findChild<TableView *>();
        ASSERT_TRUE(tableView);
        ASSERT_TRUE(tableView->focusCell(1, 1, TextRange(0, 0)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Equal, Qt::NoModifier);
        ASSERT_TRUE(tableView->formulas().session());
        QWidget *keys = QApplication::focusWidget();
        if (inField) {
            FormulaBarField &field = tableView->formulas().chrome().bar().field();
            QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
            tovra::test::awaitUntil([&] { return field.hasFocus(); });
            keys = &field;
        }
        FormattingButton &undo = f.button(Item::undo);
        FormattingButton &redo = f.button(Item::redo);
        const auto typed = [&] { return tableView->formulas().session()->text; };
        // The cell's typing is one step, as the note's is; the field's history keeps each key.
        const QString undone = inField ? QStringLiteral("=a") : QStringLiteral("=");

        QTest::keyClicks(keys, QStringLiteral("a1"));
        ASSERT_EQ(typed(), QStringLiteral("=a1"));
        tovra::test::awaitUntil([&] { return undo.isEnabled(); });
        EXPECT_FALSE(redo.isEnabled());

        QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(typed(), undone);
        tovra::test::awaitUntil([&] { return redo.isEnabled(); });

        QTest::mouseClick(&redo, Qt::LeftButton);
        EXPECT_EQ(typed(), QStringLiteral("=a1"));
        EXPECT_FALSE(redo.isEnabled());
        QTest::mouseClick(&undo, Qt::LeftButton);
        EXPECT_EQ(typed(), undone);
        EXPECT_TRUE(redo.isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), keys) << "the formula keeps the keys";

        // Typed on after the bar's Undo, the formula has nothing left to redo.
        QTest::keyClicks(keys, QStringLiteral("2"));
        ASSERT_EQ(typed(), undone + QStringLiteral("2"));
        tovra::test::awaitUntil([&] { return !redo.isEnabled(); });
        EXPECT_TRUE(undo.isEnabled());
    }
}

// Format › Callout's items (sent from the focus as the menu bar sends them) and the bar's Callout
// menu carry their tone: the callout gets it, and the checked item is the callout's tone.
TEST(FormattingBar, CalloutItemsCarryTheirTone)
{
    const ListLevel info = level(ListKind::callout(CalloutTone::info), "C1");
    const ListLevel warning = level(ListKind::callout(CalloutTone::warning), "C1");
    const QStringList tones{QStringLiteral("info"), QStringLiteral("note"), QStringLiteral("success"),
                            QStringLiteral("warning"), QStringLiteral("danger")};
    struct Case {
        const char *name;
        std::optional<ListLevel> in;
        const char *chosen;
        QString after; // the callout's tone, empty for none
        QString undo;
    };
    const std::vector<Case> cases{
        {"a plain paragraph gets the chosen tone", std::nullopt, "warning", QStringLiteral("warning"),
         QStringLiteral("Callout")},
        {"another tone retypes an info callout", info, "danger", QStringLiteral("danger"), QStringLiteral("Callout")},
        {"info retypes a warning callout", warning, "info", QStringLiteral("info"), QStringLiteral("Callout")},
        {"the callout's own tone removes it", warning, "warning", QString(), QStringLiteral("Remove Callout")},
    };
    for (const bool fromBar : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(fromBar ? "bar: " : "menu bar: ") + c.name);
            BarFixture f({c.in ? para("a", at({*c.in})) : para("a")});
            const QString chosen = QString::fromLatin1(c.chosen);
            if (fromBar) {
                auto insert = f.buttons().menu(Item::insert);
                QAction *callout = barEntry(*insert, QStringLiteral("Callout"));
                ASSERT_TRUE(callout && callout->menu());
                QString title = chosen;
                title[0] = title[0].toUpper();
                QAction *item = barEntry(*callout->menu(), title);
                ASSERT_TRUE(item);
                item->trigger();
            } else {
                ASSERT_TRUE(sendCommand(EditorCommand::tovraToggleCallout, CommandSender::menuItem(0, chosen),
                                        f.editor->scrollView().viewport()));
            }
            f.settle();
            const auto &list = f.text().structure().block(0)->list();
            EXPECT_EQ(list ? rawValue(list->levels.back().kind.tone()) : QString(), c.after);
            EXPECT_EQ(f.text().undoManager().undoActionName(), c.undo);
            QStringList checked;
            for (const QString &tone : tones)
                if (EditorCommands::validate(f.text(), EditorCommand::tovraToggleCallout,
                                             CommandSender::menuItem(0, tone))
                        .checked.value_or(false))
                    checked << tone;
            EXPECT_EQ(checked, c.after.isEmpty() ? QStringList() : QStringList{c.after});
        }
}

// The drawn pixels of an icon at menu size; empty when it draws nothing.
QImage drawnIcon(const QIcon &icon)
{
    QImage image = icon.pixmap(QSize(16, 16), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return image;
    return QImage();
}

// The menu a click on a bar button pops up, as the user gets it; it deletes itself once closed.
QMenu *poppedMenu(FormattingButton &button)
{
    QTest::mouseClick(&button, Qt::LeftButton);
    test::awaitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; });
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The AI menu as the bar pops it: every entry shows its own drawn symbol, in light and dark.
TEST(FormattingBar, TheAIMenusEntriesShowTheirSymbols)
{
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
            QApplication::setPalette(p);
        }
        BarFixture f({para(QStringLiteral("Text"))});
        QMenu *menu = poppedMenu(f.button(Item::assistant));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title(), QStringLiteral("AI"));
        EXPECT_EQ(barMenuTexts(*menu), (QStringList{QStringLiteral("Summarize"), QStringLiteral("Find Action Items"),
                                                    QStringLiteral("Translate"), QStringLiteral("Suggest a Title"),
                                                    QStringLiteral("-"), QStringLiteral("Proofread and Rewrite…")}));
        std::vector<QImage> drawn;
        for (QAction *entry : menu->actions()) {
            if (entry->isSeparator())
                continue;
            SCOPED_TRACE(entry->text().toStdString());
            const QImage image = drawnIcon(entry->icon());
            ASSERT_FALSE(image.isNull()) << "the entry shows a symbol";
            for (const QImage &other : drawn)
                EXPECT_NE(image, other) << "each entry its own";
            drawn.push_back(image);
        }
        EXPECT_TRUE(saveScreen(*menu, dark ? QStringLiteral("formatting-bar-ai-menu-dark.png")
                                           : QStringLiteral("formatting-bar-ai-menu.png")));
        menu->close();
    }
}

TEST(FormattingBar, Screens)
{
    // No control under the pointer, so none shows its hover.
    QCursor::setPos(5000, 5000);
    BarFixture wide({heading(2, QStringLiteral("Weekly notes"), QStringLiteral("h1")),
                     textBlock(BlockKind::paragraph(), {run(QStringLiteral("Bold start"), MarkSet::bold),
                                                       run(QStringLiteral(" then plain text."))}),
                     para(QStringLiteral("Second line"), at({level(ListKind::bullet(), "L1")}))});
    wide.select(TextRange(15, 0));
    EXPECT_TRUE(saveScreen(*wide.bar, QStringLiteral("formatting-bar.png"), Widths::asShown));
    EXPECT_EQ(wide.bar->width(), 1240);
    EXPECT_TRUE(wide.buttons().droppedGroups().empty());

    BarFixture narrow({para(QStringLiteral("Text"))}, 560);
    EXPECT_FALSE(narrow.buttons().droppedGroups().empty());
    EXPECT_TRUE(saveScreen(*narrow.bar, QStringLiteral("formatting-bar-narrow.png"), Widths::asShown));
}

} // namespace
} // namespace tovra::testing
