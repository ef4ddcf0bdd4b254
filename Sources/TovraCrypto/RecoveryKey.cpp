#include "TovraCrypto/RecoveryKey.h"

#include "TovraCrypto/Labels.h"
#include "TovraCrypto/Zeroize.h"

#include "TovraPlatform/Unicode.h"

#include <QtCore/QTextBoundaryFinder>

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

bool isSeparator(const QString &cluster)
{
    if (cluster == QLatin1String("\r\n"))
        return true;
    if (cluster.size() != 1)
        return false;
    const char16_t c = cluster[0].unicode();
    return c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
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
    return out;
}

QStringList RecoveryKey::groupStrings() const
{
    return formatted().split(QLatin1Char('-'), Qt::SkipEmptyParts);
}

RecoveryKey RecoveryKey::parsing(const QString &text)
{
    const QString &symbols = alphabet();
    std::uint8_t values[symbolCount] = {};
    qsizetype count = 0;
    // One symbol of an upper-cased character; -1 to skip, -2 when it is no symbol.
    auto symbolOf = [&](const QString &cluster) -> int {
        if (isSeparator(cluster))
            return -1;
        if (cluster.size() != 1)
            return -2;
        QChar c = cluster[0];
        if (c == QLatin1Char('I') || c == QLatin1Char('L'))
            c = QLatin1Char('1');
        else if (c == QLatin1Char('O'))
            c = QLatin1Char('0');
        return int(symbols.indexOf(c) < 0 ? -2 : symbols.indexOf(c));
    };
    // Walks the text a character at a time (so nothing sized by the input is allocated);
    // a character whose upper case is several letters counts as those letters.
    auto forEachCluster = [](const QString &s, auto &&visit) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        qsizetype start = 0;
        while (start < s.size()) {
            qsizetype end = finder.toNextBoundary();
            if (end < 0 || end > s.size())
                end = s.size();
            visit(s.mid(start, end - start));
            start = end;
        }
    };
    try {
    forEachCluster(text, [&](const QString &original) {
        const QString upper = original.toUpper();
        forEachCluster(upper, [&](const QString &cluster) {
            const int value = symbolOf(Unicode::composed(cluster));
            if (value == -2)
                throw ParseError(ParseError::Kind::invalidCharacter);
            if (value >= 0) {
                if (count < symbolCount)
                    values[count] = std::uint8_t(value);
                ++count;
            }
        });
    });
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
    if (text.toUtf8().size() > 128)
        return std::nullopt;
    try {
        return RecoveryKey::parsing(text.mid(tag.size()));
    } catch (const RecoveryKey::ParseError &) {
        return std::nullopt;
    }
}

} // namespace tovra
