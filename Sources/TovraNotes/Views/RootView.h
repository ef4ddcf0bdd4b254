// The content of the main library window: sidebar, note list and note in a split view whose
// shown columns follow the stored panel layout, the agenda beside them, and the window-wide
// presentations of the library model, each shown while its property is set and clearing it
// when closed: the maintenance lock and overlay, the passing notice, the error alert, the missed
// reminders, version history, task, New Notebook and sealed-note sheets. Sealed-note files
// waiting in the inbox are opened one at a time, each after the previous sheet has closed.
// The agenda column shows AgendaView. A note is sent sealed in SendSealedNoteSheet and
// received in ReceiveSealedNoteSheet. The hub's requests for the Tasks and Calendar windows
// come out as `windowRequested`. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/NotePaneParts.h"
#include "TovraNotes/Views/TaskInspector/TaskInspectorParts.h"

#include "TovraNotes/Library/SealedNotes.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QSplitter;

namespace tovra {

class SealedDeliveryServices;

class AccountService;
class AppModel;
class DetailView;
class PassingNotice;

// The model's parts the note column and the note list use.
NotePaneParts notePaneParts(AppModel &model);
NoteListParts noteListParts(AppModel &model);

enum class PanelLayout { all, noSidebar, noteOnly };
QString rawValue(PanelLayout layout);
// A text that is none of the three reads as all.
PanelLayout panelLayoutFromRaw(const QString &raw);

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(AppModel &model, QWidget *parent = nullptr);
    ~RootView() override;

    QSplitter *columns() const { return m_columns; }
    QWidget *sidebar() const { return m_sidebar; }
    QWidget *noteList() const { return m_list; }
    DetailView *detail() const { return m_detail; }
    QWidget *agenda() const { return m_agenda; }
    QWidget *maintenanceOverlay() const { return m_overlay; }
    // The toolbar's "Agenda" button.
    QAction *agendaAction() const { return m_agendaAction; }
    // Over the foot of the window; it never takes the keyboard.
    PassingNotice *notice() const { return m_notice; }
    QMessageBox *errorAlert() const { return m_error; }
    NameSheet *notebookSheet() const { return m_notebookSheet; }
    // Sheets whose contents come with their own views: empty until then.
    QDialog *historySheet() const { return m_history; }
    QDialog *missedSheet() const { return m_missed; }
    // What the task views use around the library's tasks.
    static TaskInspectorParts taskParts(AppModel &model);
    QDialog *taskSheet() const { return m_task; }
    QDialog *sealedSendSheet() const { return m_send; }
    QDialog *sealedReceiveSheet() const { return m_receive; }
    // The account service the receive sheet looks senders up at; not owned, may be null.
    void setAccount(AccountService *account);
    // How sealed files leave this computer; none: the desktop's.
    void setDeliveryServices(std::shared_ptr<SealedDeliveryServices> services) { m_deliveryServices = std::move(services); }
    SealedNotes &sealedNotes() { return *m_sealedNotes; }

    // Shows the columns of the stored layout.
    void applyLayout();

signals:
    // A window scene to open: "tasks" or "calendar".
    void windowRequested(const QString &identifier);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void storeLayout();
    void showMaintenance();
    // Over the sidebar, the list and the note, up to the agenda, which stays usable.
    void placeVeil();
    void showAgenda();
    // An alert with one OK button, window-modal unless a note is being typed in; `closed` runs
    // however it is closed.
    QMessageBox *alert(const QString &name, QMessageBox::Icon icon, std::function<void()> closed);
    void showNotice();
    void showError();
    void showNotebookSheet();
    void showHistory();
    void showMissed();
    void showTaskSheet();
    void showSealedSending();
    void showSealedReceipt();
    // Opens the oldest waiting sealed-note file unless a sealed-note sheet is up.
    void takeSealedFile();
    QDialog *sheet(const QString &name, const QString &title, std::function<void()> closed);

    QPointer<AppModel> m_model;
    QSplitter *m_columns;
    QWidget *m_sidebar;
    QWidget *m_list;
    DetailView *m_detail;
    QWidget *m_agenda;
    QWidget *m_overlay;
    QLabel *m_maintenanceText;
    QAction *m_agendaAction = nullptr;
    PassingNotice *m_notice;
    QPointer<QMessageBox> m_error;
    QPointer<NameSheet> m_notebookSheet;
    QPointer<QDialog> m_history;
    QPointer<QDialog> m_missed;
    TaskInspectorParts m_taskParts;
    QPointer<QDialog> m_task;
    QPointer<QDialog> m_send;
    QPointer<QDialog> m_receive;
    QPointer<AccountService> m_account;
    std::shared_ptr<SealedDeliveryServices> m_deliveryServices;
    std::unique_ptr<SealedNotes> m_sealedNotes;
    bool m_applying = false;
    bool m_taking = false;
    bool m_shown = false;
    OutsideConnections m_outside;
};

} // namespace tovra
