#include "TovraNotes/Session/EditorSession.h"
#include "TovraText/AppPasteboard.h"
#include "TovraPlatform/AppError.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Session/EditorFeed.h"
#include "TovraNotes/Session/EditorHost.h"
#include "TovraNotes/Support/Reporter.h"
#include "TovraNotes/Session/NoteLinker.h"
#include "TovraNotes/Session/RebasableNoteEditor.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraEditor/VimController.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TextTrim.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraEditor/ColorEditing.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraHighlight/HighlightJS.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreError.h"
#include "TovraNotes/Services/LibraryServices.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Tasks/TaskRepository.h"

#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>

#include <set>
#include <vector>

#include <algorithm>

namespace tovra {

namespace {

// The editor's recent colours, under "recentTextColors" and "recentHighlightColors".
class SettingsRecentColors final : public RecentColorStore {
public:
    QVariant value(const QString &key) const override { return settings().backing().value(key); }
    void setValue(const QString &key, const QStringList &colors) override { settings().backing().setValue(key, colors); }

private:
    Settings &settings() const
    {
        if (!m_settings)
            m_settings = std::make_unique<Settings>();
        return *m_settings;
    }
    mutable std::unique_ptr<Settings> m_settings;
};

} // namespace

class EditorSession::TextDelegate final : public TextViewDelegate {
public:
    explicit TextDelegate(EditorSession *session) : m_session(session) {}

    RecentColorStore *recentColorStore() override { return &m_recentColors; }
    // Read at each paste, so a change in the settings applies at once.
    std::optional<QString> storedPastedTodoChoice() const override { return Settings().pastedTodos(); }

    void checkpoint(const EditorSnapshot &snapshot, EditCheckpoint reason) override
    {
        if (m_session && m_session->m_host)
            m_session->m_host->checkpoint(m_session->m_noteID, m_session->m_title, snapshot, reason);
    }
    bool offersAssistant() const override { return m_session && m_session->assistantOffered(); }
    void pasteRefused(const QString &sentence) override
    {
        if (m_session && m_session->m_host)
            m_session->m_host->reporter().setErrorMessage(sentence);
    }
    void runAssistant(AssistantCommand command) override
    {
        if (offersAssistant() && m_session->m_assistantHandler)
            m_session->m_assistantHandler(command);
    }
    void newTask() override
    {
        if (m_session && m_session->m_host)
            m_session->m_host->newTaskInCurrentNote();
    }
    std::map<QString, TaskRecord> taskSnapshots(const std::vector<QString> &taskIDs) override
    {
        std::map<QString, TaskRecord> records;
        if (!m_session || !m_session->m_host)
            return records;
        for (const QString &id : taskIDs)
            if (auto record = m_session->m_host->tasks().task(id))
                records.insert_or_assign(id, std::move(*record));
        return records;
    }

private:
    QPointer<EditorSession> m_session;
    SettingsRecentColors m_recentColors;
};

namespace {

// Every editor session alive, for the flushes that write all open notes. Main thread only.
std::set<EditorSession *> &liveSessions()
{
    static std::set<EditorSession *> sessions;
    return sessions;
}

} // namespace

EditorSession::EditorSession(QString noteID, SavingController *saving, RebasableEditor *editor, QObject *parent)
    : QObject(parent), editor(editor), m_noteID(std::move(noteID)), m_saving(saving)
{
    liveSessions().insert(this);
}

EditorSession::EditorSession(QString noteID, QObject *parent) : QObject(parent), m_noteID(std::move(noteID))
{
    liveSessions().insert(this);
}

void EditorSession::commitTypingInEveryEditor()
{
    // Committing can close nothing, but take a copy all the same.
    const std::vector<EditorSession *> sessions(liveSessions().begin(), liveSessions().end());
    for (EditorSession *session : sessions)
        if (liveSessions().count(session) && !session->m_closed)
            session->commitTyping();
}

void EditorSession::commitTyping()
{
    if (!m_view)
        return;
    m_view->textView().commitTableFormulas();
    m_view->textView().commitTaskEditing();
}

EditorSession::~EditorSession()
{
    liveSessions().erase(this);
    if (m_holdsSaver || m_paper)
        close();
    // A read still under way drops its result; the note no longer counts as opening.
    if (m_loading && m_host)
        m_host->tasks().noteOpeningEnded(m_noteID);
    delete m_paperCanvas.data();
    m_feed.reset();
    editor = nullptr;
    m_adapter.reset();
    delete m_view.data();
}

QString EditorSession::failureText(const std::exception_ptr &error)
{
    const std::optional<QString> text = ifError<StoreError>(error, [](const StoreError &e) -> QString {
        switch (e.kind()) {
        case StoreError::Kind::invalidDocument:
            return QStringLiteral("This note's contents couldn't be read safely, so it wasn't opened and nothing was "
                                  "changed.");
        case StoreError::Kind::documentTooNew:
            return QStringLiteral("This note was saved by a newer version of TovraNotes (document v%1; this version "
                                  "reads up to v%2). Update TovraNotes to open it. Nothing was changed.")
                .arg(e.version())
                .arg(e.supported());
        case StoreError::Kind::notFound: return QStringLiteral("This note no longer exists.");
        default: return {};
        }
    });
    if (text && !text->isEmpty())
        return *text;
    return userText(error).value_or(QStringLiteral("This note couldn't be opened."));
}

QFuture<void> EditorSession::load(EditorHost &host, double textSize, bool highContrast)
{
    m_host = &host;
    m_saving = &host.saving();
    m_closed = false;
    if (m_paper || m_view) {
        if (m_paper) {
            PaperEditors::open()[m_noteID] = m_paper.get();
            ActivePaperEditor::shared().setEditor(m_paper.get());
        } else {
            attachSaver();
            host.tasks().registerEditor(&m_view->textView(), m_noteID);
            applyAIPolicy(host.ai().keptOut());
        }
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    if (m_loading && m_done)
        return m_done->future();
    m_loading = true;
    // Pending task changes for the note wait for its editor instead of going to the stored note.
    host.tasks().noteOpening(m_noteID);
    m_done = std::make_shared<QPromise<void>>();
    m_done->start();
    const QFuture<void> future = m_done->future();
    // Earlier saves of the note land first, so the read shows them.
    whenFinished(this, host.saving().flush(m_noteID), [this, textSize, highContrast](QFuture<void>) {
        if (!m_host) {
            finishLoading();
            return;
        }
        whenFinished(this, m_host->store().notes().note(m_noteID),
                     [this, textSize, highContrast](QFuture<std::pair<Note, DocNode>> read) {
            std::pair<Note, DocNode> loaded;
            try {
                loaded = resultOf(read);
            } catch (...) {
                fail(failureText(std::current_exception()));
                return;
            }
            if (PreparedDocument::isPaper(loaded.second)) {
                loadPaper(loaded.first);
                return;
            }
            std::optional<EditorSnapshot> unsaved;
            std::optional<QString> unsavedTitle;
            if (NoteAutosaver *autosaver = m_saving ? m_saving->existingAutosaver(m_noteID) : nullptr) {
                if (const auto content = autosaver->unsavedContent()) {
                    if (const auto *snapshot = dynamic_cast<const EditorSaveSnapshot *>(content->first.get()))
                        unsaved = snapshot->editorSnapshot();
                    unsavedTitle = content->second;
                }
            }
            m_style = std::make_shared<EditorStyle>(textSize, highContrast);
            std::shared_ptr<const EditorStyle> style = m_style;
            const Note note = loaded.first;
            const bool hadUnsaved = unsaved.has_value() || unsavedTitle.has_value();
            using Prepared = std::pair<NoteEditorView::PreparedContent, QSet<QString>>;
            whenFinished(this,
                         SharedPool::async([style, unsaved, document = std::move(loaded.second)] {
                             const std::vector<Block> blocks = unsaved ? unsaved->blocks() : Blocks::flatten(document);
                             QSet<QString> resources;
                             for (const Block &block : blocks) {
                                 if (const auto id = block.kind.resourceID())
                                     resources.insert(*id);
                             }
                             return Prepared(NoteEditorView::PreparedContent::prepare(blocks, *style), resources);
                         }),
                         [this, note, hadUnsaved, unsavedTitle](QFuture<Prepared> prepared) {
                             Prepared content;
                             try {
                                 content = resultOf(prepared);
                             } catch (...) {
                                 fail(failureText(std::current_exception()));
                                 return;
                             }
                             if (!m_host) {
                                 finishLoading();
                                 return;
                             }
                             // The attachments' display information is there before the editor asks.
                             auto built = std::make_shared<NoteEditorView::PreparedContent>(std::move(content.first));
                             whenFinished(this, m_host->resources().prefetch(content.second),
                                          [this, note, hadUnsaved, unsavedTitle, built](QFuture<void>) {
                                 if (m_closed) {
                                     finishLoading();
                                     return;
                                 }
                                 build(note, std::move(*built), hadUnsaved, unsavedTitle);
                             });
                         });
        });
    });
    return future;
}

void EditorSession::build(const Note &note, NoteEditorView::PreparedContent content, bool hadUnsaved,
                          const std::optional<QString> &unsavedTitle)
{
    m_view = new NoteEditorView(std::move(content), *m_style);
    m_view->setSyntaxHighlighter(&HighlightJS::shared());
    TovraTextView &text = m_view->textView();
    // A note in the Trash is read, never changed.
    text.setEditable(!note.isTrashed());
    text.setNoteID(m_noteID);
    // Links to other notes, their titles and the link picker's candidates come from the
    // library's note linker, which lives as long as the view.
    if (!m_textDelegate)
        m_textDelegate = std::make_unique<TextDelegate>(this);
    text.setNoteLinking(new NoteLinker(m_host.data(), m_noteID, m_view));
    m_view->setTextDelegate(m_textDelegate.get());
    // Tasks come with the repository's registration below.
    if (m_host) {
        m_view->setResourceProvider(&m_host->resources());
        m_view->setEventProvider(&m_host->calendar());
        text.setSignatureProvider(&m_host->signatures());
    }
    makeAssistantHandler();
    m_adapter = std::make_unique<RebasableNoteEditor>(*m_view);
    editor = m_adapter.get();
    if (m_host)
        m_host->tasks().registerEditor(&text, m_noteID);
    setNote(note);
    setTitle(unsavedTitle.value_or(note.title));
    emit editorChanged();
    if (m_host)
        applyAIPolicy(m_host->ai().keptOut());
    attachSaver();
    if (m_autosaver && (!hadUnsaved || !m_autosaver->basedOn))
        m_autosaver->basedOn = note.outsideVersion;
    m_view->applyFailedRemoteImages();
    setPhase(Phase::ready);
    if (!restoreRebasedView() && m_host && !revealPendingTask() && !revealPendingAnchor())
        showSearchMatches(*m_host, true);
    countWords();
    finishLoading();
}

void EditorSession::attachSaver()
{
    if (!m_view || !m_saving || m_holdsSaver)
        return;
    NoteAutosaver *autosaver = m_saving->acquireAutosaver(m_noteID);
    if (!autosaver->basedOn && m_base)
        autosaver->basedOn = m_base;
    m_holdsSaver = true;
    m_autosaver = autosaver;
    setSaveState(autosaver->state());
    QPointer<EditorSession> self(this);
    autosaver->onStateChange = [self](NoteAutosaver::State state) {
        if (self)
            self->setSaveState(state);
    };
    QPointer<EditorHost> host = m_host;
    autosaver->onKeptOther = [host] {
        QTimer::singleShot(0, host.data(), [host] {
            if (host)
                host->storage().conflictsChanged();
        });
    };
    autosaver->onRebased = [self](const EditorSave::Rebased &rebased) {
        if (self)
            self->showRebased(rebased);
    };
    auto saved = autosaver->onSaved;
    autosaver->onSaved = [saved, self](const NoteSummary &summary, std::optional<std::int64_t> count) {
        if (saved)
            saved(summary, count);
        if (self && count)
            self->setWordCount(count);
    };
    m_feed = std::make_unique<EditorFeed>(m_view->textView(), *autosaver);
}

void EditorSession::countWords()
{
    if (!m_view)
        return;
    whenFinished(this, SharedPool::async([snapshot = m_view->snapshot()] { return std::int64_t(snapshot.wordCount()); }),
                 [this](std::int64_t count) { setWordCount(count); });
}

void EditorSession::systemBeep() { QApplication::beep(); }

void EditorSession::makeAssistantHandler()
{
    QPointer<EditorSession> self(this);
    QPointer<NoteEditorView> view = m_view;
    m_assistantHandler = [self, view](AssistantCommand command) {
        if (!self || !view)
            return;
        TovraTextView::AssistantSource source = view->textView().selection().assistantSource();
        // A title is about the whole note, whatever is selected.
        if (command == AssistantCommand::title)
            source = {view->blocks(), false};
        self->setAssistantRequest(
            AssistantRequest{QUuid::createUuid(), command, std::move(source.blocks), source.isSelection});
    };
}

void EditorSession::fail(const QString &message)
{
    m_failure = message;
    setPhase(Phase::failed);
    finishLoading();
}

void EditorSession::setPhase(Phase phase)
{
    m_phase = phase;
    emit phaseChanged();
}

void EditorSession::finishLoading()
{
    m_loading = false;
    if (m_host)
        m_host->tasks().noteOpeningEnded(m_noteID);
    if (auto done = std::exchange(m_done, nullptr))
        done->finish();
}

void EditorSession::close()
{
    if (m_paper) {
        closePaper();
        return;
    }
    m_closed = true;
    commitTyping();
    if (m_view && m_host)
        m_host->tasks().unregisterEditor(&m_view->textView(), m_noteID);
    if (!m_holdsSaver)
        return;
    m_holdsSaver = false;
    // The feed stops here: a change still pending, or a save on its way that fails and is tried
    // again, writes the text as it is now.
    m_feed.reset();
    m_base = m_autosaver ? m_autosaver->basedOn : std::nullopt;
    m_autosaver = nullptr;
    if (m_saving)
        m_saving->releaseAutosaver(m_noteID);
}

void EditorSession::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleDidChange();
}

void EditorSession::titleChanged(const QString &text)
{
    if (m_paper) {
        paperTitleChanged(text);
        return;
    }
    const std::optional<TitleSplit> split = splitTitle(text);
    if (split && m_view) {
        setTitle(split->title);
        if (m_autosaver)
            m_autosaver->titleChanged(split->title);
        // After the title field has handled its own change.
        QPointer<NoteEditorView> view = m_view;
        QTimer::singleShot(0, this, [view, rest = split->rest, title = split->title] {
            if (view)
                view->moveIntoBody(rest, title, AppPasteboard::forPaste());
        });
        return;
    }
    setTitle(text);
    if (m_autosaver)
        m_autosaver->titleChanged(text);
}

QStringList EditorSession::titleLines(const QString &text)
{
    const auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i])) {
            line.append(text[i]);
            continue;
        }
        // A Windows line end is one break.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        lines.append(std::exchange(line, QString()));
    }
    lines.append(line);
    return lines;
}

std::optional<EditorSession::TitleSplit> EditorSession::splitTitle(const QString &text)
{
    QStringList lines = titleLines(text);
    if (lines.size() < 2)
        return std::nullopt;
    // Any width of space: a line of only ideographic spaces is blank too.
    const auto trimmed = trimSpaces;
    while (lines.size() >= 2 && trimmed(lines.first()).isEmpty())
        lines.removeFirst();
    TitleSplit split;
    split.title = trimmed(lines.first());
    split.rest = lines.mid(1).join(u'\n');
    return split;
}

void EditorSession::setNote(const Note &note)
{
    if (m_note == note)
        return;
    m_note = note;
    emit noteChanged();
}

void EditorSession::setSaveState(NoteAutosaver::State state)
{
    if (m_saveState == state)
        return;
    m_saveState = state;
    emit saveStateChanged();
}

void EditorSession::configureVim(bool enabled, const VimOptions &options, std::shared_ptr<Settings> settings,
                                 VimSelection selection)
{
    if (!m_view)
        return;
    m_vimSelection = std::move(selection);
    QPointer<EditorSession> self(this);
    m_view->setVimMode(
        enabled, options,
        [self](VimExCommand command) { return self ? self->runVimCommand(command) : std::nullopt; },
        [settings](const VimOptions &changed) {
            if (!settings)
                return;
            settings->setVimLineNumbers(changed.number);
            settings->setVimRelativeNumbers(changed.relativeNumber);
        },
        [self](const std::optional<VimStatus> &status) {
            if (self)
                self->setVimStatus(status);
        });
}

std::optional<VimMessage> EditorSession::runVimCommand(VimExCommand command)
{
    if (!m_saving)
        return std::nullopt;
    QPointer<EditorSession> self(this);
    const QString id = m_noteID;
    if (command == VimExCommand::Write) {
        const auto written = [self, id]() -> VimMessage {
            if (self->m_saving->holdsUnsavedEdits(id))
                return VimMessage(QStringLiteral("Couldn't save the note."), true);
            const QString title = self->m_title.isEmpty() ? QStringLiteral("Untitled") : self->m_title;
            return VimMessage(u'"' + title + QStringLiteral("\" written"), false);
        };
        QFuture<void> flushed = m_saving->flush(id);
        // Nothing was left to save: the command's own answer is the message (shown from a
        // continuation now, the command's empty answer would replace it).
        if (flushed.isFinished())
            return written();
        whenFinished(this, flushed, [self, written] {
            if (!self || !self->m_view || !self->m_saving)
                return;
            VimController *vim = self->m_view->vimController();
            // A message shown since the command stays.
            if (!vim || vim->engine().message())
                return;
            vim->showMessage(written());
        });
        return std::nullopt;
    }
    // Quitting saves first and never discards an edit; only this note alone selected closes.
    whenFinished(this, m_saving->flush(id), [self, id] {
        if (!self || !self->m_vimSelection.get || !self->m_vimSelection.set)
            return;
        const VimSelection selection = self->m_vimSelection;
        if (selection.get() == QSet<QString>{id})
            selection.set({});
    });
    return std::nullopt;
}

void EditorSession::setVimStatus(const std::optional<VimStatus> &status)
{
    if (m_vimStatus == status)
        return;
    m_vimStatus = status;
    emit vimStatusChanged();
}

void EditorSession::setAssistantRequest(const std::optional<AssistantRequest> &request)
{
    m_assistantRequest = request;
    emit assistantRequestChanged();
}

void EditorSession::setWordCount(std::optional<std::int64_t> count)
{
    if (m_wordCount == count)
        return;
    m_wordCount = count;
    emit wordCountChanged();
}

bool EditorSession::replaceList(std::vector<NoteSummary> &list, std::vector<NoteSummary> next)
{
    const bool same = std::equal(list.begin(), list.end(), next.begin(), next.end(),
                                 [](const NoteSummary &a, const NoteSummary &b) {
                                     return a.id == b.id && a.title == b.title;
                                 });
    if (same)
        return false;
    list = std::move(next);
    return true;
}

QFuture<void> EditorSession::refreshBacklinks(EditorHost &host)
{
    QPointer<EditorSession> self(this);
    // Only the newest question's answer is kept: an older one may come after it.
    const std::uint64_t asked = ++m_backlinksAsked;
    return whenDone(
        this, host.store().search().backlinks(m_noteID),
        [self, asked](std::vector<NoteSummary> notes) {
            if (self && asked == self->m_backlinksAsked && self->replaceList(self->m_backlinks, std::move(notes)))
                emit self->backlinksChanged();
        },
        [self, asked] {
            if (self && asked == self->m_backlinksAsked && self->replaceList(self->m_backlinks, {}))
                emit self->backlinksChanged();
        });
}

QFuture<void> EditorSession::refreshRelated(EditorHost &host)
{
    QPointer<EditorSession> self(this);
    const std::uint64_t asked = ++m_relatedAsked;
    return whenDone(
        this, host.ai().relatedNotes(host.store(), m_noteID, relatedLimit),
        [self, asked](std::vector<NoteSummary> notes) {
            if (!self || asked != self->m_relatedAsked)
                return;
            if (notes.size() > std::size_t(relatedLimit))
                notes.resize(relatedLimit);
            if (self->replaceList(self->m_related, std::move(notes)))
                emit self->relatedChanged();
        },
        [self, asked] {
            if (self && asked == self->m_relatedAsked && self->replaceList(self->m_related, {}))
                emit self->relatedChanged();
        });
}

QFuture<void> EditorSession::reloadNotebook(EditorHost &host)
{
    QPointer<EditorSession> self(this);
    QPointer<EditorHost> weak(&host);
    return whenDone(
        this, host.store().notes().note(m_noteID),
        [self, weak](std::pair<Note, DocNode> read) {
            if (self)
                self->setNote(read.first);
            if (self && weak)
                self->applyAIPolicy(weak->ai().keptOut());
        },
        [self, weak] {
            if (self && weak)
                self->applyAIPolicy(weak->ai().keptOut());
        });
}

void EditorSession::applyAIPolicy(const QSet<QString> &keptOut)
{
    if (!m_view || !m_note)
        return;
    // This platform has no system writing tools: only the assistant's action follows the policy.
    m_assistantOffered = !keptOut.contains(m_note->notebookID);
}

bool EditorSession::revealPendingAnchor()
{
    if (!m_host || !m_view)
        return false;
    const std::optional<QString> taken = m_host->takePendingAnchor(m_noteID);
    if (!taken)
        return false;
    const QString anchorID = *taken;
    QPointer<NoteEditorView> view = m_view;
    QTimer::singleShot(0, this, [view, anchorID, beep = alertSound] {
        if (view && !view->revealHeading(anchorID) && beep)
            beep();
    });
    return true;
}

void EditorSession::showSearchMatches(EditorHost &host, bool scroll)
{
    if (!m_view)
        return;
    const EditorHost::SearchMatches matches = host.searchMatches(m_noteID);
    m_view->showSearchMatches(matches.terms, scroll && !matches.terms.isEmpty(), matches.file);
}

void EditorSession::showRebased(const EditorSave::Rebased &rebased)
{
    SavingController *saving = m_saving.data();
    if (!editor || !saving)
        return;
    if (NoteAutosaver *autosaver = saving->existingAutosaver(m_noteID)) {
        if (!autosaver->isDiscarded() && !autosaver->isIdle())
            return;
    }
    const DocumentValidationResult shown = DocumentSchema::validate(Blocks::build(editor->blocks()).json());
    if (!shown.isValid() || shown.document() != rebased.ours)
        return;
    saving->keepRebasedView(m_noteID, RebasedView(*editor));
    if (m_title != rebased.title)
        setTitle(rebased.title);
    saving->requestEditorReload(m_noteID);
}

bool EditorSession::revealPendingTask()
{
    if (!m_host || !m_view)
        return false;
    const std::optional<QString> taken = m_host->takePendingTask(m_noteID);
    if (!taken)
        return false;
    const QString taskID = *taken;
    QPointer<NoteEditorView> view = m_view;
    QTimer::singleShot(0, this, [view, taskID, beep = alertSound] {
        if (!view)
            return;
        view->layoutColumn();
        view->focus();
        if (!view->textView().revealTask(taskID) && beep)
            beep();
    });
    return true;
}

bool EditorSession::restoreRebasedView()
{
    SavingController *saving = m_saving.data();
    if (!editor || !saving)
        return false;
    const std::optional<RebasedView> view = saving->takeRebasedView(m_noteID);
    if (!view)
        return false;
    view->restore(*editor);
    return true;
}

void EditorSession::applyStyle(double baseSize, bool highContrast)
{
    if (!m_view)
        return;
    // The new style first: the view holds on to the one it is given, never a copy.
    auto style = std::make_shared<EditorStyle>(baseSize, highContrast);
    m_view->apply(*style);
    m_style = std::move(style);
}

} // namespace tovra
