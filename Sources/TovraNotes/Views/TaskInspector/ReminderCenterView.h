// The Tasks window's reminder centre: the alerts planned for the next two weeks.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorParts.h"

#include <QtWidgets/QWidget>

#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tovra {

// The reminders of the next two weeks, one row per planned alert, with a banner while
// notifications are off. Its one action opens the task's note.
class ReminderCenterView : public QWidget {
    Q_OBJECT
public:
    explicit ReminderCenterView(TaskInspectorParts parts, QWidget *parent = nullptr);
    ~ReminderCenterView() override;

    void refresh();
    // The banner's text, empty without one.
    QString bannerText() const;
    // One row per alert: "title\nreminder label".
    QStringList rowTexts() const;
    // The context menu of row `row` ("Open in Note"), acting on the task that row shows now.
    QMenu *rowMenu(int row);

private:
    TaskInspectorParts m_parts;
    QLabel *m_banner;
    QWidget *m_bannerRow;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QWidget *m_empty;
    std::vector<QString> m_rowTaskIDs;
    QStringList m_rowTexts;
    OutsideConnections m_outside;
};

} // namespace tovra
