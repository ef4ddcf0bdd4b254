/*
 * Forwards each step of the encryption change to the library model: saving goes to its saving
 * side, jobs and write access to its store, the cover to its presentation.
 */
#include "TovraNotes/Library/EncryptionHost.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraStore/NoteStore.h"

namespace tovra {

QFuture<void> ModelEncryptionHost::flushAll()
{
    return m_model.saving().flushAll();
}

void ModelEncryptionHost::flushAllSynchronously()
{
    m_model.saving().flushAllSynchronously();
}

QFuture<void> ModelEncryptionHost::pause()
{
    m_model.store().jobs().stopJobsSynchronously();
    return m_model.store().workingCopies().setReadOnly(true);
}

QFuture<void> ModelEncryptionHost::resume()
{
    // Write access is asked for before the jobs restart, without waiting for it to be granted.
    QFuture<void> writable = m_model.store().workingCopies().setReadOnly(false);
    if (m_model.jobsStarted())
        m_model.store().jobs().startJobs(m_model.jobPerformer());
    return writable;
}

void ModelEncryptionHost::setMaintenance(const std::optional<QString> &text)
{
    m_model.presentation().setMaintenance(text);
}

} // namespace tovra
