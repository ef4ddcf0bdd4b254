// Every editor command the application sends, from every place that sends it: the Format and
// Edit menus and their keys, the formatting bar's controls and the menus they pop up, the text's
// context menu and a picture's menu. In a text note and in an edited table cell, each item must
// show what the one route's validation answers (enabled, check mark, title), and then do what
// it shows: an enabled item is carried out without a beep; a disabled one would not have done
// anything had it been sent past the check.
#include "TestSupport.h"

#include "../TovraCoreTests/BlockFixtures.h"

#include "TovraEditor/BlockHandle.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/FormattingBar.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/ResourceProvider.h"
#include "TovraEditor/TableAttachment.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraText/Projection.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QLineF>
#include <QtCore/QSettings>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <set>

using namespace tovra;
using namespace tovra::test;

// Named for this file: the test files are compiled together.
namespace editor_routes {

using Formatting::Item;

using fixtures::fixedID;

Block textParagraph(std::vector<Inline> runs, std::optional<ListContext> list = std::nullopt,
                std::optional<TextAlignment> align = std::nullopt)
{
    Block b = fixtures::textBlock(BlockKind::paragraph(), std::move(runs), std::move(list));
    b.textAlign = align;
    return b;
}
Block textParagraph(const QString &text, std::optional<ListContext> list = std::nullopt,
                std::optional<TextAlignment> align = std::nullopt)
{
    return textParagraph(std::vector<Inline>{Inline::run(text)}, std::move(list), align);
}
Block sectionHeading(const QString &text, const QString &anchor, bool collapsed = false)
{
    Block b = fixtures::heading(1, text, anchor);
    b.collapsed = collapsed;
    return b;
}
ListContext inList(ListKind kind, const QString &id)
{
    return ListContext{{ListLevel(kind, id, 1)}, false, false};
}

// Two runs with a colour, a highlight, a family and a size each, none of them the menus' own,
// and words in both cases: every colour, family, size, mark and case item changes something.
std::vector<Inline> richRuns()
{
    return {Inline::run(QStringLiteral("alpha"), {}, std::nullopt,
                        TextColors(QStringLiteral("#123456"), QStringLiteral("#654321"), FontFamily::serif, 13)),
            Inline::run(QStringLiteral(" BETA"), {}, std::nullopt,
                        TextColors(QStringLiteral("#ABCDEF"), QStringLiteral("#FEDCBA"), FontFamily::monospace, 17))};
}

// Which commands choose one value among several (a radio group): choosing the one that is on
// may leave the text as it is.
bool choosesAValue(EditorCommand command)
{
    using enum EditorCommand;
    switch (command) {
    case tovraSetBlockType:
    case tovraSetFontFamily:
    case tovraSetFontSize:
    case tovraSetAlignment:
    case alignLeft:
    case alignCenter:
    case alignRight:
    case alignJustified:
    case tovraSetTextColor:
    case tovraSetHighlight:
    case tovraImagePositionLeft:
    case tovraImagePositionCenter:
    case tovraImagePositionRight:
    case tovraImageWrapLeft:
    case tovraImageWrapRight:
    case tovraSetImageWidth:
    case tovraSetCodeLanguage: return true;
    default: return false;
    }
}

// Reads "selector", "selector/12" (a tag) or "selector/serif" (a represented string).
std::optional<std::pair<EditorCommand, CommandSender>> commandNamed(const QString &name)
{
    const auto command = editorCommandNamed(name.section(QLatin1Char('/'), 0, 0));
    if (!command)
        return std::nullopt;
    if (!name.contains(QLatin1Char('/')))
        return std::pair(*command, CommandSender::menuItem());
    const QString value = name.section(QLatin1Char('/'), 1);
    bool number = false;
    const int tag = value.toInt(&number);
    return std::pair(*command, number ? CommandSender::menuItem(tag) : CommandSender::menuItem(0, value));
}

// Where an item lives and how it is pressed.
enum class Via { menu, key, bar, barMenu, textMenu, pictureMenu };
const char *viaName(Via via)
{
    switch (via) {
    case Via::menu: return "menu";
    case Via::key: return "key";
    case Via::bar: return "bar";
    case Via::barMenu: return "bar menu";
    case Via::textMenu: return "context menu";
    case Via::pictureMenu: return "picture menu";
    }
    return "";
}

struct Route {
    Via via;
    QString name; // the item's object name, or the bar item's title
    QString where;
    EditorCommand command;
    CommandSender sender;
    std::optional<Item> item;   // the bar's item
    std::optional<Item> menuOf; // the bar's menu holding the entry
    QKeySequence key;
    // The command whose fixture shows the item (a context menu's items need what they act on).
    std::optional<EditorCommand> shownWith{};
};

// The open note's place: its own text, or a table cell.
enum class Place { note, cell };

// What a command's item can have changed: the text, the selections, the clipboard, a window
// or popup shown, a dialog asked for, the New Task sheet, the assistant.
struct Seen {
    std::vector<Block> blocks;
    TextRange selection;
    bool inCell = false;
    AttributedText cellText;
    TextRange cellSelection;
    QString clipboard;
    std::set<QWidget *> windows;
    int dialogs = 0;
    bool taskSheet = false;
    bool assistant = false;
    std::optional<QString> notice;
    bool operator==(const Seen &o) const
    {
        return blocks == o.blocks && selection == o.selection && inCell == o.inCell && cellText == o.cellText
            && cellSelection == o.cellSelection && clipboard == o.clipboard && windows == o.windows
            && dialogs == o.dialogs && taskSheet == o.taskSheet && assistant == o.assistant && notice == o.notice;
    }
};

// The file dialogs and the opening of files, answered by counting.
class CountingDialogs : public ResourceEditing::ResourceFileDialogs {
public:
    void chooseFilesToAttach(QWidget *, std::function<void(const QStringList &)>) override { ++asked; }
    void chooseSaveDestination(QWidget *, const QString &, std::function<void(const QString &)>) override
    {
        ++asked;
    }
    bool openFile(const QString &, std::function<void(const QString &)>) override
    {
        ++asked;
        return true;
    }
    void showSaveError(QWidget *, const QString &) override { ++asked; }
    int asked = 0;
};

class EditorRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        await(model->load());
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(1400, 900);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Routes"));
        created.waitForFinished();
        noteID = resultOf(created).id;
        await(model->noteList().refreshNotes());
        model->presentation().setSelection({noteID});
        detail = window->findChild<DetailView *>();
        ASSERT_TRUE(detail);
        awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
        editor = detail->session()->editorView();
        ASSERT_TRUE(editor);
        bar = window->findChild<FormattingBar *>();
        ASSERT_TRUE(bar);
        ResourceEditing::setFileDialogs(&dialogs);
        editor->focus();
        settle();
        // A picture of the library's own, for the picture's commands.
        const QString file = scratch.filePath(QStringLiteral("picture.png"));
        QImage image(60, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(file));
        const ResourceIngestResult ingested = editor->resourceProvider()->ingest({IncomingResource::file(file)});
        ASSERT_EQ(ingested.blocks.size(), 1u);
        picture = ingested.blocks.front();
    }
    void TearDown() override
    {
        ResourceEditing::setFileDialogs(nullptr);
        closeWindows({});
        window.reset();
        QCoreApplication::processEvents();
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    TovraTextView &note() { return editor->textView(); }
    FormattingButtons &buttons() { return bar->buttons(); }
    TableCellView *cell() { return note().editingTableCell(); }
    AppCommands &commands() { return window->commands(); }

    TableView *table()
    {
        const auto tables = note().structure().tableCharacters(TextRange(0, note().length()));
        if (tables.empty())
            return nullptr;
        const AttributeValue *v = note().textStorage().text().attribute(AttributeKey::Attachment, tables[0].location);
        const TableAttachment *attachment = v ? v->as<TableAttachment>() : nullptr;
        return attachment ? attachment->tableView() : nullptr;
    }
    int beeps()
    {
        int n = editor->scrollView().beeps();
        if (TableView *t = table()) {
            n += t->beeps();
            if (t->editor())
                n += t->editor()->canvas().beeps();
        }
        return n;
    }
    std::set<QWidget *> shownWindows() const
    {
        std::set<QWidget *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window.get())
                out.insert(w);
        return out;
    }
    void closeWindows(const std::set<QWidget *> &keep)
    {
        for (int round = 0; round < 3; ++round) {
            for (QWidget *w : shownWindows())
                if (!keep.contains(w)) {
                    if (auto *dialog = qobject_cast<QDialog *>(w))
                        dialog->reject();
                    else
                        w->close();
                }
            settle();
        }
    }
    Seen seen()
    {
        Seen s;
        s.blocks = editor->blocks();
        s.selection = note().selection().selectedRange();
        if (TableCellView *c = cell()) {
            s.inCell = true;
            s.cellText = c->textView().textStorage().text();
            s.cellSelection = c->selection();
        }
        s.clipboard = QGuiApplication::clipboard()->text();
        s.windows = shownWindows();
        s.dialogs = dialogs.asked;
        s.taskSheet = model->presentation().taskDialog().has_value();
        s.assistant = detail->session()->property("assistantRequest").isValid();
        s.notice = model->presentation().notice();
        return s;
    }

    // ---- The places ----

    // The note's text for a command, and the selection it acts on.
    std::pair<std::vector<Block>, TextRange> noteFixture(EditorCommand command) const
    {
        using enum EditorCommand;
        const QString title = fixedID(1);
        const std::vector<Block> rich{sectionHeading(QStringLiteral("Title"), title), textParagraph(richRuns()),
                                      textParagraph(QStringLiteral("gamma"), std::nullopt, TextAlignment::center),
                                      textParagraph(QStringLiteral("delta"), std::nullopt, TextAlignment::right),
                                      textParagraph(QStringLiteral("last"))};
        // "Title\n" 0-5, "alpha beta\n" 6-16, "gamma\n" 17-22, "delta\n" 23-28.
        const std::vector<Block> list{textParagraph(QStringLiteral("one"), inList(ListKind::bullet(), fixedID(2))),
                                      textParagraph(QStringLiteral("two"), inList(ListKind::bullet(), fixedID(2))),
                                      textParagraph(QStringLiteral("three"), inList(ListKind::task(), fixedID(3))),
                                      textParagraph(QStringLiteral("plain"))};
        // "one\n" 0-3, "two\n" 4-7, "three\n" 8-13.
        switch (command) {
        case tovraSetAlignment:
        case alignLeft:
        case alignCenter:
        case alignRight:
        case alignJustified: return {rich, TextRange(18, 9)};
        case tovraSetBlockType: return {rich, TextRange(2, 8)};
        case tovraCopyLinkToHeading: return {rich, TextRange(2, 0)};
        // Transpose swaps the characters around a caret.
        case transpose: return {rich, TextRange(8, 0)};
        case indentListItems:
        case outdentListItems:
        case tovraMoveItemUp:
        case tovraMoveItemToTop: return {list, TextRange(5, 0)};
        case tovraMoveItemDown:
        case tovraMoveItemToBottom: return {list, TextRange(1, 0)};
        case tovraToggleChecked:
        case tovraConvertChecklistToTasks: return {list, TextRange(10, 0)};
        case tovraExpandAll:
            return {{sectionHeading(QStringLiteral("Title"), title, true), textParagraph(QStringLiteral("hidden")),
                     sectionHeading(QStringLiteral("Second"), fixedID(4)), textParagraph(QStringLiteral("x"))},
                    TextRange(0, 0)};
        case tovraOpenLink:
        case tovraCopyLink:
        case tovraRemoveLink: {
            const QString href = NoteLink{noteID, title}.href();
            return {{sectionHeading(QStringLiteral("Title"), title),
                     textParagraph({Inline::run(QStringLiteral("see ")), Inline::run(QStringLiteral("there"), {}, href)}),
                     textParagraph(QStringLiteral("after"))},
                    TextRange(12, 0)};
        }
        case tovraQuickLook:
        case tovraSaveResourceAs:
        case tovraCopyResourceText:
        case tovraSetImageWidth:
        case tovraSetImageAlignment:
        case tovraImagePositionLeft:
        case tovraImagePositionCenter:
        case tovraImagePositionRight:
        case tovraToggleResourceDisplay:
        case tovraDeleteResource:
        case tovraRetryResource:
        case tovraToggleCaption:
        case tovraAddCaption:
        case tovraRemoveCaption:
        case tovraSignPDF: return {pictureFixture(), TextRange(7, 1)};
        // A captioned picture doesn't wrap.
        case tovraImageWrapLeft:
        case tovraImageWrapRight: return {pictureFixture(false), TextRange(7, 1)};
        default: return {rich, TextRange(6, 10)};
        }
    }
    // "before\n" 0-6, the picture at 7, its caption, "after".
    std::vector<Block> pictureFixture(bool captioned = true) const
    {
        std::vector<Block> blocks{textParagraph(QStringLiteral("before")), fixtures::atom(picture)};
        if (captioned)
            blocks.push_back(fixtures::textBlock(BlockKind::caption(), {Inline::run(QStringLiteral("Cap"))}));
        blocks.push_back(textParagraph(QStringLiteral("after")));
        return blocks;
    }
    // The note around an edited cell: a section holding the table and a checklist item where the
    // note's caret stays, and a folded section after it.
    std::vector<Block> cellFixture() const
    {
        TableData table;
        TableCell rich;
        rich.setBlocks({textParagraph(richRuns(), std::nullopt, TextAlignment::center),
                        textParagraph(QStringLiteral("gamma"), std::nullopt, TextAlignment::right)});
        TableCell bullets;
        bullets.setBlocks({textParagraph(QStringLiteral("one"), inList(ListKind::bullet(), fixedID(5))),
                           textParagraph(QStringLiteral("two"), inList(ListKind::bullet(), fixedID(5)))});
        TableCell todo;
        todo.setBlocks({textParagraph(QStringLiteral("todo"), inList(ListKind::task(), fixedID(6)))});
        table.rows.push_back({rich, bullets});
        table.rows.push_back({TableCell::withText(QStringLiteral("1")), todo});
        table.rows.push_back({TableCell::withText(QStringLiteral("3")), TableCell::withText(QStringLiteral("4"))});
        table.rows.push_back({TableCell::withText(QString()), TableCell::withText(QString())});
        return {sectionHeading(QStringLiteral("Title"), fixedID(1)), fixtures::atom(BlockKind::table(table)),
                textParagraph(QStringLiteral("After"), inList(ListKind::task(), fixedID(3))),
                sectionHeading(QStringLiteral("Folded"), fixedID(4), true), textParagraph(QStringLiteral("hidden"))};
    }
    // The cell a command is tried in, and its selection there.
    std::tuple<int, int, TextRange> cellFor(EditorCommand command) const
    {
        using enum EditorCommand;
        switch (command) {
        case indentListItems:
        case outdentListItems: return {0, 1, TextRange(5, 0)};
        case tovraToggleChecked: return {1, 1, TextRange(1, 0)};
        case tovraInsertFormula:
        case tovraAutoSum: return {3, 0, TextRange(0, 0)};
        case transpose: return {0, 0, TextRange(2, 0)};
        default: return {0, 0, TextRange(0, 12)};
        }
    }

    // Puts the note (and, in a cell, the cell) in the state the command is tried in.
    void prepare(EditorCommand command, Place place)
    {
        closeWindows({});
        // A popup or sheet that went leaves no window active offscreen; a user's window stays so.
        if (QApplication::activeWindow() != window.get()) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        editor->scrollView().setFocus();
        settle();
        ASSERT_EQ(QApplication::focusWidget(), &editor->scrollView());
        model->presentation().setTaskDialog(std::nullopt);
        model->presentation().setNotice(std::nullopt);
        const auto [blocks, selection] = place == Place::note ? noteFixture(command)
                                                              : std::pair(cellFixture(), TextRange(0, 0));
        TovraTextView &text = note();
        const AttributedText replacement = Projection::attributedString(blocks, text.style());
        ASSERT_TRUE(text.replaceStructure(TextRange(0, text.length()), replacement, QStringLiteral("Load"),
                                          TextRange(0, 0)));
        // Headings the fixture folds are folded as a user folds them.
        for (const auto &p : text.structure().paragraphs(TextRange(0, text.length())))
            if (std::any_of(blocks.begin(), blocks.end(), [&](const Block &b) {
                    return b.collapsed && b.anchorID == text.structure().block(p.content.location)->anchorID();
                })) {
                text.selection().setSelectedRange(TextRange(p.content.location, 0));
                EditorCommands::run(text, EditorCommand::tovraToggleFold);
            }
        text.undoManager().removeAllActions();
        editor->scrollView().layoutNow();
        settle();
        if (place == Place::note) {
            text.selection().setSelectedRange(selection);
        } else {
            // The note's caret stays in the checklist item after the table.
            const qsizetype after = text.string().indexOf(QStringLiteral("After"));
            text.selection().setSelectedRange(TextRange(after, 0));
            ASSERT_TRUE(table());
            const auto [row, index, range] = cellFor(command);
            ASSERT_TRUE(table()->focusCell(row, index, range));
        }
        settle();
        // Something to take back and put back.
        if (command == EditorCommand::undo || command == EditorCommand::redo) {
            TovraTextView &typed = place == Place::cell ? cell()->textView() : text;
            typed.insertText(QStringLiteral("x"));
            settle();
            if (command == EditorCommand::redo) {
                // A cell's typing is a step of the note: it goes back through the route.
                EditorRoute::send(text, EditorCommand::undo, CommandSender::menuItem());
                settle();
            }
        }
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted words"));
        settle();
        ASSERT_EQ(bool(cell()), place == Place::cell);
    }

    // ---- The routes ----

    static void collect(const QMenu *menu, const QString &path, std::vector<std::pair<QString, QAction *>> &out)
    {
        for (QAction *a : menu->actions()) {
            if (a->menu())
                collect(a->menu(), path + QLatin1Char('>') + a->text(), out);
            else if (!a->isSeparator() && a->isVisible())
                out.emplace_back(path + QLatin1Char('/') + a->text(), a);
        }
    }
    // The visible action of the Format or Edit menu with that object name.
    QAction *menuAction(const QString &name, QMenu **top = nullptr)
    {
        for (const char *title : {"Format", "Edit"}) {
            QMenu *menu = commands().menu(QString::fromLatin1(title));
            std::vector<std::pair<QString, QAction *>> all;
            collect(menu, QString::fromLatin1(title), all);
            for (const auto &[path, a] : all)
                if (a->objectName() == name) {
                    if (top)
                        *top = menu;
                    return a;
                }
        }
        return nullptr;
    }
    // The text's context menu where the caret is.
    QMenu *textMenu()
    {
        EditorCanvas &canvas = editor->scrollView();
        const qsizetype at = note().selection().selectedRange().location;
        const QPointF point = canvas.caretRect(at).center() + QPointF(1, 0) - canvas.scrollOffset();
        return canvas.contextMenu(point.toPoint());
    }
    QMenu *pictureMenu()
    {
        EditorCanvas &canvas = editor->scrollView();
        const auto frame = canvas.attachmentFrame(7);
        if (!frame)
            return nullptr;
        return canvas.contextMenu((frame->center() - canvas.scrollOffset()).toPoint());
    }
    static QAction *named(const QMenu &menu, const QString &name)
    {
        for (QAction *a : menu.actions()) {
            if (a->menu())
                if (QAction *inside = named(*a->menu(), name))
                    return inside;
            if (a->objectName() == name && !a->isSeparator())
                return a;
        }
        return nullptr;
    }

    // Every route there is in this place, read off the live menus, bar and context menus.
    std::vector<Route> routes(Place place)
    {
        std::vector<Route> out;
        std::set<QString> seenNames;
        std::optional<EditorCommand> probe;
        const auto fromMenu = [&](Via via, const QMenu &menu, const QString &where, std::optional<Item> menuOf) {
            std::vector<std::pair<QString, QAction *>> all;
            collect(&menu, where, all);
            for (const auto &[path, a] : all) {
                if (via == Via::barMenu && a->objectName().isEmpty() && a->text() == QStringLiteral("Task…")) {
                    out.push_back({via, QStringLiteral("Task…"), path, EditorCommand::tovraInsertTask,
                                   CommandSender::menuItem(), Item::task, menuOf, {}});
                    continue;
                }
                const auto named = commandNamed(a->objectName());
                if (!named)
                    continue;
                CommandSender sender = named->second;
                if (a->data().isValid() && !a->data().toString().isEmpty() && !sender.represented)
                    sender = CommandSender::menuItem(0, a->data().toString());
                // Items every text menu has are tried in their own command's place; the link and
                // heading items, and the picture's, where the probe found them.
                const bool ownPlace = via == Via::textMenu && probe == EditorCommand::tovraToggleBold;
                out.push_back({via, a->objectName(), path, named->first, sender, std::nullopt, menuOf, {},
                               ownPlace ? std::nullopt : probe});
                if (via == Via::menu && !a->shortcut().isEmpty())
                    out.push_back({Via::key, a->objectName(), path, named->first, sender, std::nullopt, std::nullopt,
                                   a->shortcut()});
            }
        };
        prepare(EditorCommand::tovraToggleBold, place);
        for (const char *title : {"Format", "Edit"})
            fromMenu(Via::menu, *commands().menu(QString::fromLatin1(title)), QString::fromLatin1(title), {});
        for (int i = 0; i < Formatting::itemCount; ++i) {
            const Item item = Item(i);
            if (const auto command = Formatting::info(item).command)
                out.push_back({Via::bar, Formatting::info(item).title, QStringLiteral("bar/") + Formatting::info(item).title,
                               *command, CommandSender::control(0), item, std::nullopt, {}});
        }
        out.push_back({Via::bar, QStringLiteral("Task"), QStringLiteral("bar/Task"), EditorCommand::tovraInsertTask,
                       CommandSender::control(0), Item::task, std::nullopt, {}});
        for (const Item item : {Item::insert, Item::style, Item::font, Item::fontSize, Item::align, Item::assistant,
                                Item::more}) {
            std::unique_ptr<QMenu> menu = buttons().menu(item);
            fromMenu(Via::barMenu, *menu, QStringLiteral("bar>") + Formatting::info(item).title, item);
        }
        if (place == Place::note) {
            for (const EditorCommand with : {EditorCommand::tovraToggleBold, EditorCommand::tovraOpenLink,
                                             EditorCommand::tovraCopyLinkToHeading}) {
                probe = with;
                prepare(with, place);
                std::unique_ptr<QMenu> menu(textMenu());
                fromMenu(Via::textMenu, *menu, QStringLiteral("context"), {});
            }
            probe = EditorCommand::tovraToggleCaption;
            prepare(*probe, place);
            std::unique_ptr<QMenu> menu(pictureMenu());
            EXPECT_TRUE(menu);
            if (menu)
                fromMenu(Via::pictureMenu, *menu, QStringLiteral("picture"), {});
        }
        // One route per item: the same context item found from two probes counts once.
        std::vector<Route> unique;
        for (const Route &r : out)
            if (seenNames.insert(QString::fromLatin1(viaName(r.via)) + r.where + r.name).second)
                unique.push_back(r);
        return unique;
    }

    // The item as the route shows it now; none when it can't be found.
    struct Shown {
        bool enabled = false;
        bool checkable = false;
        bool checked = false;
        QString title;
        QAction *action = nullptr;
        std::unique_ptr<QMenu> menu;
    };
    std::optional<Shown> shown(const Route &r)
    {
        Shown s;
        switch (r.via) {
        case Via::menu:
        case Via::key: {
            QMenu *top = nullptr;
            s.action = menuAction(r.name, &top);
            if (!s.action)
                return std::nullopt;
            emit top->aboutToShow();
            break;
        }
        case Via::bar: {
            buttons().update();
            FormattingButton *b = buttons().button(*r.item);
            s.enabled = b->isEnabled();
            return s;
        }
        case Via::barMenu: {
            s.menu = buttons().menu(*r.menuOf);
            for (QAction *a : s.menu->findChildren<QAction *>())
                if (r.name == QStringLiteral("Task…") ? a->text() == r.name : a->objectName() == r.name)
                    s.action = a;
            std::vector<std::pair<QString, QAction *>> all;
            collect(s.menu.get(), r.where.section(QLatin1Char('/'), 0, 0), all);
            for (const auto &[path, a] : all)
                if (path == r.where)
                    s.action = a;
            break;
        }
        case Via::textMenu:
        case Via::pictureMenu:
            s.menu.reset(r.via == Via::textMenu ? textMenu() : pictureMenu());
            if (s.menu)
                s.action = named(*s.menu, r.name);
            break;
        }
        if (!s.action)
            return std::nullopt;
        s.enabled = s.action->isEnabled();
        s.checkable = s.action->isCheckable();
        s.checked = s.action->isChecked();
        s.title = s.action->text();
        return s;
    }
    void press(const Route &r, Shown &s)
    {
        switch (r.via) {
        case Via::key: {
            if (s.menu)
                break;
            QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
            QTest::keySequence(focus, r.key);
            break;
        }
        case Via::bar: QTest::mouseClick(buttons().button(*r.item), Qt::LeftButton); break;
        default: s.action->trigger(); break;
        }
    }
    // Sends the command past the route's check, to the target the route would have picked.
    void sendPastTheCheck(const Route &r)
    {
        TovraTextView &text = note();
        TableCellView *c = cell();
        const bool history = r.command == EditorCommand::undo || r.command == EditorCommand::redo;
        if (!c || history || TableEditing::isInsertion(r.command) || TableEditing::actsOnNote(r.command)) {
            EditorCommands::run(text, r.command, r.sender);
            return;
        }
        if (TableEditing::isCellLineCommand(r.command))
            TableEditing::runLineCommand(*c, r.command, r.sender);
        else
            EditorCommands::run(c->textView(), r.command, r.sender);
    }
    // Waits for the command's effect; a command that asks in a window of its own (the signature
    // sheet, after the signatures were read) is done once that window shows, so that it can't
    // open over the next case.
    bool waitForChange(const Seen &before, EditorCommand command)
    {
        const bool asksInAWindow = command == EditorCommand::tovraInsertSignature;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const Seen now = seen();
            if (asksInAWindow ? now.windows != before.windows : !(now == before))
                return true;
        }
        return false;
    }

    // Tries one route in one place; true when the item was enabled and so was carried out.
    bool check(const Route &r, Place place)
    {
        prepare(r.shownWith.value_or(r.command), place);
        std::optional<Shown> s = shown(r);
        EXPECT_TRUE(s) << "the item is there";
        if (!s)
            return false;
        const bool editable = note().isEditable();
        const CommandState state = r.item == Item::task ? CommandState{bool(buttons().onNewTask) && editable, {}, {}}
                                                        : EditorRoute::validate(note(), r.command, r.sender);
        const bool expected = r.via == Via::bar ? editable && state.enabled : state.enabled;
        EXPECT_EQ(s->enabled, expected) << "enabled as the route's validation answers";
        if (s->enabled != expected)
            return false;
        if (r.via == Via::menu || r.via == Via::key) {
            EXPECT_EQ(s->checkable, state.checked.has_value());
            if (state.checked) {
                EXPECT_EQ(s->checked, *state.checked) << "checked as the route's validation answers";
            }
            if (state.title) {
                EXPECT_EQ(s->title, *state.title) << "titled as the route's validation answers";
            }
        }
        const Seen before = seen();
        const int beepsBefore = beeps();
        if (!s->enabled) {
            if (r.via == Via::key || r.item == Item::task || (cell() && TableEditing::neverInCells(r.command)))
                return false; // a key that isn't live goes elsewhere; a cell refuses these by design
            sendPastTheCheck(r);
            settle();
            EXPECT_TRUE(seen() == before) << "off, and it would have done nothing";
            return false;
        }
        press(r, *s);
        const bool radioOn = choosesAValue(r.command) && s->checked;
        if (!radioOn) {
            EXPECT_TRUE(waitForChange(before, r.command)) << "carried out";
        } else {
            settle();
        }
        EXPECT_EQ(beeps(), beepsBefore) << "no beep";
        if (r.command == EditorCommand::tovraToggleCaption && r.via == Via::menu) {
            EXPECT_EQ(note().string().contains(QStringLiteral("Cap")), s->title == QStringLiteral("Add Caption"))
                << "the title says what it did";
        }
        if ((r.command == EditorCommand::undo || r.command == EditorCommand::redo) && r.via == Via::menu) {
            // Outside a formula a cell's history is the note's.
            TovraTextView &history = note();
            const QString step = s->title.section(QLatin1Char(' '), 1);
            EXPECT_EQ(r.command == EditorCommand::undo ? history.undoManager().redoActionName()
                                                       : history.undoManager().undoActionName(),
                      step)
                << "the title named the step it took";
        }
        return true;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    QTemporaryDir scratch;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::unique_ptr<MainWindow> window;
    QString noteID;
    DetailView *detail = nullptr;
    NoteEditorView *editor = nullptr;
    FormattingBar *bar = nullptr;
    CountingDialogs dialogs;
    BlockKind picture = BlockKind::paragraph();
};

TEST_F(EditorRoutes, EveryItemShowsWhatItDoesInTheNoteAndInACell)
{
    for (const Place place : {Place::note, Place::cell}) {
        const std::vector<Route> all = routes(place);
        std::set<EditorCommand> commandsSeen;
        std::size_t carried = 0;
        for (const Route &r : all) {
            SCOPED_TRACE((place == Place::note ? "note: " : "cell: ") + std::string(viaName(r.via)) + " "
                         + r.where.toStdString() + " [" + r.name.toStdString() + "]");
            if (check(r, place))
                ++carried;
            commandsSeen.insert(r.command);
        }
        // The routes were read off the live screens; a screen that lost its items would pass.
        EXPECT_GT(all.size(), 150u);
        EXPECT_GT(commandsSeen.size(), 60u);
        // Most items can act in these fixtures; a fixture that turned them off would pass unseen.
        EXPECT_GT(carried, all.size() * 2 / 3);
    }
}

// The bar's Task and its Insert menu's "Task…" ask for the New Task sheet of this note, at the
// caret's place, as Format › Insert › Task… does; no draft row goes into the text.
TEST_F(EditorRoutes, TheBarsTaskOpensTheNewTaskSheetForThisNote)
{
    for (const bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu ? "Insert › Task…" : "the Task control");
        prepare(EditorCommand::tovraInsertTask, Place::note);
        const std::vector<Block> before = editor->blocks();
        const qsizetype index = editor->taskInsertionIndex();
        if (fromMenu) {
            std::unique_ptr<QMenu> insert = buttons().menu(Item::insert);
            QAction *task = nullptr;
            for (QAction *a : insert->actions())
                if (a->text() == QStringLiteral("Task…"))
                    task = a;
            ASSERT_TRUE(task && task->isEnabled());
            task->trigger();
        } else {
            ASSERT_TRUE(buttons().button(Item::task)->isEnabled());
            QTest::mouseClick(buttons().button(Item::task), Qt::LeftButton);
        }
        awaitUntil([&] { return model->presentation().taskDialog().has_value(); });
        ASSERT_TRUE(model->presentation().taskDialog()) << "the New Task sheet is asked for";
        const TaskDialogRequest request = *model->presentation().taskDialog();
        EXPECT_EQ(request.origin, TaskDialogRequest::Origin::main);
        EXPECT_EQ(request.context, TaskDialogRequest::Context::note(noteID, index));
        EXPECT_EQ(editor->blocks(), before) << "no draft row in the text";
        model->presentation().setTaskDialog(std::nullopt);
    }
}

// Format › Convert Checklist Items to Tasks measures a line in characters: 600 emoji (1,200
// code units) become a task, 1,001 accented letters stay a checklist line.
TEST_F(EditorRoutes, ChecklistLinesBecomeTasksByTheirLengthInCharacters)
{
    prepare(EditorCommand::tovraConvertChecklistToTasks, Place::note);
    const QString emoji = QStringLiteral("\U0001F600").repeated(600);
    const QString accented = QStringLiteral("\u00E9").repeated(1001);
    TovraTextView &text = note();
    const std::vector<Block> blocks{textParagraph(emoji, inList(ListKind::task(), fixedID(3))),
                                    textParagraph(accented, inList(ListKind::task(), fixedID(3))),
                                    textParagraph(QStringLiteral("plain"))};
    ASSERT_TRUE(text.replaceStructure(TextRange(0, text.length()), Projection::attributedString(blocks, text.style()),
                                      QStringLiteral("Load"), TextRange(0, 0)));
    text.selection().setSelectedRange(TextRange(0, text.length() - 1));
    settle();
    ASSERT_EQ(QApplication::focusWidget(), &editor->scrollView());
    QAction *convert = menuAction(selectorName(EditorCommand::tovraConvertChecklistToTasks));
    ASSERT_TRUE(convert);
    ASSERT_TRUE(convert->isEnabled());
    convert->trigger();
    awaitUntil([&] {
        return std::ranges::any_of(model->tasks().tasks(), [&](const TaskRecord &t) { return t.title == emoji; });
    });
    EXPECT_EQ(model->tasks().tasks().size(), 1) << "the line of 1,001 characters is left";
    EXPECT_FALSE(text.string().contains(emoji));
    EXPECT_TRUE(text.string().contains(accented));
}

// View › Focus on Note gives the note the window's width: its column widens, the paragraph above
// the list item takes fewer lines and the item moves up. The grip beside the item holding the
// caret moves with it.
TEST_F(EditorRoutes, FocusOnNoteTakesTheGripAlongWithItsItem)
{
    // Narrow enough that the column beside the sidebar and the list is narrower than it may be.
    window->resize(1100, 900);
    settle();
    QTest::keyClicks(&editor->scrollView(),
                     QStringLiteral("The campsite lies past the second bridge, where the river bends west "
                                    "below the ridge and the track turns to gravel for the last few miles.")
                         .repeated(3));
    QTest::keyClick(&editor->scrollView(), Qt::Key_Return);
    QTest::keyClicks(&editor->scrollView(), QStringLiteral("- Pack the tent"));
    const qsizetype item = note().string().indexOf(QStringLiteral("Pack the tent"));
    ASSERT_TRUE(Projection::blockAttribute(note().textStorage().text(), item)->list()) << "a bullet item";
    // The caret moved within the item, not by typing, shows the item's grip.
    settle();
    QTest::keyClick(&editor->scrollView(), Qt::Key_Left);
    BlockHandle *handle = nullptr;
    awaitUntil([&] {
        editor->scrollView().viewport()->update();
        handle = BlockHandle::of(editor->scrollView(), false);
        return handle && handle->isShowing() && handle->handleView()->unit->range.location == item;
    });
    // The item's first character and the grip's place beside it, in the viewport.
    const auto itemStart = [&] {
        return editor->scrollView().caretRect(item).translated(-editor->scrollView().scrollOffset()).topLeft();
    };
    const auto besideItem = [&] { return QRectF(handle->handleView()->geometry()).topLeft() - itemStart(); };
    const QPointF startBefore = itemStart(), before = besideItem();

    QAction *focus = nullptr;
    for (QAction *action : commands().menu(QStringLiteral("View"))->actions())
        if (action->text() == QStringLiteral("Focus on Note"))
            focus = action;
    ASSERT_TRUE(focus && focus->isEnabled());
    focus->trigger();
    awaitUntil([&] { return QLineF(itemStart(), startBefore).length() > 10; });
    awaitUntil([&] { return handle->isShowing() && QLineF(besideItem(), before).length() < 1; });
}

} // namespace editor_routes
