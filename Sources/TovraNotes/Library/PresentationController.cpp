/*
 * Stores what the library's windows share and, when a value is announced, emits its signal after
 * the field is written, so a slot that calls the getter reads the new state. State setters compare
 * first and drop a repeat, while the focus requests, counters and pending anchor announce every
 * call, because the same thing may be asked for twice. The two setters for the high-risk mode and
 * for exports also pass their value to the readable-copy policy, which decides from its own copy.
 */
#include "TovraNotes/Library/PresentationController.h"

#include "TovraPlatform/Log.h"
#include "TovraStore/StoreError.h"

namespace tovra {

namespace {
// Returns true only after the field holds the new value, so callers can emit straight away. A slot
// that sets the same value again gets false, which ends the round instead of signalling forever.
template <typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

PresentationController::PresentationController(QObject *parent) : QObject(parent) {}

void PresentationController::setNotice(const std::optional<QString> &notice)
{
    if (assignChanged(m_notice, notice))
        emit noticeChanged();
}

void PresentationController::setErrorMessage(const std::optional<QString> &message)
{
    if (assignChanged(m_errorMessage, message))
        emit errorMessageChanged();
}

void PresentationController::report(const std::exception_ptr &error, const QString &title)
{
    // The error's name goes only to the log; the alert shows the title alone. The same title
    // reported twice in a row is logged twice but signalled once.
    qCCritical(logApp, "%s: %s", qUtf8Printable(title), errorName(error));
    setErrorMessage(title);
}

void PresentationController::setSelection(const QSet<QString> &selection)
{
    if (assignChanged(m_selection, selection)) {
        // Raised before the signal, so a slot that compares generations already sees the new one.
        ++m_selectionGeneration;
        emit selectionChanged();
    }
}

std::optional<QString> PresentationController::selectedNoteID() const
{
    if (m_selection.size() == 1)
        return *m_selection.begin();
    return std::nullopt;
}

void PresentationController::setSelectedNoteID(const std::optional<QString> &id)
{
    // No id means an empty set, which also clears a selection of several notes.
    setSelection(id ? QSet<QString>{*id} : QSet<QString>{});
}

void PresentationController::requestTitleFocus(const QString &noteID)
{
    m_focusTitleRequest = noteID;
    emit focusTitleRequestChanged();
}

void PresentationController::setTaskDialog(const std::optional<TaskDialogRequest> &request)
{
    if (m_taskDialog == request)
        return;
    m_taskDialog = request;
    emit taskDialogChanged();
}

void PresentationController::setSealedSending(std::shared_ptr<SealedSending> sending)
{
    // Compares the pointers, not what they point to: another object counts as a change even if its
    // contents are equal.
    if (m_sealedSending == sending)
        return;
    m_sealedSending = std::move(sending);
    emit sealedSendingChanged();
}

void PresentationController::setSealedReceipt(std::shared_ptr<SealedReceipt> receipt)
{
    if (m_sealedReceipt == receipt)
        return;
    m_sealedReceipt = std::move(receipt);
    emit sealedReceiptChanged();
}

void PresentationController::receiveSealedFile(const QString &file)
{
    if (m_sealedReceipt || m_sealedSending) {
        // Storing a receipt now would replace the one on show or put a second sheet beside the
        // sending.
        SealedInbox::shared().receive({QUrl::fromLocalFile(file)});
        return;
    }
    setSealedReceipt(std::make_shared<SealedReceipt>(file));
}

void PresentationController::requestTextFocus(const QString &noteID)
{
    m_focusTextRequest = noteID;
    emit focusTextRequestChanged();
}

void PresentationController::clearTextFocusRequest()
{
    // Clearing a standing request signals too, so slots must expect an empty request.
    if (!m_focusTextRequest)
        return;
    m_focusTextRequest.reset();
    emit focusTextRequestChanged();
}

void PresentationController::clearTitleFocusRequest()
{
    if (!m_focusTitleRequest)
        return;
    m_focusTitleRequest.reset();
    emit focusTitleRequestChanged();
}

void PresentationController::bumpLinkRevision()
{
    ++m_linkRevision;
    emit linkRevisionChanged();
}

void PresentationController::setPendingAnchor(const std::optional<PendingAnchor> &anchor)
{
    m_pendingAnchor = anchor;
    emit pendingAnchorChanged();
}

void PresentationController::setMaintenance(const std::optional<QString> &text)
{
    if (assignChanged(m_maintenance, text))
        emit maintenanceChanged();
}

void PresentationController::setHighRiskDestructionArmed(bool armed)
{
    if (assignChanged(m_highRiskDestructionArmed, armed))
        emit highRiskDestructionArmedChanged();
}

void PresentationController::setHighRisk(std::optional<HighRiskRole> role)
{
    // The policy holds the only copy of the role, so the comparison asks it.
    if (m_readableCopies.highRisk() == role)
        return;
    m_readableCopies.setHighRisk(role);
    emit highRiskChanged();
}

void PresentationController::setExportsAllowed(bool allowed)
{
    // Handed on before the signal, so a slot that calls the policy's confirm is answered by the
    // new value.
    m_readableCopies.setExportsAllowed(allowed);
    if (assignChanged(m_exportsAllowed, allowed))
        emit exportsAllowedChanged();
}

void PresentationController::setShowingAgenda(bool showing)
{
    if (assignChanged(m_showingAgenda, showing))
        emit showingAgendaChanged();
}

void PresentationController::setShowingHistory(const std::optional<QString> &noteID)
{
    if (assignChanged(m_showingHistory, noteID))
        emit showingHistoryChanged();
}

void PresentationController::setLocating(const std::optional<QString> &noteID)
{
    if (assignChanged(m_locating, noteID))
        emit locatingChanged();
}

void PresentationController::setShowingTaskDetails(const std::optional<QString> &taskID)
{
    if (assignChanged(m_showingTaskDetails, taskID))
        emit showingTaskDetailsChanged();
}

void PresentationController::setCreatingNotebook(bool creating)
{
    if (assignChanged(m_isCreatingNotebook, creating))
        emit isCreatingNotebookChanged();
}

void PresentationController::requestSearchFocus()
{
    ++m_searchFocusRequest;
    emit searchFocusRequestChanged();
}

void PresentationController::requestTagFieldFocus()
{
    ++m_tagFieldFocusRequest;
    emit tagFieldFocusRequestChanged();
}

} // namespace tovra
