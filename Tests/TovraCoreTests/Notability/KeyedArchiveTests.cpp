/*
 * Checks reading and writing of keyed archives, which are property lists whose "$objects" array
 * holds members that refer to each other by UID. Two numberings meet here: a UID counts positions
 * in "$objects", while resolve() and index() use object numbers of the whole property list. The
 * reader tests build archives through archiveBytes() and look at members through root() or
 * member(). The writer test adds members one after another and checks their numbers, so its
 * statements depend on their order.
 */
#include "TovraNotability/BinaryPlist.h"
#include "TovraNotability/BinaryPlistWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovra {
namespace {

using AW = BinaryPlistWriter::Value;

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// Passing nullopt leaves "$archiver" out altogether. The objects must come in UID order, with
// "$null" first wherever UID 0 is to mean null.
QByteArray archiveBytes(std::vector<AW> objects, AW::Pairs top, std::optional<QString> archiver = str("TestArchiver"))
{
    AW::Pairs pairs;
    if (archiver)
        pairs.emplace_back(str("$archiver"), AW::string(*archiver));
    pairs.emplace_back(str("$top"), AW::dictionary(std::move(top)));
    pairs.emplace_back(str("$objects"), AW::array(std::move(objects)));
    return BinaryPlistWriter::encode(AW::dictionary(std::move(pairs)));
}

// Member u of "$objects", by way of the top dictionary.
KeyedArchive::Object member(const KeyedArchive &archive, std::int64_t u)
{
    const auto &objects = archive.plist().objects();
    const auto &top = std::get<BinaryPlist::Dictionary>(objects[std::size_t(archive.plist().top())]);
    for (qsizetype i = 0; i < top.keys.size(); ++i) {
        if (objects[std::size_t(top.keys[i])] == BinaryPlist::Value(str("$objects"))) {
            const auto &list = std::get<BinaryPlist::Array>(objects[std::size_t(top.values[i])]);
            return *archive.resolve(list.members.at(qsizetype(u)));
        }
    }
    throw std::logic_error("no $objects");
}

// One handler covers both layers, because a broken property list and a list that is no archive
// both raise BinaryPlist::Failure.
QString archiveReasonOf(const QByteArray &bytes)
{
    try {
        KeyedArchive archive(bytes);
        return str("(opened)");
    } catch (const BinaryPlist::Failure &failure) {
        return failure.reason();
    }
}

TEST(KeyedArchiveReader, OpensOnlyArchives)
{
    const AW objects = AW::array({AW::string(str("$null"))});
    // Both "$top" and "$objects" must be present, one as a dictionary and the other as an array.
    // The archiver name is reported but never decides whether a file opens.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"top is an array", BinaryPlistWriter::encode(AW::array({})), "not a keyed archive"},
        {"empty top", BinaryPlistWriter::encode(AW::dictionary({})), "not a keyed archive"},
        {"no $top", BinaryPlistWriter::encode(AW::dictionary({{str("$objects"), objects}})), "not a keyed archive"},
        {"$top a string",
         BinaryPlistWriter::encode(AW::dictionary({{str("$objects"), objects}, {str("$top"), AW::string(str("x"))}})),
         "not a keyed archive"},
        {"$objects a dictionary",
         BinaryPlistWriter::encode(AW::dictionary({{str("$objects"), AW::dictionary({})}, {str("$top"), AW::dictionary({})}})),
         "not a keyed archive"},
        {"not a property list", QByteArray("plain text"), "not a binary property list"},
        {"no $archiver", archiveBytes({AW::string(str("$null"))}, {}, std::nullopt), "(opened)"},
        {"other archiver", archiveBytes({AW::string(str("$null"))}, {}, str("GLKeyedArchiver")), "(opened)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archiveReasonOf(c.bytes), str(c.reason));
    }
    // An empty "$objects" array is accepted as well, even without the "$null" member.
    EXPECT_EQ(KeyedArchive(archiveBytes({}, {}, str("GLKeyedArchiver"))).archiver(), str("GLKeyedArchiver"));
    EXPECT_EQ(KeyedArchive(archiveBytes({}, {}, std::nullopt)).archiver(), std::nullopt);
}

// Member numbers of the fixture below.
enum : int { kNull, kRoot, kReal29, kRealNeg29, kReal1e19, kInt5, kReal1, kChain, kClass, kSecond, kInt3 };

KeyedArchive fixture()
{
    std::vector<AW> objects(11, AW::boolean(false));
    objects[kNull] = AW::string(str("$null"));
    // Pairs is a list, not a map, so the key K can appear twice. The UID 99 lies beyond the eleven
    // members, and "inline" holds its number directly instead of a UID.
    objects[kRoot] = AW::dictionary({
        {str("trunc"), AW::uid(kReal29)},
        {str("negative"), AW::uid(kRealNeg29)},
        {str("huge"), AW::uid(kReal1e19)},
        {str("five"), AW::uid(kInt5)},
        {str("one"), AW::uid(kReal1)},
        {str("three"), AW::uid(kInt3)},
        {str("inline"), AW::integer(7)},
        {str("far"), AW::uid(99)},
        {str("chain"), AW::uid(kChain)},
        {str("K"), AW::uid(kNull)},
        {str("K"), AW::uid(kSecond)},
        {str("self"), AW::uid(kRoot)},
        {str("$class"), AW::uid(kClass)},
    });
    objects[kReal29] = AW::realNumber(2.9);
    objects[kRealNeg29] = AW::realNumber(-2.9);
    objects[kReal1e19] = AW::realNumber(1e19);
    objects[kInt5] = AW::integer(5);
    objects[kReal1] = AW::realNumber(1.0);
    objects[kChain] = AW::uid(kInt5);
    objects[kClass] = AW::dictionary({{str("$classname"), AW::string(str("Stroke"))},
                                     {str("$classes"), AW::array({AW::string(str("Stroke"))})}});
    objects[kSecond] = AW::string(str("second"));
    objects[kInt3] = AW::integer(3);
    return KeyedArchive(archiveBytes(std::move(objects), {{str("root"), AW::uid(kRoot)}, {str("none"), AW::uid(kNull)}}));
}

TEST(KeyedArchiveReader, TypedGettersAreTotal)
{
    const KeyedArchive archive = fixture();
    const auto root = archive.root(str("root"));
    ASSERT_TRUE(root);
    const KeyedArchive::Object &o = *root;
    EXPECT_EQ(o.className(), str("Stroke"));
    // Reals are cut toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(o[str("trunc")]->integer(), 2);
    EXPECT_EQ(o[str("negative")]->integer(), -2);
    // 1e19 exceeds the signed 64-bit maximum of about 9.22e18, so there is no integer to return,
    // though the same member still reads as a real.
    EXPECT_EQ(o[str("huge")]->integer(), std::nullopt);
    EXPECT_EQ(o[str("huge")]->real(), 1e19);
    EXPECT_EQ(o[str("three")]->real(), 3.0);
    // Any nonzero integer counts as true, but a real is no boolean, not even 1.0.
    EXPECT_EQ(o[str("five")]->boolean(), true);
    EXPECT_EQ(o[str("one")]->boolean(), std::nullopt);
    EXPECT_EQ(o[str("inline")]->integer(), 7);
    EXPECT_EQ(o[str("five")]->string(), std::nullopt);
    EXPECT_FALSE(o[str("far")]);   // beyond "$objects"
    EXPECT_FALSE(o[str("chain")]); // a UID naming a UID
    EXPECT_FALSE(o[str("absent")]);
    // The first K decides, even though it is "$null".
    EXPECT_FALSE(o[str("K")]);
    // The lookup above treats "$null" as absent; rawMember() still tells a null member from a
    // missing one and gives an object number for resolve().
    const auto raw = o.rawMember(str("K"));
    ASSERT_TRUE(raw);
    EXPECT_TRUE(archive.resolve(*raw)->isNull());
    // A member that names its own object resolves one step and stops.
    EXPECT_EQ(o[str("self")]->index(), o.index());
    EXPECT_EQ((*o[str("self")])[str("self")]->index(), o.index());
    // A root that is "$null" is handed back as it is.
    const auto none = archive.root(str("none"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isNull());
    EXPECT_EQ(none->string(), std::nullopt);
    EXPECT_FALSE(archive.root(str("missing")));
    EXPECT_FALSE(archive.resolve(-1));
    EXPECT_FALSE(archive.resolve(1'000));
    // Asking for the wrong shape gives an empty container, not an error. The root is a property
    // list dictionary, yet without "NS.keys" and "NS.objects" it has no entries to offer.
    EXPECT_TRUE(o.array().empty());
    EXPECT_TRUE(o.dictionary().empty());
}

TEST(KeyedArchiveReader, UnderstandsContainerShapes)
{
    // The position in this list is the UID, so inserting a member shifts all the references after
    // it.
    std::vector<AW> objects = {
        AW::string(str("$null")),
        // 1: a text as UTF-8 bytes beside a null NS.string
        AW::dictionary({{str("NS.string"), AW::uid(0)}, {str("NS.bytes"), AW::data("abc")}}),
        // 2: an array object of a null, a text and a missing member
        AW::dictionary({{str("NS.objects"), AW::uid(3)}}),
        AW::array({AW::uid(0), AW::uid(4), AW::uid(50)}),
        AW::string(str("kept")),
        // 5: a dictionary object with three keys and two values, the second key repeating the first
        AW::dictionary({{str("NS.keys"), AW::uid(6)}, {str("NS.objects"), AW::uid(7)}}),
        AW::array({AW::uid(4), AW::uid(4), AW::uid(9)}),
        AW::array({AW::integer(1), AW::integer(2)}),
        // 8: data and date objects
        AW::dictionary({{str("NS.data"), AW::data("\x01\x02")}, {str("NS.time"), AW::realNumber(12.5)}}),
        AW::string(str("unused")),
        AW::date(-3.0),
        AW::dictionary({{str("NS.string"), AW::string(str("plain"))}}),
    };
    // The top dictionary is empty, so root() finds nothing and the checks go through member().
    const KeyedArchive archive(archiveBytes(std::move(objects), {}));
    // The null "NS.string" does not end the search; the text is taken from "NS.bytes".
    EXPECT_EQ(member(archive, 1).string(), str("abc"));
    EXPECT_EQ(member(archive, 11).string(), str("plain"));
    const auto list = member(archive, 2).array();
    // Of the UIDs 0, 4 and 50, the first is null and the last is out of range. Both are dropped,
    // so positions in the result can differ from those in the archive.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].string(), str("kept"));
    const auto table = member(archive, 5).dictionary();
    // Keys and values pair up by position. Both usable pairs have the key "kept", with 1 and then
    // 2, and the third key has no value and is left out.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(str("kept")).integer(), 2); // the later pair wins
    EXPECT_EQ(member(archive, 8).data(), QByteArray("\x01\x02"));
    EXPECT_EQ(member(archive, 8).date(), 12.5);
    EXPECT_EQ(member(archive, 10).date(), -3.0);
    // A plain array member is filtered the same way as one wrapped in "NS.objects".
    EXPECT_EQ(member(archive, 3).array().size(), 1u);
}

// ---- Writer ----

TEST(KeyedArchiveWriter, NumbersSharesAndReadsBack)
{
    KeyedArchiveWriter writer(str("GLKeyedArchiver"));
    // A new writer already holds "$null" as member 0.
    EXPECT_EQ(writer.count(), 1);
    {
        // Encoding does not close the writer; members are added to it further down.
        const KeyedArchive empty(writer.encoded({}));
        const auto &objects = empty.plist().objects();
        EXPECT_EQ(empty.archiver(), str("GLKeyedArchiver"));
        EXPECT_EQ(empty.resolve(0)->value(), BinaryPlist::Value(std::get<BinaryPlist::Dictionary>(objects[0])));
    }

    // Strings are shared, so two calls add a single member and the count goes from 1 to 2. Numbers
    // are not, so the next pair adds two.
    EXPECT_EQ(writer.string(str("x")), writer.string(str("x")));
    EXPECT_EQ(writer.count(), 2);
    EXPECT_NE(writer.number(4), writer.number(4));
    EXPECT_EQ(writer.count(), 4);
    EXPECT_EQ(writer.string(str("$null")), AW::uid(4)); // not the shared member 0

    const AW bare = writer.classRef(str("Bare"));
    const AW chained = writer.classRef(str("Chained"), QStringList{});
    // A class is shared by name alone: the first description stays and the chain given here is
    // ignored.
    EXPECT_EQ(writer.classRef(str("Bare"), QStringList{str("Other")}), bare);

    const std::int64_t next = writer.count();
    std::int64_t self = -1;
    // The number is reserved before the builder runs, which lets the object refer to itself and
    // places it ahead of the members its fields create. Braced lists are evaluated left to right,
    // so "first" gets next + 1 and "second" next + 2; the class description follows as next + 3.
    // The null field refers to member 0 and adds nothing.
    const AW object = writer.object(str("Stroke"), QStringList{str("Stroke"), str("NSObject")}, [&](std::int64_t n) {
        self = n;
        return KeyedArchiveWriter::Fields{
            {str("a"), writer.string(str("first"))},
            {str("b"), writer.string(str("second"))},
            {str("me"), AW::uid(n)},
            {str("nothing"), KeyedArchiveWriter::null()},
        };
    });
    EXPECT_EQ(self, next);
    EXPECT_EQ(object, AW::uid(next));
    EXPECT_EQ(writer.count(), next + 4); // the object, two strings, the class description
    // Asking for the same strings and class again returns their existing numbers, which reveals
    // the order they were added in.
    EXPECT_EQ(writer.string(str("first")), AW::uid(next + 1));
    EXPECT_EQ(writer.string(str("second")), AW::uid(next + 2));
    EXPECT_EQ(writer.classRef(str("Stroke")), AW::uid(next + 3));

    // The same two steps by hand: a number first, its content later.
    const std::int64_t later = writer.reserve();
    writer.set(later, AW::realNumber(0.25));

    const QByteArray bytes = writer.encoded({{str("root"), object}, {str("later"), AW::uid(later)}});
    // Encoding twice gives identical bytes, so encoding leaves the writer's state as it was.
    EXPECT_EQ(writer.encoded({{str("root"), object}, {str("later"), AW::uid(later)}}), bytes);

    const KeyedArchive archive(bytes);
    const auto root = archive.root(str("root"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->className(), str("Stroke"));
    EXPECT_EQ((*root)[str("a")]->string(), str("first"));
    EXPECT_EQ((*root)[str("b")]->string(), str("second"));
    EXPECT_EQ((*root)[str("me")]->index(), root->index());
    EXPECT_FALSE((*root)[str("nothing")]);
    EXPECT_EQ(archive.root(str("later"))->real(), 0.25);

    // The stored object lists the builder's fields first and "$class" last; the class chain and
    // the bare and empty-chain descriptions are stored as given.
    const auto &top = std::get<BinaryPlist::Dictionary>(archive.plist().objects()[std::size_t(root->index())]);
    const auto &objects = archive.plist().objects();
    // Four builder fields plus "$class". The null field is stored as a key, although looking it up
    // above finds nothing.
    ASSERT_EQ(top.keys.size(), 5);
    EXPECT_EQ(objects[std::size_t(top.keys[0])], BinaryPlist::Value(str("a")));
    EXPECT_EQ(objects[std::size_t(top.keys[4])], BinaryPlist::Value(str("$class")));
    const auto cls = (*root)[str("$class")];
    EXPECT_EQ((*cls)[str("$classes")]->array().size(), 2u);
    // The qualified name is required, since the lambda hides the function of the same name even
    // inside its own initializer.
    auto member = [&](const AW &ref) { return tovra::member(archive, ref.number); };
    // No chain and an empty chain differ in the file: the first omits "$classes", the second
    // stores an empty array.
    EXPECT_FALSE(member(bare)[str("$classes")]);
    EXPECT_TRUE(member(chained)[str("$classes")]);
    EXPECT_TRUE(member(chained)[str("$classes")]->array().empty());
}

} // namespace
} // namespace tovra
