/*
 * Pins down the narrow JSON reader and writer, and the helpers for bytes, base64url text and
 * dates, mostly as tables of input and expected result. A Reader is built over a text, root()
 * checks that text and returns the range of its single value, and object, array, string, integer
 * and slice then work on ranges of the same text. Refusals arrive as SealedNoteError, so the loops
 * turn a throw into false or an empty optional before they compare. The writer's functions return
 * encoded bytes that can be nested in one another or read back.
 */
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedNoteError.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// Returns whether root() takes the text. A SealedNoteError of a kind other than malformed still
// returns false but fails the test, and an exception of another type isn't caught here.
bool rootAccepts(const QByteArray &text)
{
    try {
        SealedJSON::Reader(text).root();
        return true;
    } catch (const SealedNoteError &error) {
        EXPECT_EQ(error.kind(), SealedNoteError::Kind::malformed);
        return false;
    }
}

QByteArray nested(int depth)
{
    // The opening brackets come first, then as many closing ones: nested(2) is [[]].
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

TEST(SealedJSONReader, AcceptsOnlyTheNarrowGrammar)
{
    // White space is limited to space, tab, CR and LF, so a form feed or a UTF-8 no-break space
    // refuses the text. Numbers need a digit on both sides of the point and no leading zero. Byte
    // 0xff inside a string passes here, because root() doesn't refuse invalid UTF-8. Arrays may
    // nest 256 deep, and 257 is refused.
    const struct {
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"", false},
        {" \t\r\n", false},
        {"1 2", false},
        {"{} {}", false},
        {" \t\r\n{\"a\" : [1, -0.5e+3, true, false, null, \"x\"]}\n", true},
        {"\f{}", false},
        {"{}\xC2\xA0", false},
        {"{\"a\":1,}", false},
        {"[1,]", false},
        {"[,1]", false},
        {"+1", false},
        {"01", false},
        {"[01]", false},
        {".5", false},
        {"1.", false},
        {"1e", false},
        {"-", false},
        {"TRUE", false},
        {"nul", false},
        {"\"a\tb\"", false},
        {"\"a\\qb\"", false},
        {"\"\\u12G4\"", false},
        {"\"unterminated", false},
        {"\"\xff bytes pass\"", true},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"[1 2]", false},
        {"[}", false},
        {nested(256), true},
        {nested(257), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rootAccepts(c.text), c.accepted) << c.text.toStdString();
}

TEST(SealedJSONReader, ObjectsNeedExactlyTheirKeys)
{
    const struct {
        QByteArray text;
        bool accepted;
    } cases[] = {
        {R"({"b":2,"a":{"x":[1]}})", true},
        {R"({ "a" : 1 , "b" : 2 })", true},
        {R"({"a":1})", false},
        {R"({"a":1,"b":2,"c":3})", false},
        {R"({"a":1,"a":1,"b":2})", false},
        {R"({"a":1,"\u0062":2})", true},
    };
    for (const auto &c : cases) {
        const SealedJSON::Reader reader(c.text);
        bool accepted = true;
        try {
            // In a refused row the throw comes before the slice check, so the "2" is compared just
            // for objects that were taken.
            const auto members = reader.object(reader.root(), {"a", "b"});
            EXPECT_EQ(reader.slice(members["b"]), "2");
        } catch (const SealedNoteError &) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.text.toStdString();
    }
}

TEST(SealedJSONReader, RangesCoverValuesExactly)
{
    // The spaces outside the brackets aren't part of the root's range, while those inside stay in
    // its slice byte for byte.
    const SealedJSON::Reader reader("  [ \"a\" ,{\"k\": 10 } ]  ");
    const SealedJSON::Range root = reader.root();
    EXPECT_EQ(reader.slice(root), "[ \"a\" ,{\"k\": 10 } ]");
    const auto elements = reader.array(root);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(reader.string(elements[0]), "a");
    // Ranges from array() go straight into object(), and the ones from that into integer(), with
    // no new Reader: they all refer to the text this one holds.
    EXPECT_EQ(reader.integer(reader.object(elements[1], {"k"})["k"]), 10);
}

TEST(SealedJSONReader, IntegersArePlainAndShort)
{
    // An integer has at most 15 digits, no sign, fraction, exponent or leading zero. The largest
    // is therefore 999999999999999, and the 16 digits of 1000000000000000 are refused.
    const struct {
        QByteArray text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"999999999999999", 999999999999999},
        {"00", std::nullopt},
        {"-1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1000000000000000", std::nullopt},
    };
    for (const auto &c : cases) {
        // "00" isn't one value, so read the range as given.
        const SealedJSON::Reader reader(c.text);
        std::optional<std::int64_t> value;
        try {
            // The range is built by hand to cover the whole text, so integer() has to refuse bad
            // digits itself, without root() having looked first.
            value = reader.integer({0, c.text.size()});
        } catch (const SealedNoteError &) {
        }
        EXPECT_EQ(value, c.value) << c.text.toStdString();
    }
}

TEST(SealedJSONReader, StringsDecodeEscapesAndSurrogatePairs)
{
    const struct {
        QByteArray text;
        std::optional<QString> value;
    } cases[] = {
        {R"("\ud83d\ude00")", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {R"("\"\\\/\b\f\n\r\t")", QStringLiteral("\"\\/\b\f\n\r\t")},
        {R"("\u00e9")", QStringLiteral("\u00e9")},
        {R"("\ud83d")", std::nullopt},
        {R"("\ud83dx")", std::nullopt},
        {R"("\ude00")", std::nullopt},
        {"\"a\xffz\"", QStringLiteral("a\uFFFDz")},
    };
    for (const auto &c : cases) {
        const SealedJSON::Reader reader(c.text);
        std::optional<QString> value;
        try {
            value = reader.string(reader.root());
        } catch (const SealedNoteError &) {
        }
        EXPECT_EQ(value, c.value) << c.text.toStdString();
    }
}

TEST(SealedJSONWriter, WritesOneCanonicalForm)
{
    EXPECT_EQ(SealedJSON::string(QStringLiteral("\"\\/\n\u0001\u007f\b\t\f\r")),
              QByteArray("\"\\\"\\\\/\\n\\u0001\x7f\\b\\t\\f\\r\""));
    EXPECT_EQ(SealedJSON::object({}), "{}");
    EXPECT_EQ(SealedJSON::array({}), "[]");
    // Members stay in the order given, b before a, with no sorting. Values are passed as finished
    // JSON, which is why "1" comes out as a number without quotes.
    EXPECT_EQ(SealedJSON::object({{QStringLiteral("b"), "1"}, {QStringLiteral("a"), SealedJSON::array({"2", "3"})}}),
              R"({"b":1,"a":[2,3]})");
    EXPECT_EQ(SealedJSON::integer(-42), "-42");
    // What the writer writes, the reader reads back.
    const QString text = QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80 \"quoted\"\t\x01");
    // The range needs the length of the encoded bytes, not that of the text, since escapes and
    // UTF-8 make them longer.
    EXPECT_EQ(SealedJSON::Reader(SealedJSON::string(text)).string({0, SealedJSON::string(text).size()}), text);
}

TEST(SealedBytesTest, Base64URLHasOneForm)
{
    // Two characters carry 12 bits, so one byte leaves four spare bits that must be zero: AB would
    // leave 0001 and is refused. In -w, 62 and 48 are 111110 110000, which gives 0xfb. Lengths of
    // 1, 5 and 9 leave a lone character that can't fill a byte. Padding, spaces and the + of
    // ordinary base64 are refused too.
    const struct {
        QString text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("AA"), QByteArray(1, 0)},
        {QStringLiteral("AB"), std::nullopt},
        {QStringLiteral("AA=="), std::nullopt},
        {QStringLiteral("+w"), std::nullopt},
        {QStringLiteral("-w"), QByteArray(1, char(0xfb))},
        {QStringLiteral("_w"), QByteArray(1, char(0xff))},
        {QStringLiteral("A"), std::nullopt},
        {QStringLiteral("AAAAA"), std::nullopt},
        {QStringLiteral("AAAAAAAAA"), std::nullopt},
        {QStringLiteral("AA AA"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SealedBytes::fromBase64URL(c.text), c.bytes) << c.text.toStdString();
}

TEST(SealedBytesTest, ComparisonsAndIntegers)
{
    EXPECT_TRUE(SealedBytes::equalInConstantTime({}, {}));
    EXPECT_FALSE(SealedBytes::equalInConstantTime("ab", "abc"));
    EXPECT_FALSE(SealedBytes::equalInConstantTime("abc", "abd"));
    EXPECT_TRUE(SealedBytes::distinct({}));
    EXPECT_FALSE(SealedBytes::distinct({QStringLiteral("x"), QStringLiteral("x")}));
    // Precomposed and combining forms look alike but differ.
    EXPECT_TRUE(SealedBytes::distinct({QStringLiteral("\u00e9"), QStringLiteral("e\u0301")}));
    EXPECT_EQ(SealedBytes::readBigEndian(SealedBytes::bigEndian(0x01020304), 0), 0x01020304u);
    // The length is passed because the first byte is zero, where a plain C string would end.
    EXPECT_EQ(SealedBytes::hex(QByteArray("\x00\xab", 2)), "00ab");
}

TEST(SealedBytesTest, DatesAreWrittenAndReadInOneForm)
{
    EXPECT_EQ(SealedBytes::isoDate(Instant(0)), "1970-01-01T00:00:00.000Z");
    // Less than a millisecond before the epoch still gives the epoch, so times aren't rounded
    // down. A full millisecond before it gives the end of 1969.
    EXPECT_EQ(SealedBytes::isoDate(Instant(-0.0004)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(SealedBytes::isoDate(Instant(-0.001)), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(SealedBytes::isoDate(Instant::fromMillis(1709210096789)), "2024-02-29T12:34:56.789Z");
    EXPECT_EQ(SealedBytes::isoDate(Instant(253402300799.999)), "9999-12-31T23:59:59.999Z");
    // This is the first second of the year 10000, which doesn't fit the four-digit year, so
    // writing it throws.
    EXPECT_THROW(SealedBytes::isoDate(Instant(253402300800.0)), SealedNoteError);

    // Reading takes just the form that isoDate writes: three digits of milliseconds and a capital
    // Z. The day must exist in its month and year, and neither hour 24 nor second 60 is accepted.
    const struct {
        QString text;
        bool accepted;
    } cases[] = {
        {QStringLiteral("1970-01-01T00:00:00.000Z"), true},
        {QStringLiteral("2024-02-29T12:34:56.789Z"), true},
        {QStringLiteral("1970-01-01T00:00:00Z"), false},
        {QStringLiteral("1970-01-01T00:00:00.000z"), false},
        {QStringLiteral("1970-01-01T00:00:00.000+00"), false},
        {QStringLiteral("1970-13-01T00:00:00.000Z"), false},
        {QStringLiteral("2023-02-29T00:00:00.000Z"), false},
        {QStringLiteral("2023-04-31T00:00:00.000Z"), false},
        {QStringLiteral("2023-01-01T24:00:00.000Z"), false},
        {QStringLiteral("2023-01-01T00:00:60.000Z"), false},
        {QStringLiteral("2023-01-01T00:00:0-.000Z"), false},
    };
    for (const auto &c : cases) {
        const auto instant = SealedBytes::parseISODate(c.text);
        EXPECT_EQ(instant.has_value(), c.accepted) << c.text.toStdString();
        if (instant) {
            // An accepted text must come back unchanged, so one instant can't have two accepted
            // spellings among these rows.
            EXPECT_EQ(SealedBytes::isoDate(*instant), c.text);
        }
    }
}
