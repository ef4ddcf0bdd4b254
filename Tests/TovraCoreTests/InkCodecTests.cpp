/*
 * Pins down the ink stroke format from device samples to stored bytes, including exact byte
 * sequences and error texts. Samples are quantised into integer columns, which encode turns into
 * varints, and those bytes travel either as base64 text or as entries of a chunk; the decoding
 * calls run the same path backwards. Tables of small cases fix the rules, then seeded random
 * strokes check that every stage reverses and that isValid agrees with decode. A recurring rule is
 * that data has a single spelling, so whatever decodes must encode back to the same bytes or text.
 */
#include "TovraCore/InkCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

namespace tovra {
namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Builds a stroke without optional channels. The columns are taken as given, even with unequal
// lengths, which the "short y" case relies on.
InkCodec::Points xy(std::vector<std::int32_t> x, std::vector<std::int32_t> y)
{
    InkCodec::Points p(InkChannels::none(), 0);
    p.x = std::move(x);
    p.y = std::move(y);
    return p;
}

// The codec's message, or "" when the call succeeded.
template <typename F>
std::string errorOf(F &&call)
{
    // Only CodecError is turned into text. Another exception type escapes and fails the test, so a
    // codec that runs out of memory can't pass for one that reports an error.
    try {
        call();
    } catch (const InkCodec::CodecError &e) {
        return e.message().toStdString();
    }
    return "";
}

TEST(InkCodec, ChannelSets)
{
    struct Case {
        const char *raw;
        bool accepted;
        int values;
    };
    // Letters must come in the order t, p, a, each at most once. A point has x and y, plus one
    // value each for t and p and two for a (altitude and azimuth), so "tpa" gives 2 + 1 + 1 + 2 =
    // 6.
    const Case cases[] = {{"", true, 2},  {"t", true, 3},    {"p", true, 3},    {"a", true, 4},  {"tp", true, 4},
                          {"ta", true, 5}, {"pa", true, 5},  {"tpa", true, 6},  {"pt", false, 0}, {"tap", false, 0},
                          {"at", false, 0}, {"T", false, 0}, {"tt", false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        const auto channels = InkChannels::fromRaw(QString::fromLatin1(c.raw));
        ASSERT_EQ(channels.has_value(), c.accepted);
        if (channels) {
            EXPECT_EQ(channels->rawValue(), QString::fromLatin1(c.raw));
            EXPECT_EQ(channels->valuesPerPoint(), c.values);
        }
    }
    EXPECT_EQ(InkChannels(), InkChannels::time());
}

TEST(InkCodec, Quantising)
{
    using DP = InkCodec::DevicePoint;
    struct Case {
        const char *name;
        DP sample;
        const char *channels;
        std::vector<std::int32_t> values; // one point's columns in byte order
        const char *error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = 3.141592653589793;
    // Positions are scaled by 20 and ties round towards positive infinity: 0.125 becomes 2.5 and
    // then 3, while -0.125 becomes -2.5 and then -2. 6e7 scales to 1.2e9, which fits in 32 bits
    // but is beyond the codec's own limit. Pressure is scaled by 255 and clamped, yet 1e10 is
    // still an error, so clamping doesn't hide absurd values. Selected channels without a sample
    // value become 0, and values for unselected channels are left out.
    const Case cases[] = {
        {"half up", {0.125, -0.125}, "", {3, -2}, ""},
        {"too far", {6e7, 0}, "", {}, "x is out of range"},
        {"nan", {nan, 0}, "", {}, "x is not a finite number"},
        {"y infinite", {0, INFINITY}, "", {}, "y is not a finite number"},
        {"time not scaled", {0, 0, 12.5}, "t", {0, 0, 13}, ""},
        {"missing time", {0, 0}, "t", {0, 0, 0}, ""},
        {"pressure half", {0, 0, {}, 0.5}, "p", {0, 0, 128}, ""},
        {"pressure one", {0, 0, {}, 1}, "p", {0, 0, 255}, ""},
        {"pressure clamped", {0, 0, {}, 2}, "p", {0, 0, 255}, ""},
        {"pressure negative", {0, 0, {}, -1}, "p", {0, 0, 0}, ""},
        {"pressure huge", {0, 0, {}, 1e10}, "p", {}, "pressure is out of range"},
        {"missing pressure", {0, 0}, "p", {0, 0, 0}, ""},
        {"tilt", {0, 0, {}, {}, pi / 2, pi}, "a", {0, 0, 255, 128}, ""},
        {"azimuth nan", {0, 0, {}, {}, 0, nan}, "a", {}, "azimuth is not a finite number"},
        {"ignored channels", {1, 1, 5, 0.5, 1, 1}, "", {20, 20}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto channels = *InkChannels::fromRaw(QString::fromLatin1(c.channels));
        std::optional<InkCodec::Points> points;
        EXPECT_EQ(errorOf([&] { points = InkCodec::quantize({c.sample}, channels); }), c.error);
        // A refused sample leaves points unset, and its message has already been compared above.
        if (!points)
            continue;
        // With one sample, the first element of each column, taken in columns() order, gives the
        // point's values in byte order.
        std::vector<std::int32_t> got;
        for (const auto *column : points->columns())
            got.push_back(column->at(0));
        EXPECT_EQ(got, c.values);
    }
}

TEST(InkCodec, GoldenBytes)
{
    // Each value is stored as the difference from the previous point, starting from 0,
    // zigzag-coded and interleaved x, y. The second point's +20 and -20 become 40 (28) and 39
    // (27); the third's -10 and 0 become 19 (13) and 00.
    EXPECT_EQ(InkCodec::encode(xy({0, 20, 10}, {0, -20, -20})), hex("000028271300"));
    EXPECT_EQ(InkCodec::encodeBase64(xy({0, 20, 10}, {0, -20, -20})), u"AAAoJxMA");
    EXPECT_EQ(InkCodec::encodeBase64(xy({20}, {-20})), u"KCc=");
    EXPECT_EQ(InkCodec::encode(xy({}, {})), QByteArray());
    EXPECT_EQ(InkCodec::decodeBase64(u"AAAoJxMA", 3, InkChannels::none()), xy({0, 20, 10}, {0, -20, -20}));

    // Seven bits go into each byte, lowest first, with the top bit set while more follow: 300 is 2
    // * 128 + 44, giving ac and then 02.
    QByteArray varint;
    InkCodec::appendVarint(varint, 300);
    EXPECT_EQ(varint, hex("ac02"));

    struct Case {
        const char *bytes;
        std::optional<std::uint32_t> value;
    };
    // The refused rows are an over-long zero, a missing final byte, a fifth byte with bits beyond
    // the 32nd, a sixth byte, and no input at all.
    const Case varints[] = {{"ac02", 300},         {"00", 0},         {"8000", {}},        {"ac", {}},
                            {"ffffffff0f", 0xFFFFFFFFu}, {"ffffffff1f", {}}, {"ffffffff8f01", {}}, {"", {}}};
    for (const auto &c : varints) {
        SCOPED_TRACE(c.bytes);
        const auto read = InkCodec::readVarint(hex(c.bytes), 0);
        EXPECT_EQ(read ? std::optional(read->first) : std::nullopt, c.value);
    }
}

TEST(InkCodec, Base64IsStrict)
{
    struct Case {
        const char *text;
        const char *bytes; // hex, or null when refused
    };
    // Length and alphabet aren't enough: "QR==" and "QUJ=" are refused because the bits left over
    // before the padding aren't zero. Whitespace, the URL-safe '-' and padding in the middle are
    // refused too.
    const Case cases[] = {{"", ""},       {"QQ==", "41"},   {"QUI=", "4142"}, {"QUJD", "414243"},
                          {"QQ=", nullptr}, {"Q===", nullptr}, {"QR==", nullptr}, {"QUJ=", nullptr},
                          {"QQ==\n", nullptr}, {"Q=Q=", nullptr}, {"QU I", nullptr}, {"QUJD QQ==", nullptr},
                          {"QQ==QUJD", nullptr}, {"QU-D", nullptr}, {"=QQ=", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto bytes = InkCodec::decodeBase64(QString::fromLatin1(c.text));
        ASSERT_EQ(bytes.has_value(), c.bytes != nullptr);
        if (bytes) {
            EXPECT_EQ(*bytes, hex(c.bytes));
        }
    }
    // U+0100 has a zero low byte, so this catches a decoder that narrows characters to eight bits
    // before checking them.
    EXPECT_FALSE(InkCodec::decodeBase64(u"QUJ\u0100"));
}

TEST(InkCodec, Chunks)
{
    EXPECT_EQ(InkCodec::encodeChunk({}), hex("544e4b3100"));
    // After the four magic bytes come a varint count (02) and, for each entry, a varint length and
    // its bytes: 02 0102 for the first, a lone 00 for the empty one.
    EXPECT_EQ(InkCodec::encodeChunk({hex("0102"), QByteArray()}), hex("544e4b310202010200"));
    EXPECT_EQ(InkCodec::decodeChunk(hex("544e4b310202010200")),
              (std::vector<QByteArray>{hex("0102"), QByteArray()}));
    EXPECT_EQ(InkCodec::decodeChunk(hex("544e4b3100")), std::vector<QByteArray>{});
    EXPECT_EQ(errorOf([] { InkCodec::encodeChunk(std::vector<QByteArray>(100001)); }), "too many entries");
    // 100000 is the largest accepted count. It needs a three-byte varint, and every empty entry
    // adds one length byte.
    EXPECT_EQ(InkCodec::encodeChunk(std::vector<QByteArray>(100000)).size(), 4 + 3 + 100000);
}

TEST(InkCodec, EveryMessage)
{
    const InkChannels none = InkChannels::none();
    // Switching the channels after construction leaves the t column empty, so the stroke claims a
    // channel it has no values for.
    InkCodec::Points missingTime = xy({0}, {0});
    missingTime.channels = InkChannels::time();
    struct Case {
        const char *name;
        std::function<void()> call;
        const char *message;
    };
    // In "running value" the first delta, feffffff07, is 1073741823; adding it again gives
    // 2147483646, so the sum has to be checked as well as each delta. In "decoded value" a single
    // delta is already 2147483647. The 1 << 60 count has two bytes behind it and must end in the
    // varint message, so memory can't be reserved from the count alone. The entry count a18d06
    // reads as 100001.
    const Case cases[] = {
        {"not finite", [] { InkCodec::quantize({{0, 0, std::nan("")}}, InkChannels::time()); }, "t is not a finite number"},
        {"out of range", [] { InkCodec::quantize({{0, 0, {}, {}, 1e12, 0}}, InkChannels::fromRaw(u"a").value()); },
         "altitude is out of range"},
        {"no t column", [&] { InkCodec::encode(missingTime); }, "channels do not match ch"},
        {"short y", [] { InkCodec::encode(xy({1, 2}, {1})); }, "channels do not match ch"},
        {"points base64", [&] { InkCodec::encodeBase64(missingTime); }, "channels do not match ch"},
        {"stored value", [] { InkCodec::encode(xy({1073741824}, {0})); }, "value out of range"},
        {"decoded value", [&] { InkCodec::decode(hex("feffffff0f02"), 1, none); }, "value out of range"},
        {"running value", [&] { InkCodec::decode(hex("feffffff0700feffffff0700"), 2, none); }, "value out of range"},
        {"negative count", [&] { InkCodec::decode(QByteArray(), -1, none); }, "invalid point count"},
        {"too few points", [&] { InkCodec::decodeBase64(u"AAAoJxMA", 2, none); }, "bytes after the last point"},
        {"too many points", [&] { InkCodec::decodeBase64(u"AAAoJxMA", 4, none); }, "truncated or non-canonical varint"},
        {"over-long", [&] { InkCodec::decode(hex("800000"), 1, none); }, "truncated or non-canonical varint"},
        {"six bytes", [&] { InkCodec::decode(hex("8080808080000000"), 1, none); }, "truncated or non-canonical varint"},
        {"huge count", [&] { InkCodec::decode(hex("0000"), std::int64_t(1) << 60, none); },
         "truncated or non-canonical varint"},
        {"zero count", [&] { InkCodec::decode(hex("00"), 0, none); }, "bytes after the last point"},
        {"base64", [&] { InkCodec::decodeBase64(u"QR==", 1, none); }, "pts is not canonical base64"},
        {"chunk entries", [] { InkCodec::encodeChunk(std::vector<QByteArray>(100001)); }, "too many entries"},
        {"magic only", [] { InkCodec::decodeChunk("TNK1"); }, "not an TNK1 ink chunk"},
        {"wrong magic", [] { InkCodec::decodeChunk("TNK2\x00"); }, "not an TNK1 ink chunk"},
        {"101 entries", [] { InkCodec::decodeChunk("TNK1" + hex("a18d06")); }, "invalid entry count"},
        {"count unreadable", [] { InkCodec::decodeChunk("TNK1" + hex("80")); }, "invalid entry count"},
        {"entry past end", [] { InkCodec::decodeChunk("TNK1" + hex("010301")); }, "truncated entry"},
        {"missing entry", [] { InkCodec::decodeChunk("TNK1" + hex("02020102")); }, "truncated entry"},
        {"trailing byte", [] { InkCodec::decodeChunk(hex("544e4b310202010200") + hex("00")); },
         "bytes after the last entry"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.call), c.message);
    }
    // Zero points with zero bytes is a valid empty stroke, not an error.
    EXPECT_EQ(InkCodec::decode(QByteArray(), 0, none), xy({}, {}));
}

TEST(InkCodec, ValidityWalk)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::int64_t count;
        std::int64_t limit;
        bool valid;
    };
    // The limit is inclusive: 80897a is 2000000, which zigzag maps to 1000000, and 82897a is one
    // step further at 1000001. The -1 row passes although decode refuses a negative count, so a
    // true result says nothing about the count's sign.
    const Case cases[] = {
        {"golden", hex("000028271300"), 3, 2000000, true},
        {"trailing", hex("000028271300"), 2, 2000000, false},
        {"short", hex("000028271300"), 4, 2000000, false},
        {"x at limit", hex("80897a00"), 1, 1000000, true},
        {"x beyond limit", hex("82897a00"), 1, 1000000, false},
        {"empty", QByteArray(), 0, 2000000, true},
        {"zero count with bytes", hex("00"), 0, 2000000, false},
        {"negative count", QByteArray(), -1, 2000000, true},
        {"over-long", hex("80000000"), 1, 2000000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InkCodec::isValid(c.bytes, c.count, InkChannels::none(), c.limit), c.valid);
    }
}

// Strokes of every channel set whose deltas sit on the varint length edges.
InkCodec::Points randomStroke(std::mt19937 &rng, InkChannels channels, std::size_t count)
{
    // Zigzag maps 63 and -64 to 126 and 127, which fit one byte, while 64 and -65 need two. 8191
    // and -8192 are the last to fit two bytes.
    static const std::int64_t edges[] = {0, 1, -1, 63, -64, 64, -65, 8191, -8192, 8192, -8193,
                                         1073741823, -1073741823, 536870911, -536870912};
    InkCodec::Points p(channels, count);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<std::size_t> edge(0, std::size(edges) - 1);
    std::uniform_int_distribution<std::int64_t> any(-InkCodec::valueLimit, InkCodec::valueLimit);
    for (auto *column : p.columns()) {
        // Each column starts from 0, as the codec's deltas do, so an edge added to previous
        // becomes the delta that is encoded.
        std::int64_t previous = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::int64_t v;
            switch (pick(rng)) {
            case 0: v = previous + edges[edge(rng)]; break;
            case 1: v = edges[edge(rng)]; break;
            case 2: v = any(rng); break;
            default: v = previous + std::uniform_int_distribution<int>(-100, 100)(rng); break;
            }
            // Keeps the sum within what encode accepts. It also bounds the next delta: from
            // -1073741823 to 1073741823 is 2147483646, whose zigzag form still fits 32 bits.
            v = std::clamp(v, -InkCodec::valueLimit, InkCodec::valueLimit);
            (*column)[i] = std::int32_t(v);
            previous = v;
        }
    }
    return p;
}

TEST(InkCodec, RandomRoundTrips)
{
    // A fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<std::size_t> length(1, 5000);
    std::vector<QByteArray> entries;
    for (int round = 0; round < 40; ++round) {
        // Rounds 0 to 7 try single points with the first eight channel sets; later rounds use 1 to
        // 5000 points, so each set comes up five times in 40 rounds.
        const InkChannels channels = InkChannels::all()[std::size_t(round) % 8];
        const std::size_t count = round < 8 ? 1 : length(rng);
        SCOPED_TRACE(testing::Message() << channels.rawValue().toStdString() << " x " << count);
        const auto points = randomStroke(rng, channels, count);
        const QByteArray bytes = InkCodec::encode(points);
        ASSERT_EQ(InkCodec::decode(bytes, std::int64_t(count), channels), points);
        ASSERT_TRUE(InkCodec::isValid(bytes, std::int64_t(count), channels, InkCodec::valueLimit));
        const QString text = InkCodec::encodeBase64(points);
        ASSERT_EQ(InkCodec::decodeBase64(text), bytes);
        // Checks the text direction as well: decoding and encoding again must give the identical
        // string.
        ASSERT_EQ(InkCodec::encodeBase64(*InkCodec::decodeBase64(text)), text);
        entries.push_back(bytes);
    }
    // Entries of very different lengths share one chunk, so a misread length would shift all that
    // follow.
    EXPECT_EQ(InkCodec::decodeChunk(InkCodec::encodeChunk(entries)), entries);
}

// Any changed byte either fails with a listed message or decodes to points that encode back to it.
TEST(InkCodec, EveryByteChangeIsCaughtOrCanonical)
{
    std::mt19937 rng(7);
    const std::set<std::string> listed = {"value out of range", "truncated or non-canonical varint",
                                          "bytes after the last point"};
    for (const InkChannels channels : {InkChannels::none(), InkChannels::every()}) {
        const auto points = randomStroke(rng, channels, 12);
        const QByteArray bytes = InkCodec::encode(points);
        std::uniform_int_distribution<int> byte(0, 255);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            QByteArray changed = bytes;
            // The mask runs from 1 to 255 and is never 0, so the byte is sure to differ from the
            // original.
            changed[i] = char(std::uint8_t(changed[i]) ^ std::uint8_t(1 + byte(rng) % 255));
            SCOPED_TRACE(i);
            try {
                // The count stays at 12, so a change that merges or splits varints has to show up
                // as missing or surplus bytes.
                const auto decoded = InkCodec::decode(changed, 12, channels);
                EXPECT_EQ(InkCodec::encode(decoded), changed);
            } catch (const InkCodec::CodecError &e) {
                EXPECT_TRUE(listed.count(e.message().toStdString())) << e.message().toStdString();
            }
            // isValid walks the bytes separately from decode; given the codec's full limit, both
            // must reach the same verdict.
            EXPECT_EQ(InkCodec::isValid(changed, 12, channels, InkCodec::valueLimit),
                      errorOf([&] { InkCodec::decode(changed, 12, channels); }).empty());
        }
    }
    // A text decodes only when it is the encoding of its bytes.
    const QString text = InkCodec::encodeBase64(xy({0, 20, 10}, {0, -20, -20}));
    for (qsizetype i = 0; i < text.size(); ++i)
        for (const char16_t c : {u'A', u'z', u'+', u'=', u' ', u'\n'}) {
            QString changed = text;
            changed[i] = c;
            // Some changes are legitimate, so success alone is no failure. An '=' in the last
            // place gives "AAAoJxM=", the proper text for five bytes, and putting 'A' over an 'A'
            // changes nothing.
            if (const auto bytes = InkCodec::decodeBase64(changed)) {
                EXPECT_EQ(InkCodec::encodeBase64(*bytes), changed);
            }
        }
}

TEST(InkCodec, DevicePointsUndoQuantising)
{
    // 1.25 and -3.5 scale to exactly 25 and -70, so they return unchanged. Pressure may be off by
    // half a step of 1/255, and the angles get wider tolerances.
    const std::vector<InkCodec::DevicePoint> samples = {{1.25, -3.5, 17, 0.2, 0.7, 4.0}};
    const auto points = InkCodec::quantize(samples, InkChannels::every());
    const auto back = InkCodec::devicePoints(points);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].x, 1.25);
    EXPECT_EQ(back[0].y, -3.5);
    EXPECT_EQ(back[0].t, 17.0);
    EXPECT_NEAR(*back[0].pressure, 0.2, 0.5 / 255);
    EXPECT_NEAR(*back[0].altitude, 0.7, 0.01);
    EXPECT_NEAR(*back[0].azimuth, 4.0, 0.02);
    // Quantising the restored samples gives the same integers, so repeated conversion doesn't
    // drift even where the first one lost precision.
    EXPECT_EQ(InkCodec::quantize(back, InkChannels::every()), points);
}

} // namespace
} // namespace tovra
