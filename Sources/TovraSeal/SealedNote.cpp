/*
 * Checks PINs, cleans text for display and for file names, pads lengths, and derives the tag, mask
 * point and key of a recipient slot. pinProblem tests digits and length before it asks
 * SealedPIN::isCommon, which turns bytes into digits without checking them. safeFileName narrows
 * the result of displayText further. keyEncryptionKey takes the slot's mask as an input, so the
 * mask must exist before the key can be derived.
 */
#include "TovraSeal/SealedNote.h"

#include "TovraCore/AppIdentity.h"
#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedLabels.h"
#include "TovraSeal/SealedNoteError.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <bit>

namespace tovra {

namespace {

// The first `limit` grapheme clusters of the text.
QString firstCharacters(const QString &text, int limit)
{
    if (limit <= 0)
        return {};
    // ICU gives boundaries as UTF-16 offsets, so they can cut the QString directly. If no iterator
    // opens, the cut falls back to `limit` UTF-16 units, which may split a cluster.
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator *breaks = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(text.utf16()),
                                       int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return text.left(limit);
    int32_t end = ubrk_first(breaks);
    for (int count = 0; count < limit; ++count) {
        const int32_t next = ubrk_next(breaks);
        if (next == UBRK_DONE)
            break;
        end = next;
    }
    ubrk_close(breaks);
    return text.left(end);
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

namespace SealedNote {

QString typeIdentifier()
{
    QString identifier = QString::fromLatin1(AppIdentity::bundleIdentifier);
    // The dot stays: "a.b.c" gives "a.b.sealed-note". Without a dot, lastIndexOf returns -1 and
    // only "sealed-note" is left.
    identifier.truncate(identifier.lastIndexOf(u'.') + 1);
    return identifier + QStringLiteral("sealed-note");
}

QString rawValue(Kind kind)
{
    return kind == Kind::paper ? QStringLiteral("paper") : QStringLiteral("text");
}

std::optional<Kind> kindFromRaw(const QString &raw)
{
    if (raw == u"text")
        return Kind::text;
    if (raw == u"paper")
        return Kind::paper;
    return std::nullopt;
}

bool isWellFormedPIN(const QString &pin)
{
    const QByteArray bytes = pin.toUtf8();
    if (bytes.size() < minPINLength || bytes.size() > maxPINLength)
        return false;
    for (const char c : bytes) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<PINProblem> pinProblem(const QString &pin)
{
    // The order decides which problem is named: "12a" gives notDigits though it is also too short,
    // and an empty PIN passes the loop and gives tooShort. isCommon comes last because it needs
    // digits only.
    const QByteArray bytes = pin.toUtf8();
    for (const char c : bytes) {
        if (c < '0' || c > '9')
            return PINProblem::notDigits;
    }
    if (bytes.size() < minPINLength)
        return PINProblem::tooShort;
    if (bytes.size() > maxPINLength)
        return PINProblem::tooLong;
    if (SealedPIN::isCommon(pin))
        return PINProblem::common;
    return std::nullopt;
}

QString displayText(const QString &text, int limit)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        i += width;
        // White space is tested before the categories because tab and line feed are also control
        // characters and would vanish, joining two words. The space is only noted here and written
        // before the next kept character, so none appears at the start or doubles.
        if (u_hasBinaryProperty(UChar32(cp), UCHAR_WHITE_SPACE)) {
            if (!out.isEmpty())
                pendingSpace = true;
            continue;
        }
        switch (u_charType(UChar32(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            continue;
        default:
            break;
        }
        if (pendingSpace) {
            out.append(u' ');
            pendingSpace = false;
        }
        out.append(QString::fromUcs4(&cp, 1));
    }
    // The cut comes last so that dropped characters don't use up the limit. It can leave a space
    // at the end: "ab cd" cut to 3 gives "ab ".
    return firstCharacters(out, limit);
}

QString safeFileName(const QString &title, const QString &fallback)
{
    // The first cut keeps up to 240 clusters as a reserve for the removals below; a title of 130
    // letters and slashes, ten of them slashes, still yields 120.
    QString name = displayText(title, 240);
    name.remove(u'/');
    name.remove(u':');
    name.remove(u'\\');
    name = trimSpacesAndTabs(name);
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = trimSpacesAndTabs(firstCharacters(name, 120));
    return name.isEmpty() ? fallback : name;
}

std::int64_t paddedLength(std::int64_t length)
{
    // Lengths below 16384, zero and negative included, take the floor, so e is at least 14 and the
    // shift z at least 10. The length is rounded up to a multiple of 2^z: 20000 gives e = 14, s =
    // 4, z = 10, a step of 1024 and 20480.
    const std::uint64_t n = std::uint64_t(std::max<std::int64_t>(length, 16384));
    const int e = std::bit_width(n) - 1;
    const int s = std::bit_width(std::uint64_t(e)) - 1 + 1;
    const int z = e - s;
    const std::uint64_t step = std::uint64_t(1) << z;
    return std::int64_t((n + step - 1) / step * step);
}

int slotsFor(int recipients)
{
    return recipients <= 10 ? 10 : 32;
}

QByteArray entry(const QByteArray &tag, const QByteArray &epk, const QByteArray &mask, const QByteArray &wrap)
{
    auto text = [](const QByteArray &bytes) { return SealedJSON::string(SealedBytes::base64URL(bytes)); };
    return SealedJSON::object({{QStringLiteral("tag"), text(tag)},
                               {QStringLiteral("epk"), text(epk)},
                               {QStringLiteral("mask"), text(mask)},
                               {QStringLiteral("wrap"), text(wrap)}});
}

QByteArray recipientTag(const QByteArray &shared, const QByteArray &id)
{
    // Keyed with the shared secret over label and id, so the same secret gives different tags for
    // different ids. Sixteen bytes is also the length of a filler's tag.
    return CryptoProvider::hmac(SealedLabels::bytes(SealedLabels::tagLabel) + id, SymmetricKey(shared)).left(16);
}

QByteArray maskPoint(const QByteArray &id, const QByteArray &recipient, const SymmetricKey &pinKey)
{
    // The order id, recipient, PIN key is part of the result: another order gives another point.
    // The buffer holds the PIN key, so it is wiped both on return and when hashToCurve throws.
    QByteArray input = id + recipient;
    input.append(reinterpret_cast<const char *>(pinKey.data()), qsizetype(pinKey.byteCount()));
    try {
        QByteArray point = P256Point::hashToCurve(input, SealedLabels::bytes(SealedLabels::maskTag));
        zeroize(input);
        return point;
    } catch (...) {
        zeroize(input);
        throw;
    }
}

SymmetricKey keyEncryptionKey(const QByteArray &shared, const SymmetricKey &pinKey, const QByteArray &id,
                              const QByteArray &recipient, const QByteArray &epk, const QByteArray &mask)
{
    // input first shares its buffer with `shared`; appending the key detaches it, so wiping input
    // leaves the caller's secret intact.
    QByteArray input = shared;
    input.append(reinterpret_cast<const char *>(pinKey.data()), qsizetype(pinKey.byteCount()));
    const SymmetricKey inputKey(input);
    zeroize(input);
    // The info ties the key to recipient, epk and mask: a change in one of them gives another key.
    // The zero must be added as a char, since a string literal holding it would count as empty.
    return CryptoProvider::hkdf(inputKey, id, SealedLabels::bytes(SealedLabels::kekInfo) + '\0' + recipient + epk + mask);
}

QByteArray documentBytes(const QByteArray &document)
{
    const auto refuse = [] { return SealedNoteError::invalidNote(QStringLiteral("the document isn't a JSON object")); };
    if (!SealedBytes::isValidUTF8(document.constData(), document.size()))
        throw refuse();
    try {
        const SealedJSON::Reader reader(document);
        const SealedJSON::Range root = reader.root();
        if (document[root.lower] != '{')
            throw refuse();
        return reader.slice(root);
    } catch (const SealedNoteError &error) {
        // The reader's malformed is turned into invalidNote here. The refusal thrown inside the
        // try for a root that isn't an object also lands here and goes on unchanged.
        if (error.kind() == SealedNoteError::Kind::malformed)
            throw refuse();
        throw;
    }
}

} // namespace SealedNote

namespace SealedPIN {

const QSet<QString> &wellKnown()
{
    // Built once, at first use, even when several threads call. Entries such as 1111 also match a
    // pattern in isCommon; others, such as 2580, are caught only through this set.
    static const QSet<QString> pins = {
        // four digits
        QStringLiteral("1234"), QStringLiteral("1111"), QStringLiteral("0000"), QStringLiteral("1212"), QStringLiteral("7777"), QStringLiteral("1004"), QStringLiteral("2000"), QStringLiteral("4444"),
        QStringLiteral("2222"), QStringLiteral("6969"), QStringLiteral("9999"), QStringLiteral("3333"), QStringLiteral("5555"), QStringLiteral("6666"), QStringLiteral("1122"), QStringLiteral("1313"),
        QStringLiteral("8888"), QStringLiteral("4321"), QStringLiteral("2001"), QStringLiteral("1010"), QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("1379"), QStringLiteral("1470"),
        QStringLiteral("2580"), QStringLiteral("0852"), QStringLiteral("1590"),
        // five
        QStringLiteral("12345"), QStringLiteral("54321"),
        // six
        QStringLiteral("123456"), QStringLiteral("654321"), QStringLiteral("111111"), QStringLiteral("000000"), QStringLiteral("121212"), QStringLiteral("112233"), QStringLiteral("159753"),
        // seven
        QStringLiteral("1234567"),
        // eight
        QStringLiteral("12345678"), QStringLiteral("87654321"), QStringLiteral("11111111"), QStringLiteral("12341234"), QStringLiteral("88888888"),
    };
    return pins;
}

bool isCommon(const QString &pin)
{
    const QByteArray bytes = pin.toUtf8();
    const int n = int(bytes.size());
    std::vector<int> d(std::size_t(n), 0);
    for (int i = 0; i < n; ++i)
        d[std::size_t(i)] = std::uint8_t(bytes[i]) - '0';
    if (n == 0)
        return false;
    // Looks for a block of k digits repeated over the whole PIN: k = 1 finds 7777, k = 2 finds
    // 1212, k = 3 finds 123123. k must divide the length, so 12121 isn't a repeat.
    for (int k = 1; k <= std::max(1, n / 2); ++k) {
        if (k >= n || n % k != 0)
            continue;
        bool repeated = true;
        for (int j = 0; j + k < n && repeated; ++j)
            repeated = d[std::size_t(j + k)] == d[std::size_t(j)];
        if (repeated)
            return true;
    }
    if (n == 1)
        return true;
    // Steps wrap modulo 10, and adding 9 stands for subtracting 1: 7890 counts as ascending, 2109
    // as descending.
    bool ascending = true, descending = true;
    for (int j = 0; j + 1 < n; ++j) {
        ascending = ascending && d[std::size_t(j + 1)] == (d[std::size_t(j)] + 1) % 10;
        descending = descending && d[std::size_t(j + 1)] == (d[std::size_t(j)] + 9) % 10;
    }
    if (ascending || descending)
        return true;
    if (wellKnown().contains(pin))
        return true;
    auto number = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i)
            value = value * 10 + d[std::size_t(i)];
        return value;
    };
    auto year = [](int y) { return y >= 1900 && y <= 2039; };
    if (n == 8) {
        static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The month is checked before it indexes lengths. February has 29 days whatever the year,
        // so 29021999 counts as a date.
        auto date = [&](int y, int m, int x) { return year(y) && m >= 1 && m <= 12 && x >= 1 && x <= lengths[m - 1]; };
        const int a = number(0, 2), b = number(2, 2), c = number(4, 4);
        const int dd = number(0, 4), e = number(4, 2), f = number(6, 2);
        // Tries day first, month first and year first: 31121999, 12311999 and 19991231 are all
        // common.
        if (date(c, b, a) || date(c, a, b) || date(dd, e, f))
            return true;
    }
    if (n == 4 && year(number(0, 4)))
        return true;
    return false;
}

} // namespace SealedPIN

} // namespace tovra
