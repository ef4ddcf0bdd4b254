/*
 * Pins down how JSON text is read and written, and how document nodes turn into bytes. The reading
 * tests go from the depth scan, which runs ahead of parsing, through scalars and strings to
 * refused input. The writing tests fix number forms, key order and escapes; others check that
 * equality, hashing and lookup agree and that values survive a round trip. The DocNode tests rest
 * on the same byte rules and add which absent and empty parts stay distinct. The tests share no
 * state, so their order does not matter.
 */
#include "TovraCore/DocNode.h"
#include "TovraFoundation/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovra {
namespace {

QByteArray enc(const JSONValue &v) { return v.encoded(); }

// The scan counts brackets without parsing, so it has to know where strings begin and end:
// brackets inside a string add nothing, and an escaped quote does not close one. A closing bracket
// with nothing open leaves the depth at zero, so "]]]][" still gives 1.
TEST(JSONValue, DepthScan)
{
    struct Case {
        const char *input;
        int depth;
    } cases[] = {
        {"1", 0},
        {"[]", 1},
        {"{}", 1},
        {"[[1]]", 2},
        {"{\"a\":[]}", 2},
        {"{\"a\":\"[[[[[[\"}", 1},
        {"\"\\\"[[\"", 0},
        {"]]]][", 1},
        {"[\"\\\\\",[1]]", 2}, // an escaped backslash does not escape the quote after it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(JSONValue::nestingDepth(QByteArray(c.input)), c.depth);
    }
}

TEST(JSONValue, DecodeRefusesOverDeepBeforeParsing)
{
    EXPECT_NO_THROW(JSONValue::decode("[[1]]", 2));
    EXPECT_THROW(JSONValue::decode("[[1]]", 1), TooDeeplyNested);
    // Malformed but too deep: the depth wins, no parse error.
    EXPECT_THROW(JSONValue::decode(QByteArray(100000, '['), 192), TooDeeplyNested);
    // Fixes the default limit: 192 levels are read, and one more pair of brackets is refused.
    QByteArray deep = QByteArray(192, '[') + QByteArray(192, ']');
    EXPECT_NO_THROW(JSONValue::decode(deep));
    EXPECT_THROW(JSONValue::decode("[" + deep + "]"), TooDeeplyNested);
}

TEST(JSONValue, DecodeScalarsAndFragments)
{
    EXPECT_EQ(JSONValue::decode("true"), JSONValue(true));
    EXPECT_EQ(JSONValue::decode("1"), JSONValue(1));
    EXPECT_TRUE(JSONValue::decode("null").isNull());
    EXPECT_NE(JSONValue::decode("true"), JSONValue::decode("1"));
    // Blanks around the value are skipped. The escapes d83d and de00 form one surrogate pair,
    // U+1F600, whose UTF-8 bytes are F0 9F 98 80.
    EXPECT_EQ(JSONValue::decode(" \"a\\u00e9\\ud83d\\ude00\" ").stringValue(), QString::fromUtf8("a\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_EQ(JSONValue::decode("-0.5e2").numberValue(), -50.0);
    // A number too small for a double becomes zero, while one too large, such as 1e400, is refused
    // in DecodeRejectsMalformed.
    EXPECT_EQ(JSONValue::decode("1e-400").numberValue(), 0.0);
}

TEST(JSONValue, ByteOrderMarksInsideStringsAreText)
{
    // U+FEFF is EF BB BF in UTF-8. A text decoder that takes a leading one for a byte order mark
    // would drop it, so each case puts it where such a loss would show.
    const QString two = QString(2, QChar(0xFEFF)) + QStringLiteral("x");
    struct Case {
        const char *name;
        QByteArray json;
        QString text;
    } cases[] = {
        {"escaped", R"("\ufeff\ufeffx")", two},
        {"raw", "\"\xEF\xBB\xBF\xEF\xBB\xBFx\"", two},
        {"raw after an escape", "\"\\n\xEF\xBB\xBFx\"", QStringLiteral("\n") + QChar(0xFEFF) + QStringLiteral("x")},
        {"a key", "{\"\xEF\xBB\xBFk\":1}", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JSONValue value = JSONValue::decode(c.json);
        // A null text marks the case where the character sits in a key, which is checked by
        // lookup.
        if (!c.text.isNull())
            EXPECT_EQ(value.stringValue(), c.text);
        else
            EXPECT_TRUE(value.find(QChar(0xFEFF) + QStringLiteral("k")));
        EXPECT_EQ(JSONValue::decode(value.encoded()), value);
    }
}

TEST(JSONValue, DecodeRejectsMalformed)
{
    // Among these are forms that a lenient parser lets through: trailing commas, a leading zero or
    // plus, lone surrogates, a raw tab in a string, a second value after the first, and C3
    // followed by 28, which is no UTF-8 continuation byte.
    const char *bad[] = {
        "", "[", "{\"a\"}", "{\"a\":1,}", "[1,]", "01", "1.", ".5", "+1", "1e", "tru", "nul",
        "\"abc", "\"\\x\"", "\"\\ud800\"", "\"\\udc00x\"", "\"a\tb\"", "[1] 2", "1e400", "NaN",
        "{1:2}", "\xff", "\"\xc3\x28\"",
    };
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        EXPECT_THROW(JSONValue::decode(QByteArray(b)), JSONError);
    }
}

TEST(JSONValue, NumbersAreWrittenDeterministically)
{
    // Whole numbers below 9e15 in magnitude come out as plain digits. Negative zero loses its
    // sign, because it equals zero and equal numbers should give equal bytes.
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {3, "3"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {1.0, "1"},
        {8999999999999999.0, "8999999999999999"},
        {-8999999999999999.0, "-8999999999999999"},
        {0.1, "0.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(enc(JSONValue(c.value)), QByteArray(c.text));
    }
    // 9e15 is written as a double, and reads back as the same number.
    const QByteArray big = enc(JSONValue(9e15));
    EXPECT_TRUE(big.contains('e') || big.contains('.')) << big.constData();
    EXPECT_EQ(JSONValue::decode(big).numberValue(), 9e15);
    // JSON has no form for infinity or NaN. A value can hold them, so the refusal comes at
    // encoding.
    EXPECT_THROW(enc(JSONValue(std::numeric_limits<double>::infinity())), JSONError);
    EXPECT_THROW(enc(JSONValue(std::nan(""))), JSONError);
}

// The range matches the one written as plain digits: 8999999999999999 is given and 9e15 is not,
// although it is whole. Fractions, infinity and booleans give an empty result instead of a rounded
// or converted number.
TEST(JSONValue, IntegerValue)
{
    EXPECT_EQ(JSONValue(8999999999999999.0).integerValue(), 8999999999999999LL);
    EXPECT_FALSE(JSONValue(9e15).integerValue());
    EXPECT_FALSE(JSONValue(2.5).integerValue());
    EXPECT_FALSE(JSONValue(std::numeric_limits<double>::infinity()).integerValue());
    EXPECT_FALSE(JSONValue(true).integerValue());
    EXPECT_FALSE(JSONValue(true).numberValue());
}

TEST(JSONValue, ObjectsEncodeSortedWithBareSlashes)
{
    // The keys go in as b, a, c, d and must come out sorted. Decoding the same members in another
    // order, with the slash escaped, has to give the same bytes.
    JSONValue::Object o;
    o.emplace(QStringLiteral("b"), JSONValue(1));
    o.emplace(QStringLiteral("a"), JSONValue(QStringLiteral("x/y")));
    o.emplace(QStringLiteral("c"), JSONValue(JSONValue::Array{}));
    o.emplace(QStringLiteral("d"), JSONValue(JSONValue::Object{}));
    EXPECT_EQ(enc(JSONValue(o)), QByteArray(R"({"a":"x/y","b":1,"c":[],"d":{}})"));
    EXPECT_EQ(enc(JSONValue::decode(R"({"b":1,"a":"x\/y","d":{},"c":[]})")), enc(JSONValue(o)));
    EXPECT_EQ(enc(JSONValue(QStringLiteral("q\"\\\n\x01"))), QByteArray("\"q\\\"\\\\\\n\\u0001\""));
}

TEST(JSONValue, EqualityUnderCanonicalEquivalence)
{
    // Two spellings of one letter: U+00E9, and e followed by U+0301. They compare equal, so their
    // hashes must match as well, or a hashed container could hold both.
    const QString pre = QString::fromUtf8("\xC3\xA9");
    const QString comb = QString::fromUtf8("e\xCC\x81");
    EXPECT_EQ(JSONValue(pre), JSONValue(comb));
    EXPECT_EQ(JSONValue(pre).hash(), JSONValue(comb).hash());
    EXPECT_EQ(JSONValue(JSONValue::Object{{pre, JSONValue(1)}}), JSONValue(JSONValue::Object{{comb, JSONValue(1)}}));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hash(), JSONValue(-0.0).hash());
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_NE(JSONValue(JSONValue::Array{1, 2}), JSONValue(JSONValue::Array{2, 1}));
    EXPECT_EQ(JSONValue(JSONValue::Object{{QStringLiteral("k"), 1}}).find(comb), nullptr);
    // Lookup follows the same equivalence, so a key stored in one spelling is found by the other.
    EXPECT_TRUE(JSONValue(JSONValue::Object{{pre, 1}}).find(comb));
}

TEST(JSONValue, RoundTripsThroughBytes)
{
    // Holds each JSON kind, so that one lost or converted on any of the three paths shows up as an
    // inequality.
    const QByteArray text = R"({"a":[1,2.5,"s",true,false,null,{"x":{}}],"b":"\u00e9"})";
    const JSONValue v = JSONValue::decode(text);
    EXPECT_EQ(JSONValue::decode(v.encoded()), v);
    EXPECT_EQ(JSONValue::decode(v.encoded(true)), v);
    EXPECT_EQ(JSONValue::fromQJsonValue(v.toQJsonValue()), v);
}

// Short strings that repeat are shared while read: more distinct ones than are kept, each
// read twice, and escaped, long and empty ones beside them, all come back as written.
TEST(JSONValue, RepeatedShortStringsReadBackAsWritten)
{
    JSONValue::Array written;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 80; ++i)
            written.emplace_back(QStringLiteral("v%1").arg(i));
    // These begin like the plain "v1" and "v" strings above, so a match on less than the whole
    // string would bring back the wrong text.
    written.emplace_back(QStringLiteral("v1\n"));
    written.emplace_back(QString(17, u'v'));
    written.emplace_back(QString());
    written.emplace_back(QStringLiteral("v1"));
    const JSONValue v(written);
    EXPECT_EQ(JSONValue::decode(v.encoded()), v);
}

TEST(DocNode, EncodedForms)
{
    const QByteArray empty = DocNode::emptyDocument().encoded();
    EXPECT_EQ(empty, QByteArray(R"({"content":[{"type":"paragraph"}],"type":"doc"})"));
    EXPECT_EQ(empty.size(), 47);

    DocNode text(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, QString(""));
    EXPECT_EQ(text.encoded(), QByteArray(R"({"text":"","type":"text"})"));

    // Empty attrs are written but empty content is left out, unlike the empty text above, which
    // stays.
    DocNode emptyContent(QStringLiteral("paragraph"), Attrs{}, std::vector<DocNode>{});
    EXPECT_EQ(emptyContent.encoded(), QByteArray(R"({"attrs":{},"type":"paragraph"})"));

    DocNode a(QStringLiteral("paragraph"));
    DocNode b(QStringLiteral("paragraph"), Attrs{});
    EXPECT_NE(a, b);
    EXPECT_NE(a.encoded(), b.encoded());

    MarkNode m1(QStringLiteral("bold"));
    MarkNode m2(QStringLiteral("bold"), Attrs{});
    EXPECT_NE(m1, m2);
    // Equal bytes do not prove equal nodes: m1 and m2 differ in absent against empty attrs, yet
    // the text nodes that carry them encode alike.
    DocNode t1(QStringLiteral("text"), std::nullopt, std::nullopt, std::vector<MarkNode>{m1}, QStringLiteral("x"));
    DocNode t2(QStringLiteral("text"), std::nullopt, std::nullopt, std::vector<MarkNode>{m2}, QStringLiteral("x"));
    EXPECT_EQ(t1.encoded(), t2.encoded());

    DocNode h(QStringLiteral("heading"), Attrs{{QStringLiteral("level"), 2.0}, {QStringLiteral("anchor"), nullptr},
                                              {QStringLiteral("scale"), 0.5}});
    EXPECT_EQ(h.encoded(), QByteArray(R"({"attrs":{"anchor":null,"level":2,"scale":0.5},"type":"heading"})"));
    // Encoding through the JSON value gives the same bytes as the direct writer.
    EXPECT_EQ(h.json().encoded(), h.encoded());
}

TEST(DocNode, RemovingMarks)
{
    DocNode t(QStringLiteral("text"), std::nullopt, std::nullopt,
              std::vector<MarkNode>{MarkNode(QStringLiteral("bold")), MarkNode(QStringLiteral("italic"))},
              QStringLiteral("x"));
    DocNode doc(QStringLiteral("doc"), std::nullopt,
                std::vector<DocNode>{DocNode(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>{t}),
                                     DocNode(QStringLiteral("paragraph"), std::nullopt, std::vector<DocNode>{})});
    EXPECT_EQ(doc.removingMarks({}), doc);
    const DocNode stripped = doc.removingMarks({QStringLiteral("bold"), QStringLiteral("italic")});
    // Removing the last mark leaves the list absent, not empty, whereas the second paragraph keeps
    // its empty content as a present list.
    EXPECT_FALSE((*(*stripped.content)[0].content)[0].marks.has_value());
    EXPECT_TRUE((*stripped.content)[1].content.has_value());
    const DocNode partial = doc.removingMarks({QStringLiteral("bold")});
    ASSERT_EQ((*(*partial.content)[0].content)[0].marks->size(), 1u);
}

} // namespace
} // namespace tovra
