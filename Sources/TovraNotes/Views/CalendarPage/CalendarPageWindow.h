// The Calendar window: a main window holding `CalendarPage`, with its toolbar (Calendars,
// the disabled New Recording, New Event, New Task, the sources menu and the one-choice view
// menu; titles by width), its own undo stack with Undo and Redo on the standard keys, and the
// task sheet of requests made in a Calendar window. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/CalendarPage/CalendarPage.h"

#include <QtWidgets/QMainWindow>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace tovra {

class PresentationController;
struct TaskDialogRequest;

class CalendarPageWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Parts {
        CalendarPage::Parts page;
        PresentationController *presentation = nullptr;
        // The task sheet for a request of this window.
        std::function<QDialog *(const TaskDialogRequest &, QUndoStack *, QWidget *parent)> taskSheet;
        // Opens the Settings window.
        std::function<void()> openSettings;
    };

    CalendarPageWindow(Parts parts, std::unique_ptr<QSettings> settings, const QString &windowKey = QStringLiteral("calendar"),
                   QWidget *parent = nullptr);
    ~CalendarPageWindow() override;

    CalendarPage &page() const { return *m_page; }
    QUndoStack &undoStack() const { return *m_undo; }
    QToolBar *toolbar() const { return m_toolbar; }
    QToolButton *panelButton() const { return m_panelButton; }
    QToolButton *recordingButton() const { return m_recordingButton; }
    QToolButton *newEventButton() const { return m_newEventButton; }
    QToolButton *newTaskButton() const { return m_newTaskButton; }
    QToolButton *sourcesButton() const { return m_sourcesButton; }
    QToolButton *viewButton() const { return m_viewButton; }
    QMenu *sourcesMenu() const { return m_sources; }
    QAction *undoAction() const { return m_undoAction; }
    QAction *redoAction() const { return m_redoAction; }
    // The spacers between toolbar items, shown in the wide form only.
    int visibleSpacers() const;
    QDialog *taskSheet() const { return m_sheet; }

private:
    void buildToolbar();
    void updateToolbar();
    void fillSourcesMenu();
    void showTaskSheet();

    Parts m_parts;
    QUndoStack *m_undo;
    CalendarPage *m_page;
    QToolBar *m_toolbar = nullptr;
    QToolButton *m_panelButton = nullptr;
    QToolButton *m_recordingButton = nullptr;
    QToolButton *m_newEventButton = nullptr;
    QToolButton *m_newTaskButton = nullptr;
    QToolButton *m_sourcesButton = nullptr;
    QToolButton *m_viewButton = nullptr;
    QMenu *m_sources = nullptr;
    std::vector<QAction *> m_spacers;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    QPointer<QDialog> m_sheet;
    QString m_sheetRequestID;
    OutsideConnections m_outside;
};

} // namespace tovra
