/*
 * Builds the text an error shows once, in the constructor, and stores it in the object, so what()
 * can hand out a pointer without allocating.
 */
#include "TovraCrypto/VaultCryptoError.h"

#include <ostream>

namespace tovra {

namespace {

const char *kindName(VaultCryptoError::Kind kind)
{
    switch (kind) {
    case VaultCryptoError::Kind::malformed: return "malformed";
    case VaultCryptoError::Kind::unsupported: return "unsupported";
    case VaultCryptoError::Kind::parametersOutOfBounds: return "parametersOutOfBounds";
    case VaultCryptoError::Kind::systemFailure: return "systemFailure";
    case VaultCryptoError::Kind::authenticationFailed: return "authenticationFailed";
    }
    return "unknown";
}

} // namespace

VaultCryptoError::VaultCryptoError(Kind kind, const QString &text)
    : m_kind(kind), m_text(text)
{
    m_what = kindName(kind);
    // A malformed error with the text root key reads malformed("root key"), while
    // authenticationFailed stays the bare kind name without brackets.
    if (kind != Kind::authenticationFailed)
        m_what += "(\"" + text.toStdString() + "\")";
}

void PrintTo(const VaultCryptoError &error, std::ostream *os)
{
    *os << error.what();
}

} // namespace tovra
