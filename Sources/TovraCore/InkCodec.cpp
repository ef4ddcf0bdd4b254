/*
 * Turns the sampled points of a stroke into compact bytes or base64 text, and back. Samples are
 * rounded to integers held in one column per value; encoding walks them point by point and writes
 * the change in each column as a zigzag varint, and decoding sums the changes up again. Each point
 * list has exactly one accepted byte form, since overlong varints, leftover bytes and stray base64
 * bits are refused. A separate chunk format packs several byte strings behind a magic and a count.
 * Points and chunk decoding throw CodecError on bad input, while the plain varint and base64
 * readers return an absent value.
 */
#include "TovraCore/InkCodec.h"

#include <cmath>
#include <ostream>

namespace tovra {

namespace {

using Column = std::vector<std::int32_t>;

constexpr double halfPi = 1.5707963267948966;
constexpr double twoPi = 6.283185307179586;

[[noreturn]] void failCodec(const char *message) { throw InkCodec::CodecError(QString::fromLatin1(message)); }

// Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. NaN has to be
// refused first, because it would pass the range comparison and then reach the integer cast.
std::int64_t quantized(double value, const char *name)
{
    if (!std::isfinite(value))
        throw InkCodec::CodecError(QString::fromLatin1(name) + QLatin1String(" is not a finite number"));
    const double r = std::floor(value + 0.5);
    if (std::abs(r) > double(InkCodec::valueLimit))
        throw InkCodec::CodecError(QString::fromLatin1(name) + QLatin1String(" is out of range"));
    return std::int64_t(r);
}

// Clamping comes after the checks in quantized, so 300 becomes 255 and -3 becomes 0, while a
// non-finite or far too large value still throws.
std::int32_t byteScaled(double value, const char *name)
{
    return std::int32_t(std::clamp<std::int64_t>(quantized(value, name), 0, 255));
}

// The shortest varint at `at`, at most five bytes and 32 bits; false when there is none.
inline bool readVarintAt(const unsigned char *data, qsizetype size, qsizetype &at, std::uint64_t &value)
{
    std::uint64_t z = 0;
    for (int k = 0; k < 5; ++k) {
        if (at >= size)
            return false;
        const unsigned char b = data[at++];
        z |= std::uint64_t(b & 0x7F) << (7 * k);
        if (!(b & 0x80)) {
            // A final zero byte after the first adds nothing, so a shorter form exists: 0x80 0x00
            // is refused, and a lone 0x00 is the one spelling of zero.
            if (k > 0 && b == 0)
                return false;
            // Five groups of seven bits carry 35 bits, so the fifth byte can still push the value
            // past 32.
            if (z > 0xFFFFFFFFull)
                return false;
            value = z;
            return true;
        }
    }
    return false;
}

// Without a branch: signs of deltas are as good as random.
inline std::int64_t unzigzag(std::uint64_t z) { return std::int64_t(z >> 1) ^ -std::int64_t(z & 1); }

// Puts the sign in the lowest bit so that small deltas of either sign stay short: -3 becomes 5 and
// takes one byte, 100 becomes 200 and is written as 0xC8 0x01. The caller must have room at `out`,
// which is moved past the written bytes.
inline void appendZigzag(char *&out, std::int64_t d)
{
    std::uint64_t z = (std::uint64_t(d) << 1) ^ std::uint64_t(d >> 63);
    while (z > 127) {
        *out++ = char((z & 0x7F) | 0x80);
        z >>= 7;
    }
    *out++ = char(z);
}

} // namespace

// Each letter is tried once against the current position, and anything left unread makes the text
// invalid. "tp" is accepted; for "pt" the t is tried against p and passed over, so the trailing t
// remains and the result is absent. Empty text gives the set with no extra channels.
std::optional<InkChannels> InkChannels::fromRaw(QStringView raw)
{
    // The letters in their canonical order, each at most once; read on every stroke, so no texts made.
    std::uint8_t bits = 0;
    qsizetype i = 0;
    for (const auto &[letter, bit] : {std::pair{u't', timeBit}, std::pair{u'p', pressureBit}, std::pair{u'a', tiltBit}}) {
        if (i < raw.size() && raw[i] == letter) {
            bits |= bit;
            ++i;
        }
    }
    if (i != raw.size())
        return std::nullopt;
    return InkChannels(bits);
}

const std::array<InkChannels, 8> &InkChannels::all()
{
    static const std::array<InkChannels, 8> sets = {
        InkChannels(0),       InkChannels(timeBit),  InkChannels(pressureBit), InkChannels(tiltBit),
        InkChannels(timeBit | pressureBit), InkChannels(timeBit | tiltBit), InkChannels(pressureBit | tiltBit),
        InkChannels(timeBit | pressureBit | tiltBit)};
    return sets;
}

// Letters are added in the order fromRaw expects, so the result always parses back to the same
// set.
QString InkChannels::rawValue() const
{
    QString out;
    if (hasTime())
        out += QLatin1Char('t');
    if (hasPressure())
        out += QLatin1Char('p');
    if (hasTilt())
        out += QLatin1Char('a');
    return out;
}

void PrintTo(InkChannels channels, std::ostream *os) { *os << '"' << channels.rawValue().toStdString() << '"'; }

// decodeChunk reads the entry count at offset 4, right after these four bytes, and encodeChunk
// counts them in its reservation; a magic of another length must change both.
const QByteArray &InkCodec::chunkMagic()
{
    static const QByteArray magic("TNK1");
    return magic;
}

const QByteArray &InkCodec::alphabet()
{
    static const QByteArray letters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    return letters;
}

// The inverse of alphabet(), built on first use. Characters outside the alphabet, '=' among them,
// map to -1, a sign that decodeBase64 relies on.
const std::array<std::int8_t, 256> &InkCodec::lookup()
{
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> t;
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[std::uint8_t(alphabet()[i])] = std::int8_t(i);
        return t;
    }();
    return table;
}

// Columns start zero-filled at full length, and an optional column exists only when its channel is
// in the set. Tilt brings two columns, altitude and azimuth.
InkCodec::Points::Points(InkChannels channels, std::size_t count)
    : channels(channels), x(count, 0), y(count, 0)
{
    if (channels.hasTime())
        t.emplace(count, 0);
    if (channels.hasPressure())
        p.emplace(count, 0);
    if (channels.hasTilt()) {
        alt.emplace(count, 0);
        az.emplace(count, 0);
    }
}

// The order here, x, y, t, p, altitude, azimuth, is the order of values within each encoded point,
// so changing it changes the format. The pointers refer into this object and are valid only while
// it lives and keeps those columns.
std::vector<const Column *> InkCodec::Points::columns() const
{
    std::vector<const Column *> out{&x, &y};
    if (t)
        out.push_back(&*t);
    if (p)
        out.push_back(&*p);
    if (alt && az) {
        out.push_back(&*alt);
        out.push_back(&*az);
    }
    return out;
}

std::vector<Column *> InkCodec::Points::columns()
{
    std::vector<Column *> out;
    // The cast only takes back the constness that as_const added; this object is not const here.
    for (const Column *c : std::as_const(*this).columns())
        out.push_back(const_cast<Column *>(c));
    return out;
}

void PrintTo(const InkCodec::Points &points, std::ostream *os)
{
    *os << "Points(" << points.channels.rawValue().toStdString() << ", " << points.count() << " points:";
    for (const Column *c : points.columns()) {
        *os << " [";
        for (std::size_t i = 0; i < c->size() && i < 8; ++i)
            *os << (i ? " " : "") << (*c)[i];
        *os << (c->size() > 8 ? " ...]" : "]");
    }
    *os << ')';
}

// The channel set decides what is kept: a value missing from a sample is stored as 0, and one
// outside the set is dropped. The first value that is not finite or out of range throws, so no
// partial result is returned.
InkCodec::Points InkCodec::quantize(const std::vector<DevicePoint> &samples, InkChannels channels)
{
    Points out(channels, samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const DevicePoint &s = samples[i];
        out.x[i] = std::int32_t(quantized(s.x * unitsPerPoint, "x"));
        out.y[i] = std::int32_t(quantized(s.y * unitsPerPoint, "y"));
        if (out.t)
            (*out.t)[i] = std::int32_t(quantized(s.t.value_or(0), "t"));
        // Full scale maps to 255, so a pressure of 0.5 is 127.5 and is stored as 128.
        if (out.p)
            (*out.p)[i] = byteScaled(s.pressure.value_or(0) * 255, "pressure");
        if (out.alt) {
            (*out.alt)[i] = byteScaled(s.altitude.value_or(0) / halfPi * 255, "altitude");
            (*out.az)[i] = byteScaled(s.azimuth.value_or(0) / twoPi * 255, "azimuth");
        }
    }
    return out;
}

// Reverses the scaling of quantize, but not its rounding: a pressure of 0.5 stored as 128 comes
// back as about 0.502. Fields of absent channels are left as DevicePoint initializes them.
std::vector<InkCodec::DevicePoint> InkCodec::devicePoints(const Points &points)
{
    std::vector<DevicePoint> out(points.count());
    for (std::size_t i = 0; i < out.size(); ++i) {
        DevicePoint &d = out[i];
        d.x = points.x[i] / double(unitsPerPoint);
        d.y = points.y[i] / double(unitsPerPoint);
        if (points.t)
            d.t = double((*points.t)[i]);
        if (points.p)
            d.pressure = (*points.p)[i] / 255.0;
        if (points.alt && points.az) {
            d.altitude = (*points.alt)[i] / 255.0 * halfPi;
            d.azimuth = (*points.az)[i] / 255.0 * twoPi;
        }
    }
    return out;
}

// Values are interleaved by point. With x 10, 12 and y 5, 5 the deltas are 10, 5, 2, 0, which
// zigzag to the four bytes 20, 10, 4, 0. Neither the count nor the channels are written, so the
// caller must keep both for decode.
QByteArray InkCodec::encode(const Points &points)
{
    const auto columns = points.columns();
    const std::size_t count = points.count();
    // columns() leaves tilt out unless both halves are present, so a lone altitude or azimuth
    // would not show in the column count and is tested separately.
    if (int(columns.size()) != points.channels.valuesPerPoint() || (points.alt.has_value() != points.az.has_value()))
        failCodec("channels do not match ch");
    // The write loop indexes every column with the same i, so all lengths must agree.
    for (const Column *c : columns)
        if (c->size() != count)
            failCodec("channels do not match ch");
    // The count alone cannot tell channels apart: x, y, t and x, y, p are both three columns.
    if (bool(points.t) != points.channels.hasTime() || bool(points.p) != points.channels.hasPressure()
        || bool(points.alt) != points.channels.hasTilt())
        failCodec("channels do not match ch");

    const std::size_t width = columns.size();
    // Five bytes is the longest a value can take; trimmed to the written size at the end.
    QByteArray out(qsizetype(count * width * 5), Qt::Uninitialized);
    char *write = out.data();
    // One running value per column, at most six. Starting from zero makes the first point's delta
    // its absolute value.
    std::int64_t previous[6] = {0, 0, 0, 0, 0, 0};
    const std::int32_t *data[6] = {};
    for (std::size_t j = 0; j < width; ++j)
        data[j] = columns[j]->data();
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < width; ++j) {
            const std::int64_t v = data[j][i];
            if (v < -valueLimit || v > valueLimit)
                failCodec("value out of range");
            appendZigzag(write, v - previous[j]);
            previous[j] = v;
        }
    }
    out.truncate(write - out.constData());
    return out;
}

namespace {

// The walk reports an outcome instead of throwing, so decode can turn it into a message and
// isValid into false.
enum class Walk { ok, badVarint, outOfRange, trailing };

// Reads `count` points of W delta values, handing each running value to store(j, i, v).
// x and y are held to xyLimit, the other columns to the value limit.
template <int W, typename Store>
Walk walkPoints(const QByteArray &bytes, std::int64_t count, std::int64_t xyLimit, Store &&store)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    std::int64_t running[W] = {};
    for (std::int64_t i = 0; i < count; ++i) {
#pragma GCC unroll 6
        for (int j = 0; j < W; ++j) {
            std::uint64_t z;
            // A byte below 0x80 is a complete varint, and most deltas of a smooth stroke are that
            // small. Longer ones, and the end of input, go to readVarintAt.
            if (at < size && in[at] < 0x80)
                z = in[at++];
            else if (!readVarintAt(in, size, at, z))
                return Walk::badVarint;
            running[j] += unzigzag(z);
            const std::int64_t limit = j < 2 ? xyLimit : InkCodec::valueLimit;
            // The limit applies to the running value, not the delta, and is tested before store,
            // so store never receives a value out of range.
            if (running[j] > limit || running[j] < -limit)
                return Walk::outOfRange;
            store(j, i, running[j]);
        }
    }
    return at == size ? Walk::ok : Walk::trailing;
}

// The walk with the point width fixed at compile time.
template <typename Store>
Walk walkPoints(const QByteArray &bytes, std::int64_t count, int width, std::int64_t xyLimit, Store &&store)
{
    // The default stands for width 6, so callers must pass 2 to 6. Width does not identify the
    // channels: tilt alone and time with pressure both give 4.
    switch (width) {
    case 2: return walkPoints<2>(bytes, count, xyLimit, store);
    case 3: return walkPoints<3>(bytes, count, xyLimit, store);
    case 4: return walkPoints<4>(bytes, count, xyLimit, store);
    case 5: return walkPoints<5>(bytes, count, xyLimit, store);
    default: return walkPoints<6>(bytes, count, xyLimit, store);
    }
}

} // namespace

// The count and channels must be those used for encoding, as the bytes hold neither. With count 2
// and no extra channels, 20, 10, 4, 0 gives back x 10, 12 and y 5, 5. A count of zero accepts only
// empty bytes.
InkCodec::Points InkCodec::decode(const QByteArray &bytes, std::int64_t count, InkChannels channels)
{
    // Has to come before the count is converted to an unsigned size for the columns.
    if (count < 0)
        failCodec("invalid point count");
    const int width = channels.valuesPerPoint();
    // Every value takes at least one byte: a larger count is refused before allocating.
    if (count > bytes.size() / width)
        failCodec("truncated or non-canonical varint");
    Points out(channels, std::size_t(count));
    auto columns = out.columns();
    std::int32_t *data[6] = {};
    for (int j = 0; j < width; ++j)
        data[j] = columns[std::size_t(j)]->data();
    const Walk walk = walkPoints(bytes, count, width, valueLimit,
                                 [&data](int j, std::int64_t i, std::int64_t v) { data[j][i] = std::int32_t(v); });
    // failCodec does not return, so the failing cases cannot run on into the next one.
    switch (walk) {
    case Walk::ok: return out;
    case Walk::badVarint: failCodec("truncated or non-canonical varint");
    case Walk::outOfRange: failCodec("value out of range");
    case Walk::trailing: failCodec("bytes after the last point");
    }
    return out;
}

// Runs the same walk as decode but stores and allocates nothing and does not throw.
// coordinateLimit bounds x and y only; the other columns keep the general limit. A count of zero
// or less is valid only with empty bytes.
bool InkCodec::isValid(const QByteArray &bytes, std::int64_t count, InkChannels channels,
                       std::int64_t coordinateLimit)
{
    if (count <= 0)
        return bytes.isEmpty();
    const int width = channels.valuesPerPoint();
    if (count > bytes.size() / width)
        return false;
    return walkPoints(bytes, count, width, coordinateLimit, [](int, std::int64_t, std::int64_t) {}) == Walk::ok;
}

QString InkCodec::encodeBase64(const QByteArray &bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Every started group of three bytes takes four characters: 4 bytes give 6 / 3 * 4 = 8.
    QString out((n + 2) / 3 * 4, Qt::Uninitialized);
    char16_t *write = reinterpret_cast<char16_t *>(out.data());
    const char *letters = alphabet().constData();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t triple = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *write++ = char16_t(letters[triple >> 18]);
        *write++ = char16_t(letters[(triple >> 12) & 63]);
        *write++ = char16_t(letters[(triple >> 6) & 63]);
        *write++ = char16_t(letters[triple & 63]);
    }
    // One or two bytes remain, padded with zero bits. The single byte 0x4D splits into 19 and 16
    // and becomes "TQ==".
    if (i < n) {
        const std::uint32_t triple = (std::uint32_t(in[i]) << 16) | (i + 1 < n ? std::uint32_t(in[i + 1]) << 8 : 0);
        *write++ = char16_t(letters[triple >> 18]);
        *write++ = char16_t(letters[(triple >> 12) & 63]);
        *write++ = i + 1 < n ? char16_t(letters[(triple >> 6) & 63]) : u'=';
        *write++ = u'=';
    }
    return out;
}

// Accepts only what encodeBase64 can produce: whitespace, missing padding, '=' before the end and
// nonzero spare bits all give an absent result. Empty text is valid and gives empty bytes.
std::optional<QByteArray> InkCodec::decodeBase64(QStringView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return std::nullopt;
    if (n == 0)
        return QByteArray();
    // Only the last two characters are looked at; an '=' anywhere else, as in "====", looks up as
    // -1 and is refused below.
    const int pads = text.endsWith(u"==") ? 2 : text.endsWith(u'=') ? 1 : 0;
    const auto &table = lookup();
    auto value = [&table](char16_t c) -> int { return c < 256 ? table[c] : -1; };
    QByteArray out(n / 4 * 3 - pads, Qt::Uninitialized);
    char *write = out.data();
    const char16_t *in = text.utf16();
    // A padded last group is held back for its own checks; without padding the loop takes every
    // group.
    const qsizetype full = pads ? n - 4 : n;
    for (qsizetype g = 0; g < full; g += 4) {
        const int a = value(in[g]), b = value(in[g + 1]), c = value(in[g + 2]), d = value(in[g + 3]);
        // Only -1 has the sign bit set, so the OR is negative exactly when at least one character
        // is foreign.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const std::uint32_t triple = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6)
            | std::uint32_t(d);
        *write++ = char(triple >> 16);
        *write++ = char(triple >> 8);
        *write++ = char(triple);
    }
    if (pads) {
        const qsizetype g = n - 4;
        const int a = value(in[g]), b = value(in[g + 1]);
        const int c = pads == 1 ? value(in[g + 2]) : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        // Two letters carry 12 bits for one byte, so the low four must be zero. "TR==" would
        // otherwise decode to the same 0x4D as "TQ==".
        if (pads == 2 && (b & 0xF) != 0)
            return std::nullopt;
        // Three letters carry 18 bits for two bytes, leaving two spare bits that must be zero.
        if (pads == 1 && (c & 0x3) != 0)
            return std::nullopt;
        *write++ = char((a << 2) | (b >> 4));
        if (pads == 1)
            *write++ = char(((b & 0xF) << 4) | (c >> 2));
    }
    return out;
}

QString InkCodec::encodeBase64(const Points &points) { return encodeBase64(encode(points)); }

// Text that is not strict base64 throws here instead of giving an absent value, so callers handle
// one kind of failure.
InkCodec::Points InkCodec::decodeBase64(QStringView text, std::int64_t count, InkChannels channels)
{
    const auto bytes = decodeBase64(text);
    if (!bytes)
        failCodec("pts is not canonical base64");
    return decode(*bytes, count, channels);
}

// Plain unsigned varint without zigzag, lowest seven bits first: 300 is written as 0xAC 0x02. A
// 32-bit value needs at most five bytes, which is the buffer's size.
void InkCodec::appendVarint(QByteArray &out, std::uint32_t value)
{
    char buffer[5];
    char *end = buffer;
    std::uint64_t z = value;
    while (z > 127) {
        *end++ = char((z & 0x7F) | 0x80);
        z >>= 7;
    }
    *end++ = char(z);
    out.append(buffer, end - buffer);
}

// Returns the value and the index just past it, ready to be the next start. A start outside the
// bytes, or a varint that is cut short or overlong, gives an absent result.
std::optional<std::pair<std::uint32_t, qsizetype>> InkCodec::readVarint(const QByteArray &bytes, qsizetype start)
{
    if (start < 0 || start >= bytes.size())
        return std::nullopt;
    qsizetype at = start;
    std::uint64_t value;
    if (!readVarintAt(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), at, value))
        return std::nullopt;
    return std::pair{std::uint32_t(value), at};
}

// Writes the magic, the entry count, then each entry as its length followed by its bytes. Entries
// "ab" and "" follow the magic as 2, 2, 'a', 'b', 0.
QByteArray InkCodec::encodeChunk(const std::vector<QByteArray> &entries)
{
    if (entries.size() > std::size_t(maxChunkEntries))
        failCodec("too many entries");
    // An upper bound, so appending does not regrow the buffer: 4 bytes of magic and up to 5 for
    // the count, then up to 5 for each length.
    qsizetype total = 9;
    for (const QByteArray &e : entries)
        total += e.size() + 5;
    QByteArray out;
    out.reserve(total);
    out.append(chunkMagic());
    appendVarint(out, std::uint32_t(entries.size()));
    for (const QByteArray &e : entries) {
        appendVarint(out, std::uint32_t(e.size()));
        out.append(e);
    }
    return out;
}

// Splits a chunk without looking inside the entries; their contents are not checked here. Any
// framing error throws, so a partial list is never returned.
std::vector<QByteArray> InkCodec::decodeChunk(const QByteArray &bytes)
{
    // The smallest chunk has no entries: the magic and a one-byte count.
    if (bytes.size() < 5 || !bytes.startsWith(chunkMagic()))
        failCodec("not an TNK1 ink chunk");
    const auto count = readVarint(bytes, 4);
    if (!count || count->first > std::uint32_t(maxChunkEntries))
        failCodec("invalid entry count");
    std::vector<QByteArray> out;
    qsizetype at = count->second;
    for (std::uint32_t i = 0; i < count->first; ++i) {
        const auto length = readVarint(bytes, at);
        // The length is compared with the bytes that remain after it, so an entry can end exactly
        // at the end of the chunk but not beyond. Zero is allowed and gives an empty entry.
        if (!length || qsizetype(length->first) > bytes.size() - length->second)
            failCodec("truncated entry");
        out.push_back(bytes.mid(length->second, qsizetype(length->first)));
        at = length->second + qsizetype(length->first);
    }
    if (at != bytes.size())
        failCodec("bytes after the last entry");
    return out;
}

} // namespace tovra
