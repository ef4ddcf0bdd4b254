// The process's broadcast signals between parts that don't know each other: task changes
// (editors refresh their task rows), calendar event changes (event cards redraw) and the requests to show the Tasks and Calendar windows. Main thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace tovra {

inline const char *const tovraTasksDidChange = "TovraTasksDidChange";
inline const char *const tovraShowTasks = "TovraShowTasks";
inline const char *const tovraShowCalendar = "TovraShowCalendar";

class SignalHub : public QObject {
    Q_OBJECT
public:
    static SignalHub &shared();

signals:
    // The changed task ids; empty when anything may have changed.
    void tasksDidChange(const QSet<QString> &ids);
    // The calendar mirror's events or its card links changed.
    void eventsDidChange();
    void showTasks();
    void showCalendar();
};

} // namespace tovra
