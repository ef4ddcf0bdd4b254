/*
 * Cuts a piece out of a stored ink stroke and gives it an identifier that follows from the cut
 * alone. Positions are counted along the original stroke: whole numbers are its points, fractions
 * lie between two of them. A cut decodes the stored points, matches each with its position,
 * interpolates new end points and encodes the result again. The piece records its origin and
 * range, so it can be cut further in the same positions. Data that does not fit exactly gives an
 * absent result, never a partial one.
 */
#include "TovraCore/Merge/NoteMergeInk.h"

#include <QtCore/QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovra {

namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// The accepted spellings, with the letters in the order t, p, a. "pt" is refused, and the empty
// string stands for x and y alone.
const QStringList &channelLists()
{
    static const QStringList all = {QString(), QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("a"),
                                    QStringLiteral("tp"), QStringLiteral("ta"), QStringLiteral("pa"),
                                    QStringLiteral("tpa")};
    return all;
}

// The letter a brings two columns, altitude and azimuth, so "tpa" has 2 + 1 + 1 + 2 = 6.
int columnCount(const QString &channels)
{
    return 2 + (channels.contains(QLatin1Char('t')) ? 1 : 0) + (channels.contains(QLatin1Char('p')) ? 1 : 0) +
           (channels.contains(QLatin1Char('a')) ? 2 : 0);
}

// Two values within this limit differ by at most 2147483646, which still fits std::int32_t.
// cutInkFragment subtracts such values as 32-bit integers, both between neighbouring points and
// for the box.
constexpr std::int64_t pointValueLimit = 1073741823;

// Stroke points as stored inline: per point, per column, the zigzag varint of the
// difference from the previous point's value. Columns are x, y, then t, p, altitude, azimuth.
std::optional<std::vector<std::vector<std::int32_t>>> decodePoints(const QByteArray &bytes, std::int64_t count,
                                                                   int columns)
{
    std::vector<std::vector<std::int32_t>> out(static_cast<std::size_t>(columns));
    std::vector<std::int64_t> previous(std::size_t(columns), 0);
    qsizetype at = 0;
    for (std::int64_t point = 0; point < count; ++point) {
        for (int c = 0; c < columns; ++c) {
            std::uint64_t raw = 0;
            int shift = 0;
            while (true) {
                // Ends a varint that runs past the data or past ten bytes. As each value takes at
                // least one byte, a count far beyond the stored points stops here once the bytes
                // run out.
                if (at >= bytes.size() || shift > 63)
                    return std::nullopt;
                const auto byte = std::uint8_t(bytes[at++]);
                raw |= std::uint64_t(byte & 0x7F) << shift;
                if (!(byte & 0x80)) {
                    // For example, the bytes 80 00 spell zero, which 00 alone already does. With
                    // one spelling per value, equal points have equal bytes.
                    if (byte == 0 && shift > 0)
                        return std::nullopt; // not the shortest form
                    break;
                }
                shift += 7;
            }
            // Undoes the zigzag: an even raw value is a positive difference or zero, an odd one is
            // negative. 4 gives 2, and 3 gives 1 ^ -1 = -2.
            const std::int64_t delta = std::int64_t(raw >> 1) ^ -std::int64_t(raw & 1);
            const std::int64_t value = previous[std::size_t(c)] + delta;
            if (value < -pointValueLimit || value > pointValueLimit)
                return std::nullopt;
            previous[std::size_t(c)] = value;
            out[std::size_t(c)].push_back(std::int32_t(value));
        }
    }
    // Bytes left over mean that the count or the channels do not match the data.
    if (at != bytes.size())
        return std::nullopt;
    return out;
}

// The inverse of decodePoints. The columns must be equally long, as the first one sets the number
// of points. A first value of 300 becomes 600 by zigzag and is written as the bytes D8 04.
std::optional<QByteArray> encodePoints(const std::vector<std::vector<std::int32_t>> &columns)
{
    QByteArray out;
    const std::size_t count = columns.empty() ? 0 : columns.front().size();
    std::vector<std::int64_t> previous(columns.size(), 0);
    for (std::size_t point = 0; point < count; ++point) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::int64_t value = columns[c][point];
            if (value < -pointValueLimit || value > pointValueLimit)
                return std::nullopt;
            const std::int64_t delta = value - previous[c];
            previous[c] = value;
            std::uint64_t raw = (std::uint64_t(delta) << 1) ^ std::uint64_t(delta >> 63);
            // Tests at the end, so that a difference of zero still writes its one byte.
            do {
                std::uint8_t byte = raw & 0x7F;
                raw >>= 7;
                if (raw)
                    byte |= 0x80;
                out.append(char(byte));
            } while (raw);
        }
    }
    return out;
}

// Accepts text only if encoding the decoded bytes again gives the same text, which rules out
// missing padding and stray bits in the last character. The Latin-1 round trip comes first,
// because toLatin1 replaces characters it cannot hold.
std::optional<QByteArray> decodeCanonicalBase64(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    if (QString::fromLatin1(ascii) != text)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != ascii)
        return std::nullopt;
    return decoded.decoded;
}

bool isWhole(double v) { return std::floor(v) == v; }

} // namespace

// A "src" array decides alone: if it is malformed, the result is absent and the node's own "id" is
// not tried. Without such an array the node is its own origin, so n = 5 covers 0 to 4, and n = 0
// is held at 0 to 0.
std::optional<NoteMergeInk::Source> NoteMergeInk::sourceOf(const JSONValue &node)
{
    const JSONValue *attrs = node.find(QStringLiteral("attrs"));
    if (!attrs || !attrs->isObject())
        return std::nullopt;
    if (const JSONValue *src = attrs->find(QStringLiteral("src")); src && src->isArray()) {
        const Array &parts = *src->arrayValue();
        if (parts.size() > 2) {
            const auto origin = parts[0].stringValue();
            const auto from = parts[1].numberValue();
            const auto to = parts[2].numberValue();
            if (origin && from && to)
                return Source{*origin, *from, *to};
        }
        return std::nullopt;
    }
    const JSONValue *id = attrs->find(QStringLiteral("id"));
    const JSONValue *n = attrs->find(QStringLiteral("n"));
    if (!id || !id->isString() || !n || !n->isNumber())
        return std::nullopt;
    return Source{*id->stringValue(), 0, std::max(*n->numberValue() - 1, 0.0)};
}

// Lists the whole positions in the range, plus each end that is not whole. 1.5 to 4 gives 1.5, 2,
// 3, 4, while 1.25 to 1.75 has no whole position and gives just its ends.
std::vector<double> NoteMergeInk::fragmentParams(double from, double to)
{
    std::vector<double> out;
    if (!isWhole(from))
        out.push_back(from);
    for (double k = std::ceil(from); k <= std::floor(to); k += 1)
        out.push_back(k);
    if (!isWhole(to))
        out.push_back(to);
    return out;
}

// Finds which of two layouts has n points: the one of fragmentParams, or one where both ends are
// written in addition to the whole positions. For 1.5 to 4, n = 4 means 1.5, 2, 3, 4 and n = 5
// means 1.5, 2, 3, 4, 4. Any other n is refused.
std::optional<std::vector<double>> NoteMergeInk::pointParams(double from, double to, std::int64_t n)
{
    // Counted before anything is built: a stored range may be far larger than its points.
    const double whole = std::max(std::floor(to) - std::ceil(from) + 1, 0.0);
    const double fragmentCount = whole + (isWhole(from) ? 0 : 1) + (isWhole(to) ? 0 : 1);
    if (!std::isfinite(whole) || (fragmentCount != double(n) && whole + 2 != double(n)))
        return std::nullopt;
    auto params = fragmentParams(from, to);
    if (std::int64_t(params.size()) == n)
        return params;
    params.clear();
    params.push_back(from);
    for (double k = std::ceil(from); k <= std::floor(to); k += 1)
        params.push_back(k);
    params.push_back(to);
    if (std::int64_t(params.size()) == n)
        return params;
    return std::nullopt;
}

// Builds a name-based UUID: SHA-1 over the 16 namespace bytes and the UTF-8 name, cut to 16 bytes.
// The same input gives the same identifier each time. Namespace digits that are missing or not hex
// count as zero bytes.
QString NoteMergeInk::uuidV5(const QString &nameSpace, const QString &name)
{
    QString hex = nameSpace;
    hex.remove(QLatin1Char('-'));
    QByteArray bytes(16, '\0');
    for (int i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
        bool ok = false;
        const uint value = hex.mid(2 * i, 2).toUInt(&ok, 16);
        bytes[i] = char(ok ? value : 0);
    }
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(bytes);
    sha1.addData(name.toUtf8());
    QByteArray digest = sha1.result().left(16);
    // Sets the version digit to 5, and the line below sets the two variant bits to binary 10; both
    // overwrite bits of the digest.
    digest[6] = char((std::uint8_t(digest[6]) & 0x0F) | 0x50);
    digest[8] = char((std::uint8_t(digest[8]) & 0x3F) | 0x80);
    const QString text = QString::fromLatin1(digest.toHex());
    return text.left(8) + QLatin1Char('-') + text.mid(8, 4) + QLatin1Char('-') + text.mid(12, 4) +
           QLatin1Char('-') + text.mid(16, 4) + QLatin1Char('-') + text.mid(20);
}

// Derived from origin and range alone, so the same cut made separately gets the same identifier.
// Positions are rounded to millionths and written as integers, so 1.5 enters the name as 1500000
// and tiny floating-point differences mostly vanish.
QString NoteMergeInk::fragmentID(const QString &origin, double from, double to)
{
    auto scaled = [](double v) {
        const double x = std::floor(v * 1000000 + 0.5);
        // Only positions inside a stroke reach here; the clamp keeps the conversion defined.
        constexpr double limit = 9.2e18;
        return QString::number(std::int64_t(std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0));
    };
    return uuidV5(QString::fromLatin1(paperFragmentNamespace),
                  origin + QLatin1Char(' ') + scaled(from) + QLatin1Char(' ') + scaled(to));
}

// The range is given in positions of the original stroke, not in indices of this fragment's
// points. The given attributes stay unchanged; the result is a copy with the cut's own values put
// in.
std::optional<JSONValue::Object> NoteMergeInk::cutInkFragment(const JSONValue::Object &attrs, const QString &origin,
                                                              double from, double to)
{
    auto at = [&](const char *key) -> const JSONValue * {
        const auto it = attrs.find(QString::fromLatin1(key));
        return it == attrs.end() ? nullptr : &it->second;
    };
    const auto pointsText = at("pts") ? at("pts")->stringValue() : std::nullopt;
    const auto n = at("n") ? at("n")->integerValue() : std::nullopt;
    if (!pointsText || !n || *n < 0)
        return std::nullopt;
    const QString channels = at("ch") && at("ch")->isString() ? *at("ch")->stringValue() : QStringLiteral("t");
    if (!channelLists().contains(channels))
        return std::nullopt;

    double ownStart = 0;
    double ownEnd = double(*n - 1);
    if (const JSONValue *src = at("src"); src && src->isArray()) {
        const Array &parts = *src->arrayValue();
        if (parts.size() <= 2 || !parts[1].isNumber() || !parts[2].isNumber())
            return std::nullopt;
        ownStart = *parts[1].numberValue();
        ownEnd = *parts[2].numberValue();
    }
    // Written as a condition that must hold, so NaN is refused as well. A stroke of one point
    // covers 0 to 0 and can never be cut.
    if (!(ownStart <= from && from < to && to <= ownEnd))
        return std::nullopt;
    // The points first: they bound n by the bytes actually stored.
    const auto bytes = decodeCanonicalBase64(*pointsText);
    if (!bytes)
        return std::nullopt;
    const auto columns = decodePoints(*bytes, *n, columnCount(channels));
    if (!columns)
        return std::nullopt;
    // Entry i is the position of point i in each column; the lookups below rely on this pairing.
    const auto params = pointParams(ownStart, ownEnd, *n);
    if (!params || params->size() < 2)
        return std::nullopt;

    const auto targets = fragmentParams(from, to);
    std::vector<std::vector<std::int32_t>> cut(columns->size());
    for (const double u : targets) {
        const auto exact = std::find(params->begin(), params->end(), u);
        std::optional<std::size_t> span;
        if (exact == params->end()) {
            // The strict comparisons pass over neighbours at the same position, which pointParams
            // can produce at the ends, so the division below never has a zero divisor.
            for (std::size_t i = 0; i + 1 < params->size(); ++i)
                if ((*params)[i] < u && u < (*params)[i + 1]) {
                    span = i;
                    break;
                }
            if (!span)
                return std::nullopt;
        }
        for (std::size_t c = 0; c < columns->size(); ++c) {
            const auto &column = (*columns)[c];
            if (!span) {
                cut[c].push_back(column[std::size_t(exact - params->begin())]);
                continue;
            }
            const std::size_t i = *span;
            // Linear between the two neighbours, with halves rounded up: at 1.5 between 10 at
            // position 1 and 15 at position 2, 12.5 becomes 13.
            const double value = std::floor((u - (*params)[i]) / ((*params)[i + 1] - (*params)[i]) *
                                                double(column[i + 1] - column[i]) +
                                            double(column[i]) + 0.5);
            cut[c].push_back(std::int32_t(value));
        }
    }
    const auto encoded = encodePoints(cut);
    if (!encoded)
        return std::nullopt;

    // The columns are not empty here: from is less than to, so the targets hold at least these two
    // positions.
    const auto [minX, maxX] = std::minmax_element(cut[0].begin(), cut[0].end());
    const auto [minY, maxY] = std::minmax_element(cut[1].begin(), cut[1].end());
    Object out = attrs;
    out.erase(QStringLiteral("ink"));
    out.insert_or_assign(QStringLiteral("id"), JSONValue(fragmentID(origin, from, to)));
    out.insert_or_assign(QStringLiteral("n"), JSONValue(double(targets.size())));
    out.insert_or_assign(QStringLiteral("pts"), JSONValue(QString::fromLatin1(encoded->toBase64())));
    // Left, top, width and height, at a twentieth of the stored values: x from 40 to 100 gives
    // left 2 and width 3. It is taken from the rounded points, so it matches what was encoded.
    out.insert_or_assign(QStringLiteral("box"),
                         JSONValue(Array{JSONValue(*minX / 20.0), JSONValue(*minY / 20.0),
                                         JSONValue((*maxX - *minX) / 20.0), JSONValue((*maxY - *minY) / 20.0)}));
    // Keeps the original stroke and its positions, so sourceOf reads them back and a later cut of
    // this piece is measured on the same scale.
    out.insert_or_assign(QStringLiteral("src"), JSONValue(Array{JSONValue(origin), JSONValue(from), JSONValue(to)}));
    return out;
}

} // namespace tovra
