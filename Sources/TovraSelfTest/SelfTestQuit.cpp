// The quit modes: each leaves work in flight (ink just drawn, text just typed, an import, an
// export, a sign-in waiting for its browser, page pictures being drawn) and quits through the
// command Ctrl+Q runs, as the user does. Nothing here ends the process: main returns
// from its event loop and the process ends with main's status, static destructors and all.
// "quit-verify", the next launch on the same library, checks what the quit kept.
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestBrowser.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/ImportRun.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/ReadableCopyPolicy.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraFoundation/ID.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStorePaper.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>

namespace tovra::SelfTest {

// Named, not anonymous: the module's files are compiled together.
namespace quitting {

const QString quitPaperTitle = QStringLiteral("Quit paper");
const QString quitTextTitle = QStringLiteral("Quit text");
const QString typed = QStringLiteral("Typed just before quitting");
const QString exportTitle = QStringLiteral("Quit export");
const QString importPrefix = QStringLiteral("Quit import ");
constexpr int importFiles = 200;
// Files the import has done when the quit comes.
constexpr int importedBeforeQuit = 2;
const QString thumbnailsTitle = QStringLiteral("Quit page pictures");
constexpr int thumbnailPages = 300;

// In the run's own data folder, as the import samples are: both launches find them there.
QString runFolder() { return qEnvironmentVariable("TOVRANOTES_DATA_DIR"); }
QString importFolder() { return QDir(runFolder()).filePath(QStringLiteral("QuitImport")); }
QString exportPath() { return QDir(runFolder()).filePath(QStringLiteral("quit-export.pdf")); }
QString importBody(int n) { return QStringLiteral("Body of file %1, whole.").arg(n); }
// Left by the sign-in's launch for the next one.
QString signInMarker() { return QDir(runFolder()).filePath(QStringLiteral("quit-signin")); }

// A paper document of `pages` pages, each with text boxes of its own text (so each page's
// picture is its own, drawing text).
DocNode longPaperDocument(int pages)
{
    DocNode document = PaperNote::newDocument(PaperNote::size(std::nullopt), QStringLiteral("engineering"), 20.0, std::nullopt);
    std::optional<Paper> paper = Paper::fromNode(*PaperNote::paper(document));
    if (!paper || paper->pages.empty())
        fail(QStringLiteral("quit: no paper document"));
    while (int(paper->pages.size()) < pages)
        paper->pages.push_back(PaperNote::newPage(*paper, [] { return ID::make(); }));
    for (std::size_t n = 0; n < paper->pages.size(); ++n) {
        for (int box = 0; box < 12; ++box) {
            DocNode text(QStringLiteral("text"));
            text.text = QStringLiteral("Page %1, box %2: ").arg(n + 1).arg(box + 1)
                + QStringLiteral("what was said about the plan, by whom, and what each of them will do next. ").repeated(4);
            DocNode paragraph(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>(1, text));
            paper->pages[n].objects.push_back(PaperTextBox(ID::make(), 40, 40 + 64 * box, 500, std::vector<DocNode>(1, paragraph)));
        }
    }
    document.content = std::vector<DocNode>(1, paper->node());
    return document;
}

// Answers every panel as the user would: go on, import the folder, save at the path.
class QuitPrompter : public Prompter {
public:
    bool askAboutExport(const ExportQuestion &) override { return true; }
    std::vector<QString> choose(const OpenPanel &) override { return {importFolder()}; }
    std::optional<QString> chooseSaveLocation(const SavePanel &) override { return exportPath(); }
    std::optional<SaveChoice> chooseSaveLocationWithOption(const SavePanel &) override
    {
        return SaveChoice{exportPath(), false};
    }
};

MainWindow *mainWindow()
{
    MainWindow *window = application() ? application()->mainWindow() : nullptr;
    if (!window)
        fail(QStringLiteral("no main window to quit"));
    return window;
}

QAction *command(const QString &name)
{
    auto *action = mainWindow()->findChild<QAction *>(name);
    if (!action)
        fail(QStringLiteral("no command ") + name);
    return action;
}

// The command Ctrl+Q runs, Quit TovraNotes, from the event loop as a key would start it. (A run's
// display has no window manager to give the window the keyboard, and a key posted to a widget
// doesn't reach the application's shortcuts.)
void pressQuit(const QString &mode)
{
    QAction *quit = command(QStringLiteral("quit"));
    say(mode + QStringLiteral(": quitting (") + quit->text() + QStringLiteral(", ")
        + quit->shortcut().toString(QKeySequence::PortableText) + QStringLiteral(")"));
    QMetaObject::invokeMethod(quit, &QAction::trigger, Qt::QueuedConnection);
}

Task<EditorSession *> textEditor(AppModel *model)
{
    const auto probe = [model]() -> EditorSession * {
        EditorSession *session = model->activeEditor().session();
        return session && session->editorView() ? session : nullptr;
    };
    co_return co_await waitFor(QStringLiteral("editor"), probe);
}

Task<EditorSession *> newTextNote(AppModel *model, QString title, QString text)
{
    co_await whenFinished(model->newNote());
    EditorSession *session = co_await textEditor(model);
    session->titleChanged(title);
    TovraTextView &view = session->editorView()->textView();
    session->editorView()->focusAtStart();
    for (const QChar c : text)
        view.insertText(QString(c), view.selection().selectedRange());
    co_return session;
}

NoteItemPtr noteTitled(AppModel *model, const QString &title)
{
    for (const NoteItemPtr &row : model->noteList().items())
        if (row && row->title() == title)
            return row;
    return nullptr;
}

Task<DocNode> documentOf(AppModel *model, QString noteID)
{
    try {
        co_return (co_await whenFinished(model->store().notes().note(noteID))).second;
    } catch (...) {
        fail(QStringLiteral("quit: couldn't read a note"));
    }
}

QString plainTextOf(const DocNode &node)
{
    QString text = node.text.value_or(QString());
    if (node.content)
        for (const DocNode &child : *node.content)
            text += plainTextOf(child);
    return text;
}

// "1 stroke, its ink sealed, journal empty", or the failure.
Task<QString> paperKept(AppModel *model, QString noteID)
{
    const DocNode document = co_await documentOf(model, noteID);
    const DocNode *node = PaperNote::paper(document);
    const std::optional<Paper> stored = node ? Paper::fromNode(*node) : std::nullopt;
    if (!stored || stored->pages.empty())
        fail(QStringLiteral("quit: the stored note isn't a Paper Note"));
    int strokes = 0;
    int sealed = 0;
    for (const PaperObject &object : stored->pages.front().objects)
        if (const InkStroke *ink = object.ink()) {
            ++strokes;
            if (std::holds_alternative<InkStroke::Chunk>(ink->points))
                ++sealed;
        }
    if (strokes == 0)
        fail(QStringLiteral("quit: the stroke drawn before quitting is missing"));
    if (sealed != strokes)
        fail(QStringLiteral("quit: %1 of %2 strokes sealed at quit").arg(sealed).arg(strokes));
    bool journalEmpty = false;
    try {
        journalEmpty = (co_await whenFinished(model->store().paper().paperJournal(noteID))).empty();
    } catch (...) {
    }
    if (!journalEmpty)
        fail(QStringLiteral("quit: the paper's journal wasn't cleared by the save at quit"));
    co_return QStringLiteral("%1 stroke(s), sealed, journal empty").arg(strokes);
}

} // namespace quitting

using namespace quitting;

Task<> quitPaper()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    if (!Settings().featureEnabled(FeatureFlag::paperNotesV065))
        fail(QStringLiteral("paper: the flag is off (TOVRANOTES_FEATURES=paperNotesV065)"));
    co_await whenFinished(model->newPaperNote());
    const auto probe = [model]() -> PaperCanvasView * {
        EditorSession *session = model->activeEditor().session();
        auto *view = session ? qobject_cast<PaperEditorView *>(session->paperCanvas()) : nullptr;
        PaperCanvasView *canvas = view ? view->canvas() : nullptr;
        return canvas && canvas->isVisible() ? canvas : nullptr;
    };
    QPointer<PaperCanvasView> canvas = co_await waitFor(QStringLiteral("paper editor"), probe);
    EditorSession *session = model->activeEditor().session();
    auto *editor = session ? qobject_cast<PaperEditor *>(session->paper()) : nullptr;
    if (!canvas || !editor || editor->controller().pages().empty())
        fail(QStringLiteral("paper: no editor"));
    session->titleChanged(quitPaperTitle);
    editor->setZoom(1.0);
    editor->tools().setTool(PaperTool::pen);
    editor->tools().setAutoRecognize(false);
    co_await settled(QStringLiteral("the paper editor"));
    if (!canvas)
        fail(QStringLiteral("paper: no editor"));
    const QString page = editor->controller().pages().front().id;
    const QPointer<PaperCanvasView> on = canvas;
    const Placement place = [on, page](QPointF point) {
        if (!on)
            return point;
        const auto &laidOut = on->layoutPageIDs();
        const bool known = std::find(laidOut.begin(), laidOut.end(), page) != laidOut.end();
        return viewportPoint(known ? std::optional<QPointF>(on->widgetPoint(page, QPointF())) : std::nullopt,
                             on->editor().zoom(), point);
    };
    co_await drag(canvas->viewport(), place, waveStroke(), std::nullopt);
    // At once: the stroke's save and its seal are still to come.
    pressQuit(QStringLiteral("quit-paper"));
}

Task<> quitText()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    co_await newTextNote(model, quitTextTitle, typed);
    pressQuit(QStringLiteral("quit-text"));
}

Task<> quitImport()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    if (!QDir().mkpath(importFolder()))
        fail(QStringLiteral("quit: couldn't make the import folder"));
    for (int n = 1; n <= importFiles; ++n) {
        QFile file(QDir(importFolder()).filePath(QStringLiteral("%1%2.md").arg(importPrefix).arg(n, 2, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(importBody(n).toUtf8() + '\n') < 0)
            fail(QStringLiteral("quit: couldn't write the files to import"));
    }
    model->presentation().readableCopies().setPrompter(std::make_shared<QuitPrompter>());
    // The folder's files as the import reaches them: each one named means those before it are in.
    auto reached = std::make_shared<QSet<QString>>();
    ImportRun *run = &model->importRun();
    const QMetaObject::Connection watching = QObject::connect(run, &ImportRun::progressChanged, [run, reached] {
        if (run->current().startsWith(importPrefix))
            reached->insert(run->current());
    });
    command(QStringLiteral("importFiles"))->trigger();
    const auto under = [run, reached] { return !run->running() || reached->size() > importedBeforeQuit; };
    co_await waitFor(QStringLiteral("the import under way"), under);
    QObject::disconnect(watching);
    if (!run->running())
        fail(QStringLiteral("quit: the import wasn't running when the quit came"));
    say(QStringLiteral("quit-import: at file %1 of %2").arg(reached->size()).arg(importFiles));
    pressQuit(QStringLiteral("quit-import"));
}

// A new note, selected once the list shows it, and its PDF export started.
Task<> startExport()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    EditorSession *session = co_await newTextNote(model, exportTitle, typed);
    const QString noteID = session->noteID();
    const auto selected = [model, noteID] {
        const auto &selection = model->presentation().selection();
        return selection.size() == 1 && selection.contains(noteID) && noteTitled(model, exportTitle) != nullptr;
    };
    co_await whenFinished(model->saving().flushAll());
    co_await whenFinished(model->noteList().refreshNotes());
    co_await waitFor(QStringLiteral("the note to export"), selected);
    model->presentation().readableCopies().setPrompter(std::make_shared<QuitPrompter>());
    command(QStringLiteral("exportPDF"))->trigger();
}

Task<> quitExport()
{
    co_await startExport();
    pressQuit(QStringLiteral("quit-export"));
}

Task<> displayLost()
{
    co_await startExport();
    // Work under way and nothing more to do: what ends this run is its display going, however
    // long the machine takes to take it away.
    say(QStringLiteral("display-lost: the export under way"));
    const auto never = [] { return false; };
    co_await waitFor(QStringLiteral("the display to go"), never, 2000);
}

Task<> quitSignIn()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    // A client id of the run's own: the sign-in asks for one, and its page never goes anywhere.
    Settings().backing().setValue(QString::fromLatin1(CalendarSettings::googleClientIDKey), QStringLiteral("tovra-selftest"));
    auto *browser = new BrowserStandIn(QCoreApplication::instance());
    QFile marker(signInMarker());
    if (!marker.open(QIODevice::WriteOnly))
        fail(QStringLiteral("quit: couldn't write the sign-in's marker"));
    marker.close();
    (void)model->calendar().connect(CalendarProviderKind::google);
    const auto waiting = [browser] { return !browser->opened().isEmpty(); };
    co_await waitFor(QStringLiteral("the sign-in's page in the browser"), waiting);
    say(QStringLiteral("quit-signin: the sign-in waits for its browser"));
    pressQuit(QStringLiteral("quit-signin"));
}

Task<> quitThumbnails()
{
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    if (!Settings().featureEnabled(FeatureFlag::paperNotesV065))
        fail(QStringLiteral("paper: the flag is off (TOVRANOTES_FEATURES=paperNotesV065)"));
    // Written straight to the library, never shown: none of its pages has a picture yet.
    NoteSummary note;
    try {
        note = co_await whenFinished(model->store().notes().createNote(std::nullopt, thumbnailsTitle, longPaperDocument(thumbnailPages)));
    } catch (const std::exception &error) {
        fail(QStringLiteral("quit: couldn't write the long paper note: ") + QString::fromUtf8(error.what()));
    }
    co_await whenFinished(model->noteList().refreshNotes());
    const QString noteID = note.id;
    QSet<QString> selection;
    selection.insert(noteID);
    model->presentation().setSelection(selection);
    // Every page read, so the sidebar has asked for the picture of each.
    const auto drawing = [model, noteID]() -> PaperPageSidebar * {
        EditorSession *session = model->activeEditor().session();
        auto *view = session && session->noteID() == noteID ? qobject_cast<PaperEditorView *>(session->paperCanvas()) : nullptr;
        auto *editor = view ? qobject_cast<PaperEditor *>(session->paper()) : nullptr;
        PaperPageSidebar *sidebar = view ? view->pageSidebar() : nullptr;
        // Pictures may all be drawn by the time the last page is read (a slow or instrumented
        // build reads slower than it draws): the quit is still made, with none under way.
        if (!editor || !sidebar || int(editor->pages().size()) != thumbnailPages)
            return nullptr;
        for (const PaperPage &page : editor->pages())
            if (editor->controller().isPending(page.id))
                return nullptr;
        return sidebar;
    };
    // 300 pages are read one by one: more room than the usual wait.
    PaperPageSidebar *sidebar = co_await waitFor(QStringLiteral("the page pictures under way"), drawing, 4 * waitAttempts);
    say(QStringLiteral("quit-thumbnails: %1 page pictures under way").arg(sidebar->pendingThumbnails()));
    pressQuit(QStringLiteral("quit-thumbnails"));
}

Task<> quitVerify()
{
    AppModel *model = co_await loadedModel();
    QStringList kept;
    if (NoteItemPtr paper = noteTitled(model, quitPaperTitle)) {
        const QString paperID = paper->id();
        const QString strokes = co_await paperKept(model, paperID);
        kept << QStringLiteral("paper: ") + strokes;
    }
    if (NoteItemPtr text = noteTitled(model, quitTextTitle)) {
        const QString textID = text->id();
        const DocNode document = co_await documentOf(model, textID);
        if (!plainTextOf(document).contains(typed))
            fail(QStringLiteral("quit: the text typed before quitting is missing"));
        kept << QStringLiteral("text: the typing kept");
    }
    int imported = 0;
    for (const NoteItemPtr &row : model->noteList().items()) {
        if (!row || !row->title().startsWith(importPrefix))
            continue;
        const int n = row->title().mid(importPrefix.size()).toInt();
        const QString rowID = row->id();
        const QString title = row->title();
        const DocNode document = co_await documentOf(model, rowID);
        if (!plainTextOf(document).contains(importBody(n)))
            fail(QStringLiteral("quit: the imported note ") + title + QStringLiteral(" isn't whole"));
        ++imported;
    }
    if (QDir(importFolder()).exists()) {
        if (imported < importedBeforeQuit)
            fail(QStringLiteral("quit: %1 files imported, fewer than were done before quitting").arg(imported));
        kept << QStringLiteral("import: %1 of %2 files imported whole").arg(imported).arg(importFiles);
    }
    if (noteTitled(model, exportTitle)) {
        // The quit cancels an export still under way: the PDF is then whole or not there at all.
        const QFileInfo target(exportPath());
        const QStringList left = target.dir().entryList({target.completeBaseName() + QStringLiteral("*")}, QDir::Files);
        QFile file(exportPath());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.startsWith("%PDF-") || !bytes.right(64).contains("%%EOF"))
                fail(QStringLiteral("quit: the exported PDF isn't whole"));
            kept << QStringLiteral("export: the PDF written whole");
        } else if (!left.isEmpty()) {
            fail(QStringLiteral("quit: the export cancelled at quit left ") + left.join(QStringLiteral(", ")));
        } else {
            kept << QStringLiteral("export: cancelled with the quit, nothing left behind");
        }
    }
    if (QFile::exists(signInMarker())) {
        const auto &connections = model->calendar().connections();
        if (std::any_of(connections.begin(), connections.end(),
                        [](const CalendarConnection &c) { return c.provider == CalendarProviderKind::google; }))
            fail(QStringLiteral("quit: the sign-in cancelled at quit connected a calendar"));
        kept << QStringLiteral("sign-in: ended with the quit");
    }
    if (NoteItemPtr pictured = noteTitled(model, thumbnailsTitle)) {
        const QString pictureID = pictured->id();
        const DocNode document = co_await documentOf(model, pictureID);
        const DocNode *node = PaperNote::paper(document);
        const std::optional<Paper> stored = node ? Paper::fromNode(*node) : std::nullopt;
        if (!stored || int(stored->pages.size()) != thumbnailPages)
            fail(QStringLiteral("quit: the long paper note isn't whole"));
        kept << QStringLiteral("page pictures: the long note kept, %1 pages").arg(thumbnailPages);
    }
    if (kept.isEmpty())
        fail(QStringLiteral("quit: nothing to verify"));
    say(QStringLiteral("quit verified: ") + kept.join(QStringLiteral("; ")));
    finish(0);
}

} // namespace tovra::SelfTest
