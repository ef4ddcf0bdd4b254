/*
 * Drives the note editor with posted key events and checks that the arrow keys still move the Vim
 * cursor after Esc. The test coroutine seeds a note, opens it, turns Vim on, focuses the editor
 * and then sends one key at a time, logging the Vim state between most of them. The helpers take
 * guarded pointers, because the event loop runs during each wait and the view could be destroyed
 * meanwhile. Only the cursor comparison at the end decides the result passed to finish; the logged
 * lines are there for reading.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFixtures.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraCore/Blocks.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/VimController.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraVim/VimEngine.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

namespace tovra::SelfTest {

namespace {

// A key as the keyboard sends it: press and release posted to the window at the end of the
// queue, then a pause for the loop to deliver them. Nothing without a window.
Task<> press(QPointer<QWidget> view, int key, QString text)
{
    QWindow *window = view && view->window() ? view->window()->windowHandle() : nullptr;
    if (!window)
        co_return;
    // Both events go to the QWindow rather than to the view, so Qt Widgets picks the receiving
    // focus widget itself, as it does for real typing. postEvent takes ownership of the events, so
    // they need the heap and are not deleted here.
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    co_await settled(QStringLiteral("the key"));
}

VimController *vimOf(const QPointer<NoteEditorView> &editor) { return editor ? editor->vimController() : nullptr; }

// Gives -1 when the editor or its controller is absent, so callers need no null test of their own.
int cursorOf(const QPointer<NoteEditorView> &editor)
{
    VimController *vim = vimOf(editor);
    return vim ? vim->engine().cursorLocation() : -1;
}

// One line of the Vim state: mode, cursor and the window's focus widget.
void report(const QPointer<NoteEditorView> &editor, const QString &label)
{
    VimController *vim = vimOf(editor);
    QWidget *focused = editor && editor->window() ? editor->window()->focusWidget() : nullptr;
    // The class name is cut to the part after the last "::", so a::B is logged as B.
    say(QStringLiteral("vim-keys: ") + label + QStringLiteral(": mode ")
        + (vim ? vimModeName(vim->engine().mode()) : QStringLiteral("none")) + QStringLiteral(", cursor ")
        + (vim ? QString::number(vim->engine().cursorLocation()) : QStringLiteral("none"))
        + QStringLiteral(", first responder ")
        + (focused ? QString::fromLatin1(focused->metaObject()->className()).section(QStringLiteral("::"), -1)
                   : QStringLiteral("none")));
}

} // namespace

QString vimModeName(VimMode mode)
{
    switch (mode) {
    case VimMode::Normal: return QStringLiteral("normal");
    case VimMode::Insert: return QStringLiteral("insert");
    case VimMode::Visual: return QStringLiteral("visual");
    case VimMode::VisualLine: return QStringLiteral("visualLine");
    }
    // The switch has no default, which lets compilers warn about an unhandled enumerator; this
    // line serves values outside the enumeration.
    return QStringLiteral("normal");
}

Task<> vimKeys()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    NoteSummary note;
    try {
        std::vector<Block> blocks(2);
        // Two blocks give the Down key a second line to go to.
        blocks[0].inlines = {Inline::run(QStringLiteral("hello world"))};
        blocks[1].inlines = {Inline::run(QStringLiteral("second line"))};
        note = co_await whenFinished(model->store().notes().createNote(std::nullopt, QStringLiteral("Keys"), Blocks::build(blocks)));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    QPointer<EditorSession> session = co_await openNote(model, note.id, QStringLiteral("editor"));
    co_await settled(QStringLiteral("the note"));
    VimOptions options;
    options.jkDisplayLines = true;
    if (session)
        session->configureVim(true, options, selfTestVimDefaults(), {});
    // Looked up after configureVim has run, since the test needs the controller of an editor with
    // Vim on.
    NoteEditorView *editor = session ? session->editorView() : nullptr;
    VimController *vim = editor ? editor->vimController() : nullptr;
    if (!vim)
        fail(QStringLiteral("vim missing"));
    // Focus has to be placed before the first key, because the window hands keys to its focus
    // widget.
    editor->focus();
    QPointer<QWidget> view = editor;
    if (QWidget *window = view->window()) {
        window->raise();
        window->activateWindow();
    }
    co_await settled(QStringLiteral("the window"));

    // Past this point the raw editor pointer is no longer used; the guarded copies become null if
    // the view goes away during a wait.
    const QPointer<NoteEditorView> watched(editor);
    report(watched, QStringLiteral("start"));
    co_await press(view, Qt::Key_Right, QString());
    report(watched, QStringLiteral("normal → right"));
    co_await press(view, Qt::Key_I, QStringLiteral("i"));
    report(watched, QStringLiteral("i"));
    co_await press(view, Qt::Key_Right, QString());
    report(watched, QStringLiteral("insert → right"));
    co_await press(view, Qt::Key_Escape, QStringLiteral("\x1b"));
    report(watched, QStringLiteral("esc"));
    // The baseline is read after Esc and before the next arrow, so movement made in insert mode
    // does not count.
    const int afterEscape = cursorOf(watched);
    co_await press(view, Qt::Key_Right, QString());
    co_await press(view, Qt::Key_Right, QString());
    report(watched, QStringLiteral("normal → right ×2"));
    co_await press(view, Qt::Key_Down, QString());
    report(watched, QStringLiteral("normal → down"));
    co_await press(view, Qt::Key_Left, QString());
    report(watched, QStringLiteral("normal → left"));
    // Two Rights against one Left leave a net step even if Down does nothing: from 1 to 3 and back
    // to 2. If all four keys are ignored, the positions are equal and the result is 1.
    const bool moved = cursorOf(watched) != afterEscape;
    say(QStringLiteral("vim-keys: arrows ") + (moved ? QStringLiteral("move") : QStringLiteral("DON'T move"))
        + QStringLiteral(" the cursor after Esc"));
    finish(moved ? 0 : 1);
}

} // namespace tovra::SelfTest
