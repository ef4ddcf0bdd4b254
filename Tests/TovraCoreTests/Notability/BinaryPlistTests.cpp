/*
 * Checks the binary property list reader against hand-encoded bytes, and the writer against both
 * exact bytes and the reader. Raw lays out a file from encoded objects and lets a test falsify
 * single trailer fields or offsets, while reasonOf() and only() reduce a parse to its failure text
 * or its first object. Containers come back as object numbers into a flat list, so tests follow a
 * reference by indexing objects(). The writer tests first pin down the bytes and then read whole
 * trees back.
 */
#include "TovraNotability/BinaryPlist.h"
#include "TovraNotability/BinaryPlistWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tovra {
namespace {

using Value = BinaryPlist::Value;

// Appends v in big-endian order: 519 at width 2 becomes 02 07. Widths above 8 get leading zero
// bytes, because shifting a 64-bit value by 64 or more is undefined; the offset size 9 case
// depends on this.
void putNumber(QByteArray &out, std::uint64_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char(i < 8 ? (v >> (8 * i)) & 0xFF : 0));
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A file of the given encoded objects, one offset-table entry each unless `offsets` says
// otherwise; the trailer fields can be overridden one by one.
struct Raw {
    std::vector<QByteArray> objects = {};
    int refSize = 1;
    int offsetSize = 1;
    std::optional<std::uint64_t> count = {};
    std::uint64_t top = 0;
    std::optional<std::uint64_t> tableOffset = {};
    std::optional<std::vector<std::uint64_t>> offsets = {};

    QByteArray bytes() const
    {
        QByteArray out("bplist00");
        // Collects where each object starts. An override replaces the whole list, so it can also
        // change how many table entries are written, and with them the default count.
        std::vector<std::uint64_t> at;
        for (const QByteArray &o : objects) {
            at.push_back(std::uint64_t(out.size()));
            out.append(o);
        }
        if (offsets)
            at = *offsets;
        const std::uint64_t table = std::uint64_t(out.size());
        for (const std::uint64_t a : at)
            putNumber(out, a, offsetSize);
        // The trailer is six zero bytes, the two size bytes, then object count, top object and
        // table offset as eight bytes each.
        out.append(6, '\0');
        out.append(char(offsetSize));
        out.append(char(refSize));
        putNumber(out, count.value_or(at.size()), 8);
        putNumber(out, top, 8);
        putNumber(out, tableOffset.value_or(table), 8);
        return out;
    }
};

QString reasonOf(const QByteArray &bytes, const BinaryPlist::Limits &limits = {})
{
    try {
        BinaryPlist plist(bytes, limits);
        return QStringLiteral("(parsed)");
    } catch (const BinaryPlist::Failure &failure) {
        return failure.reason();
    }
}

// Returns a copy, because the BinaryPlist that owns the object is a temporary gone at the end of
// the statement.
Value only(const QByteArray &object)
{
    return BinaryPlist(Raw{{object}}.bytes()).objects().at(0);
}

TEST(BinaryPlistReader, RefusesBadFilesByCause)
{
    // Magic and trailer alone take 8 + 32 = 40 bytes, so 39 is the longest length that can never
    // hold both.
    QByteArray short39("bplist00");
    short39.append(31, '\0');
    QByteArray version01 = Raw{{hex("08")}}.bytes();
    version01[7] = '1';
    BinaryPlist::Limits noObjects;
    noObjects.maxObjects = 0;
    BinaryPlist::Limits fewMembers;
    fewMembers.maxMembers = 2;
    Raw count0{{hex("08")}};
    count0.count = 0;
    Raw topAtCount{{hex("08"), hex("09")}};
    // Object numbers start at 0, so with two objects the highest valid top is 1.
    topAtCount.top = 2;
    Raw offsetSize9{{hex("08")}};
    offsetSize9.offsetSize = 9;
    Raw table7{{hex("08")}};
    // Offset 7 lies inside the eight-byte magic, for the table here as for the object entry below.
    table7.tableOffset = 7;
    Raw tableTooLong{{hex("08")}};
    // Thirty one-byte entries starting at 9 would reach offset 39, well into the trailer that
    // begins at 10.
    tableTooLong.count = 30;
    Raw entry7{{hex("08")}};
    entry7.offsets = std::vector<std::uint64_t>{7};
    Raw entryAtTable{{hex("08")}};
    // The lone object fills byte 8, so offset 9 is already the first byte of the table.
    entryAtTable.offsets = std::vector<std::uint64_t>{9};
    // Three data objects overlapping in six bytes hold nine bytes between them.
    Raw overlapping{{hex("434343434343")}};
    // Each marker 43 claims three bytes of data, and the last object ends at byte 13, right before
    // the table. Taken singly they all fit; it is their sum that is refused, which keeps
    // overlapping entries from multiplying a small file into a large result.
    overlapping.offsets = std::vector<std::uint64_t>{8, 9, 10};
    BinaryPlist::Limits exact;
    const QByteArray fine = Raw{{hex("08")}}.bytes();
    exact.maxBytes = fine.size() - 1;

    // Some rows fix the order of checks. Marker 15 has no payload yet is a damaged integer, so its
    // width is judged first, whereas a bare 21 runs past its end and becomes a damaged real once
    // its two bytes exist. The string 53 61 62 lacks one byte, and the table byte that follows
    // must not be taken for it.
    struct Case {
        const char *name;
        QByteArray bytes;
        BinaryPlist::Limits limits;
        const char *reason;
    } cases[] = {
        {"39 bytes", short39, {}, "not a binary property list"},
        {"other version", version01, {}, "not a binary property list"},
        {"maxBytes + 1", fine, exact, "too large"},
        {"object count 0", count0.bytes(), {}, "damaged trailer"},
        {"top = count", topAtCount.bytes(), {}, "damaged trailer"},
        {"maxObjects 0", fine, noObjects, "damaged trailer"},
        {"offset size 9", offsetSize9.bytes(), {}, "damaged trailer"},
        {"table offset 7", table7.bytes(), {}, "damaged trailer"},
        {"table past trailer", tableTooLong.bytes(), {}, "damaged trailer"},
        {"offset 7", entry7.bytes(), {}, "damaged offset table"},
        {"offset at table", entryAtTable.bytes(), {}, "damaged offset table"},
        {"marker 0x15", Raw{{hex("15")}}.bytes(), {}, "damaged integer"},
        {"real 0x21", Raw{{hex("210000")}}.bytes(), {}, "damaged real"},
        {"real 0x21 cut short", Raw{{hex("21")}}.bytes(), {}, "object runs past its end"},
        {"date 0x30", Raw{{hex("300000000000000000")}}.bytes(), {}, "damaged date"},
        {"UID 2^31", Raw{{hex("8380000000")}}.bytes(), {}, "UID out of range"},
        {"UID 0x88", Raw{{hex("88")}}.bytes(), {}, "damaged UID"},
        {"0x5F 0x14", Raw{{hex("5F14")}}.bytes(), {}, "damaged length"},
        {"count 2^31", Raw{{hex("5F1280000000")}}.bytes(), {}, "length out of range"},
        {"string past end", Raw{{hex("536162")}}.bytes(), {}, "object runs past its end"},
        {"marker 0x9n", Raw{{hex("90")}}.bytes(), {}, "unknown object type"},
        {"reference = count", Raw{{hex("A101")}}.bytes(), {}, "reference out of range"},
        {"run over maxMembers", Raw{{hex("A3000000")}}.bytes(), fewMembers, "too many members"},
        {"dictionary run over", Raw{{hex("D3000000000000")}}.bytes(), fewMembers, "too many members"},
        {"overlapping objects", overlapping.bytes(), {}, "too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonOf(c.bytes, c.limits), QString::fromLatin1(c.reason));
    }

    // The size limit is inclusive: 42 bytes pass with maxBytes 42 and were refused with 41.
    exact.maxBytes = fine.size();
    EXPECT_EQ(reasonOf(fine, exact), QStringLiteral("(parsed)"));
    EXPECT_STREQ(BinaryPlist::Failure(QStringLiteral("damaged trailer")).what(), "damaged trailer");
}

TEST(BinaryPlistReader, DecodesScalars)
{
    float single = 1.5f;
    std::uint32_t bits;
    // Copies the bit pattern of the float; putNumber then writes it big-endian whatever the byte
    // order of the host.
    std::memcpy(&bits, &single, 4);
    QByteArray real22("\x22");
    putNumber(real22, bits, 4);

    // Integers of one, two and four bytes are unsigned, so FF is 255, while eight bytes are
    // signed. A UID marker holds its byte count minus one, so 80 has one byte and 83 has four.
    // Marker 7n counts UTF-8 bytes and 6n counts UTF-16 units, which is why one emoji needs 62.
    // Malformed text is replaced with U+FFFD instead of failing the file.
    struct Case {
        const char *name;
        QByteArray object;
        Value expected;
    } cases[] = {
        {"0x10 0xFF", hex("10FF"), std::int64_t(255)},
        {"0x11", hex("110100"), std::int64_t(256)},
        {"0x12", hex("12FFFFFFFF"), std::int64_t(4'294'967'295)},
        {"0x13 eight FF", hex("13FFFFFFFFFFFFFFFF"), std::int64_t(-1)},
        {"16 bytes, last 8 signed", hex("147FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE"), std::int64_t(-2)},
        {"single", real22, BinaryPlist::Real{1.5}},
        {"double", hex("233FF8000000000000"), BinaryPlist::Real{1.5}},
        {"date", hex("33C000000000000000"), BinaryPlist::Date{-2}},
        {"false", hex("08"), false},
        {"true", hex("09"), true},
        {"0x00", hex("00"), BinaryPlist::Null{}},
        {"fill", hex("0F"), BinaryPlist::Null{}},
        {"UID 2^31-1", hex("837FFFFFFF"), BinaryPlist::Uid{2'147'483'647}},
        {"UID 1 byte", hex("802C"), BinaryPlist::Uid{44}},
        {"data", hex("42ABCD"), hex("ABCD")},
        {"ascii", hex("53616263"), QStringLiteral("abc")},
        {"utf-8", hex("72C3A9"), QStringLiteral("\u00e9")},
        {"invalid utf-8", hex("5261FF"), QStringLiteral("a\uFFFD")},
        {"utf-16 above U+007F", hex("6200E920AC"), QStringLiteral("\u00e9\u20ac")},
        {"utf-16 pair", hex("62D83DDE00"), QString::fromUcs4(U"\U0001F600")},
        {"unpaired surrogate", hex("62D83D0041"), QStringLiteral("\uFFFDA")},
        {"lone low surrogate", hex("61DC00"), QStringLiteral("\uFFFD")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(only(c.object), c.expected);
    }

    // A low nibble of F means the length follows as an integer object: 10 14 is 20.
    QByteArray twenty = hex("5F1014");
    twenty.append(20, 'x');
    EXPECT_EQ(only(twenty), Value(QString(20, QLatin1Char('x'))));
}

TEST(BinaryPlistReader, ReadsContainersAsObjectNumbers)
{
    // 0: set of 1 and 2; 1: dictionary of three keys then three values; 2: array holding itself.
    const BinaryPlist plist(Raw{{hex("C20102"), hex("D3030405060708"), hex("A102"), hex("5161"), hex("5162"),
                                 hex("5163"), hex("1001"), hex("1002"), hex("1003")}}
                                .bytes());
    ASSERT_EQ(plist.objects().size(), 9u);
    EXPECT_EQ(plist.top(), 0);
    // Sets are delivered as arrays. References stay numbers and are not expanded, so object 2,
    // which contains itself, needs no special handling.
    EXPECT_EQ(plist.objects()[0], Value(BinaryPlist::Array{{1, 2}}));
    EXPECT_EQ(plist.objects()[1], Value(BinaryPlist::Dictionary{{3, 4, 5}, {6, 7, 8}}));
    EXPECT_EQ(plist.objects()[2], Value(BinaryPlist::Array{{2}}));

    Raw twice{{hex("1007")}};
    // Two table entries may name the same bytes; each still yields an object of its own, so the
    // list has two.
    twice.offsets = std::vector<std::uint64_t>{8, 8};
    const BinaryPlist shared(twice.bytes());
    ASSERT_EQ(shared.objects().size(), 2u);
    EXPECT_EQ(shared.objects()[0], shared.objects()[1]);
    EXPECT_EQ(shared.objects()[1], Value(std::int64_t(7)));

    // Two-byte references and offsets, and a count in an extension.
    Raw wide{{hex("AF1002000100000000000000000000000000000000000000000000000000000000000000"), hex("08")}};
    wide.refSize = 2;
    wide.offsetSize = 2;
    wide.objects[0].resize(3 + 2 * 16);
    wide.objects[0][3] = 0;
    wide.objects[0][4] = 1;
    const BinaryPlist wideList(wide.bytes());
    EXPECT_EQ(std::get<BinaryPlist::Array>(wideList.objects()[0]).members.size(), 2);
}

// ---- Writer ----

using W = BinaryPlistWriter::Value;

TEST(BinaryPlistWriter, WritesTheSmallestFile)
{
    const QByteArray bytes = BinaryPlistWriter::encode(W::dictionary({{QStringLiteral("a"), W::integer(1)}}));
    QByteArray expected("bplist00");
    // The dictionary at 8 names key 1 and value 2, the string starts at 11 and the integer at 13,
    // hence the table 08 0B 0D at offset 15. Adding three entries and the trailer gives 15 + 3 +
    // 32 = 50 bytes.
    expected.append(hex("D10102" "5161" "1001" "080B0D" "000000000000" "0101"));
    putNumber(expected, 3, 8);
    putNumber(expected, 0, 8);
    putNumber(expected, 15, 8);
    EXPECT_EQ(bytes.size(), 50);
    EXPECT_EQ(bytes, expected);
}

TEST(BinaryPlistWriter, ChoosesMarkersAndWidths)
{
    auto leaf = [](const W &value) {
        // The root of a one-value file starts right behind the magic.
        const QByteArray bytes = BinaryPlistWriter::encode(value);
        // Cuts off the magic, the 32-byte trailer and the single table entry, which is one byte
        // wide because the object starts at 8.
        return bytes.mid(8, bytes.size() - 8 - 32 - 1);
    };
    // Integers take the narrowest width that reads back unchanged, so -1 needs all eight bytes.
    // UID 70000 would fit in three bytes but is written in four, and a negative UID becomes 0.
    // Fifteen characters no longer fit the nibble, as F announces an extension. One non-ASCII
    // character turns the whole string into UTF-16.
    struct Case {
        const char *name;
        W value;
        QByteArray bytes;
    } cases[] = {
        {"-1", W::integer(-1), hex("13FFFFFFFFFFFFFFFF")},
        {"255", W::integer(255), hex("10FF")},
        {"256", W::integer(256), hex("110100")},
        {"65536", W::integer(65'536), hex("1200010000")},
        {"2^32", W::integer(4'294'967'296), hex("130000000100000000")},
        {"UID 300", W::uid(300), hex("81012C")},
        {"UID 70000", W::uid(70'000), hex("8300011170")},
        {"negative UID", W::uid(-5), hex("8000")},
        {"14 ASCII", W::string(QStringLiteral("abcdefghijklmn")), hex("5E6162636465666768696A6B6C6D6E")},
        {"15 ASCII", W::string(QStringLiteral("abcdefghijklmno")), hex("5F100F6162636465666768696A6B6C6D6E6F")},
        {"one accent", W::string(QStringLiteral("ab\u00e9")), hex("6300610062" "00E9")},
        {"real", W::realNumber(1.5), hex("233FF8000000000000")},
        {"date", W::date(-2), hex("33C000000000000000")},
        {"true", W::boolean(true), hex("09")},
        {"data", W::data(hex("0102")), hex("420102")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(leaf(c.value), c.bytes);
    }

    // Equal strings are written once and referenced twice, whereas equal integers below stay
    // separate objects: the array plus two.
    const BinaryPlist strings(BinaryPlistWriter::encode(
        W::array({W::string(QStringLiteral("x")), W::string(QStringLiteral("x"))})));
    EXPECT_EQ(strings.objects().size(), 2u);
    EXPECT_EQ(strings.objects()[0], Value(BinaryPlist::Array{{1, 1}}));
    const BinaryPlist numbers(BinaryPlistWriter::encode(W::array({W::integer(4), W::integer(4)})));
    EXPECT_EQ(numbers.objects().size(), 3u);
}

TEST(BinaryPlistWriter, SwitchesReferenceAndOffsetWidths)
{
    auto arrayOf = [](int members) {
        std::vector<W> items;
        for (int i = 0; i < members; ++i)
            items.push_back(W::boolean(true));
        return BinaryPlistWriter::encode(W::array(std::move(items)));
    };
    // Every boolean is an object of its own and the array adds one more. The reference width
    // switches at 256 objects, even though the highest number, 255, would still fit in a byte.
    const QByteArray small = arrayOf(254); // 255 objects
    const QByteArray large = arrayOf(255); // 256 objects
    // The trailer starts 32 bytes before the end, with the offset size at its seventh byte and the
    // reference size at its eighth, hence 26 and 25 from the end.
    EXPECT_EQ(small[small.size() - 25], char(1));
    EXPECT_EQ(large[large.size() - 25], char(2));
    // Offset table at 8 + 3 + 254 + 254 = 519: two-byte offsets; below 256 one byte.
    EXPECT_EQ(small[small.size() - 26], char(2));
    // With ten members the table starts at 8 + 11 + 10 = 29.
    EXPECT_EQ(arrayOf(10)[arrayOf(10).size() - 26], char(1));
    EXPECT_EQ(BinaryPlist(large).objects().size(), 256u);
}

TEST(BinaryPlistWriter, EveryValueReadsBack)
{
    // The values also cross encoding borders: 300 data bytes need a length extension, the text
    // needs UTF-16 with a surrogate pair, and 65535 is the largest two-byte UID.
    const W tree = W::dictionary({
        {QStringLiteral("bool"), W::boolean(false)},
        {QStringLiteral("int"), W::integer(-123'456'789'012)},
        {QStringLiteral("real"), W::realNumber(-0.1)},
        {QStringLiteral("date"), W::date(800'000'000.5)},
        {QStringLiteral("data"), W::data(QByteArray(300, '\x7f'))},
        {QStringLiteral("text"), W::string(QStringLiteral("Grüße \U0001F600"))},
        {QStringLiteral("uid"), W::uid(65'535)},
        {QStringLiteral("list"), W::array({W::string(QStringLiteral("text")), W::array({})})},
    });
    const BinaryPlist plist(BinaryPlistWriter::encode(tree));
    const auto &o = plist.objects();
    const auto &root = std::get<BinaryPlist::Dictionary>(o.at(0));
    ASSERT_EQ(root.keys.size(), 8);
    // The explicit reference return type matters: with a copy, the list bound below would refer
    // into a destroyed temporary.
    auto at = [&](int i) -> const Value & { return o.at(std::size_t(root.values[i])); };
    EXPECT_EQ(o.at(std::size_t(root.keys[0])), Value(QStringLiteral("bool")));
    EXPECT_EQ(at(0), Value(false));
    EXPECT_EQ(at(1), Value(std::int64_t(-123'456'789'012)));
    EXPECT_EQ(at(2), Value(BinaryPlist::Real{-0.1}));
    EXPECT_EQ(at(3), Value(BinaryPlist::Date{800'000'000.5}));
    EXPECT_EQ(at(4), Value(QByteArray(300, '\x7f')));
    EXPECT_EQ(at(5), Value(QStringLiteral("Grüße \U0001F600")));
    EXPECT_EQ(at(6), Value(BinaryPlist::Uid{65'535}));
    const auto &list = std::get<BinaryPlist::Array>(at(7));
    ASSERT_EQ(list.members.size(), 2);
    EXPECT_EQ(list.members[0], root.keys[5]); // the key "text" and the member share one object
    EXPECT_EQ(o.at(std::size_t(list.members[1])), Value(BinaryPlist::Array{}));
}

} // namespace
} // namespace tovra
