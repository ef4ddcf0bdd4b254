// Helpers shared by the crypto tests: hex literals, fixed keys and catching a
// VaultCryptoError as a value.
#pragma once

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultCryptoError.h"

#include <QtCore/QByteArray>

#include <functional>
#include <optional>

namespace tovra::test {

inline QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }
inline QByteArray bytes(const char *text) { return QByteArray(text); }
inline SymmetricKey key(char fill) { return SymmetricKey(QByteArray(32, fill)); }

// The error a call throws, or nothing when it returns.
inline std::optional<VaultCryptoError> errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const VaultCryptoError &e) {
        return e;
    }
    return std::nullopt;
}

inline VaultCryptoError malformed(const char *t) { return VaultCryptoError::malformed(QString::fromLatin1(t)); }
inline VaultCryptoError unsupported(const char *t) { return VaultCryptoError::unsupported(QString::fromLatin1(t)); }
inline VaultCryptoError outOfBounds(const char *t)
{
    return VaultCryptoError::parametersOutOfBounds(QString::fromLatin1(t));
}
inline VaultCryptoError authFailed() { return VaultCryptoError::authenticationFailed(); }

} // namespace tovra::test
