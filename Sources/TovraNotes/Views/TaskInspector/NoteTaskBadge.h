// The open note's task progress in its header: "completed/total" of the note's tasks (those in
// the Trash and canceled ones left out), hidden below one task. A click opens a popup listing
// the note's live tasks in note order; a row jumps to its task in the text. Redrawn on every
// change of the task repository. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>

#include <functional>

class QFrame;

namespace tovra {

class TaskRepository;
class TovraTextView;

class NoteTaskBadge : public QToolButton {
    Q_OBJECT
public:
    // `textView` answers the note's text view when the task list jumps (may answer null).
    NoteTaskBadge(TaskRepository &tasks, QString noteID, std::function<TovraTextView *()> textView,
                  QWidget *parent = nullptr);
    ~NoteTaskBadge() override;

    // The list popup while it is open.
    QFrame *list() const { return m_list; }
    void toggleList();
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The checklist symbol in the secondary colour of the scheme shown.
    void showSymbol();
    void reveal(const QString &taskID);

    TaskRepository &m_tasks;
    QString m_noteID;
    std::function<TovraTextView *()> m_textView;
    QPointer<QFrame> m_list;
    OutsideConnections m_outside;
};

} // namespace tovra
