/*
 * Builds the sealed-note errors that carry a value and turns errors into text for logs and test
 * output. Each printed form starts from kindName, so what() and both PrintTo overloads use the
 * same words.
 */
#include "TovraSeal/SealedNoteError.h"

#include <ostream>

namespace tovra {

// Kinds made through the plain constructor keep retryAfter at 0 and the reason empty, which
// equality also compares.
SealedNoteError SealedNoteError::wait(double retryAfter)
{
    SealedNoteError error(Kind::wait);
    error.m_retryAfter = retryAfter;
    return error;
}

SealedNoteError SealedNoteError::invalidNote(const QString &reason)
{
    SealedNoteError error(Kind::invalidNote);
    error.m_reason = reason;
    return error;
}

const char *kindName(SealedNoteError::Kind kind)
{
    using K = SealedNoteError::Kind;
    switch (kind) {
    case K::wait: return "wait";
    case K::invalidNote: return "invalidNote";
    case K::malformed: return "malformed";
    case K::unsupported: return "unsupported";
    case K::parametersOutOfBounds: return "parametersOutOfBounds";
    case K::tooLarge: return "tooLarge";
    case K::notForThisDevice: return "notForThisDevice";
    case K::incorrectPIN: return "incorrectPIN";
    case K::damaged: return "damaged";
    case K::invalidPIN: return "invalidPIN";
    case K::invalidRecipients: return "invalidRecipients";
    case K::secureEnclaveUnavailable: return "secureEnclaveUnavailable";
    case K::identityUnreadable: return "identityUnreadable";
    }
    // Reached by a value outside the enumerators; the switch has no default.
    return "unknown";
}

const char *SealedNoteError::what() const noexcept
{
    // A string literal, so nothing is allocated in this noexcept method.
    return kindName(m_kind);
}

void PrintTo(const SealedNoteError &error, std::ostream *os)
{
    *os << kindName(error.kind());
    // A wait of 2.5 prints as wait(2.5).
    if (error.kind() == SealedNoteError::Kind::wait)
        *os << '(' << error.retryAfter() << ')';
    if (error.kind() == SealedNoteError::Kind::invalidNote)
        *os << "(\"" << error.reason().toStdString() << "\")";
}

void PrintTo(SealedNoteError::Kind kind, std::ostream *os)
{
    *os << kindName(kind);
}

} // namespace tovra
