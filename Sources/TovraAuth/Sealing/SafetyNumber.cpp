/*
 * Derives the digits that two people compare. digits sorts and joins a party's keys, hashes them
 * with the address many times over and prints 30 digits; number joins two such halves in an order
 * that doesn't depend on who asks.
 */
#include "TovraAuth/Sealing/SafetyNumber.h"

#include "TovraAuth/Sealing/SealingLabels.h"
#include "TovraCrypto/Primitives.h"

#include <algorithm>

namespace tovra::SafetyNumber {

QString digits(const QString &email, const std::vector<PublishedSealingKey> &keys)
{
    std::vector<QByteArray> parts;
    parts.reserve(keys.size());
    for (const auto &key : keys)
        parts.push_back(key.agreement + key.signing);
    // Unsigned lexicographic order, a prefix first (QByteArray compares as unsigned bytes).
    std::stable_sort(parts.begin(), parts.end());
    QByteArray joined;
    for (const auto &part : parts)
        joined += part;
    // The zero bytes mark where the label and the address end.
    QByteArray d = CryptoProvider::sha512(SealingLabels::bytes(SealingLabels::safetyNumber) + '\0' + email.toUtf8()
                                          + '\0' + joined);
    for (int i = 0; i < iterations; ++i)
        d = CryptoProvider::sha512(d + joined);
    QString out;
    for (int group = 0; group < 6; ++group) {
        std::uint64_t v = 0;
        // Five bytes form one big-endian number, so the six groups use the first 30 of the hash's
        // 64 bytes.
        for (int i = 0; i < 5; ++i)
            v = (v << 8) | std::uint8_t(d[group * 5 + i]);
        // Zero padding keeps each group at five digits: 7 becomes "00007" and 1234567 becomes
        // "34567".
        out += QStringLiteral("%1").arg(v % 100000, 5, 10, QLatin1Char('0'));
    }
    return out;
}

QString number(const Party &a, const Party &b)
{
    const QString first = digits(a.email, a.keys);
    const QString second = digits(b.email, b.keys);
    return b.email.toUtf8() < a.email.toUtf8() ? second + first : first + second;
}

QStringList groups(const QString &digits)
{
    QStringList out;
    for (qsizetype i = 0; i < digits.size(); i += 5)
        out << digits.mid(i, 5);
    return out;
}

} // namespace tovra::SafetyNumber
