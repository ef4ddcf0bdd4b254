/*
 * Builds a main window over a library in a temporary folder, finds menu items by paths such as
 * "Format>Font>Size/72 pt", triggers them or types their keys, and checks the effect on the model,
 * the editors and the items' own titles and states. Both helpers that walk the menus read the live
 * actions, so a path is matched against the titles of that moment. Many titles and states are
 * brought up to date by a menu's aboutToShow signal or by commands().refresh(), and tests often
 * send one of these before they read a state. Library work runs asynchronously: await joins a
 * future, awaitUntil a condition. MenuBar holds the shared state, two recording widgets stand in
 * for editors, and ShownSelection adds two notebooks with notes for tests of the selection.
 */
#include "../Support/ScreenCheck.h"
#include "../Support/SignaturePickerProbe.h"
#include "TestSupport.h"
#include "VaultAppSupport.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraPlatform/Continuation.h"

#include "TovraCore/FeatureFlags.h"
#include "TovraEditor/CommandTarget.h"
#include "TovraEditor/EditorActions.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/FindBar.h"
#include "TovraEditor/FormulaChrome.h"
#include "TovraEditor/SignatureProvider.h"
#include "TovraEditor/TableCellView.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TableFormulas.h"
#include "TovraEditor/TableView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/AppPasteboard.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraPaperEditor/PaperTextBoxView.h"
#include "TovraPaperEngine/PaperRenderer.h"
#include "TovraPaperEngine/PaperUndoManager.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraNotes/Shell/AppCommands.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraNotes/Library/TaskDraft.h"
#include "TovraNotes/Views/TaskDialog/TaskDialog.h"
#include "TovraNotes/Views/TaskInspector/NoteTaskBadge.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Support/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QPixmap>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>

#include <map>
#include <set>

using namespace tovra;
using namespace tovra::test;

namespace {

// Every item of a menu, one line each: the path, the title, the key, and "hidden" or "off"
// when it doesn't exist or is disabled.
void dumpMenu(const QMenu *menu, const QString &path, QStringList &out, bool states)
{
    // Walks the actions in menu order, so the output keeps that order. A submenu gets no line of
    // its own, only its items do, with the submenu's title joined to their path: Bigger in the
    // Font submenu of Format becomes "Format>Font Bigger [Ctrl++]". A submenu without items
    // therefore leaves nothing in the output.
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            // A separator gets its line even when it is hidden, and no state is added to it. A
            // caller that checks a hidden menu has to accept lines ending in the dash beside those
            // ending in "hidden".
            out << path + QStringLiteral(" —");
            continue;
        }
        if (a->menu()) {
            dumpMenu(a->menu(), path + QLatin1Char('>') + a->text(), out, states);
            continue;
        }
        QString line = path + QLatin1Char(' ') + a->text();
        // shortcut() is the first of an action's keys, so further ones don't show in the dump. The
        // portable form spells modifiers the same way on each platform, which lets the expected
        // lists be plain text.
        if (!a->shortcut().isEmpty())
            line += QStringLiteral(" [") + a->shortcut().toString(QKeySequence::PortableText) + QLatin1Char(']');
        // Hidden is tested before disabled, so an item that is both reads "hidden" and not "off".
        // With `states` false neither word is added, and the output depends on titles and keys
        // alone.
        if (states && !a->isVisible())
            line += QStringLiteral(" hidden");
        else if (states && !a->isEnabled())
            line += QStringLiteral(" off");
        out << line;
    }
}

// Every action under the bar, by path and title ("Format>Font>Size/72 pt").
void collect(const QMenu *menu, const QString &path, std::map<QString, QAction *> &out)
{
    // Only items that can be triggered are entered; separators and the submenus' own actions are
    // left out. emplace keeps an entry that is already there, so of two items with the same path
    // and title the first in menu order is the one found.
    for (QAction *a : menu->actions()) {
        if (a->menu())
            collect(a->menu(), path + QLatin1Char('>') + a->text(), out);
        else if (!a->isSeparator())
            out.emplace(path + QLatin1Char('/') + a->text(), a);
    }
}

// A library in a temporary folder with its preferences beside it, and its main window, active.
class MenuBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setPath counts for QSettings objects made after the call, so it runs before the model
        // loads and before a test opens its window.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        await(model->load());
    }
    // Expects a library that the caller has already loaded. The wait at the end matters to the key
    // tests: an inactive window has no focus widget for a key to go to, and its shortcuts don't
    // fire. A failed assertion ends this helper alone, not the test that called it.
    void open(std::shared_ptr<AppModel> library)
    {
        window = std::make_unique<MainWindow>(Launch::ready(std::move(library)), std::function<bool()>());
        window->resize(1240, 820);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    ~MenuBar() override
    {
        // The window's views go before the model they watch.
        window.reset();
        // Events the closing window left in the queue are handled here, in the destructor's body,
        // while the model and both folders still exist. The members are destroyed only once the
        // body is done.
        QCoreApplication::processEvents();
    }
    void open() { open(model); }
    AppCommands &commands() { return window->commands(); }
    // Builds the index anew on each call, because titles change and the menus swap actions with
    // the focus. The returned pointer goes on naming the same action after its title has changed.
    // Hidden and disabled items are found too. A missing item fails the test and gives null; with
    // `required` false it gives null without a failure, for tests that expect an item to be gone.
    QAction *item(const QString &path, bool required = true)
    {
        std::map<QString, QAction *> all;
        for (QAction *top : window->menuBar()->actions())
            if (top->menu())
                collect(top->menu(), top->text(), all);
        const auto it = all.find(path);
        if (required) {
            EXPECT_NE(it, all.end()) << path.toStdString();
        }
        return it == all.end() ? nullptr : it->second;
    }
    QStringList dump(const QString &menuTitle, bool states = true)
    {
        QStringList out;
        dumpMenu(commands().menu(menuTitle), menuTitle, out, states);
        return out;
    }
    // The titles of the items a menu shows, its shown submenus' included.
    QStringList shownItems(const QString &menuTitle)
    {
        QStringList out;
        // Held in a std::function so that the lambda can call itself. The visibility check comes
        // before the descent, so a hidden submenu drops out with everything under it, even where
        // its items are visible by themselves.
        const std::function<void(const QMenu *)> walk = [&](const QMenu *menu) {
            for (QAction *a : menu->actions())
                if (a->isVisible() && !a->isSeparator()) {
                    if (a->menu())
                        walk(a->menu());
                    else
                        out << a->text();
                }
        };
        walk(commands().menu(menuTitle));
        return out;
    }
    // The platform's text-editing commands, there with or without a library.
    const QStringList standardEditItems{QStringLiteral("Undo"),  QStringLiteral("Redo"),  QStringLiteral("Cut"),
                                        QStringLiteral("Copy"),  QStringLiteral("Paste"), QStringLiteral("Select All")};
    // The note is made in the store directly, outside any notebook, and not through the list. The
    // refresh afterwards is what gives it a row, so that a test can select it as soon as this
    // returns.
    QString note(const QString &title)
    {
        auto created = model->store().notes().createNote(std::nullopt, title);
        created.waitForFinished();
        await(model->noteList().refreshNotes());
        return resultOf(created).id;
    }
    // Sets the selection in the model without touching a row. Tests about clicking go through the
    // list's viewport instead.
    void select(const QSet<QString> &ids) { model->presentation().setSelection(ids); }
    // The open note's editor, once the selected note has opened.
    NoteEditorView *openedEditor()
    {
        auto *detail = window->findChild<DetailView *>();
        if (!detail)
            return nullptr;
        // A session can be there before its note has been read, so the wait asks for the session
        // and for its ready phase. Reading the view earlier could hand a test an editor that isn't
        // filled yet.
        awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
        return detail->session()->editorView();
    }
    // Chooses the item at `path` from its menu as opened by the user: the menu told it shows, the
    // item found on and triggered, the menu told it hides.
    void choose(const QString &menuTitle, const QString &path)
    {
        QMenu *menu = commands().menu(menuTitle);
        // The signal goes out before the lookup, because the menu may retitle its items as it
        // opens: "Edit/Undo Add Row" can be found only once the item bears the name of the last
        // step.
        emit menu->aboutToShow();
        QAction *chosen = item(path);
        // A missing item ends this helper but not the test. Callers that go on to read the effect
        // wrap the call in ASSERT_NO_FATAL_FAILURE, which ends the test as well.
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(chosen->isEnabled()) << path.toStdString();
        chosen->trigger();
        QCoreApplication::processEvents();
        emit menu->aboutToHide();
    }
    // A new note opened and given a table as the menu's Table item gives it, its first cell
    // edited; null when no cell is.
    TableCellView *editedTableCell(NoteEditorView *&editor)
    {
        select({note(QStringLiteral("Table"))});
        editor = openedEditor();
        if (!editor)
            return nullptr;
        editor->focus();
        // The command starts its way at the focus widget, which is why the editor takes the focus
        // first. `editor` is handed back through the reference, so the caller has both the note's
        // view and the cell's.
        EXPECT_TRUE(sendCommand(EditorCommand::tovraInsertTable, CommandSender::menuItem(), QApplication::focusWidget()));
        QCoreApplication::processEvents();
        return editor->textView().editingTableCell();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // The key goes where a typed one would, to the widget with the focus, or to the window
        // when nothing has it. QTest offers a key press to the shortcuts before it delivers it to
        // the widget, so one helper serves both for menu keys and for plain typing.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, modifiers);
    }
    // A paper editor on a new note of `document`, its canvas shown in the window with the focus.
    // The test deletes the canvas and closes the editor.
    std::shared_ptr<PaperEditor> openPaper(const DocNode &document, PaperCanvasView *&canvas)
    {
        // Opens the paper without selecting its note in the window. The options point at the
        // fixture's store and tool state, which therefore have to live as long as the editor does.
        // `canvas` comes back through the reference.
        PaperEditor::OpenOptions paper;
        paper.noteID = resultOf(model->store().notes().createNote(std::nullopt, QStringLiteral("Sketch"), document)).id;
        paper.store = &model->store();
        paper.isEditable = true;
        paper.tools = &paperTools;
        paper.screenScale = 1;
        QFuture<std::shared_ptr<PaperEditor>> opening = PaperEditor::open(paper);
        await(opening);
        const std::shared_ptr<PaperEditor> editor = resultOf(opening);
        // The canvas is built on the editor it is given, so the order at the end of a test is
        // fixed: delete the canvas, then close the editor.
        canvas = new PaperCanvasView(*editor, window->centralWidget());
        canvas->resize(600, 500);
        canvas->show();
        canvas->setFocus();
        // Which widget has the focus decides what the menus act on, so the helper returns only
        // after the canvas has it.
        awaitUntil([&] { return canvas->hasFocus(); });
        return editor;
    }

    // The order of these members matters. They are built from the top down, and the model's
    // initializer needs `dir`; they are destroyed from the bottom up, so the folders go last,
    // after the window and the model. GoogleTest makes a new fixture for each test, so no test
    // meets another's library.
    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    std::unique_ptr<MainWindow> window;
    PaperToolState paperTools; // outlives the paper editors the tests open
};

// A stand-in for a note's text view: takes every command and remembers it.
class FakeEditor : public QWidget, public CommandTarget {
public:
    using QWidget::QWidget;
    // Answering true ends the command's way: nothing above this widget gets to see it. The sender
    // is kept with the command, because the tests also check the tag and the text it carries.
    bool takeCommand(EditorCommand command, const CommandSender &sender) override
    {
        received.push_back({command, sender});
        return true;
    }
    std::vector<std::pair<EditorCommand, CommandSender>> received;
};

// A stand-in for a table cell's text view: inline styles, colours, fonts, alignment and the
// formulas stay here; everything else goes on to the note's text view.
class FakeCell : public QLineEdit, public CommandTarget {
public:
    using QLineEdit::QLineEdit;
    // Answering false sends the command on to the next target above the cell, which in the test is
    // the FakeEditor it is a child of. The set is static and built on the first call.
    bool takeCommand(EditorCommand command, const CommandSender &sender) override
    {
        using enum EditorCommand;
        static const std::set<EditorCommand> mine{tovraToggleBold,          tovraToggleItalic, tovraToggleUnderline,
                                                  tovraToggleStrikethrough, tovraToggleCode,   tovraToggleSuperscript,
                                                  tovraToggleSubscript,     tovraSetTextColor, tovraSetHighlight,
                                                  tovraSetFontFamily,       tovraSetFontSize,  tovraBiggerFont,
                                                  tovraSmallerFont,         tovraSetAlignment, tovraClearFormatting,
                                                  tovraInsertFormula,       tovraAutoSum};
        if (!mine.contains(command))
            return false;
        received.push_back({command, sender});
        return true;
    }
    std::vector<std::pair<EditorCommand, CommandSender>> received;
};

} // namespace

// Format and Paper are left out of the long list because each has a test of its own below. The
// dump is taken without states, so items hidden at the moment, such as Lock Notes without a vault,
// are listed too. A new, moved or renamed item in one of these six menus has to be entered here at
// its exact place.
TEST_F(MenuBar, EveryItemWithItsTitleAndKey)
{
    open();
    QStringList all;
    for (const QString &title : {QStringLiteral("TovraNotes"), QStringLiteral("File"), QStringLiteral("Edit"),
                                 QStringLiteral("View"), QStringLiteral("Note"), QStringLiteral("Window")})
        all << dump(title, false);
    const QStringList expected{
        QStringLiteral("TovraNotes Settings… [Ctrl+,]"),
        QStringLiteral("TovraNotes Lock Notes [Meta+Ctrl+L]"),
        QStringLiteral("TovraNotes —"),
        QStringLiteral("TovraNotes Quit TovraNotes [Ctrl+Q]"),
        QStringLiteral("File New Note [Ctrl+N]"),
        QStringLiteral("File New Paper Note [Ctrl+Alt+N]"),
        QStringLiteral("File New Notebook… [Ctrl+Shift+N]"),
        QStringLiteral("File —"),
        QStringLiteral("File Export Note as Markdown… [Ctrl+Shift+E]"),
        QStringLiteral("File Export Note as PDF… [Ctrl+Shift+P]"),
        QStringLiteral("File Export Note as HTML…"),
        QStringLiteral("File Export Note as JSON…"),
        QStringLiteral("File Export Pages as PNG…"),
        QStringLiteral("File Export as Notability Note…"),
        QStringLiteral("File —"),
        QStringLiteral("File Send Encrypted… [Ctrl+Alt+E]"),
        QStringLiteral("File Open Sealed Note…"),
        QStringLiteral("File —"),
        QStringLiteral("File Import Notes from JSON…"),
        QStringLiteral("File Import Files…"),
        QStringLiteral("File Import from Evernote…"),
        QStringLiteral("File —"),
        QStringLiteral("File Export Library…"),
        QStringLiteral("File Back Up Encrypted Library…"),
        QStringLiteral("File Import Library…"),
        QStringLiteral("File —"),
        QStringLiteral("File Print… [Ctrl+P]"),
        QStringLiteral("Edit Undo [Ctrl+Z]"),
        QStringLiteral("Edit Redo [Ctrl+Shift+Z]"),
        QStringLiteral("Edit —"),
        QStringLiteral("Edit Cut [Ctrl+X]"),
        QStringLiteral("Edit Copy [Ctrl+C]"),
        QStringLiteral("Edit Paste [Ctrl+V]"),
        QStringLiteral("Edit Select All [Ctrl+A]"),
        QStringLiteral("Edit —"),
        QStringLiteral("Edit>Transformations Make Upper Case"),
        QStringLiteral("Edit>Transformations Make Lower Case"),
        QStringLiteral("Edit>Transformations Capitalize"),
        QStringLiteral("Edit>Transformations Transpose [Ctrl+T]"),
        QStringLiteral("View —"),
        QStringLiteral("View as List [Ctrl+1]"),
        QStringLiteral("View as Compact List [Ctrl+2]"),
        QStringLiteral("View as Cards [Ctrl+3]"),
        QStringLiteral("View —"),
        QStringLiteral("View Show Agenda [Meta+Ctrl+A]"),
        QStringLiteral("View Focus on Note [Meta+Ctrl+Return]"),
        QStringLiteral("View Teleprompter [Meta+Ctrl+P]"),
        QStringLiteral("Note Search All Notes [Ctrl+Alt+F]"),
        QStringLiteral("Note —"),
        QStringLiteral("Note Edit Tags [Meta+Ctrl+T]"),
        QStringLiteral("Note Add to Shortcuts [Meta+Ctrl+D]"),
        QStringLiteral("Note Version History… [Ctrl+Shift+H]"),
        QStringLiteral("Note Save a Version"),
        QStringLiteral("Note —"),
        QStringLiteral("Note Copy Note Link [Meta+Ctrl+Alt+L]"),
        QStringLiteral("Note Send Encrypted…"),
        QStringLiteral("Note —"),
        QStringLiteral("Note Add Location"),
        QStringLiteral("Note Remove Location"),
        QStringLiteral("Note —"),
        QStringLiteral("Note Duplicate Paper Note"),
        QStringLiteral("Note —"),
        QStringLiteral("Note Move to Trash"),
        QStringLiteral("Window Tasks [Ctrl+Shift+0]"),
        QStringLiteral("Window Ask Your Notes [Ctrl+Alt+A]"),
        QStringLiteral("Window Calendar [Ctrl+Shift+9]"),
    };
    // Compared as one text, because GoogleTest prints a line by line difference for strings of
    // several lines, so a failure points at the item that changed. The order counts as much as the
    // titles.
    EXPECT_EQ(all.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

    QStringList bar;
    // Reads the bar itself, where Format and Paper do appear, and checks the order of the menus as
    // well.
    for (QAction *top : window->menuBar()->actions())
        bar << top->text();
    EXPECT_EQ(bar, QStringList({QStringLiteral("TovraNotes"), QStringLiteral("File"), QStringLiteral("Edit"),
                                QStringLiteral("View"), QStringLiteral("Format"), QStringLiteral("Note"),
                                QStringLiteral("Paper"), QStringLiteral("Window")}));
}

TEST_F(MenuBar, TheFormatMenuListsItsItemsKeysAndSubmenus)
{
    open();
    // One dump serves all the checks on titles and keys below. It is taken without states, since
    // nothing is selected here and many of the items would be marked as off.
    const QStringList format = dump(QStringLiteral("Format"), false);
    // The main list and the keyed items of the submenus; the generated lists are counted below.
    const QStringList keyed{
        QStringLiteral("Format Bold [Ctrl+B]"),
        QStringLiteral("Format Italic [Ctrl+I]"),
        QStringLiteral("Format Underline [Ctrl+U]"),
        QStringLiteral("Format Strikethrough [Ctrl+Shift+X]"),
        QStringLiteral("Format Inline Code [Ctrl+Alt+C]"),
        QStringLiteral("Format Code Block [Ctrl+Alt+Shift+C]"),
        QStringLiteral("Format>Font Bigger [Ctrl++]"),
        QStringLiteral("Format>Font Smaller [Ctrl+-]"),
        QStringLiteral("Format>Font Superscript [Meta+Ctrl++]"),
        QStringLiteral("Format>Font Subscript [Meta+Ctrl+-]"),
        QStringLiteral("Format>Alignment Align Left [Ctrl+{]"),
        QStringLiteral("Format>Alignment Center [Ctrl+|]"),
        QStringLiteral("Format>Alignment Justify"),
        QStringLiteral("Format>Alignment Align Right [Ctrl+}]"),
        QStringLiteral("Format Clear Formatting [Ctrl+\\]"),
        QStringLiteral("Format>Link Add Link… [Ctrl+K]"),
        QStringLiteral("Format>Link Remove Link [Ctrl+Shift+K]"),
        QStringLiteral("Format>Link Link to Note… [Ctrl+Alt+K]"),
        QStringLiteral("Format>Link Copy Link to Heading"),
        QStringLiteral("Format>Paragraph Style Body Text [Ctrl+Alt+0]"),
        QStringLiteral("Format>Paragraph Style Heading 1 [Ctrl+Alt+1]"),
        QStringLiteral("Format>Paragraph Style Heading 4 [Ctrl+Alt+4]"),
        QStringLiteral("Format>Lists Bulleted List [Ctrl+Shift+8]"),
        QStringLiteral("Format>Lists Numbered List [Ctrl+Shift+7]"),
        QStringLiteral("Format>Lists Checklist [Ctrl+Shift+L]"),
        QStringLiteral("Format>Lists Mark as Checked [Ctrl+Shift+U]"),
        QStringLiteral("Format>Lists Indent [Ctrl+]]"),
        QStringLiteral("Format>Lists Outdent [Ctrl+[]"),
        QStringLiteral("Format>Lists Move Up [Meta+Ctrl+Up]"),
        QStringLiteral("Format>Lists Move Down [Meta+Ctrl+Down]"),
        QStringLiteral("Format Quote [Ctrl+']"),
        QStringLiteral("Format>Insert Task… [Ctrl+Shift+T]"),
        QStringLiteral("Format>Insert Calendar Event… [Meta+Ctrl+E]"),
        QStringLiteral("Format>Insert Divider [Ctrl+Alt+-]"),
        QStringLiteral("Format>Insert Table [Ctrl+Alt+T]"),
        QStringLiteral("Format>Table Formulas AutoSum [Ctrl+Alt+=]"),
        QStringLiteral("Format>Insert Process Diagram [Ctrl+Alt+P]"),
        QStringLiteral("Format>Insert Toggle [Ctrl+Alt+G]"),
        QStringLiteral("Format>Sections Collapse or Expand Section [Ctrl+Alt+Return]"),
        QStringLiteral("Format Paste and Match Style [Ctrl+Alt+Shift+V]"),
        QStringLiteral("Format>Attachments Attach File… [Ctrl+Shift+A]"),
        QStringLiteral("Format>Attachments Open Attachment [Ctrl+Y]"),
    };
    for (const QString &line : keyed)
        EXPECT_TRUE(format.contains(line)) << line.toStdString();
    // What is ruled out is the item together with this key. Heading 5 without a key would not
    // match the line.
    EXPECT_FALSE(format.contains(QStringLiteral("Format>Paragraph Style Heading 5 [Ctrl+Alt+5]")));

    // Gives the titles directly under one submenu, with the path cut off. The space after the path
    // keeps deeper levels out: for "Format>Font" the line "Format>Font Bigger [Ctrl++]" starts
    // with the 11 characters and the space and leaves "Bigger [Ctrl++]", while "Format>Font>Size
    // 72 pt" doesn't match. Separators stay in the result as "—" and count in its size.
    const auto under = [&](const QString &path) {
        QStringList items;
        for (const QString &line : format)
            if (line.startsWith(path + QLatin1Char(' ')))
                items << line.mid(path.size() + 1);
        return items;
    };
    EXPECT_EQ(under(QStringLiteral("Format>AI")),
              QStringList({QStringLiteral("Summarize"), QStringLiteral("Find Action Items"),
                           QStringLiteral("Translate…"), QStringLiteral("Suggest a Title"), QStringLiteral("—"),
                           QStringLiteral("Proofread and Rewrite…")}));
    EXPECT_EQ(
        under(QStringLiteral("Format>Image Position")),
        QStringList({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"), QStringLiteral("—"),
                     QStringLiteral("Wrap Text, Image Left"), QStringLiteral("Wrap Text, Image Right")}));
    EXPECT_EQ(under(QStringLiteral("Format>Callout")),
              QStringList({QStringLiteral("Info"), QStringLiteral("Note"), QStringLiteral("Success"),
                           QStringLiteral("Warning"), QStringLiteral("Danger")}));
    const QStringList sizes = under(QStringLiteral("Format>Font>Size"));
    // An assertion and not an expectation, because first() and last() need a list that isn't
    // empty.
    ASSERT_EQ(sizes.size(), 18);
    EXPECT_EQ(sizes.first(), QStringLiteral("Default"));
    EXPECT_EQ(sizes.last(), QStringLiteral("72 pt"));
    EXPECT_EQ(under(QStringLiteral("Format>Text Color")).size(), 14) << "Auto, ten swatches, Other… and two separators";
    EXPECT_EQ(under(QStringLiteral("Format>Highlight")).size(), 13);

    // Every menu is one column on a 1,000-pixel screen: its items' heights added up as if none
    // were split off, with room left for a panel and the menu bar.
    for (QAction *top : window->menuBar()->actions()) {
        QMenu *menu = top->menu();
        if (!menu)
            continue;
        // The menus haven't been shown here, so the style is applied by hand before margins and
        // heights are read from it.
        menu->ensurePolished();
        // Starts with the margin at the top and at the bottom, then adds the heights of the
        // visible items. The sum is the height of a single column however the style would lay the
        // menu out. It may reach 936 pixels, the 1,000 of the screen less 64.
        int tall = 2 * menu->style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, menu);
        for (QAction *action : menu->actions())
            if (action->isVisible())
                tall += menu->actionGeometry(action).height();
        EXPECT_LE(tall, 1000 - 64) << top->text().toStdString();
    }
}

// The cases run one after another in the same window and build on each other. The last one puts
// Alpha in the trash and switches the list to it, so a new case placed behind it would start from
// there.
TEST_F(MenuBar, EnablingFollowsTheSelectionAndTheTrash)
{
    open();
    const QString a = note(QStringLiteral("Alpha"));
    const QString b = note(QStringLiteral("Beta"));
    struct Case {
        const char *name;
        std::function<void()> arrange;
        // The enabled items of the File and Note menus that depend on the state, in menu order.
        QStringList enabled;
        // The title under which the trash item is looked up in this case, since it carries the
        // number of selected notes once there is more than one.
        QString trashTitle;
    };
    // What one selected note allows even in the trash: exporting and printing only read it.
    const QStringList single{
        QStringLiteral("File/Export Note as Markdown…"),
        QStringLiteral("File/Export Note as PDF…"),
        QStringLiteral("File/Export Note as HTML…"),
        QStringLiteral("File/Export Note as JSON…"),
        QStringLiteral("File/Print…"),
    };
    // What one selected note allows only outside the trash. The two lists are kept apart so that
    // the trash case can name the first without the second.
    const QStringList usable{
        QStringLiteral("File/Send Encrypted…"),  QStringLiteral("Note/Edit Tags"),
        QStringLiteral("Note/Add to Shortcuts"), QStringLiteral("Note/Version History…"),
        QStringLiteral("Note/Save a Version"),   QStringLiteral("Note/Send Encrypted…"),
        QStringLiteral("Note/Add Location"),
    };
    // The teleprompter item follows the note's word count, known only once the editor has
    // counted; the tests below wait for it.
    const std::vector<Case> cases{
        {"nothing selected", [&] { select({}); }, {}, QStringLiteral("Move to Trash")},
        {"one note", [&] { select({a}); },
         single + usable + QStringList{QStringLiteral("Note/Copy Note Link"), QStringLiteral("Note/Move to Trash")},
         QStringLiteral("Move to Trash")},
        {"two notes",
         [&] {
             select({a, b});
         },
         {QStringLiteral("Note/Move to Trash")},
         QStringLiteral("Move 2 Notes to Trash")},
        {"one note in the trash",
         [&] {
             // Trashing takes the note out of the list shown, so the scope is switched and its
             // single row waited for before the note is selected. The menus then judge a trashed
             // note that the list does show.
             await(model->notes().trashNotes({a}));
             model->noteList().setScope(NoteScope::trash());
             awaitUntil([&] { return model->noteList().items().size() == 1; });
             select({a});
         },
         single + QStringList{QStringLiteral("Note/Copy Note Link")},
         QStringLiteral("Move to Trash")},
    };
    // The four items added last, Remove Location and the three for paper notes, stand in no case's
    // expected list. Watching them shows that they stay off for a text note without a location.
    QStringList watched = single + usable;
    watched << QStringLiteral("Note/Copy Note Link") << QStringLiteral("Note/Move to Trash")
            << QStringLiteral("Note/Remove Location") << QStringLiteral("Note/Duplicate Paper Note")
            << QStringLiteral("File/Export Pages as PNG…") << QStringLiteral("File/Export as Notability Note…");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QStringList on;
        for (const QString &path : watched) {
            // The trash item is looked up by the case's own title but recorded under its plain
            // path. With two notes "Note/Move 2 Notes to Trash" is the item found, and "Note/Move
            // to Trash" is what goes into `on`, so one spelling serves the expected lists of all
            // the cases.
            QAction *action =
                item(path.startsWith(QLatin1String("Note/Move")) ? QStringLiteral("Note/") + c.trashTitle : path);
            if (action && action->isEnabled())
                on << path;
        }
        // Both lists are sorted because `expected` is put together in another order than `watched`
        // is walked. Only membership is compared.
        QStringList expected = c.enabled;
        std::sort(expected.begin(), expected.end());
        std::sort(on.begin(), on.end());
        EXPECT_EQ(on, expected);
        EXPECT_TRUE(item(QStringLiteral("Note/Search All Notes"))->isEnabled());
        EXPECT_TRUE(item(QStringLiteral("File/New Note"))->isEnabled());
    }
}

// Covers what depends on the selected note's row: its shortcut, its location and its body kind.
// Titles and tool tips have to follow as well as the enabled states.
TEST_F(MenuBar, TitlesAndPaperItemsFollowTheSelectedRow)
{
    open();
    const QString id = note(QStringLiteral("Trip"));
    select({id});
    // Looked up once and kept. After the trigger the item is called "Remove from Shortcuts", and
    // the old path would no longer find it.
    QAction *shortcut = item(QStringLiteral("Note/Add to Shortcuts"));
    shortcut->trigger();
    awaitUntil([&] { return shortcut->text() == QStringLiteral("Remove from Shortcuts"); });
    shortcut->trigger();
    awaitUntil([&] { return shortcut->text() == QStringLiteral("Add to Shortcuts"); });

    QAction *location = item(QStringLiteral("Note/Add Location"));
    QAction *removeLocation = item(QStringLiteral("Note/Remove Location"));
    EXPECT_FALSE(removeLocation->isEnabled());
    // Changes a copy of the row's summary and gives it to the list, without writing to the store.
    // The menu is thus shown to follow the list's row. The checks come with no wait between, so
    // the title has to change within updateRows.
    NoteSummary placed = model->noteList().item(id)->summary();
    placed.location = NoteLocation{};
    model->noteList().updateRows({placed});
    EXPECT_EQ(location->text(), QStringLiteral("Replace with Current Location"));
    EXPECT_TRUE(removeLocation->isEnabled());
    // A running lookup turns off adding a location and leaves removing one alone, since the note
    // still has its earlier location at this point.
    model->presentation().setLocating(id);
    EXPECT_FALSE(location->isEnabled()) << "a lookup is running";
    EXPECT_TRUE(removeLocation->isEnabled());
    model->presentation().setLocating(std::nullopt);
    removeLocation->trigger();
    awaitUntil([&] { return !model->noteList().item(id)->location(); });
    EXPECT_EQ(location->text(), QStringLiteral("Add Location"));
    EXPECT_FALSE(removeLocation->isEnabled());

    QAction *teleprompter = item(QStringLiteral("View/Teleprompter"));
    // The same way of changing a row, now for the body kind: the text note counts as a paper note
    // for the menus, though its stored document is as before.
    NoteSummary paper = model->noteList().item(id)->summary();
    paper.bodyKind = BodyKind::paper;
    model->noteList().updateRows({paper});
    EXPECT_TRUE(item(QStringLiteral("Note/Duplicate Paper Note"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("File/Export Pages as PNG…"))->isEnabled());
    EXPECT_FALSE(teleprompter->isEnabled());
    // Two reasons can turn the teleprompter off, and the tool tip has to name the right one: a
    // paper note has no text to read, while with nothing selected there is simply nothing yet.
    EXPECT_EQ(teleprompter->toolTip(), QStringLiteral("Paper Notes have no text to read"));
    select({});
    EXPECT_EQ(teleprompter->toolTip(), QStringLiteral("Nothing to read yet"));

    // Save a Version stores one through the model; the second finds it already saved.
    select({id});
    item(QStringLiteral("Note/Save a Version"))->trigger();
    item(QStringLiteral("Note/Save a Version"))->trigger();
    awaitUntil([&] { return model->presentation().notice().has_value(); });
    EXPECT_EQ(model->presentation().notice(), QStringLiteral("This version is already saved."));
    // Cleared so that a notice found at the end can only come from the import item.
    model->presentation().setNotice(std::nullopt);

    // Import Files… runs its command now: with no panel answered nothing happens, and it no
    // longer says it isn't available.
    item(QStringLiteral("File/Import Files…"))->trigger();
    EXPECT_NE(model->presentation().notice(), QStringLiteral("This isn't available yet."));
}

// A paper note that only a search shows (it lies outside the notebook shown) is the selected
// paper note for the menus as much as a listed one.
TEST_F(MenuBar, APaperSearchResultOutsideTheNotebookEnablesThePaperItems)
{
    // Two notebooks with one note in each, all made before the window opens. "Harbour sketch" lies
    // in Trips while Home is shown, so it can become a row only through a search.
    const QString home = resultOf(model->store().organization().createNotebook(QStringLiteral("Home"))).id;
    const QString trips = resultOf(model->store().organization().createNotebook(QStringLiteral("Trips"))).id;
    model->store().notes().createNote(home, QStringLiteral("Harbour list"), std::nullopt).waitForFinished();
    const NoteSummary sketch =
        resultOf(model->store()
            .notes()
            .createNote(trips, QStringLiteral("Harbour sketch"),
                        PaperNote::newDocument(PaperNote::size(std::nullopt), QStringLiteral("engineering"), 20.0,
                                               std::nullopt)));
    ASSERT_EQ(sketch.bodyKind, BodyKind::paper);
    open();
    model->noteList().setScope(NoteScope::notebook(home));
    awaitUntil([&] { return model->noteList().items().size() == 1; });
    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    list->searchField()->setFocus();
    QTest::keyClicks(list->searchField(), QStringLiteral("sketch"));
    // searching() alone could hold before the results have arrived, so the wait also asks for the
    // sketch's row. row() gives a negative number for a note that isn't there.
    awaitUntil([&] { return list->rowModel()->searching() && list->rowModel()->row(sketch.id) >= 0; });
    ASSERT_FALSE(model->noteList().listedItem(sketch.id)) << "not a row of the notebook";
    const QModelIndex row = list->rowModel()->index(list->rowModel()->row(sketch.id));
    // visualRect is measured in the viewport's coordinates, so the click goes to the viewport and
    // not to the view around it. The selection is made by a click here because a result row picked
    // by the user is what the test is about.
    QTest::mouseClick(list->rows()->viewport(), Qt::LeftButton, {}, list->rows()->visualRect(row).center());
    ASSERT_EQ(model->presentation().selectedNoteID(), sketch.id);

    QAction *teleprompter = item(QStringLiteral("View/Teleprompter"));
    for (const char *path : {"File/Export Pages as PNG…", "File/Export as Notability Note…", "Note/Duplicate Paper Note"})
        awaitUntil([&] { return item(QString::fromUtf8(path))->isEnabled(); });
    EXPECT_FALSE(teleprompter->isEnabled());
    EXPECT_EQ(teleprompter->toolTip(), QStringLiteral("Paper Notes have no text to read"));
}

TEST_F(MenuBar, EncryptedLibraryItemsExistOnlyWithTheVault)
{
    open();
    QAction *lock = item(QStringLiteral("TovraNotes/Lock Notes"));
    QAction *backUp = item(QStringLiteral("File/Back Up Encrypted Library…"));
    EXPECT_FALSE(lock->isVisible());
    EXPECT_FALSE(backUp->isVisible());
    HeldVaultFolder folder;
    // Given to a model whose window is already open. Both items have to appear at once, without a
    // refresh and without the menu opening.
    model->setVault(std::make_unique<VaultSession>(folder.store, Vault::Opened{}, folder.defaults, nullptr, false));
    EXPECT_TRUE(lock->isVisible());
    EXPECT_TRUE(backUp->isVisible());

    QAction *paper = item(QStringLiteral("File/New Paper Note"));
    {
        // The flag is set through the environment for the length of this block, and the block ends
        // before the next one sets it differently. A changed environment variable announces
        // nothing, so the commands are refreshed by hand before they are read.
        ScopedEnv flags(FeatureFlags::environmentKey, "paperNotesV065");
        model->presentation().readableCopies().setHighRisk(ReadableCopyPolicy::HighRiskRole::privateVault);
        commands().refresh();
        EXPECT_TRUE(paper->isVisible());
        EXPECT_TRUE(lock->isVisible());
        EXPECT_FALSE(backUp->isVisible()) << "no backup in the high-risk mode";
    }
    {
        // The leading minus turns the flag off. The item then leaves the File menu altogether, and
        // its key has to go with it: neither a notice nor a new row may come of pressing it.
        ScopedEnv flags(FeatureFlags::environmentKey, "-paperNotesV065");
        commands().refresh();
        EXPECT_FALSE(paper->isVisible());
        const auto before = model->noteList().items().size();
        press(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_FALSE(model->presentation().notice()) << "a missing item's key does nothing";
        EXPECT_EQ(model->noteList().items().size(), before);
    }
}

TEST_F(MenuBar, PaperMenuWithoutAPaperNoteOnlyMakesOne)
{
    open();
    QMenu *paper = commands().menu(QStringLiteral("Paper"));
    ASSERT_NE(paper, nullptr);
    for (const auto &[flag, on] : {std::pair("paperNotesV065", true), std::pair("-paperNotesV065", false)}) {
        ScopedEnv flags(FeatureFlags::environmentKey, flag);
        // The signal is sent in each round, so the menu answers for the flag as it is set now. The
        // count is asserted because front() needs an action. With the flag off the item stays
        // among the menu's actions and is disabled, whereas File drops its own New Paper Note from
        // view.
        emit paper->aboutToShow();
        ASSERT_EQ(paper->actions().size(), 1);
        EXPECT_EQ(paper->actions().front()->text(), QStringLiteral("New Paper Note"));
        EXPECT_EQ(paper->actions().front()->isEnabled(), on) << flag;
    }
}

// Follows the keys of the View, Note and File menus through to what they store or show. Most
// effects are read straight after the key press, so these commands have to act within it.
TEST_F(MenuBar, KeysOnTheWindowAct)
{
    open();
    Settings settings;
    EXPECT_TRUE(item(QStringLiteral("View/as List"))->isChecked()) << "list when never stored";
    // The order makes each press change something. The style starts as list, so cards and compact
    // come first and list last; pressing Ctrl+1 first would leave the value as it was and prove
    // nothing.
    const std::pair<Qt::Key, const char *> styles[] = {
        {Qt::Key_3, "cards"}, {Qt::Key_2, "compact"}, {Qt::Key_1, "list"}};
    for (const auto &[key, raw] : styles) {
        SCOPED_TRACE(raw);
        press(key, Qt::ControlModifier);
        EXPECT_EQ(settings.noteListStyle(), QLatin1String(raw));
    }
    press(Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(item(QStringLiteral("View/as Cards"))->isChecked());
    EXPECT_FALSE(item(QStringLiteral("View/as List"))->isChecked());

    // Starts from a layout that is neither of the two the item switches between. The first press
    // goes from noSidebar to noteOnly, the second from noteOnly to all.
    settings.setPanelLayout(QStringLiteral("noSidebar"));
    QAction *focus = item(QStringLiteral("View/Focus on Note"));
    press(Qt::Key_Return, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(settings.panelLayout(), QStringLiteral("noteOnly"));
    EXPECT_EQ(focus->text(), QStringLiteral("Show Sidebar and Note List"));
    press(Qt::Key_Return, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(settings.panelLayout(), QStringLiteral("all")) << "back to all, not to noSidebar";
    EXPECT_EQ(focus->text(), QStringLiteral("Focus on Note"));

    QAction *agenda = item(QStringLiteral("View/Show Agenda"));
    press(Qt::Key_A, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_TRUE(model->presentation().showingAgenda());
    EXPECT_EQ(agenda->text(), QStringLiteral("Hide Agenda"));
    press(Qt::Key_A, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(agenda->text(), QStringLiteral("Show Agenda"));

    auto *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    note(QStringLiteral("Listed"));
    // The focus is put on the rows first, so that finding it in the search field afterwards can
    // only be the key's doing.
    list->rows()->setFocus();
    EXPECT_FALSE(list->searchField()->hasFocus());
    press(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(list->searchField()->hasFocus());

    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(model->presentation().isCreatingNotebook());
}

// The window here shows a second library, made with a storage service that still needs its setup,
// and not the fixture's own model. While that choice is open the app's commands are hidden and
// their keys are dead; once it is made, they come back in the same window.
TEST_F(MenuBar, NoCommandsWhileTheStorageChoiceShows)
{
    auto storage = std::make_unique<StorageService>(StorageConfigurationStore(dir.path()));
    ASSERT_TRUE(storage->needsSetup());
    auto library = std::make_shared<AppModel>(tickingStore(dir), nullptr, std::move(storage));
    await(library->load());
    open(library);
    // The standard text-editing items stay, for whatever field has the keys; the rest go.
    EXPECT_TRUE(commands().menu(QStringLiteral("Edit"))->menuAction()->isVisible());
    EXPECT_EQ(shownItems(QStringLiteral("Edit")), standardEditItems);
    for (const QString &title : {QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Format"),
                                 QStringLiteral("Note"), QStringLiteral("Window")}) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_FALSE(commands().menu(title)->menuAction()->isVisible());
        // A menu that has left the bar could still answer through the keys of its items, so the
        // items themselves are checked as well. Separators carry no state in the dump and are let
        // through by their dash.
        for (const QString &line : dump(title))
            EXPECT_TRUE(line.endsWith(QLatin1String(" hidden")) || line.endsWith(QStringLiteral("—")))
                << line.toStdString();
    }
    EXPECT_TRUE(item(QStringLiteral("TovraNotes/Settings…"))->isVisible());
    EXPECT_FALSE(window->findChild<QToolBar *>(QStringLiteral("toolbar"))->isVisible());
    // The keys of two hidden items: had the first one acted, the stored style would be cards, and
    // the second would have started a new notebook.
    press(Qt::Key_3, Qt::ControlModifier);
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Settings().noteListStyle(), QStringLiteral("list"));
    EXPECT_FALSE(library->presentation().isCreatingNotebook());

    // Making the choice is enough to bring the commands back. The menus are read with no wait, and
    // only the tool bar is waited for.
    library->storage().chooseLocal();
    EXPECT_TRUE(commands().active());
    EXPECT_TRUE(commands().menu(QStringLiteral("Format"))->menuAction()->isVisible());
    EXPECT_TRUE(item(QStringLiteral("Window/Tasks"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("File/New Note"))->isEnabled());
    awaitUntil([&] { return window->findChild<QToolBar *>(QStringLiteral("toolbar"))->isVisible(); });
}

TEST_F(MenuBar, OnlyTheStandardItemsWithoutAnOpenLibrary)
{
    // Runs for a library that failed to open and for one still being resumed; the menus are the
    // same for both. Visibility is read from the actions, so the window needn't be shown.
    for (const Launch &launch : {Launch::failed(QStringLiteral("The library is damaged.")), Launch::resuming()}) {
        // The new window is built before the assignment destroys the old one, so in the second
        // round both exist for a moment. commands() and window mean the new one from here on.
        window = std::make_unique<MainWindow>(launch, std::function<bool()>());
        EXPECT_FALSE(commands().active());
        QStringList shown;
        for (QAction *top : window->menuBar()->actions())
            if (top->isVisible())
                shown << top->text();
        EXPECT_EQ(shown, QStringList({QStringLiteral("TovraNotes"), QStringLiteral("Edit")}));
        EXPECT_EQ(dump(QStringLiteral("TovraNotes")),
                  QStringList({QStringLiteral("TovraNotes Settings… [Ctrl+,]"),
                               QStringLiteral("TovraNotes Lock Notes [Meta+Ctrl+L] hidden"),
                               QStringLiteral("TovraNotes —"), QStringLiteral("TovraNotes Quit TovraNotes [Ctrl+Q]")}));
        EXPECT_EQ(shownItems(QStringLiteral("Edit")), standardEditItems);
    }
}

// Checks the way a Format command takes: it starts at the focused cell, and what the cell refuses
// goes on to the editor around it. Who takes the command, how often, and the tag and text that
// come with it are all compared.
TEST_F(MenuBar, FormatItemsTravelFromTheFocusToTheFirstTargetThatTakesThem)
{
    open();
    // The parents make the chain: the cell is a child of the editor, and the editor a child of the
    // window's central widget. Qt deletes both together with the window.
    auto *editor = new FakeEditor(window->centralWidget());
    auto *cell = new FakeCell(editor);
    editor->show();
    cell->show();
    cell->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), cell);
    using enum EditorCommand;
    struct Case {
        QString path;
        // True where the cell's own set holds the command, as for inline styles, colours and
        // formulas. False means that it has to pass the cell and arrive at the editor.
        bool cellTakes;
        EditorCommand command;
        // The number sent along: 72 for "72 pt", 2 for Heading 2. Commands that need no number
        // send 0, and so do Body Text and the default font size.
        int tag;
        // The text sent along. Without a value the command carries none, while QString() stands
        // for a text that is there and holds nothing, as Auto sends for a colour. Comparing
        // optionals keeps these two apart: Size/Default has to send no text at all, Auto a null
        // one.
        std::optional<QString> text;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Format/Bold"), true, tovraToggleBold, 0, std::nullopt},
        {QStringLiteral("Format>Text Color/Auto"), true, tovraSetTextColor, 0, QString()},
        {QStringLiteral("Format>Text Color/Red"), true, tovraSetTextColor, 0, QStringLiteral("#DC2626")},
        {QStringLiteral("Format>Highlight/None"), true, tovraSetHighlight, 0, QString()},
        {QStringLiteral("Format>Font/Sans Serif"), true, tovraSetFontFamily, 0, QString()},
        {QStringLiteral("Format>Font/Slab Serif"), true, tovraSetFontFamily, 0, QStringLiteral("slabSerif")},
        {QStringLiteral("Format>Font>Size/Default"), true, tovraSetFontSize, 0, std::nullopt},
        {QStringLiteral("Format>Font>Size/72 pt"), true, tovraSetFontSize, 72, std::nullopt},
        {QStringLiteral("Format>Alignment/Align Left"), true, tovraSetAlignment, 0, QStringLiteral("left")},
        {QStringLiteral("Format>Table Formulas/Insert Formula"), true, tovraInsertFormula, 0, std::nullopt},
        {QStringLiteral("Format>Table Formulas/Maximum"), true, tovraAutoSum, 0, QStringLiteral("MAX")},
        {QStringLiteral("Format>Paragraph Style/Heading 2"), false, tovraSetBlockType, 2, std::nullopt},
        {QStringLiteral("Format>Paragraph Style/Body Text"), false, tovraSetBlockType, 0, std::nullopt},
        {QStringLiteral("Format/Quote"), false, tovraToggleQuote, 0, std::nullopt},
        {QStringLiteral("Format>Callout/Warning"), false, tovraToggleCallout, 0, QStringLiteral("warning")},
        {QStringLiteral("Format>AI/Suggest a Title"), false, tovraAssistant, 0, QStringLiteral("title")},
        {QStringLiteral("Format/Paste and Match Style"), false, pasteAsPlainText, 0, std::nullopt},
        {QStringLiteral("Format>Image Position/Wrap Text, Image Left"), false, tovraImageWrapLeft, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        cell->received.clear();
        editor->received.clear();
        item(c.path)->trigger();
        const auto &took = c.cellTakes ? cell->received : editor->received;
        // The widget that isn't meant to take the command must have nothing, and the other exactly
        // one entry. A command delivered to both, or twice to one, fails here. The size is
        // asserted before the first entry is read.
        EXPECT_TRUE((c.cellTakes ? editor->received : cell->received).empty());
        ASSERT_EQ(took.size(), 1u);
        EXPECT_EQ(took[0].first, c.command);
        EXPECT_TRUE(took[0].second.isMenuItem());
        EXPECT_EQ(took[0].second.tag, c.tag);
        EXPECT_EQ(took[0].second.represented, c.text);
    }

    // By key: Ctrl+Alt+1 from the cell reaches the note's text view as heading level 1.
    editor->received.clear();
    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(editor->received.size(), 1u);
    EXPECT_EQ(editor->received[0].first, tovraSetBlockType);
    EXPECT_EQ(editor->received[0].second.tag, 1);

    // Task… goes to the model, not to the focus.
    editor->received.clear();
    item(QStringLiteral("Format>Insert/Task…"))->trigger();
    EXPECT_TRUE(editor->received.empty());
    ASSERT_TRUE(model->presentation().taskDialog()) << "the New Task sheet is asked for";
    EXPECT_EQ(model->presentation().taskDialog()->origin, TaskDialogRequest::Origin::main);
    // Withdraws the request, so that the steps below don't run with a task sheet on its way.
    model->presentation().setTaskDialog(std::nullopt);

    // With no target in the focus chain the command goes nowhere.
    window->findChild<NoteListView *>()->searchField()->setFocus();
    item(QStringLiteral("Format/Bold"))->trigger();
    EXPECT_TRUE(editor->received.empty());
    EXPECT_TRUE(cell->received.empty());
}

// Two things belong together here: the menus hold the focused editor's own actions while it has
// the focus, and no key has two live actions at once. Qt reports a key shared by two enabled
// actions as ambiguous and triggers neither, so one leftover action in a menu would silence a key.
TEST_F(MenuBar, TheFocusedEditorsOwnActionsFillTheEditAndFormatMenusAndNoKeyIsBoundTwice)
{
    open();
    const QString id = note(QStringLiteral("Typing"));
    select({id});
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
    NoteEditorView *editor = detail->session()->editorView();
    ASSERT_TRUE(editor);

    // Which live action a key would reach, from every action a widget of the window carries.
    const auto liveKeys = [&] {
        // Keeps a set of actions for each key, because the same action may sit on several widgets,
        // on a menu and on its editor for instance, and that is no conflict. Only two different
        // actions under one key are reported.
        std::map<QString, std::set<QAction *>> byKey;
        QWidget *focus = QApplication::focusWidget();
        // The menus are widgets of the window too, so their items are gathered along with the
        // actions of editors and buttons.
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        widgets << window.get();
        for (QWidget *w : widgets) {
            for (QAction *a : w->actions()) {
                if (!a->isEnabled() || !a->isVisible() || a->menu())
                    continue;
                // An action of one of these contexts answers only while the focus is in its
                // widget, or on it. Actions of the wider contexts count wherever the focus is.
                const bool local = a->shortcutContext() == Qt::WidgetWithChildrenShortcut ||
                                   a->shortcutContext() == Qt::WidgetShortcut;
                if (local && qobject_cast<QMenu *>(w))
                    continue; // in a menu it answers only where its own widget has the focus
                // A local action counts when its widget has the focus or holds the widget that has
                // it. With no focus at all, none of them does.
                if (local && !(focus && (focus == w || w->isAncestorOf(focus))))
                    continue;
                // Goes through all the keys of an action, since a second key can collide just as
                // the first can.
                for (const QKeySequence &k : a->shortcuts())
                    byKey[k.toString(QKeySequence::PortableText)].insert(a);
            }
        }
        QStringList twice;
        for (const auto &[key, actions] : byKey)
            if (actions.size() > 1)
                twice << key;
        return twice;
    };

    select({});
    EXPECT_EQ(liveKeys(), QStringList()) << "nothing selected";
    select({id});
    awaitUntil([&] { return detail->session() && detail->session()->editorView(); });
    // Read again after the selection was emptied and set once more, because the note may have been
    // opened anew. The pointer from before isn't relied on.
    editor = detail->session()->editorView();
    editor->focus();
    ASSERT_TRUE(editor->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(commands().editor(), editor);
    EXPECT_EQ(liveKeys(), QStringList()) << "the editor has the focus";
    EXPECT_TRUE(commands()
                    .menu(QStringLiteral("Format"))
                    ->actions()
                    .contains(editor->actions().action(EditorCommand::tovraToggleBold)));
    EXPECT_TRUE(
        commands().menu(QStringLiteral("Edit"))->actions().contains(editor->actions().action(EditorCommand::undo)));

    // An open note without words has nothing for the teleprompter until a word is typed.
    QAction *teleprompter = item(QStringLiteral("View/Teleprompter"));
    // The count is unknown until the editor has made it, and the item could be off for that reason
    // alone. Waiting for a value makes the check one about a note with no words.
    awaitUntil([&] { return detail->session()->wordCount().has_value(); });
    EXPECT_FALSE(teleprompter->isEnabled());
    EXPECT_EQ(teleprompter->toolTip(), QStringLiteral("Nothing to read yet"));
    // Ctrl+B reaches the editor once: typed text turns bold.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("word"));
    awaitUntil([&] { return teleprompter->isEnabled(); });
    EXPECT_EQ(teleprompter->toolTip(), QStringLiteral("Reads the note full screen, scrolling at your pace"));
    // A range is a start and a length, so this covers the four letters of "word".
    editor->textView().selection().setSelectedRange(TextRange(0, 4));
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(EditorCommands::selectionHas(editor->textView(), MarkSet::bold));
    // Ctrl+Alt+1 goes through the focus chain to the editor.
    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    // Read straight after the key, so the heading has to be in place once the press returns. The
    // note's first block is the one with the selection.
    EXPECT_EQ(editor->textView().structure().block(0)->kind().headingLevel(), 1);
    QCoreApplication::processEvents();
    // Brings the editor's own undo action up to date before its title is read. The last step was
    // the heading, and it names the item although the typing and the bold came before.
    editor->actions().refresh();
    QAction *undo = editor->actions().action(EditorCommand::undo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Heading"));

    // Outside the editor the menus' own actions come back.
    auto *search = window->findChild<NoteListView *>()->searchField();
    search->setFocus();
    // With the focus gone from the editor the commands let go of it, although its note is still
    // open and selected. Leaving the editor's actions in the menus would let Format act on a note
    // the user isn't typing in.
    EXPECT_FALSE(commands().editor());
    EXPECT_EQ(liveKeys(), QStringList()) << "the search field has the focus";
    EXPECT_FALSE(commands()
                     .menu(QStringLiteral("Format"))
                     ->actions()
                     .contains(editor->actions().action(EditorCommand::tovraToggleBold)));
}

// Edit › Transformations changes the case of the focused note's word or selection, and its
// Transpose key, Ctrl+T, swaps the letters at the caret.
TEST_F(MenuBar, TransformationsReachTheFocusedNote)
{
    open();
    select({note(QStringLiteral("Cases"))});
    NoteEditorView *editor = openedEditor();
    ASSERT_TRUE(editor);
    editor->focus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello world"));
    TovraTextView &v = editor->textView();
    // A bare caret inside "world", which starts at 6 and ends at 11. With nothing selected the
    // whole word around the caret changes, and "hello" stays as it is.
    v.selection().setSelectedRange(TextRange(8, 0));
    emit commands().menu(QStringLiteral("Edit"))->aboutToShow();
    QAction *upper = item(QStringLiteral("Edit>Transformations/Make Upper Case"));
    ASSERT_TRUE(upper);
    EXPECT_TRUE(upper->isEnabled());
    upper->trigger();
    EXPECT_EQ(v.string(), QStringLiteral("hello WORLD\n"));
    EXPECT_EQ(v.undoManager().undoActionName(), QStringLiteral("Make Upper Case"));
    // All 11 letters of "hello WORLD" without the line break behind them. Capitalize has to lower
    // the rest of each word too, or the result would be "Hello WORLD".
    v.selection().setSelectedRange(TextRange(0, 11));
    item(QStringLiteral("Edit>Transformations/Capitalize"))->trigger();
    EXPECT_EQ(v.string(), QStringLiteral("Hello World\n"));
    item(QStringLiteral("Edit>Transformations/Make Lower Case"))->trigger();
    EXPECT_EQ(v.string(), QStringLiteral("hello world\n"));
    emit commands().menu(QStringLiteral("Edit"))->aboutToHide();

    // The caret stands between "h" and "e", and Transpose swaps the letters on its two sides:
    // "hello" becomes "ehllo".
    v.selection().setSelectedRange(TextRange(1, 0));
    press(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(v.string(), QStringLiteral("ehllo world\n"));
    EXPECT_EQ(v.undoManager().undoActionName(), QStringLiteral("Transpose"));
}

// Format › Attachments › Signature… asks for the picker under the caret's line on screen, also
// where the note is scrolled far down.
TEST_F(MenuBar, TheSignatureItemAnchorsUnderTheCaretOfAScrolledNote)
{
    SignaturePickerProbe picker;
    open();
    select({note(QStringLiteral("Long"))});
    NoteEditorView *editor = openedEditor();
    ASSERT_TRUE(editor);
    editor->focus();
    TovraTextView &v = editor->textView();
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    v.insertText(lines.join(QLatin1Char('\n')));
    // The note keeps a pointer to a local object of this test, while the window lives on until the
    // fixture goes. That is why the provider is taken away again at the end.
    v.setSignatureProvider(&picker);
    EditorCanvas &canvas = editor->scrollView();
    // Lays out the 120 lines at once, so that the scroll range covers them before the caret is
    // brought into view.
    canvas.layoutNow();
    canvas.scrollRangeToVisible(v.selection().selectedRange());
    QCoreApplication::processEvents();
    // Guards the point of the test: in a note that isn't scrolled, an anchor that ignored the
    // scroll position would pass too.
    ASSERT_GT(canvas.verticalScrollBar()->value(), 0) << "the caret is far down";
    QAction *signature = item(QStringLiteral("Format>Attachments/Signature…"));
    ASSERT_TRUE(signature);
    signature->trigger();
    ASSERT_EQ(picker.asked, 1);
    // The expected place is worked out from the canvas as it is scrolled now and from the caret's
    // position in the text, and compared with where the picker was told to open.
    EXPECT_EQ(picker.opensAt, underCaret(canvas, v.selection().selectedRange().location));
    v.setSignatureProvider(nullptr);
}

// While a table cell is edited the Edit and Format menus hold the cell's own actions and show
// what the cell holds; its keys act on the cell; leaving the cell gives the note's back.
TEST_F(MenuBar, WhileACellIsEditedTheMenusFollowTheCell)
{
    open();
    // Filled in by editedTableCell, so that the test can compare the note's actions with the
    // cell's.
    NoteEditorView *editor = nullptr;
    TableCellView *cell = editedTableCell(editor);
    ASSERT_TRUE(cell);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("word"));
    cell->textView().selection().setSelectedRange(TextRange(0, 4));

    QMenu *format = commands().menu(QStringLiteral("Format"));
    QMenu *edit = commands().menu(QStringLiteral("Edit"));
    // The swap has to be complete: the cell's Bold is in the menu and the note's is out of it.
    // With both present, Ctrl+B would have two actions to choose from.
    EXPECT_TRUE(format->actions().contains(cell->actions().action(EditorCommand::tovraToggleBold)));
    EXPECT_FALSE(format->actions().contains(editor->actions().action(EditorCommand::tovraToggleBold)));
    QAction *copy = cell->actions().action(EditorCommand::copy);
    ASSERT_TRUE(edit->actions().contains(copy));
    emit edit->aboutToShow();
    EXPECT_TRUE(copy->isEnabled()) << "the cell's selection is copied";
    EXPECT_TRUE(cell->actions().action(EditorCommand::cut)->isEnabled());
    QAction *undo = cell->actions().action(EditorCommand::undo);
    EXPECT_TRUE(edit->actions().contains(undo));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Typing")) << "the note's history, the cell's typing its step";

    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(EditorCommands::selectionHas(cell->textView(), MarkSet::bold)) << "Ctrl+B bolds the cell's word";
    // Found by its title in the menu, which holds the cell's action at this point, so the trigger
    // reaches the cell and not the note.
    item(QStringLiteral("Format/Strikethrough"))->trigger();
    EXPECT_TRUE(EditorCommands::selectionHas(cell->textView(), MarkSet::strike));

    // Sent after bold and strikethrough were set, so that the check marks show the formatting the
    // selected word has now.
    emit format->aboutToShow();
    struct Expected {
        const char *path;
        bool enabled;
        // Without a value the check mark isn't looked at, and only the enabled state counts. With
        // one, the item also has to be checkable.
        std::optional<bool> checked;
    };
    // What a cell takes and what it doesn't: inline styles and lists are on, headings, quotes and
    // links are off. The divider stays on as well, though it is no formatting of the cell's text.
    const Expected expected[] = {
        {"Format/Bold", true, true},
        {"Format/Strikethrough", true, true},
        {"Format/Italic", true, false},
        {"Format/Inline Code", true, false},
        {"Format>Lists/Bulleted List", true, false},
        {"Format>Paragraph Style/Heading 1", false, std::nullopt},
        {"Format/Quote", false, std::nullopt},
        {"Format>Link/Add Link…", false, std::nullopt},
        {"Format>Insert/Divider", true, std::nullopt},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.path);
        QAction *a = item(QString::fromUtf8(e.path));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->isEnabled(), e.enabled);
        if (e.checked) {
            EXPECT_TRUE(a->isCheckable());
            EXPECT_EQ(a->isChecked(), *e.checked);
        }
    }
    for (const auto &[menu, name] : {std::pair(edit, "menu-edit-cell.png"), std::pair(format, "menu-format-cell.png")}) {
        menu->ensurePolished();
        // The menus are drawn into a pixmap without being opened, so they are given their full
        // size by hand first.
        menu->resize(menu->sizeHint());
        QPixmap shot(menu->size());
        menu->render(&shot);
        EXPECT_TRUE(saveScreen(shot, QString::fromLatin1(name), {menu}));
    }
    emit format->aboutToHide();

    // Leaving the cell gives the note's actions back.
    press(Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->textView().editingTableCell());
    EXPECT_TRUE(format->actions().contains(editor->actions().action(EditorCommand::tovraToggleBold)));
    EXPECT_TRUE(edit->actions().contains(editor->actions().action(EditorCommand::undo)));
}

// In a table cell the Edit menu's Undo and Paste act as the note's would: Tab in the last cell
// adds a row that Edit > Undo and Ctrl+Z take back, and a paste keeps Markdown-like text as it
// stands.
TEST_F(MenuBar, EditMenuUndoAndPasteInATableCell)
{
    open();
    NoteEditorView *editor = nullptr;
    TableCellView *cell = editedTableCell(editor);
    ASSERT_TRUE(cell);
    TableView &table = cell->table();
    // Counts afresh at each call, since the table changes under the test. `before` keeps the
    // number to come back to.
    const auto rows = [&] { return table.table().rows.size(); };
    const std::size_t before = rows();
    // Focuses the bottom right cell and presses Tab, which has no next cell to go to and so adds a
    // row. An assertion that fails in here ends the lambda, not the test.
    const auto tabInLastCell = [&] {
        ASSERT_TRUE(table.focusCell(int(before) - 1, TableEditing::newTableColumns - 1));
        QCoreApplication::processEvents();
        press(Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::processEvents();
        ASSERT_EQ(rows(), before + 1);
    };

    tabInLastCell();
    // The item is looked up as "Undo Add Row", so this also checks that the cell's Undo names the
    // table's step. Undoing it must not throw the user out of the table, which the check after it
    // covers.
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Undo Add Row")));
    EXPECT_EQ(rows(), before) << "Edit > Undo";
    ASSERT_TRUE(editor->textView().editingTableCell()) << "still in the table";

    tabInLastCell();
    press(Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(), before) << "Ctrl+Z";

    // The row that Tab added is gone again and the editing has moved with it, so the cell is asked
    // for anew and the first pointer isn't used any longer.
    cell = editor->textView().editingTableCell();
    ASSERT_TRUE(cell);
    const int row = cell->row();
    const int index = cell->index();
    // An empty range at the start of the cell: the paste inserts there and replaces nothing.
    cell->setSelection(TextRange(0, 0));
    ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
        data.setText(QStringLiteral("- milk"));
        return true;
    }));
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Paste")));
    // In a note's text "- milk" could be read as a list item. The cell has to keep the dash as a
    // character, so the plain text is compared and the cell's list of lines has to be empty.
    const TableCell &pasted = table.table().rows[std::size_t(row)][std::size_t(index)];
    EXPECT_EQ(pasted.plainText(), QStringLiteral("- milk"));
    EXPECT_TRUE(pasted.lines.empty()) << "no bullet";
}

// While the formula bar's field has the keys, the Edit menu acts on the formula typed there:
// Undo takes back its typing (the note's history stays), Paste, Select All and Copy work on its
// text, by the menu and by their keys; the note's own commands wait.
TEST_F(MenuBar, TheEditMenuActsOnTheFormulaBarsField)
{
    open();
    NoteEditorView *editor = nullptr;
    TableCellView *cell = editedTableCell(editor);
    ASSERT_TRUE(cell);
    TableView &table = cell->table();
    // Puts the caret in the first cell of the second row. Typing "=" there starts a formula, and
    // with it the session and the bar that the next lines use.
    ASSERT_TRUE(table.focusCell(1, 0, TextRange(0, 0)));
    QCoreApplication::processEvents();
    press(Qt::Key_Equal, Qt::NoModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(table.formulas().session());
    FormulaBarField &field = table.formulas().chrome().bar().field();
    ASSERT_TRUE(field.isVisible());
    // A click near the right end puts the caret behind the "=" that is already in the field, so
    // "b2+1" is added to it and gives "=b2+1".
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(field.width() - 4, field.height() / 2));
    awaitUntil([&] { return field.hasFocus(); });
    QTest::keyClicks(&field, QStringLiteral("b2+1"));
    ASSERT_EQ(field.text(), QStringLiteral("=b2+1"));
    TovraTextView &note = editor->textView();
    // The note's text and its number of undo steps are kept here. The field has a history of its
    // own, and comparing both at the end shows that none of its edits went into the note's.
    const QString noteText = note.string();
    const int noteSteps = note.undoManager().count();

    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Undo Typing")));
    // Undo goes back one typed character at a time: "=b2+1" becomes "=b2+" by the menu, then "=b2"
    // by the key. The paste that follows is one step, whatever its length.
    EXPECT_EQ(field.text(), QStringLiteral("=b2+")) << "Edit > Undo";
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("=b2")) << "Ctrl+Z";
    ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
        data.setText(QStringLiteral("*3"));
        return true;
    }));
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Paste")));
    EXPECT_EQ(field.text(), QStringLiteral("=b2*3")) << "Edit > Paste";
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Undo Paste")));
    EXPECT_EQ(field.text(), QStringLiteral("=b2"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("=b2*3")) << "Ctrl+V";
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Select All")));
    // From 0 over the five characters of "=b2*3", the equals sign included.
    EXPECT_EQ(field.selection(), (FormulaTextRange{0, 5}));
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Copy")));
    ASSERT_TRUE(AppPasteboard::forPaste());
    EXPECT_EQ(AppPasteboard::forPaste()->text(), QStringLiteral("=b2*3")) << "Edit > Copy";

    // The note's commands have no part in the field.
    emit commands().menu(QStringLiteral("Format"))->aboutToShow();
    EXPECT_FALSE(item(QStringLiteral("Format/Bold"))->isEnabled());
    // Bold is off in the menu, and its key must do nothing either: no change to the note, to its
    // history or to the formula.
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(note.string(), noteText);
    EXPECT_EQ(note.undoManager().count(), noteSteps) << "the note's history is untouched";
    EXPECT_EQ(field.text(), QStringLiteral("=b2*3"));
    ASSERT_TRUE(table.formulas().session()) << "the formula is still being typed";
    press(Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::processEvents();
    // Return ends the formula and stores it in the cell it was started from. The reference typed
    // as "b2" is stored in capitals.
    EXPECT_EQ(table.table().rows[1][0].formula, QStringLiteral("=B2*3"));
}

// A field of its own inside a note's editor, the find bar's, takes the Edit items while it has
// the keys: Paste and Undo act on its text and the note stays as it is.
TEST_F(MenuBar, TheEditMenuActsOnTheFindField)
{
    open();
    select({note(QStringLiteral("Find"))});
    NoteEditorView *editor = openedEditor();
    ASSERT_TRUE(editor);
    editor->focus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("words"));
    TovraTextView &text = editor->textView();
    // Taken before the find bar opens, as the text to compare with at the end.
    const QString noteText = text.string();
    editor->findBar().open(false);
    QLineEdit &field = editor->findBar().field();
    awaitUntil([&] { return field.hasFocus(); });
    QTest::keyClicks(&field, QStringLiteral("wo"));
    ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
        data.setText(QStringLiteral("rd"));
        return true;
    }));
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Paste")));
    EXPECT_EQ(field.text(), QStringLiteral("word"));
    // The item is called plain "Undo" here, since a line edit's history has no names for its
    // steps. Taking back the paste leaves the "wo" typed before it.
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Edit"), QStringLiteral("Edit/Undo")));
    EXPECT_EQ(field.text(), QStringLiteral("wo"));
    EXPECT_EQ(text.string(), noteText) << "nothing went into the note";
}

// Goes through the places that Undo can act on, one focus after another: the window's own stack
// from the list, then a search field, a paper text box and a paper canvas. `value` changes only
// through the window's stack, so it shows whether that stack was touched.
TEST_F(MenuBar, UndoOutsideTextFallsBackToTheWindowsStack)
{
    open();
    int value = 0;
    // redo() adds one and undo() takes it away, so `value` is 1 while the step is done and 0 while
    // it is undone. QUndoStack calls redo() as the command is pushed, and it owns the command from
    // then on.
    struct Step : QUndoCommand {
        Step(int &v) : QUndoCommand(QStringLiteral("Delete Saved Search")), value(v) {}
        void undo() override { --value; }
        void redo() override { ++value; }
        int &value;
    };
    window->undoStack().push(new Step(value));
    ASSERT_EQ(value, 1);
    note(QStringLiteral("Listed"));
    window->findChild<NoteListView *>()->rows()->setFocus();
    QAction *undo = item(QStringLiteral("Edit/Undo Delete Saved Search"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(value, 0);
    // With nothing left to undo the title loses the step's name and the item goes off. The pointer
    // from before the trigger still serves, whereas the old path would not.
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(undo->isEnabled());
    QAction *redo = item(QStringLiteral("Edit/Redo Delete Saved Search"));
    ASSERT_TRUE(redo);
    redo->trigger();
    EXPECT_EQ(value, 1);

    // In a text field the field's own undo and paste answer and the stack stays.
    auto *search = window->findChild<NoteListView *>()->searchField();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("ab"));
    item(QStringLiteral("Edit/Undo"))->trigger();
    EXPECT_EQ(value, 1);
    // Asks only that the text has changed, since how much a line edit takes back in one step is
    // its own affair.
    EXPECT_NE(search->text(), QStringLiteral("ab"));
    search->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    item(QStringLiteral("Format/Paste and Match Style"))->trigger();
    EXPECT_EQ(search->text(), QStringLiteral("plain"));

    // In a paper text box the focus is the editor inside it; the box answers for it.
    auto *box = new PaperTextBoxView({}, 200, std::nullopt, Qt::white, window->centralWidget());
    box->show();
    // The focus goes to the canvas inside the box and not to the box. The menu has to find its way
    // from there up to the box whose history it is to use.
    box->canvas()->setFocus();
    const QString before = box->textView().textStorage().string();
    box->textView().insertText(QStringLiteral("typed"));
    const QString typed = box->textView().textStorage().string();
    ASSERT_TRUE(typed.startsWith(QStringLiteral("typed")));
    QAction *boxUndo = item(QStringLiteral("Edit/Undo"));
    ASSERT_TRUE(boxUndo);
    EXPECT_TRUE(boxUndo->isEnabled());
    boxUndo->trigger();
    EXPECT_EQ(box->textView().textStorage().string(), before);
    EXPECT_EQ(value, 1);
    item(QStringLiteral("Edit/Redo"))->trigger();
    EXPECT_EQ(box->textView().textStorage().string(), typed);
    // Removed before the paper canvas comes in, so that the focus can't go back to the box.
    delete box;

    // On a paper canvas the items name the paper step, and take it back there.
    PaperCanvasView *canvas = nullptr;
    const std::shared_ptr<PaperEditor> editor
        = openPaper(PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt), canvas);
    editor->addPage();
    ASSERT_EQ(editor->pages().size(), 2u);
    commands().refresh(); // as the Edit menu does when it opens
    // The path holds the step's name, so finding the item is itself the check that it names the
    // paper's last step. The same goes for Redo Add Page after the undo.
    QAction *paperUndo = item(QStringLiteral("Edit/Undo Add Page"));
    ASSERT_TRUE(paperUndo);
    paperUndo->trigger();
    EXPECT_EQ(editor->pages().size(), 1u);
    commands().refresh();
    EXPECT_TRUE(item(QStringLiteral("Edit/Redo Add Page")));
    EXPECT_TRUE(item(QStringLiteral("Edit/Undo"))) << "nothing left to take back";
    EXPECT_EQ(value, 1);
    delete canvas;
    await(editor->close());
}

// With a paper canvas focused, Edit's Copy, Cut, Paste and Select All act on its objects, from
// the menu and from their keys as typed, enabled as the selection allows; Format › Font's
// Bigger and Smaller zoom its pages.
TEST_F(MenuBar, ThePaperCanvasAnswersTheEditItemsTheirKeysAndTheFontSteps)
{
    open();
    // A paper with one page and one square from (60, 80) to (160, 180), built by hand so that the
    // selection and the clipboard have a known object to work on. Each count below starts from
    // this single object.
    Paper sketch(QStringLiteral("00000000-0000-7000-8000-000000000999"));
    sketch.pages.emplace_back(QStringLiteral("00000000-0000-7000-8000-000000000100"), 595.28, 841.89);
    const PaperShape square(QStringLiteral("00000000-0000-7000-8000-000000000001"), QStringLiteral("rect"),
                            {{60, 80}, {160, 80}, {160, 180}, {60, 180}}, QStringLiteral("#202020"), 1);
    sketch.pages[0].objects.emplace_back(square);
    PaperCanvasView *canvas = nullptr;
    const std::shared_ptr<PaperEditor> editor
        = openPaper(DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{sketch.node()}), canvas);
    const auto objects = [&] { return editor->pages().front().objects.size(); };

    // Nothing selected: Copy and Cut are off, Paste and Select All on.
    commands().refresh(); // as the Edit menu does when it opens
    EXPECT_FALSE(item(QStringLiteral("Edit/Copy"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Edit/Cut"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Edit/Paste"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Edit/Select All"))->isEnabled());
    item(QStringLiteral("Edit/Select All"))->trigger();
    EXPECT_EQ(editor->selection().size(), 1u);
    commands().refresh();
    EXPECT_TRUE(item(QStringLiteral("Edit/Copy"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Edit/Cut"))->isEnabled());
    item(QStringLiteral("Edit/Cut"))->trigger();
    EXPECT_EQ(objects(), 0u);
    item(QStringLiteral("Edit/Paste"))->trigger();
    EXPECT_EQ(objects(), 1u);
    // Empties the selection that the paste may have left, so that the object found selected after
    // Ctrl+A comes from the key.
    editor->clearSelection();

    // The keys as typed, while the Edit items are as the last refresh left them.
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->selection().size(), 1u) << "Ctrl+A";
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(objects(), 2u) << "Ctrl+C, Ctrl+V";
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(objects(), 0u) << "Ctrl+A, Ctrl+X";

    const double zoom = editor->zoom();
    // Smaller is triggered twice on purpose. One step takes back what Bigger did, and the second
    // has to bring the zoom below where it began.
    item(QStringLiteral("Format>Font/Bigger"))->trigger();
    EXPECT_GT(editor->zoom(), zoom);
    item(QStringLiteral("Format>Font/Smaller"))->trigger();
    item(QStringLiteral("Format>Font/Smaller"))->trigger();
    EXPECT_LT(editor->zoom(), zoom);
    delete canvas;
    await(editor->close());
}

// On a paper canvas with nothing to take back, Edit › Undo and Redo are off, as the canvas's
// own history says; a step made turns Undo on without the menu opening, and Ctrl+Z as typed
// takes it back, which turns Redo on.
TEST_F(MenuBar, ThePaperCanvasEnablesUndoAndRedoByItsHistory)
{
    open();
    PaperCanvasView *canvas = nullptr;
    const std::shared_ptr<PaperEditor> editor
        = openPaper(PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt), canvas);
    // Finds the action by its object name, because its title changes with the history from "Undo"
    // to "Undo Add Page" and a path would miss it.
    const auto edit = [&](const char *name) -> QAction * {
        for (QAction *a : commands().menu(QStringLiteral("Edit"))->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    };
    QAction *undo = edit("undo");
    QAction *redo = edit("redo");
    ASSERT_TRUE(undo && redo);
    commands().refresh(); // as the Edit menu does when it opens
    EXPECT_FALSE(undo->isEnabled()) << "nothing to undo";
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));

    editor->addPage(); // the tool bar's Add Page
    // The step comes from the editor and not from a menu, and no refresh follows. Undo has to hear
    // of it from the canvas's history, or Ctrl+Z would meet a disabled item.
    ASSERT_EQ(editor->pages().size(), 2u);
    EXPECT_TRUE(undo->isEnabled()) << "without the menu opening";
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Add Page"));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->pages().size(), 1u) << "Ctrl+Z";
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Add Page"));
    // The redo puts the page back, so both directions work by key from states the menu never
    // opened to update.
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->pages().size(), 2u) << "Ctrl+Shift+Z";
    delete canvas;
    await(editor->close());
}

// Format › AI is on only where its command acts: on a paper canvas none of its items is (nor Bold;
// Bigger zooms the pages), nor with the focus in the note list after a text note is picked from
// it; in the text note's body the assistant's items are, and Proofread and Rewrite… stays greyed
// as the body's own check says on this desktop; from the find field or the formula bar none is.
TEST_F(MenuBar, TheAIItemsAreOnOnlyWhereTheirCommandActs)
{
    open();
    // Made before the paper is opened but not selected yet. It serves in the second part, once the
    // canvas is gone.
    const QString text = note(QStringLiteral("Plain"));
    PaperCanvasView *canvas = nullptr;
    const std::shared_ptr<PaperEditor> paper
        = openPaper(PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt), canvas);
    QMenu *format = commands().menu(QStringLiteral("Format"));
    const QStringList assistant{"Summarize", "Find Action Items", "Translate…", "Suggest a Title"};
    const QString proofread = QStringLiteral("Format>AI/Proofread and Rewrite…");
    // A missing item already fails inside item(), and counts as off here so that the test can go
    // on.
    const auto enabled = [&](const QString &path) {
        QAction *a = item(path);
        return a && a->isEnabled();
    };
    emit format->aboutToShow();
    for (const QString &title : assistant)
        EXPECT_FALSE(enabled(QStringLiteral("Format>AI/") + title)) << title.toStdString() << " on a paper note";
    EXPECT_FALSE(enabled(proofread));
    EXPECT_FALSE(enabled(QStringLiteral("Format/Bold")));
    EXPECT_TRUE(enabled(QStringLiteral("Format>Font/Bigger"))) << "the canvas zooms";
    const double zoom = paper->zoom();
    item(QStringLiteral("Format>Font/Bigger"))->trigger();
    EXPECT_GT(paper->zoom(), zoom);
    delete canvas;
    await(paper->close());

    NoteListView *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    // The focus stays in the list while the note opens beside it. An open and ready editor isn't
    // enough for the assistant's items; the focus has to be in its text.
    list->setFocus();
    select({text});
    NoteEditorView *editor = openedEditor();
    ASSERT_TRUE(editor);
    emit format->aboutToShow();
    for (const QString &title : assistant)
        EXPECT_FALSE(enabled(QStringLiteral("Format>AI/") + title)) << title.toStdString() << " from the list";
    EXPECT_FALSE(enabled(proofread)) << "from the list";
    emit format->aboutToHide();

    editor->focus();
    emit format->aboutToShow();
    for (const QString &title : assistant)
        EXPECT_TRUE(enabled(QStringLiteral("Format>AI/") + title)) << title.toStdString() << " in the body";
    EXPECT_FALSE(enabled(proofread)) << "in the body";
    emit format->aboutToHide();

    // A field with the keys, the find bar's (opened with Ctrl+F as typed) or the formula bar's,
    // leaves the note's Format items off; Paste and Match Style pastes into the field and leaves
    // the note as it was, without a beep.
    ASSERT_TRUE(AppPasteboard::copy([](QMimeData &data) {
        data.setText(QStringLiteral("plain"));
        return true;
    }));
    // Runs the same checks for two fields, each with its own note. `typed` reads the field's text
    // at the moment it is called, so it can be asked again after the paste.
    const auto fieldKeepsTheNote = [&](NoteEditorView *note, const std::function<QString()> &typed,
                                       const char *where) {
        const QString body = note->textView().string();
        // The text and the number of beeps are taken before the menu opens. An unchanged count
        // shows that no command went to the note and was refused there.
        const int beeps = note->scrollView().beeps();
        emit format->aboutToShow();
        std::map<QString, QAction *> all;
        collect(format, QStringLiteral("Format"), all);
        // Task… is the library's, for the open note wherever the keys are.
        for (const auto &[path, a] : all) {
            // An item counts as offered only if it is both visible and enabled, so one that is
            // merely hidden passes. Two items are exempt: the paste, which the field takes itself,
            // and the task item.
            if (path != QStringLiteral("Format/Paste and Match Style") && path != QStringLiteral("Format>Insert/Task…")) {
                EXPECT_FALSE(a->isVisible() && a->isEnabled()) << path.toStdString() << " in " << where;
            }
        }
        ASSERT_TRUE(enabled(QStringLiteral("Format/Paste and Match Style"))) << where;
        item(QStringLiteral("Format/Paste and Match Style"))->trigger();
        emit format->aboutToHide();
        // Only the end is compared, since the field may hold something before it, such as the "="
        // in the formula bar.
        EXPECT_TRUE(typed().endsWith(QStringLiteral("plain"))) << where;
        EXPECT_EQ(note->textView().string(), body) << where;
        EXPECT_EQ(note->scrollView().beeps(), beeps) << where;
    };
    editor->focus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("words"));
    press(Qt::Key_F, Qt::ControlModifier);
    QLineEdit &find = editor->findBar().field();
    awaitUntil([&] { return find.hasFocus(); });
    fieldKeepsTheNote(editor, [&] { return find.text(); }, "the find field");

    // This makes another note, so `tabled` is a different editor from the one used for the find
    // field, and the two must not be mixed up in the checks.
    NoteEditorView *tabled = nullptr;
    TableCellView *cell = editedTableCell(tabled);
    ASSERT_TRUE(cell);
    TableView &table = cell->table();
    ASSERT_TRUE(table.focusCell(1, 0, TextRange(0, 0)));
    QCoreApplication::processEvents();
    press(Qt::Key_Equal, Qt::NoModifier);
    QCoreApplication::processEvents();
    FormulaBarField &bar = table.formulas().chrome().bar().field();
    ASSERT_TRUE(bar.isVisible());
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar.width() - 4, bar.height() / 2));
    awaitUntil([&] { return bar.hasFocus(); });
    fieldKeepsTheNote(tabled, [&] { return bar.text(); }, "the formula bar");
}

// With the focus in the page sidebar, a page deleted from its menu or moved by a drop comes back
// with Ctrl+Z as typed and with Edit › Undo, on as the tool bar's Undo button is; the Paper
// menu's Insert Picture… reaches the canvas from there too.
TEST_F(MenuBar, UndoReachesPagesDeletedOrMovedFromTheSidebar)
{
    open();
    PaperCanvasView *canvas = nullptr;
    const std::shared_ptr<PaperEditor> editor
        = openPaper(PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt), canvas);
    // The full paper view brings a canvas of its own, so the one from the helper is deleted first.
    // From here on the test deletes the view before it closes the editor.
    delete canvas;
    auto *view = new PaperEditorView(*editor, window->centralWidget());
    view->resize(900, 600);
    view->show();
    editor->addPage();
    ASSERT_EQ(editor->pages().size(), 2u);
    // The pages are told apart by their ids, because deleting, undoing and moving change which
    // page stands at an index.
    const QString first = editor->pages()[0].id, second = editor->pages()[1].id;
    QListWidget *list = view->pageSidebar()->list();
    list->setFocus();
    awaitUntil([&] { return list->hasFocus(); });
    QAction *undo = nullptr;
    for (QAction *a : commands().menu(QStringLiteral("Edit"))->actions())
        if (a->objectName() == QLatin1String("undo"))
            undo = a;
    ASSERT_TRUE(undo);

    QMenu *menu = view->pageSidebar()->pageMenu(first); // the sidebar's own
    QAction *remove = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QLatin1String("Delete Page"))
            remove = a;
    ASSERT_TRUE(remove);
    // Removes the page at the front through the sidebar's menu while the list keeps the focus.
    // After the undo the count alone wouldn't do: the page has to be back at index 0.
    remove->trigger();
    ASSERT_EQ(editor->pages().size(), 1u);
    commands().refresh(); // as the Edit menu does when it opens
    EXPECT_TRUE(view->undoButton()->isEnabled());
    EXPECT_TRUE(undo->isEnabled()) << "as the tool bar's button";
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Delete Page"));
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(editor->pages().size(), 2u) << "Ctrl+Z brought the page back";
    EXPECT_EQ(editor->pages()[0].id, first);

    // Drops row 0 at position 2, which with two pages is the place behind the last one. The order
    // turns from first, second into second, first, and one undo has to turn it back.
    view->pageSidebar()->dropRow(0, 2);
    ASSERT_EQ(editor->pages()[0].id, second);
    commands().refresh();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Move Page"));
    undo->trigger();
    EXPECT_EQ(editor->pages()[0].id, first) << "Edit › Undo put the page back in its place";

    // Paper › Insert Picture… from the sidebar asks for the pictures, as from the canvas.
    int asked = 0;
    // Takes the place of the file dialog, which would wait for an answer. It counts the request
    // and returns no pictures, so nothing is put on the page.
    view->canvas()->askPictures = [&asked] {
        ++asked;
        return QStringList();
    };
    // The active editor is shared by the whole program and not part of this window. It is set
    // before the Paper menu opens, so that the menu offers its full list, and taken back before
    // the editor closes, so that neither this test's end nor a later test meets a pointer to it.
    ActivePaperEditor::shared().setEditor(editor.get());
    QMenu *paperMenu = commands().menu(QStringLiteral("Paper"));
    emit paperMenu->aboutToShow();
    QAction *insert = nullptr;
    for (QAction *a : paperMenu->actions())
        if (a->text() == QStringLiteral("Insert Picture…"))
            insert = a;
    ASSERT_TRUE(insert);
    EXPECT_TRUE(insert->isEnabled());
    ASSERT_TRUE(list->hasFocus());
    insert->trigger();
    EXPECT_EQ(asked, 1);
    ActivePaperEditor::shared().setEditor(nullptr);
    delete view;
    await(editor->close());
}

// In a paper text box being typed, the main menus' text items that its own context menu offers
// act on its text: Format › Paste and Match Style and its key, and Edit › Transformations and
// Transpose's key. The box's text reaches the page when the canvas goes.
TEST_F(MenuBar, TheMenusTextItemsReachAPaperTextBox)
{
    open();
    PaperCanvasView *canvas = nullptr;
    const std::shared_ptr<PaperEditor> editor
        = openPaper(PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt), canvas);
    canvas->choose(PaperTool::text);
    // The point is given on the page and turned into the canvas's coordinates, so the click lands
    // on the page at any zoom or scroll position. With the text tool chosen it opens a text box
    // there.
    const QPoint at = canvas->widgetPoint(editor->pages().front().id, QPointF(120, 200)).toPoint();
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    PaperTextBoxView *box = canvas->textBox();
    ASSERT_TRUE(box);
    awaitUntil([&] { return box->canvas()->hasFocus(); });
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("see "));
    TovraTextView &text = box->textView();
    // Searches the encoded paragraphs for the mark's name in small letters. The pasted word is
    // "Bold" with a capital, and contains() minds the case by default, so the word itself isn't
    // taken for the mark.
    const auto boldInBox = [&] {
        for (const DocNode &p : box->paragraphs())
            if (QString::fromUtf8(p.encoded()).contains(QStringLiteral("bold")))
                return true;
        return false;
    };

    // Puts a styled form and a plain one on the clipboard, so a paste that took the style along
    // would show as bold. The clipboard owns the data once it is set.
    const auto copyStyled = [] {
        auto *data = new QMimeData;
        data->setHtml(QStringLiteral("<b>Bold</b> words"));
        data->setText(QStringLiteral("Bold words"));
        QGuiApplication::clipboard()->setMimeData(data);
    };
    copyStyled();
    choose(QStringLiteral("Format"), QStringLiteral("Format/Paste and Match Style"));
    EXPECT_EQ(text.string(), QStringLiteral("see Bold words\n"));
    EXPECT_FALSE(boldInBox()) << "the box's own style";
    EXPECT_EQ(text.undoManager().undoActionName(), QStringLiteral("Paste and Match Style"));
    copyStyled();
    press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // The key pastes once more behind the first paste. No space lies between them, hence
    // "wordsBold".
    EXPECT_EQ(text.string(), QStringLiteral("see Bold wordsBold words\n"));
    EXPECT_FALSE(boldInBox());

    // Selects "see". The selection isn't set again for the two items after it, so each
    // transformation has to leave the changed word selected.
    text.selection().setSelectedRange(TextRange(0, 3));
    choose(QStringLiteral("Edit"), QStringLiteral("Edit>Transformations/Make Upper Case"));
    EXPECT_TRUE(text.string().startsWith(QStringLiteral("SEE Bold"))) << text.string().toStdString();
    choose(QStringLiteral("Edit"), QStringLiteral("Edit>Transformations/Capitalize"));
    EXPECT_TRUE(text.string().startsWith(QStringLiteral("See Bold")));
    choose(QStringLiteral("Edit"), QStringLiteral("Edit>Transformations/Make Lower Case"));
    EXPECT_TRUE(text.string().startsWith(QStringLiteral("see Bold")));
    // The caret stands behind the "s", and the swap turns "see" into "ese".
    text.selection().setSelectedRange(TextRange(1, 0));
    press(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(text.string().startsWith(QStringLiteral("ese Bold")));
    EXPECT_EQ(text.undoManager().undoActionName(), QStringLiteral("Transpose"));
    ASSERT_EQ(canvas->textBox(), box) << "the box stays open throughout";
    // While the box is open its text belongs to the box alone, and the page has no object yet.
    // Deleting the canvas below closes the box and stores the text as the page's single object.
    EXPECT_TRUE(editor->pages().front().objects.empty());

    delete canvas;
    ASSERT_EQ(editor->pages().front().objects.size(), 1u);
    ASSERT_TRUE(editor->pages().front().objects.front().text());
    EXPECT_EQ(PaperRenderer::plainText(*editor->pages().front().objects.front().text()),
              QStringLiteral("ese Bold wordsBold words"));
    await(editor->close());
}

// In a paper text box being typed, the Format menu offers what the box acts on and disables
// what it doesn't take; an offered item acts on the box's text.
TEST_F(MenuBar, TheFormatMenuOffersAPaperTextBoxWhatItTakes)
{
    open();
    PaperCanvasView *canvas = nullptr;
    const std::shared_ptr<PaperEditor> editor
        = openPaper(PaperNote::newDocument(std::nullopt, std::nullopt, std::nullopt, std::nullopt), canvas);
    canvas->choose(PaperTool::text);
    const QPoint at = canvas->widgetPoint(editor->pages().front().id, QPointF(120, 200)).toPoint();
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    PaperTextBoxView *box = canvas->textBox();
    ASSERT_TRUE(box);
    awaitUntil([&] { return box->canvas()->hasFocus(); });
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("plan"));
    box->textView().selection().setSelectedRange(TextRange(0, 4));
    // Gives Paste and Match Style something to paste, so that its being on doesn't depend on what
    // an earlier test left on the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("words"));

    struct Case {
        const char *path;
        bool enabled;
    };
    // Inline style, alignment, size and pasting belong to the box's text. Quotes, callouts and
    // attachments are for a note's body and have to be off here.
    const std::vector<Case> cases{
        {"Format/Bold", true},
        {"Format>Alignment/Center", true},
        {"Format>Font/Bigger", true},
        {"Format/Paste and Match Style", true},
        {"Format/Quote", false},
        {"Format>Callout/Warning", false},
        {"Format>Attachments/Attach File…", false},
        {"Format>Attachments/Signature…", false},
    };
    QMenu *format = commands().menu(QStringLiteral("Format"));
    emit format->aboutToShow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QAction *a = item(QString::fromUtf8(c.path));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->isEnabled(), c.enabled);
    }
    emit format->aboutToHide();

    // An enabled item also has to act. The typed word is "plan", so "bold" in the encoded
    // paragraphs can only be the mark.
    choose(QStringLiteral("Format"), QStringLiteral("Format/Bold"));
    bool bold = false;
    for (const DocNode &p : box->paragraphs())
        bold = bold || QString::fromUtf8(p.encoded()).contains(QStringLiteral("bold"));
    EXPECT_TRUE(bold) << "the box's text is bold";
    delete canvas;
    await(editor->close());
    // The clipboard outlives the test, unlike the library and the window, so it is emptied for the
    // ones that follow.
    QGuiApplication::clipboard()->clear();
}

// Goes through the whole task: typing in the note, filling in and saving the sheet, the badge,
// undoing it from the note, and at last a second sheet that is thrown away.
TEST_F(MenuBar, ANewTaskFromTheFormatMenuAsANewUserMeetsIt)
{
    open();
    const QString id = note(QStringLiteral("Shopping"));
    select({id});
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
    NoteEditorView *editor = detail->session()->editorView();
    editor->focus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Milk"));
    ASSERT_TRUE(editor->textView().string().contains(QStringLiteral("Milk")));
    item(QStringLiteral("Format>Insert/Task…"))->trigger();
    TaskDialog *sheet = nullptr;
    // The sheet can appear before its draft is ready, so both are waited for before a field is
    // touched.
    awaitUntil([&] {
        sheet = window->findChild<TaskDialog *>();
        return sheet && sheet->draft();
    });
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New Task"));
    EXPECT_TRUE(sheet->noteButton()->text().startsWith(QStringLiteral("Shopping")));
    EXPECT_FALSE(sheet->noteButton()->icon().isNull()) << "the note symbol before the note's title";
    QTest::keyClicks(sheet->titleField(), QStringLiteral("Buy bread"));
    sheet->findChild<QPushButton *>(QStringLiteral("dueToday"))->click();
    sheet->findChild<QPushButton *>(QStringLiteral("remindHour"))->click();
    sheet->findChild<QToolButton *>(QStringLiteral("priorityHigh"))->click();
    // A plain Return must leave the sheet open, so that a title confirmed out of habit doesn't
    // save an unfinished task. Ctrl+Return is what saves it.
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Return in the title does nothing";
    // The sheet is deleted some time after it closes, and a plain pointer would then dangle. The
    // QPointer turns null by itself, so the conditions below treat a deleted sheet and a hidden
    // one alike.
    QPointer<TaskDialog> shown = sheet;
    QTest::keyClick(sheet->titleField(), Qt::Key_Return, Qt::ControlModifier);
    awaitUntil([&] { return !shown || !shown->isVisible(); });
    ASSERT_FALSE(shown && shown->isVisible());

    auto *badge = window->findChild<NoteTaskBadge *>();
    ASSERT_TRUE(badge);
    awaitUntil([&] { return !badge->isHidden(); });
    // None done out of one task. The badge is waited for because it appears only once the saved
    // task has reached the note.
    EXPECT_EQ(badge->text(), QStringLiteral("0/1"));

    // Back in the note, Ctrl+Z takes the task away, then the typing before it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    editor->focus();
    awaitUntil([&] { return editor->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == editor; });
    // Sent so that Undo takes the name of the last step before it is looked up by it. The new task
    // is one step in the note's own history, behind the typing of "Milk".
    emit commands().menu(QStringLiteral("Edit"))->aboutToShow();
    QAction *undo = item(QStringLiteral("Edit/Undo New Task"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isEnabled());
    // The first Ctrl+Z removes the task and leaves "Milk"; the second, further down, removes the
    // typing. The badge hides again once the note has no task.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    awaitUntil([&] { return badge->isHidden(); });
    EXPECT_TRUE(editor->textView().string().contains(QStringLiteral("Milk")));
    emit commands().menu(QStringLiteral("Edit"))->aboutToShow();
    EXPECT_TRUE(item(QStringLiteral("Edit/Undo Typing"))->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    awaitUntil([&] { return !editor->textView().string().contains(QStringLiteral("Milk")); });
    // The saved sheet is deleted at a later turn of the loop; until then the lookup below would
    // find it again, and it would go while being waited on.
    awaitUntil([&] { return !shown; });
    ASSERT_FALSE(shown);

    detail->session()->editorView()->focus();
    item(QStringLiteral("Format>Insert/Task…"))->trigger();
    awaitUntil([&] {
        sheet = window->findChild<TaskDialog *>();
        return sheet && sheet->draft();
    });
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClicks(sheet->titleField(), QStringLiteral("Second"));
    // With a title typed, Escape doesn't close the sheet but asks first. Once the draft is
    // discarded, both the dialog and the model's request for it have to be gone, or the sheet
    // could come up again.
    QTest::keyClick(sheet->titleField(), Qt::Key_Escape);
    ASSERT_TRUE(sheet->discardConfirmation());
    EXPECT_EQ(sheet->discardConfirmation()->text(), QStringLiteral("Discard this task?"));
    sheet->discardConfirmation()->findChild<QPushButton *>(QStringLiteral("discardDraft"))->click();
    awaitUntil([&] { return !window->findChild<TaskDialog *>(); });
    EXPECT_FALSE(model->presentation().taskDialog());
}

// The sheet names the note by the title just typed, before the note's save has stored it.
TEST_F(MenuBar, ATaskSheetRightAfterTypingANewNotesTitleNamesThatTitle)
{
    open();
    item(QStringLiteral("File/New Note"))->trigger();
    auto *detail = window->findChild<DetailView *>();
    ASSERT_TRUE(detail);
    awaitUntil([&] { return detail->session() && detail->session()->phase() == EditorSession::Phase::ready; });
    TitleField *title = nullptr;
    // A new note puts the focus in its title by itself. Waiting for a TitleField with the focus
    // shows this and gives the field to type in.
    awaitUntil([&] {
        title = qobject_cast<TitleField *>(QApplication::focusWidget());
        return title != nullptr;
    });
    QTest::keyClicks(title, QStringLiteral("Harbour visit"));
    // Nothing is waited for between the typing and the task item, so the stored note may still
    // lack the title. The sheet has to take it from the open session.
    detail->session()->editorView()->focus();
    item(QStringLiteral("Format>Insert/Task…"))->trigger();
    TaskDialog *sheet = nullptr;
    awaitUntil([&] {
        sheet = window->findChild<TaskDialog *>();
        return sheet && sheet->draft();
    });
    EXPECT_EQ(sheet->draft()->noteTitle(), QStringLiteral("Harbour visit"));
    EXPECT_TRUE(sheet->noteButton()->text().startsWith(QStringLiteral("Harbour visit")));
    sheet->done(QDialog::Rejected);
}

TEST_F(MenuBar, TheFormatMenuScreenshot)
{
    open();
    QMenu *format = commands().menu(QStringLiteral("Format"));
    // Drawn at its full size: a shown popup is cut to the small offscreen screen.
    format->ensurePolished();
    format->resize(format->sizeHint());
    QPixmap shot(format->size());
    format->render(&shot);
    EXPECT_TRUE(saveScreen(shot, QStringLiteral("menu-format.png"), {format}));
}

namespace {

// Notebook "alpha" (Alpha one, Alpha two) shown, notebook "beta" (Beta one) beside it.
class ShownSelection : public MenuBar {
protected:
    void SetUp() override
    {
        // GoogleTest calls only this override, so the fixture below has to be set up by hand
        // first: it loads the model that the notebooks are made in.
        MenuBar::SetUp();
        const Notebook alpha = resultOf(model->store().organization().createNotebook(QStringLiteral("alpha")));
        const Notebook beta = resultOf(model->store().organization().createNotebook(QStringLiteral("beta")));
        alphaOne = resultOf(model->store().notes().createNote(alpha.id, QStringLiteral("Alpha one"))).id;
        alphaTwo = resultOf(model->store().notes().createNote(alpha.id, QStringLiteral("Alpha two"))).id;
        betaOne = resultOf(model->store().notes().createNote(beta.id, QStringLiteral("Beta one"))).id;
        // The notebooks and notes went straight into the store, so the model's notebooks are read
        // again before the window opens.
        await(model->organization().refreshNotebooks());
        open();
        list = window->findChild<NoteListView *>();
        ASSERT_TRUE(list);
        alphaID = alpha.id;
        showScope(NoteScope::notebook(alphaID));
        ASSERT_EQ(list->rowModel()->rowCount(), 2);
    }
    void showScope(const NoteScope &scope)
    {
        await(model->noteList().setScope(scope));
        // The scope's rows reach the list view after the model has them, so the helper waits until
        // both have the same number.
        awaitUntil([&] { return list->rowModel()->rowCount() == int(model->noteList().shownItems().size()); });
    }
    void click(const QString &id, Qt::KeyboardModifiers modifiers = {})
    {
        QAbstractItemView *rows = list->rows();
        // A note that isn't shown has row -1 and gives an invalid index, which the assertion
        // catches before a click lands on nothing.
        const QModelIndex index = list->rowModel()->index(list->rowModel()->row(id));
        ASSERT_TRUE(index.isValid()) << id.toStdString();
        // Through the window, as the window system delivers it: an open popup takes it first.
        const QPoint at = rows->viewport()->mapTo(window.get(), rows->visualRect(index).center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, modifiers, at);
    }
    // Types "one" in the list's search field, clicks Alpha one, Ctrl-clicks Beta one and clears
    // the search: the list shows alpha's two notes again, and both clicked notes stay selected.
    void selectAcrossASearch()
    {
        QLineEdit *field = list->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("one"));
        // The count alone wouldn't tell the results apart, since the notebook alpha has two rows
        // as well. Beta one can be a row only through the search, so its row shows that the
        // results are in.
        awaitUntil([&] { return model->search().isShown() && list->rowModel()->rowCount() == 2 && list->rowModel()->row(betaOne) >= 0; });
        // The suggestions under the field are not what this is about.
        awaitUntil([&] { return list->suggestionList()->isVisible(); });
        list->suggestionList()->hide();
        click(alphaOne);
        click(betaOne, Qt::ControlModifier);
        ASSERT_EQ(model->presentation().selection(), (QSet<QString>{alphaOne, betaOne}));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Alpha two doesn't match "one", so its row is the sign that the notebook's own list is
        // back. The selection is compared again to show that clearing the search didn't drop Beta
        // one from it.
        awaitUntil([&] { return !model->search().isShown() && list->rowModel()->row(alphaTwo) >= 0; });
        ASSERT_EQ(model->presentation().selection(), (QSet<QString>{alphaOne, betaOne}));
    }
    // Asks the store and not the list, since a note can be missing from the list for other
    // reasons. It needs a note that still exists.
    bool trashed(const QString &id)
    {
        auto summary = model->store().notes().summary(id);
        summary.waitForFinished();
        return resultOf(summary).deletedAt.has_value();
    }
    bool exists(const QString &id)
    {
        auto summary = model->store().notes().summary(id);
        awaitUntil([&] { return summary.isFinished(); });
        // The summary of a note deleted for good ends in an error, which resultOf throws. Whatever
        // is thrown counts as the note being gone.
        try {
            resultOf(summary);
            return true;
        } catch (...) {
            return false;
        }
    }

    NoteListView *list = nullptr;
    QString alphaID, alphaOne, alphaTwo, betaOne;
};

} // namespace

// A note the list no longer shows is left out of what the menu, the Delete key and the pane act on.
TEST_F(ShownSelection, OnlyTheNotesTheListShowsAreMovedToTheTrash)
{
    // Two rounds over the same notes, by the menu and by the Delete key, since both have to narrow
    // the selection in the same way.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Delete in the list" : "Note > Move to Trash");
        if (byKey) {
            // Takes back the first round. Going to all notes and back makes the list load the
            // notebook again, so that the restored note has its row.
            await(model->notes().restoreNotes({alphaOne}));
            showScope(NoteScope::all());
            showScope(NoteScope::notebook(alphaID));
            ASSERT_EQ(list->rowModel()->rowCount(), 2);
        }
        selectAcrossASearch();
        // The selection still holds both notes, and the list narrows it to those it shows. The
        // pane, the menu's title and the deletion are all expected to go by this narrowed list.
        EXPECT_EQ(model->noteList().selectedIDs(), std::vector<QString>{alphaOne});
        auto *detail = window->findChild<DetailView *>();
        // The pane for several notes stays although one is left, because two are still selected.
        // Its title counts the shown one.
        awaitUntil([&] { return detail->shown() == detail->multipleSelection(); });
        EXPECT_EQ(detail->multipleSelection()->ids(), std::vector<QString>{alphaOne});
        QLabel *title = detail->multipleSelection()->findChild<QLabel *>(QStringLiteral("title"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), QStringLiteral("1 Note Selected"));
        if (byKey) {
            list->rows()->setFocus();
            QTest::keyClick(list->rows(), Qt::Key_Delete);
        } else {
            QMenu *menu = commands().menu(QStringLiteral("Note"));
            emit menu->aboutToShow();
            // Looked up as not required, because the item must be missing: its title counts the
            // shown notes, so it is "Move to Trash" and not "Move 2 Notes to Trash".
            EXPECT_FALSE(item(QStringLiteral("Note/Move 2 Notes to Trash"), false));
            choose(QStringLiteral("Note"), QStringLiteral("Note/Move to Trash"));
        }
        awaitUntil([&] { return list->rowModel()->row(alphaOne) < 0; });
        EXPECT_TRUE(trashed(alphaOne));
        EXPECT_FALSE(trashed(betaOne)) << "not shown, not trashed";
        EXPECT_FALSE(model->presentation().errorMessage());
    }
}

// In the Trash, a note put back elsewhere (another device) leaves the list and isn't deleted.
TEST_F(ShownSelection, DeletingForGoodInTheTrashLeavesANoteItNoLongerShows)
{
    await(model->notes().trashNotes({alphaOne, alphaTwo}));
    showScope(NoteScope::trash());
    click(alphaOne);
    click(alphaTwo, Qt::ControlModifier);
    ASSERT_EQ(model->presentation().selection(), (QSet<QString>{alphaOne, alphaTwo}));
    // Restored in the store behind the model's back, as a change from another device would be. The
    // refresh then takes its row away, while the test leaves the selection alone.
    await(model->store().notes().restoreNote(alphaTwo));
    await(model->noteList().refreshNotes());
    ASSERT_EQ(list->rowModel()->row(alphaTwo), -1);
    list->rows()->setFocus();
    QTest::keyClick(list->rows(), Qt::Key_Delete);
    ASSERT_TRUE(list->deleteConfirmation());
    // The question speaks of one note, which shows before anything is deleted that the restored
    // note isn't counted.
    EXPECT_EQ(list->deleteConfirmation()->text(), QStringLiteral("Delete this note permanently?"));
    list->deleteConfirmation()->findChild<QPushButton *>(QStringLiteral("deletePermanently"))->click();
    awaitUntil([&] { return !exists(alphaOne); });
    EXPECT_TRUE(exists(alphaTwo));
    EXPECT_FALSE(trashed(alphaTwo));
    EXPECT_FALSE(model->presentation().errorMessage());
}

// A selected note deleted for good on another device doesn't hold back the others.
TEST_F(ShownSelection, ANoteDeletedForGoodElsewhereLeavesTheRestToTheTrash)
{
    click(alphaOne);
    click(alphaTwo, Qt::ControlModifier);
    // Trashed and then deleted in the store, with no refresh of the list. Its row is still shown
    // and selected, so the menu goes on counting two notes and one of them can't be found any
    // more.
    await(model->store().notes().trashNote(alphaTwo));
    await(model->store().notes().deleteNotePermanently(alphaTwo));
    choose(QStringLiteral("Note"), QStringLiteral("Note/Move 2 Notes to Trash"));
    // Both rows have to go, the trashed note's and that of the note which no longer exists. The
    // missing note must cause no error message either.
    awaitUntil([&] { return list->rowModel()->rowCount() == 0; });
    EXPECT_TRUE(trashed(alphaOne));
    EXPECT_FALSE(model->presentation().errorMessage());
    EXPECT_TRUE(model->presentation().selection().isEmpty());
}

// With the search suggestions open under the field, the first click on a row closes them and
// selects the row.
TEST_F(ShownSelection, TheFirstClickOnARowUnderTheSuggestionsSelectsIt)
{
    QLineEdit *field = list->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Alpha"));
    // "Alpha" matches both notes of the notebook, so there are two rows to click. The suggestions
    // are waited for separately, since the test needs them open.
    awaitUntil([&] { return model->search().isShown() && list->rowModel()->row(alphaTwo) >= 0; });
    awaitUntil([&] { return list->suggestionList()->isVisible(); });
    // Empties the selection, so that the note found selected afterwards can only come from the
    // click.
    model->presentation().setSelection({});
    click(alphaTwo);
    EXPECT_FALSE(list->suggestionList()->isVisible());
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{alphaTwo});
    // The next click on another row selects that one, as any click does.
    click(alphaOne);
    EXPECT_EQ(model->presentation().selection(), QSet<QString>{alphaOne});
}
