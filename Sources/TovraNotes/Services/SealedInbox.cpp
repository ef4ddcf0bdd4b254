/*
 * Queues sealed-note paths until take hands them out one by one. A path is compared in its cleaned
 * form against two records: m_arrived, for what was queued moments ago even if already taken, and
 * m_pending, for what still waits after that memory has expired. Signals follow the whole batch,
 * so several files cause one notification.
 */
#include "TovraNotes/Services/SealedInbox.h"

#include "TovraSeal/SealedNote.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace tovra {

SealedInbox::SealedInbox(Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock)) {}

SealedInbox &SealedInbox::shared()
{
    static SealedInbox inbox;
    return inbox;
}

void SealedInbox::receive(const QList<QUrl> &urls)
{
    const Instant now = m_clock();
    // Expired entries go first, so a plain lookup suffices below. A path queued at 10.0 is dropped
    // at 11.5 but accepted at 12.0, unless still waiting.
    for (auto it = m_arrived.begin(); it != m_arrived.end();) {
        if (now.secondsSince1970 - it.value().secondsSince1970 >= repeatWindow)
            it = m_arrived.erase(it);
        else
            ++it;
    }
    bool queued = false;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix().toLower() != QLatin1String(SealedNote::fileExtension))
            continue;
        const QString key = QDir::cleanPath(path);
        if (m_arrived.contains(key))
            continue;
        bool waiting = false;
        for (const QString &pending : std::as_const(m_pending))
            waiting = waiting || QDir::cleanPath(pending) == key;
        if (waiting)
            continue;
        m_arrived.insert(key, now);
        m_pending.append(path);
        queued = true;
    }
    if (queued) {
        emit pendingChanged();
        emit arrived();
    }
}

QString SealedInbox::take()
{
    if (m_pending.isEmpty())
        return {};
    QString file = m_pending.takeFirst();
    emit pendingChanged();
    return file;
}

} // namespace tovra
