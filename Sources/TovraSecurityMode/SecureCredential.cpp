/*
 * Normalizes the typed text, keeps it as UTF-8 bytes and hands out copies under the lock, while
 * each way of printing it writes the fixed description instead.
 */
#include "TovraSecurityMode/SecureCredential.h"

#include "TovraCrypto/Zeroize.h"

#include <QtCore/QDebug>

#include <ostream>

namespace tovra {

SecureCredential::SecureCredential(const QString &text, CredentialKind kind) : m_kind(kind)
{
    QByteArray utf8 = CredentialPolicy::normalized(text).toUtf8();
    m_bytes.assign(utf8.constBegin(), utf8.constEnd());
    // The bytes now live in m_bytes, so the temporary encoding is wiped here; wipe() doesn't reach
    // it.
    zeroize(utf8);
}

SecureCredential::~SecureCredential() { wipe(); }

bool SecureCredential::isEmpty() const
{
    std::lock_guard guard(m_lock);
    return m_bytes.empty();
}

void SecureCredential::wipe()
{
    std::lock_guard guard(m_lock);
    zeroize(m_bytes);
}

QByteArray SecureCredential::copyBytes() const
{
    std::lock_guard guard(m_lock);
    // Copies into a buffer of its own, so a later wipe() leaves copies already handed out
    // untouched.
    return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), qsizetype(m_bytes.size()));
}

void PrintTo(const SecureCredential &, std::ostream *os) { *os << SecureCredential::description().toStdString(); }

std::ostream &operator<<(std::ostream &os, const SecureCredential &)
{
    return os << SecureCredential::description().toStdString();
}

QDebug operator<<(QDebug debug, const SecureCredential &)
{
    // Restores the caller's stream settings after noquote.
    QDebugStateSaver saver(debug);
    debug.noquote() << SecureCredential::description();
    return debug;
}

} // namespace tovra
