/*
 * Checks that a note survives a restart, in two runs of the app on the same stored data. The first
 * run, write(), makes a note through the model and the editor's own commands, waits until the task
 * and the picture's text job are done, and then quits through the main window. The second,
 * verify(), finds that note by title and compares the blocks, resources, task, tag, shortcut and
 * search result with what was entered. The constants below tie the two runs together, and the
 * content and order typed in write() fix the block positions that verify() indexes. Both are
 * coroutines, so whatever belongs to an editor is fetched again after long waits.
 */
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestFixtures.h"
#include "TovraSelfTest/SelfTestFuture.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Shell/TovraNotesApp.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/TaskEditing.h"
#include "TovraEditor/TaskRowView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/KeyRouter.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TovraTextViewClipboard.h"
#include "TovraFoundation/ID.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreJobs.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/NoteStoreSearch.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <algorithm>

namespace tovra::SelfTest {

namespace {

const QString noteTitle = QStringLiteral("Self-test note");
const QString attachmentName = QStringLiteral("Self-test report.txt");
const QString taskTitle = QStringLiteral("Call the plumber");

// Typing as the keyboard does, one character at a time over the selection, so that the
// editor's line shortcuts and typing attributes apply.
void type(TovraTextView &view, const QString &text)
{
    // The selection is read again for each character, because the insertion before it has moved
    // the caret.
    for (const QChar c : text)
        view.insertText(QString(c), view.selection().selectedRange());
}

// With no note ID the first active session that has an editor view is accepted; with one, only the
// session showing that note. The arguments are taken by value because the coroutine can outlive
// the caller's expressions.
Task<EditorSession *> editorFor(AppModel *model, std::optional<QString> noteID)
{
    // A named probe, never a closure made inside the co_await (see waitFor).
    const auto probe = [model, noteID]() -> EditorSession * {
        // A session can be active before its editor view exists. Null stands for "not yet" in both
        // cases, so callers can use editorView() on the result without a check of their own.
        EditorSession *session = model->activeEditor().session();
        if (!session || !session->editorView())
            return nullptr;
        return !noteID || session->noteID() == *noteID ? session : nullptr;
    };
    co_return co_await waitFor(QStringLiteral("editor"), probe);
}

QString kindName(const BlockKind &kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a tag is added. The return after the switch covers a value outside the listed ones.
    switch (kind.tag()) {
    case BlockKind::Tag::paragraph: return QStringLiteral("paragraph");
    case BlockKind::Tag::heading: return QStringLiteral("heading(%1)").arg(kind.headingLevel().value_or(0));
    case BlockKind::Tag::codeBlock: return QStringLiteral("codeBlock");
    case BlockKind::Tag::image: return QStringLiteral("image");
    case BlockKind::Tag::attachment: return QStringLiteral("attachment");
    case BlockKind::Tag::divider: return QStringLiteral("divider");
    case BlockKind::Tag::table: return QStringLiteral("table");
    case BlockKind::Tag::process: return QStringLiteral("process");
    case BlockKind::Tag::tableOfContents: return QStringLiteral("tableOfContents");
    case BlockKind::Tag::taskRef: return QStringLiteral("taskRef");
    case BlockKind::Tag::eventRef: return QStringLiteral("eventRef");
    case BlockKind::Tag::caption: return QStringLiteral("caption");
    }
    return QStringLiteral("unknown");
}

// The four text blocks in their order, each of its kind and with its text.
bool textBlocksAsWritten(const std::vector<Block> &blocks)
{
    // The markers typed in write() are absent here: "## Plan" must have become a level 2 heading
    // with the text "Plan". List items are paragraphs by kind, since the bullet lives in the
    // block's list context, which verify() checks separately.
    const std::pair<BlockKind, QString> expected[] = {
        {BlockKind::heading(2), QStringLiteral("Plan")},
        {BlockKind::paragraph(), QStringLiteral("Ship today")},
        {BlockKind::paragraph(), QStringLiteral("alpha")},
        {BlockKind::paragraph(), QStringLiteral("beta")},
    };
    // Indexes blocks 0 to 3 without a bounds check, so the caller must have established the block
    // count first.
    for (size_t i = 0; i < std::size(expected); ++i) {
        if (!(blocks[i].kind == expected[i].first) || blocks[i].plainText() != expected[i].second)
            return false;
    }
    return true;
}

// A block outside any list counts as no continuation.
bool isContinuation(const Block &block) { return block.list && block.list->continuation; }

// Gives one line per block for the failure message, with quotes, line breaks and the object
// replacement character spelled out so that the block's limits stay readable.
QString describe(const Block &block)
{
    QString text = block.plainText();
    // Backslashes go first. With the quotes first, a"b would become a\"b and then a\\"b, because
    // the escape's own backslash would be doubled.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QChar(0xFFFC), QStringLiteral("\\u{FFFC}"));
    return kindName(block.kind) + QStringLiteral(" \"") + text + QStringLiteral("\" cont=")
           + (isContinuation(block) ? QStringLiteral("true") : QStringLiteral("false"));
}

// An exact match: a run with the right text but an extra mark, a link or a colour fails, and so
// does a hard break.
bool plainRun(const Inline &run, const QString &text, const MarkSet &marks)
{
    return !run.isHardBreak() && run.text == text && run.marks == marks && !run.link && run.colors == TextColors{};
}

// Turns an error of the store into the caller's own failure message. The catch block needs no
// co_return, because fail() leaves by exception or ends the process.
Task<NoteSummary> summaryOf(AppModel *model, QString noteID, QString failure)
{
    try {
        co_return co_await whenFinished(model->store().notes().summary(noteID));
    } catch (...) {
        fail(failure);
    }
}

} // namespace

Task<> write()
{
    AppModel *model = co_await loadedModel();
    co_await whenFinished(model->newNote());
    // The new note's ID is not known yet, so whichever editor is active once newNote() has
    // finished is taken as its editor, and the ID is read from there.
    EditorSession *session = co_await editorFor(model, std::nullopt);
    const QString noteID = session->noteID();
    VimOptions vim;
    vim.jkDisplayLines = true;
    session->configureVim(false, vim, selfTestVimDefaults(), {});
    // The title is the one thing verify() has for finding the note after the relaunch, so both go
    // through the same constant.
    session->titleChanged(noteTitle);
    NoteEditorView *editor = session->editorView();
    TovraTextView &view = editor->textView();
    editor->focusAtStart();

    type(view, QStringLiteral("## Plan"));
    view.keys().doCommand(EditorCommand::insertNewline);
    type(view, QStringLiteral("Ship "));
    // Bold is switched on for "today" alone and off again before the line ends. The paragraph must
    // come out as two runs, "Ship " without marks and "today" in bold, which verify() compares
    // exactly.
    view.keys().doCommand(EditorCommand::tovraToggleBold);
    type(view, QStringLiteral("today"));
    view.keys().doCommand(EditorCommand::tovraToggleBold);
    view.keys().doCommand(EditorCommand::insertNewline);
    // The "- " shortcut starts the list and the newline command continues it, so "beta" is typed
    // without a marker. verify() requires both items to carry the same list ID.
    type(view, QStringLiteral("- alpha"));
    view.keys().doCommand(EditorCommand::insertNewline);
    type(view, QStringLiteral("beta"));

    // Pasted from data of our own, never the desktop's clipboard.
    QMimeData pasted;
    // The caret is still in the "beta" item, so the picture belongs to that list item; verify()
    // expects it as a continuation of the list.
    pasted.setData(QStringLiteral("image/png"), sampleScreenshotPNG());
    TextViewClipboard::readSelection(view, pasted);

    // A private folder: nobody else can plant a link under the attachment's name.
    auto *folder = new QTemporaryDir;
    // The folder is on the heap so that the file outlives this coroutine's scope. Slots run in the
    // order they were connected, and quitApplication() later connects one that ends the process
    // with _exit. Connected after that one, this deletion would not run and the folder would stay
    // on disk.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [folder] { delete folder; });
    const QString path = folder->filePath(attachmentName);
    // The file lives no longer than the if statement, which closes it and flushes its contents
    // before the path is handed over for ingesting.
    if (QFile file(path); file.open(QIODevice::WriteOnly))
        file.write("TovraNotes self-test attachment\n");
    std::vector<IncomingResource> items;
    items.push_back(IncomingResource::file(path));
    ResourceEditing::ingestAndInsert(view, items, QStringLiteral("Attach File"));

    // Both changes are awaited, so they have finished before the quit begins. verify() expects
    // "e2e" to be the note's sole tag.
    co_await whenFinished(model->organization().addTag(QStringLiteral("e2e"), std::vector<QString>(1, noteID)));
    co_await whenFinished(model->organization().toggleShortcut(ShortcutTarget::note(noteID)));

    // The editor of before the awaits may have gone; the note's open one now.
    session = co_await editorFor(model, noteID);
    editor = session->editorView();
    // From here on the code works through this reference; the earlier one belongs to the editor
    // fetched before the awaits.
    TovraTextView &shown = editor->textView();
    // The row's title takes the keyboard focus, which only an active window hands out.
    if (QWidget *window = editor->window()) {
        window->raise();
        window->activateWindow();
    }
    editor->focus();
    // Places an empty selection just before the last character, at 39 for a length of 40. The
    // lower bound covers an empty text, where the position would be -1.
    shown.selection().setSelectedRange(TextRange(std::max<qsizetype>(0, shown.length() - 1), 0));
    // The editor's own Insert Task: a row in the text whose title is typed in place.
    shown.keys().doCommand(EditorCommand::tovraInsertTask);
    // The session may be destroyed between two polls. The guarded pointer then turns null and the
    // probe reports "not yet" instead of using a dead object.
    QPointer<EditorSession> watched(session);
    // Named probes, never closures made inside the co_await (see waitFor).
    const auto titleField = [watched]() -> QLineEdit * {
        if (!watched || !watched->editorView())
            return nullptr;
        NoteEditorView *editor = watched->editorView();
        TovraTextView &text = editor->textView();
        if (QLineEdit *field = TaskEditing::taskTitleEditor(text))
            return field;
        // A display that never makes the window active (a headless compositor has no keyboard)
        // leaves the title asked for holding the window's focus rather than the keyboard's.
        if (QWidget *window = editor->window(); window && !window->isActiveWindow()) {
            auto *asked = dynamic_cast<TaskTitleField *>(window->focusWidget());
            // The window's focus may be on a field elsewhere, so the field counts only if it lies
            // inside this editor.
            if (asked && editor->isAncestorOf(asked))
                return asked;
        }
        const std::vector<TaskBlock> blocks = text.taskView().taskBlocksInDocument();
        // The task block can be in the document before its row is laid out, so editing is
        // requested only once a row is visible. The last block is the one just inserted, as it
        // went in at the end of the text.
        if (TaskEditing::visibleTaskRows(text) > 0 && !blocks.empty())
            TaskEditing::editTaskTitle(text, blocks.back().taskID);
        return nullptr;
    };
    QLineEdit *title = co_await waitFor(QStringLiteral("task title"), titleField);
    title->insert(taskTitle);
    // Return in the title, as typed: it commits the title.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Sending the event straight to the field handles it before the call returns, and needs no
    // keyboard focus, so it works in a window that is not active too. The event stays owned by
    // this function.
    QCoreApplication::sendEvent(title, &press);
    // Matches the note as well as the title, so the same title on a task of another note does not
    // count. Waiting for it ensures the commit has reached the repository before the app quits.
    const auto stored = [model, noteID] {
        for (const TaskRecord &task : model->tasks().tasks())
            if (task.noteID == noteID && task.title == taskTitle)
                return true;
        return false;
    };
    co_await waitFor(QStringLiteral("task in the note"), stored);

    // The screenshot's text job ends before quitting: the quit path would otherwise wait on it
    // inside the window's close, where a slow recognition looks like a hang.
    for (int attempt = 0, limit = scaledAttempts(2400);; ++attempt) {
        // The count is read before the limit is tested, so a job that ends during the last pause
        // still passes. With a limit of 2400, attempt 2399 is the last and fails without another
        // pause.
        const NoteStoreJobs::JobCounts counts = co_await whenFinished(model->store().jobs().jobCounts(JobKind::extractText));
        if (counts.waiting() == 0)
            break;
        if (attempt >= limit - 1)
            fail(QStringLiteral("the screenshot's text job never ended"));
        co_await sleep(0.025);
    }
    say(QStringLiteral("wrote note, terminating"));
    // Returns at once: the close is queued on the event loop and starts after this coroutine has
    // handed control back.
    quitApplication();
}

// Lists of different lengths are unequal, because both ends are given to the comparison. Text is
// not compared.
bool sameKinds(const std::vector<Block> &a, const std::vector<Block> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Block &x, const Block &y) { return x.kind == y.kind; });
}

// Closes the main window as a user would and lets aboutToQuit end the process with status 0. That
// slot is connected before the close is queued, and it ends the process on the spot, so slots
// connected to the signal later do not run.
void quitApplication()
{
    // Once the quit path has saved, end without the static destructors the store's threads
    // would race.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { finish(0); });
    // The quit path saves every open note and paper before the process ends.
    // From the event loop, as the user's Quit would be, not from inside a task.
    QPointer<MainWindow> window = application() ? application()->mainWindow() : nullptr;
    if (!window)
        fail(QStringLiteral("no main window to quit"));
    // The window is the timer's context object, so the call is dropped if the window is destroyed
    // first. A close() that returns false means the window stayed open, which is reported here
    // rather than left to run into the time limit.
    QTimer::singleShot(0, window, [window] {
        if (window && !window->close())
            fail(QStringLiteral("quitting was refused"));
    });
}

// Needs the data that write() left behind. The checks run from coarse to fine, since the later
// ones index blocks by position. The last part waits for text recognition and then confirms that
// recognition left the note itself alone.
Task<> verify()
{
    AppModel *model = co_await loadedModel();
    QString noteID;
    for (const NoteItemPtr &item : model->noteList().items()) {
        if (item->title() == noteTitle) {
            noteID = item->id();
            break;
        }
    }
    if (noteID.isEmpty())
        fail(QStringLiteral("note not found after relaunch"));
    QSet<QString> selection;
    selection.insert(noteID);
    // Selecting the note in the list is what opens it; the wait that follows accepts that note's
    // editor and no other.
    model->presentation().setSelection(selection);
    EditorSession *session = co_await editorFor(model, noteID);
    // Held as a separate vector, so it stays valid through the awaits below and serves at the end
    // as the state from before recognition.
    const std::vector<Block> blocks = session->editorView()->blocks();

    // The task first: a note without it fails here, not on the count.
    {
        // The task was inserted at the end of the text, so it must be the last block. Block and
        // record have to agree in both directions: the block names the task, and the record names
        // this block and this note. With one open task, progress is 0 of 1.
        const TaskBlock *taskBlock = blocks.empty() ? nullptr : blocks.back().kind.taskBlock();
        const std::optional<TaskRecord> task = taskBlock ? model->tasks().task(taskBlock->taskID) : std::nullopt;
        const TaskProgress progress = model->tasks().progress(noteID);
        if (!task || task->title != taskTitle || task->blockID != taskBlock->blockID || task->noteID != noteID
            || !task->isLive() || progress.completed != 0 || progress.total != 1) {
            // Listing the stored titles shows whether the record itself is gone or merely its link
            // to the note.
            QStringList all;
            for (const TaskRecord &record : model->tasks().tasks())
                all << QLatin1Char('"') + record.title + QLatin1Char('"');
            fail(QStringLiteral("task lost: ") + (blocks.empty() ? QStringLiteral("no blocks") : kindName(blocks.back().kind))
                 + QStringLiteral(" [") + all.join(QStringLiteral(", ")) + QLatin1Char(']'));
        }
    }
    // Seven are the heading, the paragraph, two list items, the picture, the attachment and the
    // task. The indexing below relies on this count, and fail() does not return.
    if (blocks.size() != 7) {
        QStringList described;
        for (const Block &block : blocks)
            described << describe(block);
        fail(QStringLiteral("expected 7 blocks, found %1: ").arg(blocks.size()) + described.join(QStringLiteral(" | ")));
    }
    if (!textBlocksAsWritten(blocks))
        fail(QStringLiteral("block mismatch"));
    const Block &picture = blocks[4];
    const Block &attachment = blocks[5];
    const AttachmentAttributes *file = attachment.kind.attachmentAttributes();
    if (!picture.kind.isImage() || !isContinuation(picture) || !file || file->filename != attachmentName)
        fail(QStringLiteral("resources lost"));
    const QString pictureID = picture.kind.resourceID().value_or(QString());
    std::vector<QString> stored;
    stored.push_back(pictureID);
    stored.push_back(attachment.kind.resourceID().value_or(QString()));
    for (const QString &id : stored) {
        // A lookup that throws leaves the record empty and so ends in the same message as a
        // resource that is absent. The row in the store is not enough: its file must exist on disk
        // too.
        std::optional<ResourceRecord> record;
        try {
            record = co_await whenFinished(model->store().resources().resource(id));
        } catch (...) {
        }
        if (!record || !QFileInfo::exists(model->store().resources().blobURL(*record)))
            fail(QStringLiteral("resource ") + id + QStringLiteral(" not stored"));
    }
    const std::optional<ResourceDisplayInfo> info = model->resources().info(pictureID);
    // An unset size compares unequal to 320×160, so it fails as well and is printed as "nil".
    if (!info || info->pointSize != QSizeF(320, 160)) {
        const QString size = info && info->pointSize
                                 ? QStringLiteral("%1×%2").arg(info->pointSize->width()).arg(info->pointSize->height())
                                 : QStringLiteral("nil");
        fail(QStringLiteral("image size wrong: ") + size);
    }
    const std::vector<Inline> &runs = blocks[1].inlines;
    if (runs.size() != 2 || !plainRun(runs[0], QStringLiteral("Ship "), MarkSet{})
        || !plainRun(runs[1], QStringLiteral("today"), MarkSet::bold))
        fail(QStringLiteral("marks lost"));
    const std::vector<ListLevel> &first = blocks[2].levels();
    const std::vector<ListLevel> &second = blocks[3].levels();
    const bool bullet = std::any_of(first.begin(), first.end(),
                                    [](const ListLevel &level) { return level.kind == ListKind::bullet(); });
    const std::optional<QString> firstID = first.empty() ? std::nullopt : std::optional(first.front().listID);
    const std::optional<QString> secondID = second.empty() ? std::nullopt : std::optional(second.front().listID);
    // Two items without any level would have equal, empty IDs; the bullet test rules that case out
    // by requiring a bullet level on the first item.
    if (!blocks[2].list || !bullet || firstID != secondID)
        fail(QStringLiteral("list structure lost"));
    if (!blocks[0].anchorID || !ID::isValid(*blocks[0].anchorID))
        fail(QStringLiteral("heading anchor missing"));

    const QString lost = QStringLiteral("tag or shortcut lost");
    // Besides the tags, this summary supplies the modification time that is compared once
    // recognition has finished.
    const NoteSummary before = co_await summaryOf(model, noteID, lost);
    QStringList tagNames;
    for (const QString &tagID : before.tagIDs) {
        const std::optional<Tag> tag = model->organization().tag(tagID);
        // A tag ID that the model does not know still adds an entry, so a dangling reference shows
        // up as a mismatch instead of being skipped.
        tagNames << (tag ? tag->name : QString());
    }
    if (tagNames != QStringList(QStringLiteral("e2e")) || !model->organization().isShortcut(ShortcutTarget::note(noteID)))
        fail(lost);

    using State = NoteStoreJobs::ResourceTextState;
    const QString unrecognized = QStringLiteral("screenshot text not recognized");
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
    // closure needs a name that outlives each await. An error counts as "no result yet", and the
    // polling goes on.
    auto recognized = [model, pictureID]() -> Task<std::optional<State>> {
        try {
            co_return co_await whenFinished(model->store().jobs().recognizedText(pictureID));
        } catch (...) {
            co_return std::nullopt;
        }
    };
    // Running out of attempts is no failure in itself. The look after the loop decides, and it
    // also fetches the text, since the state inside the loop is gone by then.
    for (int attempt = 0, limit = scaledAttempts(1200); attempt < limit; ++attempt) {
        const std::optional<State> state = co_await recognized();
        if (state && state->kind == State::Kind::found)
            break;
        co_await sleep(0.025);
    }
    const std::optional<State> state = co_await recognized();
    // The text must come from recognition and contain the number; whatever else was read around it
    // does not matter.
    if (!state || state->kind != State::Kind::found || state->text.source != ExtractedText::Source::ocr
        || !state->text.text.contains(QStringLiteral("7731")))
        fail(unrecognized);

    std::vector<SearchHit> hits;
    try {
        hits = co_await whenFinished(model->store().search().search(QStringLiteral("7731"), std::nullopt, 50));
    } catch (...) {
        fail(QStringLiteral("recognized text not searchable"));
    }
    // The limit of 50 leaves room for surplus hits to show. Exactly one is expected, and it must
    // point to the picture as well as to the note.
    if (hits.size() != 1 || hits.front().note.id != noteID || !hits.front().file || hits.front().file->resourceID != pictureID)
        fail(QStringLiteral("recognized text not searchable"));

    const QString changed = QStringLiteral("recognizing text changed the note");
    const NoteSummary after = co_await summaryOf(model, noteID, changed);
    session = co_await editorFor(model, noteID);
    const std::vector<Block> again = session->editorView()->blocks();
    // Recognized text is kept beside the note, so its arrival must not count as an edit: the
    // modification time and the sequence of block kinds have to be as before.
    if (after.updatedAt != before.updatedAt || !sameKinds(again, blocks))
        fail(changed);
    say(QStringLiteral("verified: 7 blocks, marks, list, anchor, image, attachment, task, tag and shortcut intact; "
                       "screenshot text searchable"));
    // Ends the process directly, without closing the window as write() does.
    finish(0);
}

} // namespace tovra::SelfTest
