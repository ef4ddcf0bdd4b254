// The open-note session of the note detail: loads a text note into its editor (unsaved
// content first, prepared off the main thread, read-only in the Trash) or a paper note into
// its paper editor, connects the text editor to the note's autosaver and the library's
// services, keeps the title, word count, save state and Vim status, puts back a place kept
// across a rebased save, and closes. Main thread only.
#pragma once

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Session/NoteAutosaver.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Session/RebasedView.h"
#include "TovraEditor/VimStatus.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class EditorFeed;
class EditorHost;
class EditorStyle;
class NoteEditorView;
class PresentationController;
class SavingController;
class Settings;

class EditorSession : public QObject {
    Q_OBJECT
    // Each notifies only on a real change, except phase, paper and assistantRequest, which
    // notify on every assignment.
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QVariant note READ noteValue NOTIFY noteChanged)
    Q_PROPERTY(tovra::NoteEditorView *editor READ editorView NOTIFY editorChanged)
    Q_PROPERTY(tovra::PaperEditorHandle *paper READ paper NOTIFY paperChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleDidChange)
    Q_PROPERTY(int saveState READ saveStateValue NOTIFY saveStateChanged)
    Q_PROPERTY(QVariant wordCount READ wordCountValue NOTIFY wordCountChanged)
    Q_PROPERTY(QVariant vimStatus READ vimStatusValue NOTIFY vimStatusChanged)
    Q_PROPERTY(QVariant backlinks READ backlinksValue NOTIFY backlinksChanged)
    Q_PROPERTY(QVariant related READ relatedValue NOTIFY relatedChanged)
    Q_PROPERTY(QVariant assistantRequest READ assistantRequestValue NOTIFY assistantRequestChanged)
    Q_PROPERTY(bool isTrashed READ isTrashed NOTIFY noteChanged)
public:
    // A title typed with line breaks: its first non-blank line and the rest.
    struct TitleSplit {
        QString title;
        QString rest;
    };
    // Absent when the text has no line break.
    static std::optional<TitleSplit> splitTitle(const QString &text);

    // `editor`: the text editor, not owned; null for a paper note or before it is loaded.
    // `saving`: where the kept places and reload requests live; held weakly.
    EditorSession(QString noteID, SavingController *saving, RebasableEditor *editor, QObject *parent = nullptr);
    // A session that makes its own editor when it loads.
    explicit EditorSession(QString noteID, QObject *parent = nullptr);
    ~EditorSession() override;

    enum class Phase { loading, ready, failed };
    Q_ENUM(Phase)
    Phase phase() const { return m_phase; }
    // The message shown in place of the editor when the note couldn't be opened.
    const QString &failureMessage() const { return m_failure; }
    // The text editor once loaded; owned by the session (deleted with it).
    NoteEditorView *editorView() const { return m_view.data(); }
    // Restyles the open text editor with another base size and contrast; the session keeps the
    // style, which the view reads for as long as it lives. Nothing for a paper note.
    void applyStyle(double baseSize, bool highContrast);
    // A paper note's editor and canvas while open (between load and close); the canvas is
    // owned by the session.
    PaperEditorHandle *paper() const { return m_paper.get(); }
    QWidget *paperCanvas() const { return m_paperCanvas.data(); }
    std::optional<std::int64_t> wordCount() const { return m_wordCount; }
    NoteAutosaver::State saveState() const { return m_saveState; }
    const std::optional<Note> &note() const { return m_note; }
    // True once the note is read and has a deletion date.
    bool isTrashed() const { return m_note && m_note->isTrashed(); }
    const std::vector<NoteSummary> &backlinks() const { return m_backlinks; }
    const std::vector<NoteSummary> &related() const { return m_related; }
    static constexpr int relatedLimit = 8;

    // Reads the note and builds its editor with a style of `textSize` points and the contrast
    // setting, or opens its paper editor; again after close() reuses the text editor. The
    // future ends when the load is done. `host` is held weakly.
    QFuture<void> load(EditorHost &host, double textSize, bool highContrast);
    // Hands the editor's pending work to the autosaver and lets go of it; the editor stays.
    // A paper editor closes once a rename pending now has landed, and is let go.
    void close();
    // close() was called: the session is on its way out and serves no command.
    bool isClosed() const { return m_closed; }
    // Writes what is still being typed (formulas in tables, task titles) into the editor's text.
    // A task title commits by giving the focus back to the text, so only while it is on screen.
    void commitTyping();
    // commitTyping() in every open editor, so that a synchronous flush right after saves it
    // (quitting, locking).
    static void commitTypingInEveryEditor();
    // The failure text for a store error.
    static QString failureText(const std::exception_ptr &error);

    const QString &noteID() const { return m_noteID; }
    RebasableEditor *editor = nullptr;
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    // What the title field calls on every change of its text. A text with a line break keeps
    // its first non-blank line as the title and moves the rest to the start of the body. A
    // paper note's title has its line breaks turned to spaces and is renamed in the store
    // 0.4 s after the last change (a flush of the note renames it at once).
    void titleChanged(const QString &text);
    static constexpr std::chrono::milliseconds paperTitleDelay{400};
    // A paper note's title whose rename failed and waits for its retry: not stored yet.
    bool paperTitleRetrying() const;
    // The text's lines; a Windows line end is one break.
    static QStringList titleLines(const QString &text);

    // The notes linking here, replaced only when their ids or titles changed; a store error
    // empties the list.
    QFuture<void> refreshBacklinks(EditorHost &host);
    // At most relatedLimit notes about the same things, by the same rule.
    QFuture<void> refreshRelated(EditorHost &host);
    // Reads the note row again after its notebook or location changed; an error keeps the old row.
    QFuture<void> reloadNotebook(EditorHost &host);
    // Whether the assistant is offered in this note: not when its notebook is kept out.
    void applyAIPolicy(const QSet<QString> &keptOut);
    bool assistantOffered() const { return m_view && m_assistantOffered; }
    // What the text view's assistant commands call: asks for the command on the selection (the
    // whole note for a title). Made with the text editor.
    const std::function<void(AssistantCommand)> &assistantHandler() const { return m_assistantHandler; }
    // The command the pane shows as the assistant sheet; the sheet clears it.
    const std::optional<AssistantRequest> &assistantRequest() const { return m_assistantRequest; }
    void setAssistantRequest(const std::optional<AssistantRequest> &request);
    // Like revealPendingTask, for the heading a note link pointed at.
    bool revealPendingAnchor();
    // Switches Vim mode on or off in the text editor (nothing for a paper note or before
    // loading). ":set" changes of the line numbers are stored in `settings`; ":q" closes the
    // note through the library's selection.
    struct VimSelection {
        std::function<QSet<QString>()> get;
        std::function<void(const QSet<QString> &)> set;
    };
    void configureVim(bool enabled, const VimOptions &options, std::shared_ptr<Settings> settings,
                      VimSelection selection);
    // ":w" saves now and shows `"Title" written` once the save is done, or the failure; ":q",
    // ":wq" and ":x" save, then close the note when it alone is selected. No message at once.
    std::optional<VimMessage> runVimCommand(VimExCommand command);
    // What the Vim integration reports for the open editor; none when there is nothing to show.
    const std::optional<VimStatus> &vimStatus() const { return m_vimStatus; }
    void setVimStatus(const std::optional<VimStatus> &status);
    // Marks the search text's terms (and a matched attachment) in the editor.
    void showSearchMatches(EditorHost &host, bool scroll);

    // The store merged this editor's save with a change from elsewhere: reload the merged
    // note in place of the editor, keeping the user's place, unless newer edits are on
    // their way or the editor no longer shows what was merged.
    void showRebased(const EditorSave::Rebased &rebased);
    // Once the reloaded editor is ready: puts back a place kept for this note. True when one
    // was kept; the caller then reveals no pending task, anchor or search match.
    bool restoreRebasedView();
    // When the library's pending task is in this note and the editor is open: takes it and, on
    // the next turn, selects its row (a beep when the note has none). Otherwise it stays. True
    // when it was taken.
    bool revealPendingTask();
    // What a reveal that found nothing plays: the system alert sound.
    std::function<void()> alertSound = &EditorSession::systemBeep;
    static void systemBeep();

signals:
    void titleDidChange();
    void phaseChanged();
    void paperChanged();
    void vimStatusChanged();
    void assistantRequestChanged();
    void wordCountChanged();
    void saveStateChanged();
    void noteChanged();
    void editorChanged();
    void backlinksChanged();
    void relatedChanged();
    void paperTitleRetryingChanged();

private:
    int saveStateValue() const { return int(m_saveState); }
    QVariant wordCountValue() const { return m_wordCount ? QVariant::fromValue(*m_wordCount) : QVariant(); }
    QVariant noteValue() const { return m_note ? QVariant::fromValue(*m_note) : QVariant(); }
    QVariant vimStatusValue() const { return m_vimStatus ? QVariant::fromValue(*m_vimStatus) : QVariant(); }
    QVariant backlinksValue() const { return QVariant::fromValue(m_backlinks); }
    QVariant relatedValue() const { return QVariant::fromValue(m_related); }
    QVariant assistantRequestValue() const
    {
        return m_assistantRequest ? QVariant::fromValue(*m_assistantRequest) : QVariant();
    }
    void setPhase(Phase phase);
    void setNote(const Note &note);
    void setSaveState(NoteAutosaver::State state);
    void setWordCount(std::optional<std::int64_t> count);
    // Replaces `list` unless the new one has the same ids and titles in the same order.
    bool replaceList(std::vector<NoteSummary> &list, std::vector<NoteSummary> next);
    void fail(const QString &message);
    void build(const Note &note, NoteEditorView::PreparedContent content, bool hadUnsaved,
               const std::optional<QString> &unsavedTitle);
    void attachSaver();
    void makeAssistantHandler();
    // --- Paper notes (EditorSessionPaper.cpp) ---
    class PaperTitleSave;
    void loadPaper(const Note &note);
    void openedPaper(const Note &note, std::shared_ptr<PaperEditorHandle> editor);
    void closePaper();
    void paperTitleChanged(const QString &text);
    void adoptTitleSave(std::shared_ptr<PaperTitleSave> save);
    void countWords();
    void finishLoading();

    QString m_noteID;
    QPointer<SavingController> m_saving;
    QString m_title;
    QPointer<EditorHost> m_host;
    Phase m_phase = Phase::loading;
    QString m_failure;
    std::optional<Note> m_note;
    // Shared with the preparing job, which may still run when the session goes.
    std::shared_ptr<EditorStyle> m_style;
    QPointer<NoteEditorView> m_view;
    std::unique_ptr<RebasableEditor> m_adapter;
    std::unique_ptr<EditorFeed> m_feed;
    QPointer<NoteAutosaver> m_autosaver;
    std::optional<std::int64_t> m_wordCount;
    NoteAutosaver::State m_saveState = NoteAutosaver::State::saved;
    std::optional<std::int64_t> m_base;
    bool m_holdsSaver = false;
    bool m_closed = false;
    bool m_loading = false;
    std::shared_ptr<QPromise<void>> m_done;
    std::vector<NoteSummary> m_backlinks;
    std::vector<NoteSummary> m_related;
    // The questions asked for each list, the last one the one answered.
    std::uint64_t m_backlinksAsked = 0;
    std::uint64_t m_relatedAsked = 0;
    std::function<void(AssistantCommand)> m_assistantHandler;
    bool m_assistantOffered = false;
    // The text view's application side: checkpoints, note links, the assistant, new tasks.
    class TextDelegate;
    std::unique_ptr<TextDelegate> m_textDelegate;
    std::optional<AssistantRequest> m_assistantRequest;
    std::optional<VimStatus> m_vimStatus;
    VimSelection m_vimSelection;
    // Shared with a close in flight, which finishes it after the session may have gone.
    std::shared_ptr<PaperEditorHandle> m_paper;
    QPointer<QWidget> m_paperCanvas;
    std::shared_ptr<PaperTitleSave> m_titleSave;
};

} // namespace tovra
