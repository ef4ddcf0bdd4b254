#include "TovraNotes/Services/SealedInbox.h"

namespace tovra {

SealedInbox &SealedInbox::shared()
{
    static SealedInbox inbox;
    return inbox;
}

void SealedInbox::add(const QString &file)
{
    m_pending.append(file);
    emit pendingChanged();
}

QString SealedInbox::take()
{
    if (m_pending.isEmpty())
        return {};
    QString file = m_pending.takeFirst();
    emit pendingChanged();
    return file;
}

void SealedInbox::putBack(const QString &file)
{
    m_pending.prepend(file);
    emit pendingChanged();
}

} // namespace tovra
