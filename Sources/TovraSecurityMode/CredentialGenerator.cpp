/*
 * Turns random bytes into PINs or hyphenated passcodes. uniform maps bytes to unbiased indices,
 * draw lays them out as digits or letter groups, and random redraws until CredentialPolicy accepts
 * the result. Nothing is kept between calls, and whatever the byte source throws passes through to
 * the caller.
 */
#include "TovraSecurityMode/CredentialGenerator.h"

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/Zeroize.h"

#include <QtCore/QStringList>

#include <cmath>

namespace tovra::CredentialGenerator {

namespace {
constexpr int letterCount = int(sizeof(passcodeLetters)) - 1;
static_assert(letterCount == 23);
} // namespace

ByteSource systemSource()
{
    return [](int count) { return CryptoProvider::randomBytes(count); };
}

double bits(CredentialKind kind)
{
    return kind == CredentialKind::numeric ? pinDigits * std::log2(10.0)
                                           : passcodeGroups * groupLength * std::log2(double(letterCount));
}

QList<int> uniform(int count, int bound, const ByteSource &source)
{
    QList<int> out;
    if (count <= 0)
        return out;
    // The largest multiple of bound that fits in a byte's 256 values. For 23 letters it is 253, so
    // bytes 253 to 255 are dropped; folding them in would favour the first three letters.
    const int limit = bound * (256 / bound);
    while (out.size() < count) {
        QByteArray batch = source(count);
        for (char c : batch) {
            const int v = std::uint8_t(c);
            if (v < limit && out.size() < count)
                out.append(v % bound);
        }
        zeroize(batch);
    }
    return out;
}

QString draw(CredentialKind kind, const ByteSource &source)
{
    QString out;
    if (kind == CredentialKind::numeric) {
        for (int v : uniform(pinDigits, 10, source))
            out.append(QChar(u'0' + v));
        return out;
    }
    const QList<int> values = uniform(passcodeGroups * groupLength, letterCount, source);
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0 && i % groupLength == 0)
            out.append(QLatin1Char('-'));
        out.append(QLatin1Char(passcodeLetters[values[i]]));
    }
    return out;
}

QString random(CredentialKind kind, const std::optional<QString> &other, const ByteSource &source)
{
    for (;;) {
        const QString candidate = draw(kind, source);
        if (!CredentialPolicy::problems(candidate, kind).isEmpty())
            continue;
        // An empty other counts as none. relationProblems finds an empty text at the start of
        // every candidate, so comparing against it would report extendsPrimary each time and the
        // loop would never end.
        if (!other || other->isEmpty()
            || (CredentialPolicy::relationProblems(candidate, *other).isEmpty()
                && CredentialPolicy::relationProblems(*other, candidate).isEmpty()))
            return candidate;
    }
}

QString readable(const QString &credential, CredentialKind kind)
{
    if (kind == CredentialKind::alphanumeric)
        return credential;
    QStringList groups;
    for (qsizetype at = 0; at < credential.size(); at += groupLength)
        groups.append(credential.mid(at, groupLength));
    return groups.join(QLatin1Char(' '));
}

} // namespace tovra::CredentialGenerator
