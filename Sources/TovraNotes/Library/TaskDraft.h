// The task sheet's editable working copy of one task, new or edited. Every control of the
// sheet reads and writes it; `TaskController::commit` turns it into task commands. It owns the
// rich-text editor of the task's description, judges its own title, builds its reminders and
// tells whether the user changed anything (`snapshot` against `initial`). Setters notify
// `changed` only on a real change; setting the preset always notifies. Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraFoundation/Instant.h"
#include "TovraTasks/Recurrence.h"
#include "TovraTasks/Reminders.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class EditorStyle;
class NoteEditorView;

class TaskDraft : public QObject {
    Q_OBJECT
public:
    // A one-off reminder chosen from the sheet's presets, with the label it is shown under.
    struct Preset {
        QString label;
        Instant at;
    };

    // The comparable state; the preset counts by its moment alone.
    struct Snapshot {
        std::optional<QString> noteID;
        QString title;
        bool completed = false;
        std::optional<When> due;
        std::optional<RecurrenceRule> rule;
        std::vector<Reminder> reminders;
        std::optional<Instant> preset;
        std::optional<QString> assignee;
        std::optional<TaskPriority> priority;
        bool flagged = false;
        std::vector<Block> description;
        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };

    // `editing`: the task as the edit began (none: a new task). `clock`: the seam for the
    // preset's creation time (empty: the wall clock).
    TaskDraft(std::optional<TaskRecord> editing, std::optional<QString> originNoteID,
              std::function<Instant()> clock = {}, QObject *parent = nullptr);
    ~TaskDraft() override;

    const QString &taskID() const { return m_taskID; }
    const QString &blockID() const { return m_blockID; }
    const QString &operationID() const { return m_operationID; }
    const std::optional<TaskRecord> &editing() const { return m_editing; }
    const std::optional<QString> &originNoteID() const { return m_originNoteID; }

    const std::optional<QString> &noteID() const { return m_noteID; }
    void setNoteID(const std::optional<QString> &noteID) { assign(m_noteID, noteID); }
    const QString &noteTitle() const { return m_noteTitle; }
    void setNoteTitle(const QString &title) { assign(m_noteTitle, title); }
    const std::optional<std::int64_t> &position() const { return m_position; }
    void setPosition(const std::optional<std::int64_t> &position) { assign(m_position, position); }
    const QString &title() const { return m_title; }
    // A text with a line break keeps its first line; the rest goes to the start of the
    // description on the next turn of the event loop, as one undoable "Paste".
    void setTitle(const QString &title);
    bool completed() const { return m_completed; }
    void setCompleted(bool completed) { assign(m_completed, completed); }
    const std::optional<When> &due() const { return m_due; }
    void setDue(const std::optional<When> &due) { assign(m_due, due); }
    const std::optional<RecurrenceRule> &rule() const { return m_rule; }
    void setRule(const std::optional<RecurrenceRule> &rule) { assign(m_rule, rule); }
    const std::optional<Preset> &preset() const { return m_preset; }
    void setPreset(const std::optional<Preset> &preset);
    const std::vector<Reminder> &reminders() const { return m_reminders; }
    void setReminders(const std::vector<Reminder> &reminders) { assign(m_reminders, reminders); }
    const std::optional<QString> &assignee() const { return m_assignee; }
    void setAssignee(const std::optional<QString> &assignee) { assign(m_assignee, assignee); }
    const std::optional<TaskPriority> &priority() const { return m_priority; }
    void setPriority(const std::optional<TaskPriority> &priority) { assign(m_priority, priority); }
    bool flagged() const { return m_flagged; }
    void setFlagged(bool flagged) { assign(m_flagged, flagged); }
    bool descriptionEmpty() const { return m_descriptionEmpty; }
    bool committing() const { return m_committing; }
    void setCommitting(bool committing) { assign(m_committing, committing); }
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error) { assign(m_error, error); }
    bool undoRegistered() const { return m_undoRegistered; }
    void setUndoRegistered(bool registered) { m_undoRegistered = registered; }

    // The record the first successful create sent: a retry sends it unchanged, so the store's
    // replay of the operation answers it as done.
    struct Created {
        TaskRecord record;
        std::optional<std::int64_t> position;
    };
    const std::optional<Created> &created() const { return m_created; }
    void setCreated(const Created &created) { m_created = created; }

    // The description's editor; the draft deletes it unless its host already did.
    NoteEditorView *description() const;
    // The description's blocks (one empty paragraph for a blank description).
    std::vector<Block> descriptionBlocks() const;

    const std::optional<Snapshot> &initial() const { return m_initial; }
    void takeInitialSnapshot() { m_initial = snapshot(); }
    Snapshot snapshot() const;
    // Changed since the initial snapshot; never before one was taken.
    bool hasChanges() const { return m_initial && snapshot() != *m_initial; }

    // The first non-blank line of the description, normalised as a title.
    std::optional<QString> descriptionFirstLine() const;
    // Moves that line into the title, deleting its paragraph as one undoable edit.
    void useDescriptionFirstLineAsTitle();
    // Why the title can't be stored, or none.
    std::optional<QString> titleProblem() const;
    // The reminders the task gets: `reminders`, then the preset's (a fresh id on every reading).
    std::vector<Reminder> allReminders() const;
    // The stored details of a description: none when no block has text or is an atom.
    static std::optional<DocNode> details(const std::vector<Block> &blocks);

    static constexpr qsizetype titleLimit = 500;
    // Characters as the user sees them.
    static qsizetype visibleLength(const QString &text);
    static bool isBlank(const std::vector<Block> &blocks);

signals:
    void changed();

private:
    template <typename T>
    void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }
    void descriptionEdited();

    QString m_taskID;
    QString m_blockID;
    QString m_operationID;
    std::optional<TaskRecord> m_editing;
    std::optional<QString> m_originNoteID;
    std::function<Instant()> m_clock;
    std::optional<QString> m_noteID;
    QString m_noteTitle;
    std::optional<std::int64_t> m_position;
    QString m_title;
    bool m_completed = false;
    std::optional<When> m_due;
    std::optional<RecurrenceRule> m_rule;
    std::optional<Preset> m_preset;
    std::vector<Reminder> m_reminders;
    std::optional<QString> m_assignee;
    std::optional<TaskPriority> m_priority;
    bool m_flagged = false;
    bool m_descriptionEmpty = true;
    bool m_committing = false;
    std::optional<QString> m_error;
    bool m_undoRegistered = false;
    std::optional<Snapshot> m_initial;
    std::optional<Created> m_created;
    // Declared before the editor that draws with it.
    std::unique_ptr<EditorStyle> m_style;
    QPointer<NoteEditorView> m_description;
};

} // namespace tovra
