// Reading the session and metadata archives of a package into NotabilityFormat values.
#include "TovraNotability/BinaryPlist.h"
#include "TovraNotability/NotabilityFormat.h"

#include <QtCore/QtEndian>

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>

namespace tovra::NotabilityFormat {
namespace {

using Object = KeyedArchive::Object;

// Seconds since 2001-01-01 UTC, the archives' epoch.
constexpr std::int64_t referenceEpochMillis = 978'307'200'000;

[[noreturn]] void fail(const char *reason)
{
    throw Failure(QString::fromLatin1(reason));
}

// Used for the session and the metadata alike. One container may have as many members as the
// archive may have objects, so a single long array isn't refused before the object limit is.
BinaryPlist::Limits plistLimits()
{
    BinaryPlist::Limits limits;
    limits.maxBytes = archiveMaxBytes;
    limits.maxObjects = archiveMaxObjects;
    limits.maxMembers = archiveMaxObjects;
    return limits;
}

// Passes nil on, so nested lookups such as member(member(root, paperLayout), paperAttributes) need
// one check at the end. The typed readers below build on this and give nil both for a missing key
// and for a value of another type.
std::optional<Object> member(const std::optional<Object> &object, QLatin1String key)
{
    if (!object)
        return std::nullopt;
    return (*object)[QString(key)];
}

std::optional<QString> text(const std::optional<Object> &object, QLatin1String key)
{
    const auto m = member(object, key);
    return m ? m->string() : std::nullopt;
}

// A stored 1.5 becomes 1,500 ms after the start of 2001. The bound also protects the rounding:
// 1e13 seconds are 1e16 ms, well inside 64 bits, where a much larger value would overflow.
std::optional<QDateTime> date(const std::optional<Object> &object, QLatin1String key)
{
    const auto m = member(object, key);
    const auto seconds = m ? m->date() : std::nullopt;
    // Beyond a few hundred thousand years QDateTime can't hold it; such a date is no date.
    if (!seconds || std::abs(*seconds) > 1e13)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMillis + std::int64_t(std::llround(*seconds * 1000)),
                                          Qt::UTC);
}

std::optional<std::int64_t> integer(const std::optional<Object> &object, QLatin1String key)
{
    const auto m = member(object, key);
    return m ? m->integer() : std::nullopt;
}

std::optional<double> real(const std::optional<Object> &object, QLatin1String key)
{
    const auto m = member(object, key);
    return m ? m->real() : std::nullopt;
}

std::optional<bool> boolean(const std::optional<Object> &object, QLatin1String key)
{
    const auto m = member(object, key);
    return m ? m->boolean() : std::nullopt;
}

std::optional<QByteArray> bytes(const std::optional<Object> &object, QLatin1String key)
{
    const auto m = member(object, key);
    return m ? m->data() : std::nullopt;
}

bool isDictionary(const Object &object)
{
    return std::holds_alternative<BinaryPlist::Dictionary>(object.value());
}

// The "stringKey" entry of a dictionary member.
std::optional<QString> stringEntry(const std::optional<Object> &dictionary)
{
    if (!dictionary)
        return std::nullopt;
    // Held in a local because find() and end() must come from the same map.
    const auto entries = dictionary->dictionary();
    const auto found = entries.find(QString(Key::stringKey));
    return found == entries.end() ? std::nullopt : found->second.string();
}

// A stroke of 3k+1 points, k at least 1, has one starting anchor and one more for every three
// points after it: 4 points give 2, 7 give 3. Any other count takes each point as an anchor, so 5
// gives 5. Widths and forces are stored per anchor, so both passes in curves() must use this same
// rule.
std::int64_t anchors(std::int64_t points)
{
    return points >= 4 && (points - 1) % 3 == 0 ? (points - 1) / 3 + 1 : points;
}

// Refuses NaN, the infinities and anything from 10,000,000 up in size, the bound itself included.
bool usable(double v)
{
    return std::isfinite(v) && std::abs(v) < 10'000'000;
}

// `count` little-endian floats from `from` on (the caller checked the bounds) into `out`.
void decodeFloats(const QByteArray &bytes, std::int64_t from, std::int64_t count, std::vector<double> &out,
                  bool finiteOnly)
{
    // `from` counts floats, not bytes, hence the factor 4 below. With `finiteOnly` a NaN or
    // infinity becomes the neutral factor 1; coordinates are decoded without it so that curves()
    // can still see a bad value and drop the stroke.
    out.resize(std::size_t(count));
    const char *p = bytes.constData() + 4 * from;
    for (std::int64_t i = 0; i < count; ++i, p += 4) {
        const float f = qFromLittleEndian<float>(p);
        out[std::size_t(i)] = finiteOnly && !std::isfinite(f) ? 1.0 : double(f);
    }
}

// Missing counts mean no ink and give an empty list, while counts that contradict the arrays fail
// the session. The first loop proves that the sizes add up, and the second relies on it to walk
// the packed arrays without further bounds checks.
std::vector<Curve> curves(const Object &ink, const Limits &limits)
{
    const std::optional<Object> o = ink;
    const auto c = integer(o, Key::numCurves);
    const auto n = integer(o, Key::numPoints);
    if (!c || !n)
        return {};
    // The limits come before the size products below and before any allocation by count. They also
    // hold when there are no strokes: zero curves with a negative point count still fails.
    if (*c < 0 || *c > limits.maxCurves)
        fail("too many strokes");
    if (*n < 0 || *n > limits.maxPoints)
        fail("too many points");
    if (*c == 0)
        return {};

    // Two strokes of 7 and 4 points need 8 bytes of counts, 88 of points (two floats each), 8 of
    // widths and 8 of colours. Any other size is refused.
    const auto counts = int32s(bytes(o, Key::curvesNumPoints), *c);
    // The points are decoded stroke by stroke, straight from the packed bytes.
    const auto points = bytes(o, Key::curvesPoints);
    const auto widths = floats(bytes(o, Key::curvesWidth), *c);
    const auto colors = bytes(o, Key::curvesColors);
    if (!counts || !points || points->size() != *n * 8 || !widths || !colors
        || colors->size() != *c * 4)
        fail("the ink's arrays don't match its counts");

    std::int64_t total = 0;
    std::int64_t anchorTotal = 0;
    for (std::int32_t count : *counts) {
        // Zero is refused too, so every curve returned has at least one point.
        if (count < 1)
            fail("the strokes' point counts don't add up");
        total += count; // at most 100,000 × 2^31: no overflow
        anchorTotal += anchors(count);
    }
    if (total != *n)
        fail("the strokes' point counts don't add up");

    // Styles are optional. An array of the wrong size is ignored as a whole and all strokes become
    // pen strokes, since its entries can't be matched to them.
    auto styles = bytes(o, Key::curvesStyles);
    if (styles && styles->size() != *c)
        styles.reset();

    std::optional<QByteArray> fractional, forces;
    // A missing count never equals the total, so it leaves both arrays unset. For strokes of 7 and
    // 4 points the total is 3 + 2 = 5 and each array must have 20 bytes. They are judged
    // separately: bad forces don't cost the widths.
    if (integer(o, Key::numFractionalWidths) == anchorTotal) {
        const auto ofAnchors = [&](QLatin1String key) -> std::optional<QByteArray> {
            auto b = bytes(o, key);
            return b && b->size() % 4 == 0 && b->size() / 4 == anchorTotal ? b : std::nullopt;
        };
        fractional = ofAnchors(Key::curvesFractionalWidths);
        forces = ofAnchors(Key::curvesForces);
    }

    std::vector<Curve> out;
    out.reserve(std::size_t(*c));
    std::int64_t pointAt = 0;
    std::int64_t anchorAt = 0;
    for (std::int64_t i = 0; i < *c; ++i) {
        const std::int64_t count = (*counts)[std::size_t(i)];
        const std::int64_t a = anchors(count);
        Curve curve;
        decodeFloats(*points, pointAt * 2, count * 2, curve.points, false);
        // One unusable coordinate drops the whole stroke, so the result may be shorter than the
        // declared count.
        if (std::all_of(curve.points.begin(), curve.points.end(), usable)) {
            curve.style = styles ? std::uint8_t(styles->at(i)) : Style::pen;
            curve.color = colors->mid(i * 4, 4);
            curve.width = (*widths)[std::size_t(i)];
            if (fractional)
                decodeFloats(*fractional, anchorAt, a, curve.fractionalWidths.emplace(), true);
            if (forces)
                decodeFloats(*forces, anchorAt, a, curve.forces.emplace(), true);
            out.push_back(std::move(curve));
        }
        // Advanced for dropped strokes too, or all later ones would read their neighbour's data.
        // After a first stroke of 7 points the next begins at point 7, byte 56, and at anchor 3,
        // byte 12.
        pointAt += count;
        anchorAt += a;
    }
    return out;
}

// Gives nil for anything that can't be placed as a picture, which session() then counts as other
// media. An object without a class name is still tried and judged by its fields.
std::optional<Image> image(const Object &media)
{
    if (const auto name = media.className(); name && !name->endsWith(QLatin1String("ImageMediaObject")))
        return std::nullopt;
    const std::optional<Object> o = media;
    const auto origin = numbers(text(o, Key::documentOrigin));
    const auto size = numbers(text(o, Key::unscaledContentSize));
    // Both must be pairs and the size positive; the origin may be negative.
    if (!origin || origin->size() != 2 || !size || size->size() != 2 || (*size)[0] <= 0 || (*size)[1] <= 0)
        return std::nullopt;
    const auto figure = member(o, Key::figure);
    const auto path = text(member(member(figure, Key::figureBackground), Key::snapshot), Key::relativePath);
    if (!figure || !path)
        return std::nullopt;
    Image out;
    out.relativePath = *path;
    out.x = (*origin)[0];
    out.y = (*origin)[1];
    out.width = (*size)[0];
    out.height = (*size)[1];
    out.rotation = real(o, Key::rotationDegrees).value_or(0);
    out.flippedHorizontally = boolean(o, Key::flippedHorizontal).value_or(false);
    out.flippedVertically = boolean(o, Key::flippedVertical).value_or(false);
    out.zIndex = integer(o, Key::zIndex).value_or(0);
    // A malformed crop, or one whose third or fourth number isn't positive, is left out and the
    // picture is kept uncropped.
    if (const auto crop = numbers(text(figure, Key::figureCrop)); crop && crop->size() == 4 && (*crop)[2] > 0
                                                                  && (*crop)[3] > 0)
        out.crop = crop;
    return out;
}

} // namespace

// Braces, commas and spaces all just separate, so "{{0, 0}, {612, 792}}" gives 0, 0, 612, 792 and
// the nesting isn't checked. One bad part makes the whole result nil, but text without any number
// gives an empty list, so callers must check the length.
std::optional<std::vector<double>> numbers(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    // Bounds the work on text from the file; exactly 200 bytes are still read.
    if (utf8.size() > 200)
        return std::nullopt;
    std::vector<double> out;
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    const auto separator = [](char ch) { return ch == '{' || ch == '}' || ch == ',' || ch == ' '; };
    while (p < end) {
        if (separator(*p)) {
            ++p;
            continue;
        }
        const char *partEnd = p;
        while (partEnd < end && !separator(*partEnd))
            ++partEnd;
        // from_chars takes no leading "+"; the ordinary decimal syntax allows one.
        const char *from = (*p == '+' && partEnd - p > 1 && p[1] != '-' && p[1] != '+') ? p + 1 : p;
        double value = 0;
        // from_chars ignores the locale, so the decimal point is always ".". It stops quietly at
        // "12" in "12pt", which the comparison with partEnd catches, and it accepts "inf" and
        // "nan", which isfinite refuses.
        const auto [stop, error] = std::from_chars(from, partEnd, value, std::chars_format::general);
        if (error != std::errc() || stop != partEnd || !std::isfinite(value))
            return std::nullopt;
        out.push_back(value);
        p = partEnd;
    }
    return out;
}

// Dividing the size instead of multiplying `count` keeps a huge count from overflowing; the
// remainder test then refuses stray bytes at the end. The bytes 01 02 00 00 give 1 + 2 × 256 = 513
// on any host, as the value is built by shifts.
std::optional<std::vector<std::int32_t>> int32s(const std::optional<QByteArray> &bytes, std::int64_t count)
{
    if (!bytes || count < 0 || bytes->size() / 4 != count || bytes->size() % 4 != 0)
        return std::nullopt;
    auto out = std::vector<std::int32_t>(std::size_t(count));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes->constData());
    for (std::int64_t i = 0; i < count; ++i, p += 4)
        out[std::size_t(i)] = std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                                           | std::uint32_t(p[3]) << 24);
    return out;
}

// Same size rule as int32s(). The bytes 00 00 80 3F form 0x3F800000, which is 1.0. Values that
// aren't finite are passed on as they are.
std::optional<std::vector<double>> floats(const std::optional<QByteArray> &bytes, std::int64_t count)
{
    if (!bytes || count < 0 || bytes->size() / 4 != count || bytes->size() % 4 != 0)
        return std::nullopt;
    auto out = std::vector<double>(std::size_t(count));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes->constData());
    for (std::int64_t i = 0; i < count; ++i, p += 4) {
        const std::uint32_t bits =
            std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        float f;
        // Copying the bits is the defined way to read them as a float; a pointer cast would break
        // the aliasing rules.
        std::memcpy(&f, &bits, 4);
        out[std::size_t(i)] = f;
    }
    return out;
}

// Only a dictionary as root and a dictionary as richText are required. Other missing fields stay
// unset or take a default, whereas ink that contradicts itself and content beyond `limits` throw.
Session session(const QByteArray &bytes, const Limits &limits)
{
    // An optional, so that the archive outlives the try block, which covers nothing but opening
    // it.
    std::optional<KeyedArchive> archive;
    try {
        archive.emplace(bytes, plistLimits());
    } catch (const BinaryPlist::Failure &failure) {
        throw Failure(QStringLiteral("Session.plist isn't a keyed archive: ") + failure.reason());
    }
    // A null object counts as missing, and "root" is then tried. metadata() looks for the same two
    // names in the opposite order.
    auto root = archive->root(QStringLiteral("$0"));
    if (!root || root->isNull())
        root = archive->root(QStringLiteral("root"));
    if (!root || root->isNull() || !isDictionary(*root))
        fail("Session.plist has no session");

    Session out;
    out.name = text(root, Key::name);
    out.created = date(root, Key::creationDate);
    out.highlighterBehindText = boolean(root, Key::highlighterBehindText).value_or(true);
    const auto attributes = member(member(root, Key::paperLayout), Key::paperAttributes);
    out.paper.size = text(attributes, Key::paperSize);
    out.paper.orientation = text(attributes, Key::paperOrientation);
    out.paper.lineStyle = text(attributes, Key::lineStyle);
    out.paper.identifier = text(attributes, Key::paperIdentifier);

    const auto rich = member(root, Key::richText);
    if (!rich || !isDictionary(*rich))
        fail("Session.plist has no richText");
    // Both ends of the range are accepted. A width outside it is not clamped but left unset, as if
    // the file had none.
    if (const auto width = real(member(rich, Key::reflowState), Key::pageWidth); width && *width >= 36
                                                                                 && *width <= 14400)
        out.documentWidth = width;
    if (const auto ink = member(member(rich, Key::handwritingOverlay), Key::spatialHash))
        out.curves = curves(*ink, limits);

    if (const auto media = member(rich, Key::mediaObjects)) {
        for (const Object &object : media->array()) {
            if (auto picture = image(object)) {
                // Tested before the push, so exactly maxImages pictures are accepted and the next
                // one fails. Media that aren't pictures don't count towards it.
                if (std::int64_t(out.images.size()) >= limits.maxImages)
                    fail("too many pictures");
                out.images.push_back(std::move(*picture));
            } else {
                ++out.otherMedia;
            }
        }
    }
    if (const auto pdfs = member(rich, Key::pdfFiles))
        out.pdfCount = std::int64_t(pdfs->array().size());

    // The attributed string comes first; the backing string is read only when that one is missing
    // or empty.
    out.text = stringEntry(member(rich, Key::attributedString)).value_or(QString());
    if (out.text.isEmpty())
        out.text = stringEntry(member(member(rich, Key::backingString), Key::backingStringCoding)).value_or(QString());
    // Counted in UTF-16 units. Longer text fails the import instead of being cut.
    if (out.text.size() > limits.maxTextLength)
        fail("too much text");
    return out;
}

// Each field is nil on its own when absent, so a result doesn't promise a name or a date. An
// archive that can't be parsed gives nil here, where session() throws.
std::optional<Metadata> metadata(const QByteArray &bytes)
{
    try {
        const KeyedArchive archive(bytes, plistLimits());
        auto root = archive.root(QStringLiteral("root"));
        if (!root || root->isNull())
            root = archive.root(QStringLiteral("$0"));
        if (!root || root->isNull())
            return std::nullopt;
        Metadata out;
        out.name = text(root, Key::noteName);
        out.subject = text(root, Key::noteSubject);
        out.created = date(root, Key::noteCreated);
        out.modified = date(root, Key::noteModified);
        return out;
    } catch (const BinaryPlist::Failure &) {
        return std::nullopt;
    }
}

} // namespace tovra::NotabilityFormat
