/*
 * Checks the PDF lexer and writer together: the parsing rows turn text into an object, write it
 * back and compare literal bytes, so such a row rests on both halves at once. Rows that must fail
 * compare the error's kind and byte offset instead. Later tests build objects directly to pin down
 * integer access, dictionary order, stream length and number formatting. Every parse gets a lexer
 * of its own, so rows don't affect each other.
 */
#include "TovraInk/PDFSyntax.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

QByteArray written(const PDFObject &o)
{
    QByteArray out;
    PDFWriter::write(o, out);
    return out;
}

struct Parsed {
    std::optional<PDFObject> object;
    std::optional<PDFSyntaxError> error;
    qsizetype position = 0;
};

Parsed parse(const QByteArray &text)
{
    PDFLexer lexer(text, 0);
    Parsed p;
    try {
        p.object = lexer.object(0);
    } catch (const PDFSyntaxError &e) {
        p.error = e;
    }
    // Filled on failure too. On success it shows how far the lexer went, which exposes lookahead
    // that was not given back.
    p.position = lexer.position;
    return p;
}

} // namespace

TEST(PDFSyntax, ObjectRows)
{
    struct Case {
        QByteArray input;
        QByteArray written; // empty: a syntax error is expected
        qsizetype position; // after parsing, or the error offset
    };
    // Lookahead for a reference is undone when it fails: 12 0 obj gives 12 and stops at 2. Object
    // number 8388607 still makes a reference; 8388608, or generation 65536, leaves a plain number.
    // In strings, octal 777 is 511 and keeps only its low byte FF, and CR LF or a lone CR becomes
    // 0A. A missing last hex digit counts as 0, so 41 4 gives 41 40. A # without two hex digits
    // after it is an ordinary character, written back as #23.
    const Case cases[] = {
        {"12 0 R", "12 0 R", 6},
        {"12 0 obj", "12", 2},
        {"-3 0 R", "-3", 2},
        {"8388608 0 R", "8388608", 7},
        {"8388607 0 R", "8388607 0 R", 11},
        {"1 65536 R", "1", 1},
        {"[1 0 R]", "[1 0 R]", 7},
        {"1.0", "1.0", 3},
        {"+3", "+3", 2},
        {".5", ".5", 2},
        {"1e3", "", 0},
        {"1.2.3", "", 0},
        {"true false null", "true", 4},
        {"<< /A 1 /A 2 /B 3 >>", "<</A 2 /B 3 >>", 20},
        {"<< 1 2 >>", "", 3},
        {"<< /A 1 >", "", 8},
        {"(a(b)c)", "<6128622963>", 7},
        {"(a\\)", "", 4},
        {"(x\\101)", "<7841>", 7},
        {"(\\777\\0a)", "<FF0061>", 9},
        {"(a\r\nb\rc)", "<610A620A63>", 8},
        {"(a\\\r\nb)", "<6162>", 7},
        {"(\\n\\(\\\\)", "<0A285C>", 8},
        {"(ab\\", "", 4},
        {"<41 4>", "<4140>", 6},
        {"<4G>", "", 2},
        {"<41", "", 3},
        {"<>", "<>", 2},
        {"/A#20B", "/A#20B", 6},
        {"/#", "/#23", 2},
        {"/A#4", "/A#234", 4},
        {"/", "/", 1},
        {"/a%b", "/a", 2},
        {"% comment\n 7", "7", 12},
        {"]", "", 0},
        {"[1 2", "", 4},
        {"", "", 0},
        {">", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const Parsed p = parse(c.input);
        if (c.written.isEmpty()) {
            ASSERT_TRUE(p.error.has_value());
            EXPECT_EQ(p.error->kind(), PDFSyntaxError::Kind::unexpected);
            EXPECT_EQ(p.error->offset(), c.position);
        } else {
            ASSERT_TRUE(p.object.has_value()) << p.error->offset();
            EXPECT_EQ(written(*p.object), c.written);
            EXPECT_EQ(p.position, c.position);
        }
    }
}

TEST(PDFSyntax, DepthLimit)
{
    // The innermost of 64 empty arrays has nothing to descend into, so it passes. A 1 inside it
    // needs one level more and fails: scalars use up depth just as containers do.
    const QByteArray deepest = QByteArray(64, '[') + QByteArray(64, ']');
    EXPECT_FALSE(parse(deepest).error.has_value());
    const QByteArray tooDeep = QByteArray(64, '[') + "1" + QByteArray(64, ']');
    ASSERT_TRUE(parse(tooDeep).error.has_value());
    EXPECT_EQ(parse(tooDeep).error->kind(), PDFSyntaxError::Kind::tooDeep);
    const QByteArray dictionaries = QByteArray().fill('x', 0) + QString("<</A ").repeated(64).toLatin1() + "1"
        + QString(">>").repeated(64).toLatin1();
    EXPECT_EQ(parse(dictionaries).error->kind(), PDFSyntaxError::Kind::tooDeep);
}

TEST(PDFSyntax, IntegerAccessor)
{
    struct Case {
        PDFObject object;
        std::optional<qint64> value;
    };
    // A point is allowed if nothing but zeros follows it, yet the range is then smaller:
    // 999999999999999.0 passes and 1000000000000000.0 does not, while plain digits reach
    // INT64_MAX. One more than that gives no value instead of wrapping.
    const Case cases[] = {
        {PDFObject::number("1."), 1},      {PDFObject::number("3.0"), 3},
        {PDFObject::number("1.5"), std::nullopt}, {PDFObject::number("-42"), -42},
        {PDFObject::number("+7"), 7},      {PDFObject::number("9223372036854775807"), INT64_MAX},
        {PDFObject::number("9223372036854775808"), std::nullopt},
        {PDFObject::number("999999999999999.0"), 999999999999999},
        {PDFObject::number("1000000000000000.0"), std::nullopt},
        {PDFObject::number(""), std::nullopt}, {PDFObject::number("+-1"), std::nullopt},
        {PDFObject::string("1"), std::nullopt}, {PDFObject::null(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(written(c.object).toStdString());
        EXPECT_EQ(c.object.integerValue(), c.value);
    }
}

TEST(PDFSyntax, DictionaryKeyedAccessKeepsPositions)
{
    PDFDictionary d;
    d.set("A", PDFObject::integer(1));
    d.set("B", PDFObject::integer(2));
    d.set("A", PDFObject::integer(3));
    d.set("C", PDFObject::integer(4));
    EXPECT_EQ(written(PDFObject::dictionary(d)), "<</A 3 /B 2 /C 4 >>");
    d.remove("A");
    EXPECT_EQ(written(PDFObject::dictionary(d)), "<</B 2 /C 4 >>");
    EXPECT_EQ(written(PDFObject::dictionary({})), "<<>>");

    PDFDictionary reordered;
    reordered.set("C", PDFObject::integer(4));
    reordered.set("B", PDFObject::integer(2));
    // Order counts in equality: d now holds B then C, and reordered holds the same pairs the other
    // way round. Numbers compare by text, not value.
    EXPECT_FALSE(d == reordered);
    EXPECT_NE(PDFObject::number("1"), PDFObject::number("1.0"));
    EXPECT_EQ(PDFObject::dictionary(d).hash(), PDFObject::dictionary(d).hash());
}

TEST(PDFSyntax, ADictionaryOfManyKeysKeepsEachKeysFirstPlaceAndLastValue)
{
    // A file may hold a dictionary of very many keys; repeats among them still keep the
    // first key's place.
    QByteArray text = "<<";
    // Finding repeats by scanning the earlier entries would cost about 5 billion comparisons here,
    // 100000 squared over two.
    for (int i = 0; i < 100000; ++i)
        text += " /k" + QByteArray::number(i) + " " + QByteArray::number(i);
    text += " /k0 (last) /k99999 null >>";
    const Parsed p = parse(text);
    ASSERT_TRUE(p.object && p.object->dictionaryValue());
    const auto &entries = p.object->dictionaryValue()->entries();
    ASSERT_EQ(entries.size(), 100000u);
    EXPECT_EQ(entries.front().first, "k0");
    EXPECT_EQ(entries.front().second, PDFObject::string("last"));
    EXPECT_EQ(entries[1].second, PDFObject::number("1"));
    EXPECT_EQ(entries.back().first, "k99999");
    EXPECT_TRUE(entries.back().second.isNull());
}

TEST(PDFSyntax, StreamIsWrittenWithItsTrueLength)
{
    PDFDictionary d;
    d.set("Length", PDFObject::integer(99));
    d.set("Filter", PDFObject::name("FlateDecode"));
    const QByteArray buffer("xxABCDyy");
    const PDFObject stream = PDFObject::stream(d, buffer, 2, 4);
    // Length is taken from the slice, 4 bytes from offset 2, and keeps its place ahead of Filter.
    // The object itself still holds 99, so writing doesn't alter it.
    EXPECT_EQ(written(stream), "<</Length 4 /Filter /FlateDecode >>\nstream\nABCD\nendstream");
    EXPECT_EQ(stream.streamValue()->dictionary.get("Length")->integerValue(), 99);
}

TEST(PDFSyntax, WriterFormats)
{
    EXPECT_EQ(written(PDFObject::string(QByteArray("\x00\xAB z", 4))), "<00AB207A>");
    EXPECT_EQ(written(PDFObject::name(QByteArray("a b#()/<>[]{}%\x7F\xE9", 16))),
              "/a#20b#23#28#29#2F#3C#3E#5B#5D#7B#7D#25#7F#E9");
    EXPECT_EQ(written(PDFObject::array({})), "[]");
    EXPECT_EQ(written(PDFObject::array({PDFObject::integer(1), PDFObject::reference(2, 0), PDFObject::null()})),
              "[1 2 0 R null]");

    struct Case {
        double value;
        const char *text;
    };
    // At most four decimals are kept and trailing zeros dropped. A value that rounds to zero loses
    // its minus sign, and infinity, NaN and 1e13 come out as 0, though 9.99e12 is still written in
    // full.
    const Case cases[] = {
        {0.5, "0.5"}, {12.34567, "12.3457"}, {-1.00005, "-1.0001"}, {2.0, "2"}, {-0.00004, "0"},
        {0.00005, "0.0001"}, {1e13, "0"}, {9.99e12, "9990000000000"}, {-612, "-612"},
        {std::numeric_limits<double>::infinity(), "0"}, {std::nan(""), "0"}, {0.1 + 0.2, "0.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PDFWriter::number(c.value), c.text);
    }
}
