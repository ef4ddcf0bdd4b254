// The route every editor command takes: the formatting bar's controls and pop-up menus, the
// context menus and the note's own actions reach the note or its edited table cell through one
// dispatch, and show what that dispatch's validation answers. Each test drives the real
// control: the bar's button clicked and the entry of the menu it pops up triggered, the
// attachment's context menu as the canvas builds it.
#include "ReadyPictures.h"
#include "TableFixture.h"

#include "TovraEditor/EditorActions.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/FormattingBar.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableEditing.h"

#include <QtTest/QTest>
#include <QtWidgets/QMenu>

namespace tovra::testing {
namespace {

using Formatting::Item;

// The entry of a menu at a title path ("Callout/Warning"); null when it has none.
QAction *entryAt(const QMenu &menu, const QString &path)
{
    const QString first = path.section(QLatin1Char('/'), 0, 0);
    const QString rest = path.section(QLatin1Char('/'), 1);
    for (QAction *a : menu.actions()) {
        if (a->isSeparator() || a->text() != first)
            continue;
        if (rest.isEmpty())
            return a;
        return a->menu() ? entryAt(*a->menu(), rest) : nullptr;
    }
    return nullptr;
}

// A note editor with the formatting bar over it, in one window, shown offscreen and active; the
// note holds a 2 x 2 table between two paragraphs unless told otherwise.
struct RouteFixture : BarFixture {
    explicit RouteFixture(std::vector<Block> blocks = {para("Before the table"),
                                                       atom(BlockKind::table(textTable({{"a", "b"}, {"c", "d"}}))),
                                                       para("After")})
        : BarFixture(blocks, 1240, 480)
    {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
        editor->scrollView().layoutNow();
        settle();
    }
    TovraTextView &note() { return text(); }
    std::vector<TovraTextView::TableCharacter> tables()
    {
        return note().structure().tableCharacters(TextRange(0, note().length()));
    }
    TableView *table(std::size_t index = 0)
    {
        const auto found = tables();
        if (index >= found.size())
            return nullptr;
        const AttributeValue *v = note().textStorage().text().attribute(AttributeKey::Attachment, found[index].location);
        const TableAttachment *attachment = v ? v->as<TableAttachment>() : nullptr;
        return attachment ? attachment->tableView() : nullptr;
    }
    TableCellView *cell() { return note().editingTableCell(); }
    // Every beep of the note, its tables and an edited cell.
    int beeps()
    {
        int n = editor->scrollView().beeps();
        for (std::size_t i = 0; i < tables().size(); ++i)
            if (TableView *t = table(i)) {
                n += t->beeps();
                if (t->editor())
                    n += t->editor()->canvas().beeps();
            }
        return n;
    }
    // Chooses an entry of a bar menu: the menu the item's button pops up, built as the button
    // builds it, and the entry triggered. False when the entry was off.
    bool choose(Item item, const QString &path)
    {
        std::unique_ptr<QMenu> menu = buttons().menu(item);
        QAction *entry = menu ? entryAt(*menu, path) : nullptr;
        EXPECT_TRUE(entry) << path.toStdString();
        if (!entry)
            return false;
        const bool enabled = entry->isEnabled();
        entry->trigger();
        settle();
        return enabled;
    }
};

// Insert › Table, Table of Contents and Divider from the bar while a cell is edited, and More ›
// Divider: the cell is left with its typing kept, and the block lands after the edited table,
// not at the caret the note had before the click into the cell. The new table takes the keys.
TEST(EditorRoute, InsertionsFromTheBarLeaveTheEditedCellAndLandAfterItsTable)
{
    struct Case {
        const char *name;
        Item menu;
        const char *entry;
        BlockKind::Tag lands;
        const char *undo;
    };
    const Case cases[] = {
        {"Insert › Table", Item::insert, "Table", BlockKind::Tag::table, "Insert Table"},
        {"Insert › Table of Contents", Item::insert, "Table of Contents", BlockKind::Tag::tableOfContents,
         "Table of Contents"},
        {"Insert › Divider", Item::insert, "Divider", BlockKind::Tag::divider, "Divider"},
        {"More › Divider", Item::more, "Divider", BlockKind::Tag::divider, "Divider"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouteFixture f;
        // The note's caret is at its start when the click goes into the cell.
        f.editor->scrollView().setFocus();
        f.note().selection().setSelectedRange(TextRange(0, 0));
        ASSERT_TRUE(f.table() && f.table()->focusCell(1, 0, TextRange(1, 0)));
        f.settle();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        f.settle();
        ASSERT_TRUE(f.cell());
        const qsizetype tableAt = f.tables().front().location;
        const int beeps = f.beeps();

        EXPECT_TRUE(f.choose(c.menu, QString::fromUtf8(c.entry))) << "the entry is enabled in a cell";
        f.settle();
        EXPECT_EQ(f.beeps(), beeps);
        EXPECT_EQ(f.note().structure().block(0)->kind().tag(), BlockKind::Tag::paragraph)
            << "nothing lands at the note's old caret";
        EXPECT_EQ(f.tables().front().location, tableAt) << "the edited table stays where it was";
        EXPECT_EQ(f.tables().front().table->rows[1][0].plainText(), QStringLiteral("cx")) << "the typing was kept";
        const auto after = f.note().structure().block(tableAt + 2);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->kind().tag(), c.lands) << "the block follows the edited table";
        EXPECT_EQ(f.note().undoManager().undoActionName(), QString::fromUtf8(c.undo));
        if (c.lands == BlockKind::Tag::table) {
            TableCellView *into = f.cell();
            ASSERT_TRUE(into) << "the new table's first cell takes the keys";
            EXPECT_EQ(&into->table(), f.table(1));
            EXPECT_EQ(std::pair(into->row(), into->index()), std::pair(0, 0));
        } else {
            EXPECT_FALSE(f.cell()) << "the cell is no longer edited";
        }
        f.editor->scrollView().setFocus();
        f.settle();
        f.note().undoManager().undo();
        f.settle();
        EXPECT_EQ(f.note().structure().block(tableAt + 2)->kind().tag(), BlockKind::Tag::paragraph)
            << "one undo takes the block away";
    }
}

// Insert › Toggle and More › Toggle make the selected paragraphs one open toggle, as one step
// named "Toggle", and take them out of it again; in a cell the entry is off and the route
// refuses it with a beep, changing nothing.
TEST(EditorRoute, ToggleFromTheBarMakesAndLeavesAnOpenToggle)
{
    RouteFixture f({para("Title"), para("Inside"), para("Out")});
    f.editor->scrollView().setFocus();
    f.note().selection().setSelectedRange(TextRange(0, 8)); // "Title" and part of "Inside"
    const int beeps = f.beeps();
    EXPECT_TRUE(f.choose(Item::insert, QStringLiteral("Toggle")));
    EXPECT_EQ(f.beeps(), beeps);
    EXPECT_EQ(dumpText(f.note().textStorage().text()), QStringLiteral("p g1: Title | p g1: Inside | p: Out"));
    const auto level = f.note().structure().block(0)->list()->levels.back();
    EXPECT_EQ(level.kind, ListKind::toggle(true)) << "the toggle is open";
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Toggle"));

    EXPECT_TRUE(f.choose(Item::more, QStringLiteral("Toggle")));
    EXPECT_EQ(dumpText(f.note().textStorage().text()), QStringLiteral("p: Title | p: Inside | p: Out"));
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Remove Toggle"));
    EXPECT_EQ(f.beeps(), beeps);

    RouteFixture t;
    ASSERT_TRUE(t.table()->focusCell(0, 0, TextRange(0, 1)));
    t.settle();
    const std::vector<Block> before = t.editor->blocks();
    EXPECT_FALSE(t.choose(Item::insert, QStringLiteral("Toggle"))) << "no toggle inside a cell";
    EXPECT_FALSE(EditorRoute::validate(t.note(), EditorCommand::tovraToggleToggleBlock, CommandSender::menuItem()).enabled);
    const int cellBeeps = t.beeps();
    EditorRoute::send(t.note(), EditorCommand::tovraToggleToggleBlock, CommandSender::menuItem());
    t.settle();
    EXPECT_EQ(t.beeps(), cellBeeps + 1);
    EXPECT_EQ(t.editor->blocks(), before);
}

// On a picture with a caption, the caption items answer from the check the caption commands
// use: the picture's menu offers "Remove Caption", enabled, and the menu item that toggles reads
// "Remove Caption"; with the caption gone it reads "Add Caption" again.
TEST(EditorRoute, CaptionItemsFollowTheCaptionCommandsOwnCheck)
{
    ImageAttributes image;
    image.resourceID = QStringLiteral("pic");
    ReadyPictures pictures;
    pictures.sizes[QStringLiteral("pic")] = QSizeF(200, 100);
    RouteFixture f({atom(BlockKind::image(image)), textBlock(BlockKind::caption(), {run("Cap")}), para("x")});
    f.editor->setResourceProvider(&pictures);
    f.editor->scrollView().layoutNow();
    f.settle();
    f.editor->scrollView().setFocus();
    f.note().selection().setSelectedRange(TextRange(0, 1));
    const CommandSender item = CommandSender::menuItem();
    EXPECT_EQ(EditorRoute::validate(f.note(), EditorCommand::tovraToggleCaption, item),
              (CommandState{true, std::nullopt, QStringLiteral("Remove Caption")}));
    EXPECT_TRUE(EditorRoute::validate(f.note(), EditorCommand::tovraRemoveCaption, item).enabled);
    // The caret in the caption names the same picture.
    f.note().selection().setSelectedRange(TextRange(3, 0));
    EXPECT_EQ(EditorRoute::validate(f.note(), EditorCommand::tovraToggleCaption, item).title,
              QStringLiteral("Remove Caption"));

    const auto frame = f.editor->scrollView().attachmentFrame(0);
    ASSERT_TRUE(frame);
    const QPoint onPicture = (frame->center() - f.editor->scrollView().scrollOffset()).toPoint();
    std::unique_ptr<QMenu> menu(f.editor->scrollView().contextMenu(onPicture));
    ASSERT_TRUE(menu);
    EXPECT_EQ(f.note().selection().selectedRange(), TextRange(0, 1)) << "the menu's picture is selected";
    EXPECT_FALSE(entryAt(*menu, QStringLiteral("Add Caption")));
    QAction *remove = entryAt(*menu, QStringLiteral("Remove Caption"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled());
    remove->trigger();
    f.settle();
    EXPECT_EQ(dumpText(f.note().textStorage().text()), QStringLiteral("img: \\O | p: x"));
    EXPECT_EQ(f.note().undoManager().undoActionName(), QStringLiteral("Remove Caption"));
    EXPECT_EQ(EditorRoute::validate(f.note(), EditorCommand::tovraToggleCaption, item),
              (CommandState{true, std::nullopt, QStringLiteral("Add Caption")}));
    EXPECT_FALSE(EditorRoute::validate(f.note(), EditorCommand::tovraRemoveCaption, item).enabled);
}

// Every entry the bar's menus pop up, and every control with a command, shows what the route's
// validation answers for it: in a text note, in a read-only one and in an edited table cell.
TEST(EditorRoute, TheBarsEntriesAndControlsShowWhatTheRouteAllows)
{
    enum class Place { note, readOnly, cell, list };
    for (const Place place : {Place::note, Place::readOnly, Place::cell, Place::list}) {
        SCOPED_TRACE(int(place));
        std::unique_ptr<RouteFixture> f =
            place == Place::list ? std::make_unique<RouteFixture>(std::vector<Block>{
                                       para("one", at({level(ListKind::bullet(), "L")})), para("plain")})
                                 : std::make_unique<RouteFixture>();
        f->editor->scrollView().setFocus();
        f->note().selection().setSelectedRange(TextRange(0, 3));
        if (place == Place::readOnly)
            f->note().setEditable(false);
        if (place == Place::cell) {
            ASSERT_TRUE(f->table()->focusCell(0, 0, TextRange(0, 1)));
        }
        f->settle();
        f->buttons().update();
        const bool editable = place != Place::readOnly;

        int checked = 0;
        for (const Item item : {Item::insert, Item::style, Item::font, Item::fontSize, Item::align, Item::assistant,
                                Item::more}) {
            std::unique_ptr<QMenu> menu = f->buttons().menu(item);
            ASSERT_TRUE(menu);
            std::vector<QMenu *> menus{menu.get()};
            for (std::size_t m = 0; m < menus.size(); ++m)
                for (QAction *a : menus[m]->actions()) {
                    if (a->menu())
                        menus.push_back(a->menu());
                    if (a->isSeparator() || a->menu() || a->objectName().isEmpty())
                        continue;
                    SCOPED_TRACE(a->objectName().toStdString());
                    const QString selector = a->objectName().section(QLatin1Char('/'), 0, 0);
                    const auto command = editorCommandNamed(selector);
                    ASSERT_TRUE(command);
                    // "selector/12" carries a tag, "selector/serif" a represented string.
                    std::optional<QString> represented;
                    int tag = 0;
                    if (a->objectName().contains(QLatin1Char('/'))) {
                        const QString value = a->objectName().section(QLatin1Char('/'), 1);
                        bool number = false;
                        tag = value.toInt(&number);
                        if (!number)
                            represented = value;
                    }
                    const CommandState state =
                        EditorRoute::validate(f->note(), *command, CommandSender::menuItem(tag, represented));
                    EXPECT_EQ(a->isEnabled(), state.enabled);
                    EXPECT_EQ(a->isCheckable(), state.checked.has_value());
                    EXPECT_EQ(a->isChecked(), state.checked.value_or(false));
                    ++checked;
                }
        }
        EXPECT_GT(checked, 40);

        for (int i = 0; i < Formatting::itemCount; ++i) {
            const Item item = Item(i);
            const auto command = Formatting::info(item).command;
            if (!command)
                continue;
            SCOPED_TRACE(Formatting::info(item).title.toStdString());
            EXPECT_EQ(f->buttons().button(item)->isEnabled(),
                      editable && EditorRoute::validate(f->note(), *command, CommandSender::control(0)).enabled);
        }
    }

    // What that means where it shows.
    RouteFixture f({para("one", at({level(ListKind::bullet(), "L")})), para("plain")});
    f.editor->scrollView().setFocus();
    f.note().selection().setSelectedRange(TextRange(0, 0));
    f.buttons().update();
    std::unique_ptr<QMenu> ai = f.buttons().menu(Item::assistant);
    EXPECT_FALSE(entryAt(*ai, QStringLiteral("Proofread and Rewrite…"))->isEnabled()) << "no writing tools here";
    EXPECT_FALSE(entryAt(*ai, QStringLiteral("Summarize"))->isEnabled()) << "no assistant offered";
    EXPECT_FALSE(entryAt(*f.buttons().menu(Item::insert), QStringLiteral("Calendar Event…"))->isEnabled())
        << "no calendar to pick from";
    EXPECT_FALSE(f.buttons().button(Item::event)->isEnabled());
    EXPECT_TRUE(f.buttons().button(Item::indent)->isEnabled()) << "a list item indents";
    f.note().selection().setSelectedRange(TextRange(5, 0));
    f.settle();
    EXPECT_FALSE(f.buttons().button(Item::indent)->isEnabled()) << "a plain paragraph doesn't";
}

} // namespace
} // namespace tovra::testing
