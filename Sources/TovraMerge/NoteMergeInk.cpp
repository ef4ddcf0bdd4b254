/*
 * Locates a piece of ink along the stroke it came from and can cut a smaller piece out of stored
 * points. A position is a point index that may be fractional, so 2.5 lies halfway between points 2
 * and 3. The cut decodes the inline points, works out with pointParams which position each one
 * holds, interpolates at the positions given by fragmentParams, and encodes the result under an id
 * derived from origin and range. Failures come back as an empty optional, with codec exceptions
 * caught here.
 */
#include "TovraMerge/NoteMergeInk.h"

#include "TovraCore/InkCodec.h"

#include <QtCore/QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovra {

namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

bool isWhole(double v) { return std::floor(v) == v; }

} // namespace

std::optional<NoteMergeInk::Source> NoteMergeInk::sourceOf(const JSONValue &node)
{
    const JSONValue *attrs = node.find(QStringLiteral("attrs"));
    if (!attrs || !attrs->isObject())
        return std::nullopt;
    // An array "src" is decisive: when its parts are too few or of the wrong kind the result is
    // empty, with no fallback to the node's own id and count.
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
    // Five points span 0 to 4; the max keeps an empty stroke at 0 to 0 instead of ending at -1.
    return Source{*id->stringValue(), 0, std::max(*n->numberValue() - 1, 0.0)};
}

// From 1.5 to 4 this gives 1.5, 2, 3, 4. Any range with from < to yields at least two positions,
// which cutInkFragment relies on when it takes minima and maxima.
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

std::optional<std::vector<double>> NoteMergeInk::pointParams(double from, double to, std::int64_t n)
{
    // Counted before anything is built: a stored range may be far larger than its points.
    const double whole = std::max(std::floor(to) - std::ceil(from) + 1, 0.0);
    // Two layouts are accepted: fractional ends only, or both ends written out even when whole.
    // For 1.5 to 4 the whole numbers are 2, 3, 4, so n may be 4 (1.5, 2, 3, 4) or 5 (1.5, 2, 3, 4,
    // 4).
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

QString NoteMergeInk::uuidV5(const QString &nameSpace, const QString &name)
{
    QString hex = nameSpace;
    hex.remove(QLatin1Char('-'));
    QByteArray bytes(16, '\0');
    // A pair that is missing or is not hex leaves a zero byte, so a malformed namespace still
    // gives a repeatable id.
    for (int i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
        bool ok = false;
        const uint value = hex.mid(2 * i, 2).toUInt(&ok, 16);
        bytes[i] = char(ok ? value : 0);
    }
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(bytes);
    sha1.addData(name.toUtf8());
    QByteArray digest = sha1.result().left(16);
    // Version 5 goes in the high nibble of byte 6 and the variant in the top two bits of byte 8:
    // 0xAB becomes 0x5B, and 0xFF becomes 0xBF.
    digest[6] = char((std::uint8_t(digest[6]) & 0x0F) | 0x50);
    digest[8] = char((std::uint8_t(digest[8]) & 0x3F) | 0x80);
    const QString text = QString::fromLatin1(digest.toHex());
    return text.left(8) + QLatin1Char('-') + text.mid(8, 4) + QLatin1Char('-') + text.mid(12, 4) +
           QLatin1Char('-') + text.mid(16, 4) + QLatin1Char('-') + text.mid(20);
}

QString NoteMergeInk::fragmentID(const QString &origin, double from, double to)
{
    // Positions enter the name as rounded millionths, 1.5 as 1500000, so tiny floating-point
    // differences don't change the id. Changing the scale or the spacing of the name would change
    // the ids of existing cuts.
    auto scaled = [](double v) {
        const double x = std::floor(v * 1000000 + 0.5);
        // Only positions inside a stroke reach here; the clamp keeps the conversion defined.
        constexpr double limit = 9.2e18;
        return QString::number(std::int64_t(std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0));
    };
    return uuidV5(QString::fromLatin1(paperFragmentNamespace),
                  origin + QLatin1Char(' ') + scaled(from) + QLatin1Char(' ') + scaled(to));
}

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
    const auto channels =
        at("ch") && at("ch")->isString() ? InkChannels::fromRaw(*at("ch")->stringValue()) : InkChannels::time();
    if (!channels)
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
    // Written as a negated conjunction so that a NaN bound fails too; empty and reversed ranges
    // are refused with it.
    if (!(ownStart <= from && from < to && to <= ownEnd))
        return std::nullopt;
    // The points first: they bound n by the bytes actually stored.
    const auto bytes = InkCodec::decodeBase64(*pointsText);
    if (!bytes)
        return std::nullopt;
    std::optional<InkCodec::Points> points;
    try {
        points = InkCodec::decode(*bytes, *n, *channels);
    } catch (const InkCodec::CodecError &) {
        return std::nullopt;
    }
    const auto columns = std::as_const(*points).columns();
    const auto params = pointParams(ownStart, ownEnd, *n);
    if (!params || params->size() < 2)
        return std::nullopt;

    const auto targets = fragmentParams(from, to);
    InkCodec::Points cutPoints(*channels, targets.size());
    auto cut = cutPoints.columns();
    std::size_t written = 0;
    for (const double u : targets) {
        // A position that has a stored point copies its values unchanged; only the others need the
        // span around them.
        const auto exact = std::find(params->begin(), params->end(), u);
        std::optional<std::size_t> span;
        if (exact == params->end()) {
            // Both comparisons are strict, so a repeated end position is never picked as a span
            // and the division below can't be by zero.
            for (std::size_t i = 0; i + 1 < params->size(); ++i)
                if ((*params)[i] < u && u < (*params)[i + 1]) {
                    span = i;
                    break;
                }
            if (!span)
                return std::nullopt;
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto &column = *columns[c];
            if (!span) {
                (*cut[c])[written] = column[std::size_t(exact - params->begin())];
                continue;
            }
            // Linear interpolation, rounded by adding 0.5 before the floor: between 10 and 21 at a
            // quarter of the way, 2.75 + 10 + 0.5 = 13.25 gives 13.
            const std::size_t i = *span;
            const double value = std::floor((u - (*params)[i]) / ((*params)[i + 1] - (*params)[i]) *
                                                double(column[i + 1] - column[i]) +
                                            double(column[i]) + 0.5);
            (*cut[c])[written] = std::int32_t(value);
        }
        ++written;
    }
    QByteArray encoded;
    try {
        encoded = InkCodec::encode(cutPoints);
    } catch (const InkCodec::CodecError &) {
        return std::nullopt;
    }

    const auto [minX, maxX] = std::minmax_element(cutPoints.x.begin(), cutPoints.x.end());
    const auto [minY, maxY] = std::minmax_element(cutPoints.y.begin(), cutPoints.y.end());
    Object out = attrs;
    // The cut carries its points inline in "pts", so a copied "ink" would still refer to the uncut
    // stroke.
    out.erase(QStringLiteral("ink"));
    out.insert_or_assign(QStringLiteral("id"), JSONValue(fragmentID(origin, from, to)));
    out.insert_or_assign(QStringLiteral("n"), JSONValue(double(targets.size())));
    out.insert_or_assign(QStringLiteral("pts"), JSONValue(InkCodec::encodeBase64(encoded)));
    // Left, top, width and height, in units of 20 stored steps: x from 40 to 100 gives left 2 and
    // width 3.
    out.insert_or_assign(QStringLiteral("box"),
                         JSONValue(Array{JSONValue(*minX / 20.0), JSONValue(*minY / 20.0),
                                         JSONValue((*maxX - *minX) / 20.0), JSONValue((*maxY - *minY) / 20.0)}));
    // The range stays in the origin's positions, so a fragment can be cut again without
    // converting.
    out.insert_or_assign(QStringLiteral("src"), JSONValue(Array{JSONValue(origin), JSONValue(from), JSONValue(to)}));
    return out;
}

} // namespace tovra
