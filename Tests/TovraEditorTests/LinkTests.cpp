/*
 * Checks links from typing to opening, and the actions, menus and keys that lead to them.
 * EditorFixture tests call LinkEditing or the text view directly; CanvasFixture tests go through a
 * real widget, where points, events, menus and sheets come in; the last test sends keys to a whole
 * NoteEditorView. Results are mostly read from the dump, which writes a link's address or a mark's
 * number where a run starts and nothing where it ends. Sheets and shown menus may appear later
 * than the call that asks for them, so tests settle or wait before looking.
 */
#include "CanvasFixture.h"

#include "../Support/EventWait.h"

#include "TovraEditor/EditorActions.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/NoteEditorView.h"

#include "../TovraTextTests/FakeClipboard.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QHelpEvent>
#include <QtTest/QTest>

namespace tovra::testing {
namespace {

const QString web = QStringLiteral("https://example.org");

// Covers how typed text becomes an address: it is trimmed, text with a scheme is taken as it is or
// refused, an at sign gives mailto and a dot gives https. Over a selection the text stays and
// gains the link; at a caret the typed address itself is inserted. The range {1, 3} over "ab" and
// "cd" covers "b", the line feed and "c", so "c" loses its code mark and "d" keeps it.
TEST(Links, TypedTextBecomesALinkOrIsRefused)
{
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        TextRange range;
        QString typed;
        QString after;
        int beeps;
    };
    const Case cases[] = {
        {"an address at a caret is inserted without mailto", {para("ab")}, {1, 0}, " me@example.org ",
         "p: a<mailto:me@example.org>me@example.orgb", 0},
        {"an at sign without a colon is mail", {para("abc")}, {0, 3}, "me@example.org",
         "p: <mailto:me@example.org>abc", 0},
        {"a dot without a colon is the web", {para("abc")}, {0, 3}, "example.org", "p: <https://example.org>abc", 0},
        {"other schemes are refused", {para("abc")}, {0, 3}, "ftp://example.org", "p: abc", 1},
        {"nothing is refused", {para("abc")}, {0, 3}, "  ", "p: abc", 1},
        {"two paragraphs: the break stays unlinked, inline code goes",
         {para("ab"), textBlock(BlockKind::paragraph(), {run("cd", MarkSet::code)})},
         {1, 3},
         "example.org",
         "p: a<https://example.org>b | p: <https://example.org>c{16}d",
         0},
        {"code keeps its text unlinked", {textBlock(BlockKind::codeBlock(), {run("x")})}, {0, 1}, web, "code: x", 0},
        {"a caret in code beeps", {textBlock(BlockKind::codeBlock(), {run("x")})}, {1, 0}, web, "code: x", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make(c.blocks, c.range);
        LinkEditing::applyLink(v, c.typed, c.range);
        f.settle();
        EXPECT_EQ(f.dump(), c.after);
        EXPECT_EQ(f.host.beeps, c.beeps);
        // Rows that beep or already failed stop here. Of the others only the first has a bare
        // caret, so the undo name is checked for that row alone.
        if (c.after != f.dump() || c.beeps)
            continue;
        if (c.range.isEmpty()) {
            EXPECT_EQ(f.undoName(), "Add Link");
        }
    }

    // The selection {0, 5} spans "a", the picture, "b" and the two line feeds between them. Only
    // the letters take the link.
    EditorFixture f;
    TovraTextView &v = f.make({para("a"), atom(BlockKind::image(ImageAttributes{QStringLiteral("r1")})), para("b")},
                              {0, 5});
    LinkEditing::setLink(v, web, v.selection().selectedRange(), QStringLiteral("Add Link"));
    EXPECT_EQ(f.dump(), "p: <https://example.org>a | img: \\O | p: <https://example.org>b") << "the picture stays";
    // At 1 the caret stands behind the linked "a". Removing works on that link without a
    // selection, and the link on "b" must survive.
    v.selection().setSelectedRange({1, 0});
    EXPECT_EQ(LinkEditing::link(v, 1)->href, web) << "the link just before the caret";
    EditorCommands::run(v, EditorCommand::tovraRemoveLink);
    EXPECT_EQ(f.dump(), "p: a | img: \\O | p: <https://example.org>b");
    EXPECT_EQ(f.undoName(), "Remove Link");
}

TEST(Links, TypedAddressesAreLinkedWhenTheWordEnds)
{
    struct Case {
        const char *name;
        QString typed;
        QString after;
    };
    const Case cases[] = {
        {"www.", "see www.example.org ", "p: see <https://www.example.org>www.example.org "},
        {"a scheme", "go https://example.org\t", "p: go <https://example.org>https://example.org\\t"},
        {"three characters are never examined", "a:b ", "p: a:b "},
        {"a colon alone finds nothing", "word: ", "p: word: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TovraTextView &v = f.make({para("")});
        // One character per call, as in real typing, so that the space or tab arrives when the
        // word is already in the text.
        for (QChar ch : c.typed)
            v.insertText(QString(ch));
        f.settle();
        EXPECT_EQ(f.dump(), c.after);
    }

    EditorFixture f;
    TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {run("www.a.org", {}, web)})}, {9, 0});
    v.insertText(QStringLiteral(" "));
    EXPECT_EQ(f.dump(), "p: <https://example.org>www.a.org ") << "an existing link is kept";
    // The spaces end the word here as well, yet a code block keeps the address as plain text.
    TovraTextView &code = f.make({textBlock(BlockKind::codeBlock(), {run("x")})}, {1, 0});
    code.insertText(QStringLiteral(" www.example.org "));
    EXPECT_EQ(f.dump(), "code: x www.example.org ");
}

// The x of a click picks the character: 1 lies in "web", 3 is the space, 5 lies in "note" and 9 in
// "bad". Web addresses go to the delegate's opener, note links to the note linker, and a refused
// scheme only beeps.
TEST(Links, ClicksOpenThroughThePolicy)
{
    EditorFixture f;
    const QString note = QStringLiteral("tovranotes://note/%1").arg(fixedID(3));
    TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {run("web", {}, web), run(" "),
                                                                  run("note", {}, note),
                                                                  run("bad", {}, QStringLiteral("javascript:x"))})});
    QStringList opened;
    f.delegate.urlOpener = [&](const QUrl &url) {
        opened << url.toString();
        return true;
    };
    FakeNoteLinking linking;
    v.setNoteLinking(&linking);
    const auto click = [](double x, Qt::KeyboardModifiers modifiers) {
        TovraTextView::MouseEvent e;
        e.point = QPointF(x, 0);
        e.modifiers = modifiers;
        return e;
    };

    EXPECT_TRUE(LinkEditing::handleLinkClick(v, click(1, Qt::ControlModifier)));
    EXPECT_EQ(opened, QStringList{web});
    EXPECT_FALSE(LinkEditing::handleLinkClick(v, click(1, Qt::NoModifier))) << "a plain click waits for the mouse to come up";
    EXPECT_FALSE(LinkEditing::handleLinkClick(v, click(3, Qt::ControlModifier))) << "not on a link";

    // A plain click opens on release, so both halves are sent: the press must be accepted before
    // the end of tracking can follow the link.
    ASSERT_TRUE(v.mouse().mouseDown(click(5, Qt::NoModifier)));
    v.mouse().mouseTrackingEnded(click(5, Qt::NoModifier));
    ASSERT_EQ(linking.opened.size(), 1u);
    EXPECT_EQ(linking.opened.back().noteID, fixedID(3)) << "a note link goes to the note linker";
    ASSERT_TRUE(v.mouse().mouseDown(click(9, Qt::NoModifier)));
    v.mouse().mouseTrackingEnded(click(9, Qt::NoModifier));
    EXPECT_EQ(opened.size(), 1) << "a refused address is not opened";
    EXPECT_EQ(f.host.beeps, 1);

    v.setNoteLinking(nullptr);
    LinkEditing::open(v, note);
    EXPECT_EQ(f.host.beeps, 2) << "no note linker";
    // Once the view shows the linked note itself, no linker is needed. The caret moves from 4 to
    // the start instead.
    v.setNoteID(fixedID(3));
    v.selection().setSelectedRange({4, 0});
    LinkEditing::open(v, note);
    EXPECT_EQ(v.selection().selectedRange(), TextRange(0, 0)) << "a link to this note goes to its start";
}

// Position 0 lies in the plain "ab" and gives no items; 3 lies in "web". The list ends with a
// separator so that other menu items can follow it.
TEST(Links, MenuItemsCopyAndPrefill)
{
    ScopedFakeClipboard clipboard;
    EditorFixture f;
    TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {run("ab"), run("web", {}, web)})});
    QObject owner;
    EXPECT_TRUE(LinkEditing::linkMenuItems(v, QPointF(0, 0), &owner).isEmpty());
    const auto items = LinkEditing::linkMenuItems(v, QPointF(3, 0), &owner);
    QStringList titles;
    for (QAction *a : items)
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Open Link", "Copy Link", "Edit Link…", "Remove Link", "-"}));
    items[1]->trigger();
    EXPECT_EQ(clipboard.board.text(), web);
    EXPECT_EQ(LinkEditing::linkFromPasteboard(), web);
    // A clipboard text counts as a link only if it can be read as one address, so two words give
    // nothing.
    clipboard.board.otherProgramCopies(QStringLiteral("two words"));
    EXPECT_EQ(LinkEditing::linkFromPasteboard(), std::nullopt);
}

TEST(Links, SheetScreenshot)
{
    CanvasFixture f;
    f.make({para("Some text to link")});
    f.view->selection().setSelectedRange({5, 4});
    // The fake clipboard stands in before the sheet opens, so the contents of the system clipboard
    // cannot affect the result.
    ScopedFakeClipboard clipboard;
    EditorCommands::run(*f.view, EditorCommand::tovraAddLink);
    f.settle();
    auto *sheet = f.canvas->window()->findChild<LinkSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Add Link");
    EXPECT_TRUE(sheet->isModal());
    sheet->field()->setText(QStringLiteral("example.org"));
    sheet->adjustSize();
    ASSERT_TRUE(saveScreen(*sheet, QStringLiteral("link-sheet.png")));
    // Accepting the sheet completes the bare domain to https and links the selected units 5 to 8,
    // the word "text".
    sheet->accept();
    f.settle();
    EXPECT_EQ(f.dump(), "p: Some <https://example.org>text to link");
}

} // namespace
} // namespace tovra::testing

namespace tovra::testing {
namespace {

// An action is made once per command and then kept in step with the view. Position 1 lies in the
// bold run and 6 in the plain one, so moving the caret has to clear the check mark.
TEST(EditorActions, OneActionPerCommandRefreshedFromTheSelection)
{
    EditorFixture f;
    TovraTextView &v = f.make({textBlock(BlockKind::paragraph(), {run("bold", MarkSet::bold), run(" plain")})}, {1, 0});
    int observed = 0;
    ObserverHooks observer(&v);
    observer.onSelectionChange = [&] { ++observed; };
    EditorActions actions(v);
    QAction *bold = actions.action(EditorCommand::tovraToggleBold);
    EXPECT_EQ(actions.action(EditorCommand::tovraToggleBold), bold) << "one action per command";
    EXPECT_EQ(bold->shortcut(), QKeySequence(QKeySequence::Bold));
    EXPECT_EQ(actions.action(EditorCommand::paste)->shortcut(), QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(actions.action(EditorCommand::tovraAddLink)->shortcut().isEmpty());
    EXPECT_TRUE(bold->isChecked());

    v.selection().setSelectedRange({6, 0});
    EXPECT_FALSE(bold->isChecked()) << "refreshed on selection change";
    EXPECT_EQ(observed, 1) << "the earlier observer still hears";
    QAction *h2 = actions.variant(EditorCommand::tovraSetBlockType, QStringLiteral("Heading 2"), 2);
    EXPECT_FALSE(h2->isChecked());
    h2->trigger();
    EXPECT_EQ(f.dump(), "h2: {1}bold plain");
    EXPECT_TRUE(h2->isChecked());

    QMenu menu;
    menu.addAction(bold);
    actions.watch(&menu);
    // Changing editability does not refresh the actions, so bold still looks enabled. Emitting the
    // menu's aboutToShow, without showing it, brings the state up to date.
    v.setEditable(false);
    EXPECT_TRUE(bold->isEnabled());
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    EXPECT_FALSE(bold->isEnabled()) << "refreshed when the menu opens";
    EXPECT_EQ(actions.action(EditorCommand::undo)->text(), "Undo Heading");
}

// Position 5 lies in "site" and 1 in "see". The link adds five entries, separator included, in
// front of the seven that plain text gets. The pointer's shape follows the same two positions.
TEST(EditorActions, TheCanvasMenuPutsLinkItemsFirst)
{
    CanvasFixture f;
    f.make({textBlock(BlockKind::paragraph(), {run("see "), run("site", {}, web)})});
    std::unique_ptr<QMenu> menu(f.canvas->contextMenu(f.pointAt(5)));
    QStringList titles;
    for (QAction *a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Open Link", "Copy Link", "Edit Link…", "Remove Link", "-", "Cut", "Copy", "Paste",
                                   "Paste and Match Style", "Select All", "-", "Transformations"}));
    menu.reset(f.canvas->contextMenu(f.pointAt(1)));
    EXPECT_EQ(menu->actions().size(), 7);

    f.mouse(QEvent::MouseMove, f.pointAt(5), Qt::NoButton);
    EXPECT_EQ(f.canvas->viewport()->cursor().shape(), Qt::PointingHandCursor);
    f.mouse(QEvent::MouseMove, f.pointAt(1), Qt::NoButton);
    EXPECT_EQ(f.canvas->viewport()->cursor().shape(), Qt::IBeamCursor);
}

// A right click on a link while the caret stands elsewhere: the menu's items act on that link.
TEST(EditorActions, TheContextMenusLinkItemsActOnTheClickedLink)
{
    CanvasFixture f;
    const QString other = QStringLiteral("https://example.com/other");
    f.make({textBlock(BlockKind::paragraph(), {run("see "), run("site", {}, web), run(" and "), run("more", {}, other)})});
    // Sends the event to the viewport with both its local and its global point, then waits for a
    // visible menu among the canvas's direct children.
    const auto rightClick = [&](qsizetype location) -> QMenu * {
        QWidget *viewport = f.canvas->viewport();
        const QPoint point = f.pointAt(location);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QCoreApplication::sendEvent(viewport, &event);
        QMenu *shown = nullptr;
        test::awaitUntil([&] {
            for (QMenu *menu : f.canvas->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
                if (menu->isVisible())
                    shown = menu;
            return shown != nullptr;
        });
        return shown;
    };
    const auto item = [](QMenu *menu, const QString &title) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };

    // The caret stays in "see" while the click lands in "more" (units 13 to 16). If the items used
    // the caret, Remove Link would find no link there.
    f.view->selection().setSelectedRange({1, 0});
    QMenu *menu = rightClick(14);
    QAction *remove = item(menu, QStringLiteral("Remove Link"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled()) << "the clicked link, not the caret, decides";
    remove->trigger();
    // Closed before the next right click, which looks for a visible menu and could otherwise pick
    // up this one.
    menu->close();
    EXPECT_EQ(f.dump(), "p: see <https://example.org>site and more");
    EXPECT_EQ(f.view->undoManager().undoActionName(), QStringLiteral("Remove Link"));

    f.view->selection().setSelectedRange({1, 0});
    menu = rightClick(5);
    QAction *edit = item(menu, QStringLiteral("Edit Link…"));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isEnabled());
    edit->trigger();
    menu->close();
    LinkSheet *sheet = nullptr;
    // The condition looks the sheet up again on each try, because it may not exist yet when the
    // action returns.
    test::awaitUntil([&] { return (sheet = f.canvas->window()->findChild<LinkSheet *>()) && sheet->isVisible(); });
    EXPECT_EQ(sheet->windowTitle(), "Edit Link");
    EXPECT_EQ(sheet->field()->text(), web) << "the clicked link's address";
    sheet->field()->setText(QStringLiteral("example.net"));
    sheet->accept();
    test::awaitUntil([&] { return f.dump() != "p: see <https://example.org>site and more"; });
    EXPECT_EQ(f.dump(), "p: see <https://example.net>site and more") << "the link is changed in place, nothing inserted";
}

TEST(EditorActions, ANoteLinksToolTipSaysHowToOpenIt)
{
    CanvasFixture f;
    const QString note = QStringLiteral("tovranotes://note/%1").arg(fixedID(3));
    f.make({textBlock(BlockKind::paragraph(), {run("see "), run("site", {}, web), run(" "), run("plan", {}, note)})});
    const auto tipAt = [&](qsizetype location) {
        // toolTipAt expects document coordinates, so the scroll offset is added to the viewport
        // point.
        return LinkEditing::toolTipAt(*f.view, QPointF(f.pointAt(location)) + f.canvas->scrollOffset());
    };
    EXPECT_EQ(tipAt(10), QStringLiteral("Ctrl-click to open the linked note"));
    EXPECT_EQ(tipAt(5), QString()) << "a web link has none";
    EXPECT_EQ(tipAt(1), QString()) << "plain text has none";

    // Hovering shows it.
    QWidget *viewport = f.canvas->viewport();
    const QPoint point = f.pointAt(10);
    QHelpEvent help(QEvent::ToolTip, point, viewport->mapToGlobal(point));
    QCoreApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Ctrl-click to open the linked note"));
    // The tooltip is shared by the whole application and would otherwise stay up for later tests.
    QToolTip::hideText();
}

} // namespace
} // namespace tovra::testing


namespace tovra::testing {
namespace {

// Keys go to whichever widget has the focus, so the window must be active first; without that
// there may be no focus widget to send them to.
TEST(EditorActions, TheNoteEditorsKeysReachTheMarks)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    NoteEditorView editor({para("some words")}, editorStyle());
    editor.resize(700, 400);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.scrollView().setFocus();
    editor.textView().selection().setSelectedRange({0, 4});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(dumpText(editor.textView().textStorage().text()), "p: {1}some words");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::ControlModifier);
    // The number in the dump is a sum of mark flags: bold is 1 and italic adds 2, so 3 shows that
    // the second key kept the first mark.
    EXPECT_EQ(dumpText(editor.textView().textStorage().text()), "p: {3}some words");
    EXPECT_TRUE(editor.actions().action(EditorCommand::tovraToggleItalic)->isChecked());
}

} // namespace
} // namespace tovra::testing
