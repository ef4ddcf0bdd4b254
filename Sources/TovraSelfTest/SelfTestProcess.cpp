/*
 * Takes a note with a process diagram through a scripted run: it seeds a notebook with two notes,
 * pictures one in light and dark, opens the steps editor, pastes spreadsheet cells and deletes the
 * notebook. The steps build on one another, so their order matters: the diagram is edited before
 * the paste, and the deletion comes last because it takes the open note with it. Store work is
 * awaited through whenFinished() and the window through settled(), and a check that doesn't hold
 * ends in fail().
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/AppearanceController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Support/AppAppearance.h"
#include "TovraCore/Blocks.h"
#include "TovraCore/ProcessDiagram.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/ProcessEditing.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TovraTextViewClipboard.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteStoreSearch.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QApplication>

namespace tovra::SelfTest {

namespace {

// Holds no table, so a table found in the note later must come from the pasted cells. The order of
// the steps counts as well: processDiagrams() opens the editor on index 2, "Internal beta".
std::vector<Block> releasePlan()
{
    Block heading;
    heading.kind = BlockKind::heading(2);
    heading.inlines = {Inline::run(QStringLiteral("At a glance"))};
    ProcessDiagram diagram;
    diagram.direction = ProcessDirection::right;
    const struct {
        const char *text;
        ProcessColor color;
        bool filled;
    } steps[] = {
        {"Design freeze", ProcessColor::blue, false},       {"Engineering build", ProcessColor::blue, false},
        {"Internal beta", ProcessColor::yellow, false},     {"Staged rollout", ProcessColor::yellow, false},
        {"General availability", ProcessColor::blue, true},
    };
    for (const auto &s : steps) {
        ProcessStep step;
        // The texts are plain char arrays read as Latin-1, so other characters would need another
        // conversion.
        step.text = QString::fromLatin1(s.text);
        step.color = s.color;
        step.filled = s.filled;
        diagram.steps.push_back(step);
    }
    Block process;
    process.kind = BlockKind::process(diagram);
    Block after;
    after.inlines = {Inline::run(QStringLiteral("Owners and dates below."))};
    return {heading, process, after, Block{}};
}

// Cells as a spreadsheet copies them: its own type (a placeholder byte), RTF rows and the
// tab-separated text the table is read from.
void fillCells(QMimeData &cells)
{
    cells.setData(QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"), QByteArray(1, '\x01'));
    cells.setData(QStringLiteral("text/rtf"),
                  QByteArrayLiteral("{\\rtf1\\ansi \\trowd \\cellx2000\\cellx4000 \\intbl Owner\\cell Date\\cell\\row}"));
    // Three rows of two cells, while the RTF above has the header row alone, so the pasted table
    // shows which of the two was read.
    cells.setText(QStringLiteral("Owner\tDate\nAstrid\t12 Oct\nBjørn\t19 Oct\n"));
}

} // namespace

// Gathers what a deletion needs, the notebook and the notes that go with it, without deleting
// anything. The caller reads the wording from the result and then passes the same value to
// deleteNotebook().
Task<NotebookDeletion> notebookDeletion(AppModel *model, Notebook notebook)
{
    NotebookDeletion deletion;
    deletion.notebook = notebook;
    try {
        deletion.notes = co_await whenFinished(model->store().organization().notesToDelete(notebook.id));
    } catch (...) {
        // As the confirmation itself would: the cause reaches the log, the title the window.
        model->presentation().report(std::current_exception(), QStringLiteral("Couldn't delete the notebook"));
        fail(QStringLiteral("no deletion"));
    }
    co_return deletion;
}

Task<> processDiagrams()
{
    // Stops before the store is touched, so a run without the variable leaves no seeded notebook
    // behind.
    if (!qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR"))
        fail(QStringLiteral("TOVRANOTES_SNAPSHOT_DIR not set"));
    const QString folder = snapshotFolder();
    AppModel *model = co_await loadedModel();
    co_await waitFor(QStringLiteral("main window identified"), [] { return MainWindow::anyOnScreen(); });
    Notebook notebook;
    NoteSummary plan;
    try {
        // The notebook comes first because both notes need its id. The second note is never
        // opened; it is there to be counted in the Trash at the end.
        notebook = co_await whenFinished(model->store().organization().createNotebook(QStringLiteral("Launch")));
        plan = co_await whenFinished(
            model->store().notes().createNote(notebook.id, QStringLiteral("Release plan"), Blocks::build(releasePlan())));
        co_await whenFinished(model->store().notes().createNote(notebook.id, QStringLiteral("Launch checklist")));
    } catch (...) {
        fail(QStringLiteral("seeding failed"));
    }
    // The seeding went straight to the store, so the model's lists are refreshed before the note
    // is opened from them.
    co_await whenFinished(model->organization().refreshNotebooks());
    co_await whenFinished(model->noteList().refreshNotes());
    // A QPointer turns null if the session is destroyed during one of the waits below, which is
    // why it is tested again after them.
    QPointer<EditorSession> session = co_await openNote(model, plan.id, QStringLiteral("editor"));
    co_await settled(QStringLiteral("the process note"));
    QWidget *window = largestWindow(QApplication::topLevelWidgets());
    if (!session || !session->editorView() || !window)
        fail(QStringLiteral("no window"));

    for (const AppAppearance mode : {AppAppearance::light, AppAppearance::dark}) {
        appearanceController().apply(mode);
        co_await settled(QStringLiteral("the process note in its look"));
        capture(window, folder, QStringLiteral("30-process-") + rawValue(mode));
    }
    // Back to light, so that the pictures from here on don't depend on the last look of the loop.
    appearanceController().apply(AppAppearance::light);
    co_await settled(QStringLiteral("the light look"));

    // Fetched anew, as the check before the loop says nothing about the editor after several
    // waits.
    NoteEditorView *editor = session ? session->editorView() : nullptr;
    if (!editor)
        fail(QStringLiteral("no window"));
    TovraTextView &view = editor->textView();
    // The diagram sits at the first object character; its editor opens on "Internal beta".
    const qsizetype diagramAt = view.string().indexOf(QChar(0xFFFC));
    // indexOf() gives -1 when there is no object character, and the test for it comes first so
    // that the editor is never asked for a negative position. Steps count from 0.
    if (diagramAt < 0 || !ProcessEditing::editProcessDiagram(view, diagramAt, 2))
        fail(QStringLiteral("no diagram in the note"));
    co_await settled(QStringLiteral("the steps editor"));
    ProcessEditorPopover *steps = ProcessEditorPopover::shown();
    if (!steps || !steps->isVisible())
        fail(QStringLiteral("the steps editor didn't open"));
    capture(steps, folder, QStringLiteral("30b-process-steps"));
    // Closed before the paste, so that the popover isn't in the next picture of the window. The
    // session is then checked again.
    steps->hide();
    if (!session || !session->editorView())
        fail(QStringLiteral("no window"));
    QMimeData cells;
    fillCells(cells);
    editor->focus();
    // An empty selection just before the last character: with 120 characters the caret goes to
    // 119. max() keeps it at 0 when the text is empty.
    view.selection().setSelectedRange(TextRange(std::max<qsizetype>(0, view.string().size() - 1), 0));
    // The cells are handed over directly, so the system clipboard is neither read nor changed.
    if (!TextViewClipboard::readSelection(view, cells))
        fail(QStringLiteral("the cells weren't pasted"));
    co_await settled(QStringLiteral("the pasted cells"));
    const std::vector<Block> blocks = editor->blocks();
    if (std::none_of(blocks.begin(), blocks.end(), [](const Block &block) { return block.kind.isTable(); }))
        fail(QStringLiteral("the cells aren't a table"));
    capture(window, folder, QStringLiteral("30c-cells-pasted"));

    const NotebookDeletion deletion = co_await notebookDeletion(model, notebook);
    // No confirmation is shown in this run; the log gets the question and the button it would have
    // had.
    say(QStringLiteral("process: asked \"") + deletion.title() + QStringLiteral("\" — ") + deletion.button());
    co_await whenFinished(model->organization().deleteNotebook(deletion));
    co_await settled(QStringLiteral("the deleted notebook"));
    std::vector<NoteSummary> trashed;
    try {
        // If the search throws, the list stays empty and the check below ends the run with 0 in
        // the Trash.
        trashed = co_await whenFinished(
            model->store().search().notes(NoteScope::trash(), std::nullopt, NoteSort::updated, SortDirection::descending));
    } catch (...) {
    }
    const std::vector<Notebook> &notebooks = model->organization().notebooks();
    const QString notebookID = notebook.id;
    const bool listed = std::any_of(notebooks.begin(), notebooks.end(), [&](const Notebook &n) { return n.id == notebookID; });
    // Two is the number of notes seeded above, so the run needs a store whose Trash is empty at
    // the start. The notebook must also be gone from the model's list, not from the store alone.
    if (trashed.size() != 2 || listed)
        fail(QStringLiteral("the notebook wasn't deleted with its notes (%1 in the Trash)").arg(trashed.size()));
    capture(window, folder, QStringLiteral("30d-notebook-deleted"));
    say(QStringLiteral("process written to ") + folder);
    finish(0);
}

} // namespace tovra::SelfTest
