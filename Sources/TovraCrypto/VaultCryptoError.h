// The one error of the encrypted library's cryptography: a kind and a short fixed
// lower-case detail. A plain value, usable on any thread; callers compare kinds, not texts.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <exception>
#include <iosfwd>
#include <string>

namespace tovra {

class VaultCryptoError : public AppError {
public:
    enum class Kind {
        malformed,             // bytes without the expected form
        unsupported,           // a well-formed value of an unknown version or kind
        parametersOutOfBounds, // an argument outside the allowed range
        systemFailure,         // the platform failed to do its part
        authenticationFailed,  // wrong key or changed bytes; carries no text
    };

    static VaultCryptoError malformed(const QString &text) { return {Kind::malformed, text}; }
    static VaultCryptoError unsupported(const QString &text) { return {Kind::unsupported, text}; }
    static VaultCryptoError parametersOutOfBounds(const QString &text) { return {Kind::parametersOutOfBounds, text}; }
    static VaultCryptoError systemFailure(const QString &text) { return {Kind::systemFailure, text}; }
    static VaultCryptoError authenticationFailed() { return {Kind::authenticationFailed, QString()}; }

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const VaultCryptoError &a, const VaultCryptoError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    VaultCryptoError(Kind kind, const QString &text);

    Kind m_kind;
    QString m_text;
    std::string m_what;
};

void PrintTo(const VaultCryptoError &error, std::ostream *os);

} // namespace tovra
