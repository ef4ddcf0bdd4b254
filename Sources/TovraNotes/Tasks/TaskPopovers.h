// The three popovers of task rows: task details (380 x 520), the note picker for moving a
// task, and the follow-up sheet. At most one of each kind is open; showing one closes the
// previous one of its kind. Details and the note picker are transient (a popup frame that any
// click outside closes); the follow-up is semi-transient (a tool frame closed by clicks in the
// anchor's window, not by other windows). Their content comes from factories that the task
// screens set; without one, showing does nothing. Main thread only.
#pragma once

#include "TovraTasks/TaskRecord.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>

class QUndoStack;

namespace tovra {

class TaskPopovers : public QObject {
    Q_OBJECT
public:
    enum class Kind { details, notePicker, followUp };
    static constexpr QSize detailsSize{380, 520};

    // `showsNote`: whether the inspector names the task's note; not for a row in that very note.
    using DetailsFactory = std::function<QWidget *(const QString &taskID, QUndoStack *undo, bool showsNote)>;
    using NotePickerFactory = std::function<QWidget *(const std::optional<QString> &excludedNoteID,
                                                      const QString &prompt, std::function<void(const QString &)> pick)>;
    using FollowUpFactory =
        std::function<QWidget *(const TaskRecord &original, QUndoStack *undo, std::function<void()> done)>;

    using QObject::QObject;
    ~TaskPopovers() override;

    DetailsFactory detailsContent;
    NotePickerFactory notePickerContent;
    FollowUpFactory followUpContent;

    // Takes the content; anchors the frame below `anchor` (centred on the screen without one).
    void show(Kind kind, QWidget *content, QWidget *anchor);
    void close(Kind kind);
    QWidget *current(Kind kind) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<QPointer<QWidget>, 3> m_current;
    QPointer<QWidget> m_followUpWindow;
};

} // namespace tovra
