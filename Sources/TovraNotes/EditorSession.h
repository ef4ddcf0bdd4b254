// The open-note session of the note detail: loads a text note into its editor (unsaved
// content first, prepared off the main thread, read-only in the Trash), connects the editor
// to the note's autosaver, keeps the word count and the save state, puts back a place kept
// across a rebased save, and closes. Main thread only.
#pragma once

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/NoteAutosaver.h"
#include "TovraNotes/RebasedView.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class AppModel;
class EditorFeed;
class EditorStyle;
class NoteEditorView;
class SavingController;

class EditorSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleDidChange)
    Q_PROPERTY(int saveState READ saveStateValue NOTIFY saveStateChanged)
    Q_PROPERTY(QVariant wordCount READ wordCountValue NOTIFY wordCountChanged)
    Q_PROPERTY(bool isTrashed READ isTrashed NOTIFY noteChanged)
public:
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
    std::optional<std::int64_t> wordCount() const { return m_wordCount; }
    NoteAutosaver::State saveState() const { return m_saveState; }
    const std::optional<Note> &note() const { return m_note; }
    // True once the note is read and has a deletion date.
    bool isTrashed() const { return m_note && m_note->isTrashed(); }
    const std::vector<NoteSummary> &backlinks() const { return m_backlinks; }
    const std::vector<NoteSummary> &related() const { return m_related; }
    static constexpr int relatedLimit = 8;

    // Reads the note and builds its editor with a style of `textSize` points and the contrast
    // setting; again after close() reuses the editor. The future ends when the load is done.
    QFuture<void> load(AppModel &model, double textSize, bool highContrast);
    // Hands the editor's pending work to the autosaver and lets go of it; the editor stays.
    void close();
    // The failure text for a store error.
    static QString failureText(const std::exception_ptr &error);

    const QString &noteID() const { return m_noteID; }
    RebasableEditor *editor = nullptr;
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    // What the title field calls on every change of its text. A text with a line break keeps
    // its first non-blank line as the title and moves the rest to the start of the body.
    void titleChanged(const QString &text);
    struct TitleSplit {
        QString title;
        QString rest;
    };
    // Absent when the text has no line break.
    static std::optional<TitleSplit> splitTitle(const QString &text);

    // The notes linking here, replaced only when their ids or titles changed; a store error
    // empties the list.
    QFuture<void> refreshBacklinks(AppModel &model);
    // At most relatedLimit notes about the same things, by the same rule.
    QFuture<void> refreshRelated(AppModel &model);
    // Reads the note row again after its notebook or location changed; an error keeps the old row.
    QFuture<void> reloadNotebook(AppModel &model);
    // Whether the assistant is offered in this note: not when its notebook is kept out.
    void applyAIPolicy(const QSet<QString> &keptOut);
    bool assistantOffered() const { return m_assistantOffered; }
    // Like revealPendingTask, for the heading a note link pointed at.
    void revealPendingAnchor();
    struct VimOptions {
        bool jkDisplayLines = true;
        bool systemClipboard = false;
        bool number = false;
        bool relativeNumber = false;
        friend bool operator==(const VimOptions &, const VimOptions &) = default;
    };
    // Vim mode isn't part of the editor yet: the pane's calls change nothing.
    void configureVim(bool enabled, const VimOptions &options) { Q_UNUSED(enabled) Q_UNUSED(options) }
    // Marks the search text's terms (and a matched attachment) in the editor.
    void showSearchMatches(AppModel &model, bool scroll);

    // The store merged this editor's save with a change from elsewhere: reload the merged
    // note in place of the editor, keeping the user's place, unless newer edits are on
    // their way or the editor no longer shows what was merged.
    void showRebased(const EditorSave::Rebased &rebased);
    // Once the reloaded editor is ready: puts back a place kept for this note. True when one
    // was kept; the caller then reveals no pending task, anchor or search match.
    bool restoreRebasedView();
    // When the library's pending task is in this note and the editor is open: takes it and, on
    // the next turn, selects its row (a beep when the note has none). Otherwise it stays.
    void revealPendingTask();

signals:
    void titleDidChange();
    void phaseChanged();
    void wordCountChanged();
    void saveStateChanged();
    void noteChanged();
    void editorChanged();
    void backlinksChanged();
    void relatedChanged();

private:
    int saveStateValue() const { return int(m_saveState); }
    QVariant wordCountValue() const { return m_wordCount ? QVariant::fromValue(*m_wordCount) : QVariant(); }
    void setNote(const Note &note);
    void setSaveState(NoteAutosaver::State state);
    void setWordCount(std::optional<std::int64_t> count);
    // Replaces `list` unless the new one has the same ids and titles in the same order.
    bool replaceList(std::vector<NoteSummary> &list, std::vector<NoteSummary> next);
    void fail(const QString &message);
    void build(const Note &note, NoteEditorView::PreparedContent content, bool hadUnsaved,
               const std::optional<QString> &unsavedTitle);
    void attachSaver();
    void countWords();
    void finishLoading();

    QString m_noteID;
    QPointer<SavingController> m_saving;
    QString m_title;
    QPointer<AppModel> m_model;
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
    bool m_assistantOffered = false;
};

} // namespace tovra
