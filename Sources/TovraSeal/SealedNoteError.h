// The one error type of the sealed-note module. It carries no user text: the application
// words each kind where the user sees it. A plain value; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <exception>
#include <iosfwd>

namespace tovra {

class SealedNoteError : public AppError {
public:
    enum class Kind {
        wait,
        invalidNote,
        malformed,
        unsupported,
        parametersOutOfBounds,
        tooLarge,
        notForThisDevice,
        incorrectPIN,
        damaged,
        invalidPIN,
        invalidRecipients,
        secureEnclaveUnavailable,
        identityUnreadable,
    };

    explicit SealedNoteError(Kind kind) : m_kind(kind) {}
    static SealedNoteError wait(double retryAfter);
    static SealedNoteError invalidNote(const QString &reason);

    Kind kind() const { return m_kind; }
    double retryAfter() const { return m_retryAfter; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override;

    friend bool operator==(const SealedNoteError &a, const SealedNoteError &b)
    {
        return a.m_kind == b.m_kind && a.m_retryAfter == b.m_retryAfter && a.m_reason == b.m_reason;
    }

private:
    Kind m_kind;
    double m_retryAfter = 0;
    QString m_reason;
};

const char *kindName(SealedNoteError::Kind kind);
void PrintTo(const SealedNoteError &error, std::ostream *os);
void PrintTo(SealedNoteError::Kind kind, std::ostream *os);

} // namespace tovra
