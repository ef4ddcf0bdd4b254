// The small presentation fields of the library model that the windows set and watch.
#include "TovraNotes/AppModel.h"

namespace tovra {

namespace {
// Holds small pieces of window state and tells watchers when they change. The setters go through
// assignChanged, which stores a different value and returns true, so the signal goes out after the
// field is updated and not at all for an equal value. The two focus requests count instead, so
// every call is noticed.
template <typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void AppModel::setMaintenance(const std::optional<QString> &text)
{
    if (assignChanged(m_maintenance, text))
        emit maintenanceChanged();
}

void AppModel::setHighRiskDestructionArmed(bool armed)
{
    if (assignChanged(m_highRiskDestructionArmed, armed))
        emit highRiskDestructionArmedChanged();
}

void AppModel::setShowingAgenda(bool showing)
{
    if (assignChanged(m_showingAgenda, showing))
        emit showingAgendaChanged();
}

// An empty optional clears the field; going from one note id to another also emits, without
// clearing in between.
void AppModel::setShowingHistory(const std::optional<QString> &noteID)
{
    if (assignChanged(m_showingHistory, noteID))
        emit showingHistoryChanged();
}

void AppModel::setLocating(const std::optional<QString> &noteID)
{
    if (assignChanged(m_locating, noteID))
        emit locatingChanged();
}

void AppModel::setShowingTaskDetails(const std::optional<QString> &taskID)
{
    if (assignChanged(m_showingTaskDetails, taskID))
        emit showingTaskDetailsChanged();
}

void AppModel::setCreatingNotebook(bool creating)
{
    if (assignChanged(m_isCreatingNotebook, creating))
        emit isCreatingNotebookChanged();
}

void AppModel::requestSearchFocus()
{
    // A counter rather than a flag: asking twice in a row gives two different values, with nothing
    // to reset.
    ++m_searchFocusRequest;
    emit searchFocusRequestChanged();
}

void AppModel::requestTagFieldFocus()
{
    ++m_tagFieldFocusRequest;
    emit tagFieldFocusRequestChanged();
}

} // namespace tovra
