// The recovery key (a 256-bit secret written down as 56 base32 symbols carrying a
// 2-byte checksum) and the pairing code built on it. Immutable values; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCrypto/Primitives.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <exception>
#include <optional>

namespace tovra {

class RecoveryKey {
public:
    // Why typed text is no recovery key. Carries no text; the screens show their own.
    class ParseError : public AppError {
    public:
        enum class Kind { wrongLength, invalidCharacter, checksum };
        explicit ParseError(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        const char *what() const noexcept override;
        friend bool operator==(const ParseError &a, const ParseError &b) { return a.m_kind == b.m_kind; }

    private:
        Kind m_kind;
    };

    static constexpr int groups = 14;
    static constexpr int groupLength = 4;
    static const QString &alphabet();

    // REQUIRES: a 256-bit key.
    explicit RecoveryKey(SymmetricKey secret) : m_secret(std::move(secret)) {}
    static RecoveryKey generate();
    // Reads typed or pasted text. Throws ParseError: invalidCharacter first, then wrongLength, then checksum.
    static RecoveryKey parsing(const QString &text);

    const SymmetricKey &secret() const { return m_secret; }
    // 14 groups of 4 symbols joined by "-", 69 characters.
    QString formatted() const;
    QStringList groupStrings() const;
    // The key that wraps the root key in a recovery or pairing slot. Never fails.
    SymmetricKey wrappingKey(const QByteArray &salt, const QUuid &workspaceID) const;

    QString description() const { return QStringLiteral("RecoveryKey(redacted)"); }
    QString debugDescription() const { return description(); }

private:
    SymmetricKey m_secret;
};

void PrintTo(const RecoveryKey &key, std::ostream *os);

struct PairingCode {
    static constexpr const char *prefix = "TOVRANOTES-PAIR-1:";
    static QString text(const RecoveryKey &key);
    // Nothing for any text that is not a valid pairing code of at most 128 UTF-8 bytes.
    static std::optional<RecoveryKey> key(const QString &text);
};

} // namespace tovra
