// A credential on its way from where it was typed to the key derivation: its canonical UTF-8
// bytes under a lock of their own, wiped by wipe() and on destruction, never printed.
#pragma once

#include "TovraSecurityMode/CredentialPolicy.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <vector>

class QDebug;

namespace tovra {

class SecureCredential {
public:
    SecureCredential(const QString &text, CredentialKind kind);
    ~SecureCredential();
    SecureCredential(const SecureCredential &) = delete;
    SecureCredential &operator=(const SecureCredential &) = delete;

    CredentialKind kind() const { return m_kind; }
    bool isEmpty() const;
    void wipe();
    // A copy of the bytes; the caller wipes it with zeroize once done.
    QByteArray copyBytes() const;

    static QString description() { return QStringLiteral("SecureCredential(redacted)"); }

private:
    const CredentialKind m_kind;
    mutable std::mutex m_lock;
    std::vector<std::uint8_t> m_bytes;
};

void PrintTo(const SecureCredential &credential, std::ostream *os);
std::ostream &operator<<(std::ostream &os, const SecureCredential &credential);
QDebug operator<<(QDebug debug, const SecureCredential &credential);

} // namespace tovra
