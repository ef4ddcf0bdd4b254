#include "TovraCrypto/RecoveryKey.h"

#include "TovraCrypto/Labels.h"
#include "TovraCrypto/Zeroize.h"

#include "TovraPlatform/Unicode.h"


#include <ostream>

namespace tovra {

namespace {

constexpr int secretSize = 32;
constexpr int symbolCount = RecoveryKey::groups * RecoveryKey::groupLength; // 56

QByteArray labelBytes(std::string_view label)
{
    return QByteArray(label.data(), qsizetype(label.size()));
}

// First 2 bytes of SHA-256 over the checksum label and the secret.
QByteArray checksum(const QByteArray &secretBytes)
{
    QByteArray input = labelBytes(Labels::recoveryChecksum) + secretBytes;
    const QByteArray digest = CryptoProvider::sha256(input);
    zeroize(input);
    return digest.left(2);
}

constexpr int skipped = -1;
constexpr int invalid = -2;

// The value of an upper-case character: its alphabet position, skipped for the
// separators, invalid for anything else. I and L read as 1, O as 0.
int symbolValue(char32_t c)
{
    switch (c) {
    case '-': case ' ': case '\t': case '\n': case '\r': return skipped;
    case 'I': case 'L': return 1;
    case 'O': return 0;
    default: break;
    }
    if (c >= 0x80)
        return invalid;
    const qsizetype at = RecoveryKey::alphabet().indexOf(QChar(char16_t(c)));
    return at < 0 ? invalid : int(at);
}

} // namespace

const char *RecoveryKey::ParseError::what() const noexcept
{
    switch (m_kind) {
    case Kind::wrongLength: return "wrongLength";
    case Kind::invalidCharacter: return "invalidCharacter";
    case Kind::checksum: return "checksum";
    }
    return "ParseError";
}

const QString &RecoveryKey::alphabet()
{
    static const QString symbols = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    return symbols;
}

RecoveryKey RecoveryKey::generate() { return RecoveryKey(CryptoProvider::randomKey()); }

QString RecoveryKey::formatted() const
{
    QByteArray block = m_secret.rawBytes();
    block += checksum(block);
    const QString &symbols = alphabet();
    QString plain;
    plain.reserve(symbolCount);
    std::uint32_t accumulator = 0;
    int pending = 0;
    for (const char c : std::as_const(block)) {
        accumulator = (accumulator << 8) | std::uint8_t(c);
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            plain.append(symbols[(accumulator >> pending) & 31]);
        }
    }
    if (pending > 0)
        plain.append(symbols[(accumulator << (5 - pending)) & 31]);
    while (plain.size() < symbolCount)
        plain.append(QLatin1Char('0'));
    zeroize(block);
    accumulator = 0;

    QString out;
    out.reserve(symbolCount + groups - 1);
    for (int g = 0; g < groups; ++g) {
        if (g > 0)
            out.append(QLatin1Char('-'));
        out.append(QStringView(plain).mid(g * groupLength, groupLength));
    }
    secureWipe(plain.data(), std::size_t(plain.size()) * sizeof(QChar)); // the secret, spelled out
    return out;
}

QStringList RecoveryKey::groupStrings() const
{
    return formatted().split(QLatin1Char('-'), Qt::SkipEmptyParts);
}

RecoveryKey RecoveryKey::parsing(const QString &text)
{
    std::uint8_t values[symbolCount] = {};
    qsizetype count = 0;
    // Walks the text one code point at a time, so that nothing sized by the input is
    // allocated. Every user-perceived character of several code points (other than CR LF,
    // whose halves are both skipped) holds a code point outside the alphabet, so it is
    // refused here exactly as it would be as a whole.
    auto take = [&](char32_t upper) {
        const int value = symbolValue(upper);
        if (value == invalid)
            throw ParseError(ParseError::Kind::invalidCharacter);
        if (value == skipped)
            return;
        if (count < symbolCount)
            values[count] = std::uint8_t(value);
        ++count; // counted past 56 so that a later invalid character still wins
    };
    try {
        for (qsizetype i = 0; i < text.size();) {
            char32_t cp = text[i].unicode();
            if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
                i += 2;
            } else {
                ++i;
            }
            if (cp < 0x80) {
                take(cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp);
                continue;
            }
            // Full case mapping first (one character may become several), then canonical composition.
            const QString upper = QString::fromUcs4(&cp, 1).toUpper();
            for (qsizetype k = 0; k < upper.size();) {
                const qsizetype width = upper[k].isHighSurrogate() && k + 1 < upper.size() ? 2 : 1;
                const QString composed = Unicode::composed(upper.mid(k, width));
                k += width;
                const QList<uint> points = composed.toUcs4();
                take(points.size() == 1 ? char32_t(points[0]) : char32_t(0xFFFF));
            }
        }
    } catch (const ParseError &) {
        secureWipe(values, sizeof values);
        throw;
    }
    if (count != symbolCount) {
        secureWipe(values, sizeof values);
        throw ParseError(ParseError::Kind::wrongLength);
    }

    QByteArray block;
    block.reserve(35);
    std::uint32_t accumulator = 0;
    int pending = 0;
    for (const std::uint8_t v : values) {
        accumulator = (accumulator << 5) | v;
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            block.append(char((accumulator >> pending) & 0xff));
        }
    }
    secureWipe(values, sizeof values);
    accumulator = 0;
    if (block.size() != 35 || block[34] != 0) {
        zeroize(block);
        throw ParseError(ParseError::Kind::checksum);
    }
    QByteArray secretBytes = block.left(secretSize);
    const bool matches = checksum(secretBytes) == block.mid(secretSize, 2);
    zeroize(block);
    if (!matches) {
        zeroize(secretBytes);
        throw ParseError(ParseError::Kind::checksum);
    }
    RecoveryKey key{SymmetricKey(secretBytes)};
    zeroize(secretBytes);
    return key;
}

SymmetricKey RecoveryKey::wrappingKey(const QByteArray &salt, const QUuid &workspaceID) const
{
    const QByteArray info = labelBytes(Labels::recoverySlot) + workspaceID.toRfc4122();
    return CryptoProvider::hkdf(m_secret, salt, info);
}

void PrintTo(const RecoveryKey &, std::ostream *os) { *os << "RecoveryKey(redacted)"; }

QString PairingCode::text(const RecoveryKey &key)
{
    return QLatin1String(prefix) + key.formatted();
}

std::optional<RecoveryKey> PairingCode::key(const QString &text)
{
    const QLatin1String tag(prefix);
    if (!text.startsWith(tag, Qt::CaseSensitive))
        return std::nullopt;
    // The UTF-8 length, counted without making a copy of an arbitrarily long text.
    qsizetype utf8 = 0;
    for (qsizetype i = 0; i < text.size() && utf8 <= 128; ++i) {
        const char16_t c = text[i].unicode();
        utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isSurrogate(c) ? 2 : 3; // a surrogate pair is 4
    }
    if (utf8 > 128)
        return std::nullopt;
    try {
        return RecoveryKey::parsing(text.mid(tag.size()));
    } catch (const RecoveryKey::ParseError &) {
        return std::nullopt;
    }
}

} // namespace tovra
