// What the library's windows show and ask each other: the selected notes, the notice and the
// error alert, focus requests, the link revision, the anchor and task to reveal, the window
// states (maintenance overlay, agenda, history, location, task details, notebook creation,
// sealed-note sheets) and whether a readable copy of notes may leave (`ReadableCopyPolicy`).
// Setters notify only on a real change unless they say
// otherwise. Main thread only.
#pragma once

#include <cstdint>

#include "TovraNotes/Library/ReadableCopyPolicy.h"
#include "TovraNotes/Library/TaskDialogRequest.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Tasks/TaskHost.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace tovra {

class SealedSending;

class PresentationController : public QObject, public TaskNotices {
    Q_OBJECT
public:
    explicit PresentationController(QObject *parent = nullptr);

    // --- Notices and errors ---
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(const std::optional<QString> &notice) override;
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message) override;
    void report(const std::exception_ptr &error, const QString &title) override;

    // --- Selection and what the editor is asked to show ---
    const QSet<QString> &selection() const { return m_selection; }
    // Changes with each new selection, for what is worked out from it once.
    std::uint64_t selectionGeneration() const { return m_selectionGeneration; }
    void setSelection(const QSet<QString> &selection);
    // The one selected note; none when zero or several are selected.
    std::optional<QString> selectedNoteID() const;
    void setSelectedNoteID(const std::optional<QString> &id);
    // The note whose title field should take the focus; every request notifies.
    const std::optional<QString> &focusTitleRequest() const { return m_focusTitleRequest; }
    void requestTitleFocus(const QString &noteID);
    void clearTitleFocusRequest();
    // The note whose text should take the keyboard focus (Return on its row); every request
    // notifies.
    const std::optional<QString> &focusTextRequest() const { return m_focusTextRequest; }
    void requestTextFocus(const QString &noteID);
    void clearTextFocusRequest();
    // Rises whenever link titles may have changed (a save, a reload of the lists).
    int linkRevision() const { return m_linkRevision; }
    void bumpLinkRevision();
    struct PendingAnchor {
        QString noteID;
        QString anchorID;
    };
    // Every assignment notifies.
    const std::optional<PendingAnchor> &pendingAnchor() const { return m_pendingAnchor; }
    void setPendingAnchor(const std::optional<PendingAnchor> &anchor);
    // A task block to reveal once its note's editor is open.
    struct PendingTask {
        QString noteID;
        QString taskID;
    };
    const std::optional<PendingTask> &pendingTask() const { return m_pendingTask; }
    void setPendingTask(const std::optional<PendingTask> &task) { m_pendingTask = task; }

    // --- Window states ---
    // The overlay text that pauses editing during a long library operation.
    const std::optional<QString> &maintenance() const { return m_maintenance; }
    void setMaintenance(const std::optional<QString> &text);
    bool highRiskDestructionArmed() const { return m_highRiskDestructionArmed; }
    void setHighRiskDestructionArmed(bool armed);
    // The high-risk mode's library that is open; none outside the mode. Set by its gate, and
    // handed on to the readable-copy policy.
    const std::optional<HighRiskRole> &highRisk() const { return m_readableCopies.highRisk(); }
    void setHighRisk(std::optional<HighRiskRole> role);
    // Whether the private library lets readable copies leave.
    bool exportsAllowed() const { return m_exportsAllowed; }
    void setExportsAllowed(bool allowed);
    bool showingAgenda() const { return m_showingAgenda; }
    void setShowingAgenda(bool showing);
    // The note whose version history is shown.
    const std::optional<QString> &showingHistory() const { return m_showingHistory; }
    void setShowingHistory(const std::optional<QString> &noteID);
    // The note whose location is being fetched.
    const std::optional<QString> &locating() const { return m_locating; }
    void setLocating(const std::optional<QString> &noteID);
    const std::optional<QString> &showingTaskDetails() const { return m_showingTaskDetails; }
    void setShowingTaskDetails(const std::optional<QString> &taskID) override;
    // The task sheet to show; each window shows only the requests of its own origin.
    using TaskDialogRequest = tovra::TaskDialogRequest;
    const std::optional<TaskDialogRequest> &taskDialog() const { return m_taskDialog; }
    void setTaskDialog(const std::optional<TaskDialogRequest> &request);
    bool isCreatingNotebook() const { return m_isCreatingNotebook; }
    void setCreatingNotebook(bool creating);
    // The sealed-note send flow and receipt shown in the main window. Storing a sending just
    // stores it; whoever closes its sheet discards it first.
    const std::shared_ptr<SealedSending> &sealedSending() const { return m_sealedSending; }
    void setSealedSending(std::shared_ptr<SealedSending> sending);
    const std::shared_ptr<SealedReceipt> &sealedReceipt() const { return m_sealedReceipt; }
    void setSealedReceipt(std::shared_ptr<SealedReceipt> receipt);
    // Opens a receipt for the file when no sealed-note sheet is up; otherwise the file waits
    // its turn in the inbox. The file itself isn't looked at here.
    void receiveSealedFile(const QString &file);
    // Counters: each raise asks once for the focus.
    int searchFocusRequest() const { return m_searchFocusRequest; }
    void requestSearchFocus();
    int tagFieldFocusRequest() const { return m_tagFieldFocusRequest; }
    void requestTagFieldFocus();

    // --- Readable copies ---
    ReadableCopyPolicy &readableCopies() { return m_readableCopies; }
    const ReadableCopyPolicy &readableCopies() const { return m_readableCopies; }

signals:
    void noticeChanged();
    void errorMessageChanged();
    void selectionChanged();
    void focusTitleRequestChanged();
    void focusTextRequestChanged();
    void linkRevisionChanged();
    void pendingAnchorChanged();
    void maintenanceChanged();
    void highRiskDestructionArmedChanged();
    void highRiskChanged();
    void exportsAllowedChanged();
    void showingAgendaChanged();
    void showingHistoryChanged();
    void locatingChanged();
    void showingTaskDetailsChanged();
    void isCreatingNotebookChanged();
    void taskDialogChanged();
    void sealedSendingChanged();
    void sealedReceiptChanged();
    void searchFocusRequestChanged();
    void tagFieldFocusRequestChanged();

private:
    std::optional<QString> m_notice;
    std::optional<QString> m_errorMessage;
    QSet<QString> m_selection;
    std::uint64_t m_selectionGeneration = 0;
    std::optional<QString> m_focusTitleRequest;
    std::optional<QString> m_focusTextRequest;
    int m_linkRevision = 0;
    std::optional<PendingAnchor> m_pendingAnchor;
    std::optional<PendingTask> m_pendingTask;
    std::optional<QString> m_maintenance;
    bool m_highRiskDestructionArmed = false;
    bool m_exportsAllowed = false;
    bool m_showingAgenda = false;
    std::optional<QString> m_showingHistory;
    std::optional<QString> m_locating;
    std::optional<QString> m_showingTaskDetails;
    bool m_isCreatingNotebook = false;
    std::optional<TaskDialogRequest> m_taskDialog;
    std::shared_ptr<SealedSending> m_sealedSending;
    std::shared_ptr<SealedReceipt> m_sealedReceipt;
    int m_searchFocusRequest = 0;
    int m_tagFieldFocusRequest = 0;
    ReadableCopyPolicy m_readableCopies;
};

} // namespace tovra
