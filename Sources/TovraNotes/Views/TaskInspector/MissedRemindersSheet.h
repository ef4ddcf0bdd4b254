// The sheet of reminders the user hasn't seen yet, shown in-app or missed while closed.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorParts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <vector>

class QPushButton;
class QUndoStack;
class QVBoxLayout;

namespace tovra {

struct MissedReminder;

// The reminders the user hasn't seen: the in-app alerts and those missed while the application
// couldn't show them, each with "Complete" (live active tasks) and "Open". It closes only when
// both lists are empty ("Done" and "Open" empty them).
class MissedRemindersSheet : public QDialog {
    Q_OBJECT
public:
    MissedRemindersSheet(TaskInspectorParts parts, QUndoStack *undoStack, QWidget *parent = nullptr);
    ~MissedRemindersSheet() override;

    void refresh();
    QStringList headings() const;
    // The buttons of the rows, in order; "Complete" only where it is offered.
    QList<QPushButton *> rowButtons(const QString &text) const;
    QPushButton *doneButton() const { return m_done; }
    void reject() override;

private:
    void fill(QVBoxLayout *into, const std::vector<MissedReminder> &list);
    void completeTask(const QString &taskID);
    void openTask(const QString &taskID);

    TaskInspectorParts m_parts;
    QPointer<QUndoStack> m_undo;
    QWidget *m_body;
    QVBoxLayout *m_sections;
    QPushButton *m_done;
    OutsideConnections m_outside;
};

} // namespace tovra
