#include "TovraCore/DocumentSchema.h"
#include "TovraMerge/NoteMerge.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

JSONValue json(const char *text) { return JSONValue::decode(QByteArray(text)); }

// A document in stored form, from compact JSON of its blocks.
JSONValue doc(const QString &blocks)
{
    const auto raw = JSONValue::decode(QStringLiteral("{\"type\":\"doc\",\"content\":[%1]}").arg(blocks).toUtf8());
    auto validated = DocumentSchema::validate(raw, [] { return QStringLiteral("generated"); });
    if (!validated.isValid())
        ADD_FAILURE() << validated.error().message().toStdString();
    return validated.isValid() ? validated.document().json() : raw;
}

QString p(const char *text) { return QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"%1\"}]}").arg(QString::fromUtf8(text)); }
QString h(const char *anchor, const char *text)
{
    return QStringLiteral("{\"type\":\"heading\",\"attrs\":{\"level\":1,\"anchorId\":\"%1\"},\"content\":[{\"type\":\"text\",\"text\":\"%2\"}]}")
        .arg(QString::fromUtf8(anchor), QString::fromUtf8(text));
}
QString image(const char *alt, const char *width)
{
    return QStringLiteral("{\"type\":\"image\",\"attrs\":{\"resourceId\":\"r1\",\"alt\":%1,\"displayWidth\":%2}}")
        .arg(QString::fromUtf8(alt), QString::fromUtf8(width));
}
QString table(const char *cell)
{
    return QStringLiteral("{\"type\":\"table\",\"content\":[{\"type\":\"tableRow\",\"content\":[{\"type\":\"tableCell\","
                          "\"content\":[%1]}]}]}")
        .arg(p(cell));
}
QString join(std::initializer_list<QString> blocks) { return QStringList(blocks).join(QLatin1Char(',')); }

TEST(MergeDocuments, BlockLevelCases)
{
    struct Case {
        const char *name;
        QString base, ours, theirs;
        std::optional<QString> expected; // none: the merge fails
        int overlaps;
    } cases[] = {
        {"ours equals theirs", join({p("a")}), join({p("x")}), join({p("x")}), join({p("x")}), 0},
        {"one side only", join({p("a"), p("b")}), join({p("a"), p("b")}), join({p("a"), p("c"), p("b")}),
         join({p("a"), p("c"), p("b")}), 0},
        {"different paragraphs edited", join({p("one"), p("two"), p("three")}),
         join({p("one!"), p("two"), p("three")}), join({p("one"), p("two"), p("three?")}),
         join({p("one!"), p("two"), p("three?")}), 0},
        {"deleted and unchanged", join({p("a"), p("b")}), join({p("a")}), join({p("a"), p("b")}), join({p("a")}), 0},
        {"deleted and edited", join({p("a"), p("b")}), join({p("a")}), join({p("a"), p("b2")}),
         join({p("a"), p("b2")}), 0},
        {"same insertion once", join({p("a")}), join({p("a"), p("n")}), join({p("a"), p("n")}),
         join({p("a"), p("n")}), 0},
        {"different insertions ours first", join({p("a"), p("z")}), join({p("a"), p("o"), p("z")}),
         join({p("a"), p("t"), p("z")}), join({p("a"), p("o"), p("t"), p("z")}), 0},
        {"paragraph to heading vs text edit", join({p("a")}), join({h("h1", "a")}), join({p("ab")}),
         join({h("h1", "a"), p("ab")}), 0},
        {"table edited on both sides", join({table("a")}), join({table("o")}), join({table("t")}),
         join({table("o")}), 1},
        {"image attributes on both sides", join({image("\"a\"", "100")}), join({image("\"b\"", "100")}),
         join({image("\"a\"", "200")}), join({image("\"b\"", "200")}), 0},
        {"image attribute conflict", join({image("\"a\"", "100")}), join({image("\"b\"", "300")}),
         join({image("\"c\"", "200")}), join({image("\"b\"", "300")}), 2},
        {"heading added twice at different places", join({p("a"), p("b")}), join({h("x", "H"), p("a"), p("b")}),
         join({p("a"), p("b"), h("x", "H")}), std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = NoteMerge::mergeDocuments(doc(c.base), doc(c.ours), doc(c.theirs));
        if (!c.expected) {
            EXPECT_FALSE(merged.has_value());
            continue;
        }
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->value, doc(*c.expected));
        EXPECT_EQ(merged->overlaps, c.overlaps);
    }
}

// Each case once wrote a paragraph twice: both sides kept it, and the alignment paired it
// with another paragraph of the same key on one side.
TEST(MergeDocuments, NoParagraphTwice)
{
    const QString first = p("the first paragraph stays where it is");
    const QString edited = p("a paragraph that both sides edited here");
    struct Case {
        const char *name;
        QString base, ours, theirs, expected;
    } cases[] = {
        {"edited on both sides with an insertion before it on one", join({first, edited}),
         join({first, p("something new to say"), p("a paragraph that both sides edited here, ours")}),
         join({first, p("theirs: a paragraph that both sides edited here")}),
         join({first, p("something new to say"), p("theirs: a paragraph that both sides edited here, ours")})},
        {"moved on one side, edited on the other", join({edited, first, p("and a third one at the end")}),
         join({first, p("and a third one at the end"), edited}),
         join({p("a paragraph that both sides edited here!"), first, p("and a third one at the end")}),
         join({first, p("and a third one at the end"), p("a paragraph that both sides edited here!")})},
        {"joined on one side, the first half edited on the other", join({edited, first}),
         join({p("a paragraph that both sides edited here the first paragraph stays where it is")}),
         join({p("a paragraph that both sides edited there"), first}),
         join({p("a paragraph that both sides edited there the first paragraph stays where it is")})},
        {"moved to different places on the two sides", join({edited, first, p("and a third one at the end")}),
         join({first, edited, p("and a third one at the end")}),
         join({first, p("and a third one at the end"), p("a paragraph that both sides edited here!")}),
         join({first, p("a paragraph that both sides edited here!"), p("and a third one at the end")})},
        {"the same paragraph inserted at two places", join({first, edited}),
         join({p("inserted on both sides alike"), first, edited}), join({first, edited, p("inserted on both sides alike")}),
         join({p("inserted on both sides alike"), first, edited})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = NoteMerge::mergeDocuments(doc(c.base), doc(c.ours), doc(c.theirs));
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->value, doc(c.expected));
        EXPECT_EQ(merged->overlaps, 0);
    }
}

TEST(MergeDocuments, AttributeRemovedOnOneSideIsRemoved)
{
    const JSONValue base = json(R"({"attrs":{"a":1,"b":2}})");
    const auto merged = NoteMerge::mergeValue(base[QStringLiteral("attrs")], json(R"({"b":2})"),
                                              json(R"({"a":1,"b":3})"), true);
    ASSERT_TRUE(merged.value.has_value());
    EXPECT_EQ(*merged.value, json(R"({"b":3})"));
    EXPECT_EQ(merged.overlaps, 0);
}

TEST(MergeDocuments, RefusesWhatCannotBeMergedSoundly)
{
    const JSONValue good = doc(p("a"));
    EXPECT_FALSE(NoteMerge::mergeDocuments(JSONValue(), good, good).has_value());
    EXPECT_FALSE(NoteMerge::mergeDocuments(good, json(R"({"type":"paper"})"), good).has_value());
    // Two headings without an anchor share one key, so the merge would hold it twice.
    const JSONValue bare = json(R"({"type":"doc","content":[{"type":"paragraph"}]})");
    const JSONValue oursHeading = json(
        R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"o"}]},{"type":"paragraph"}]})");
    const JSONValue theirsHeading = json(
        R"({"type":"doc","content":[{"type":"paragraph"},{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"t"}]}]})");
    EXPECT_FALSE(NoteMerge::mergeDocuments(bare, oursHeading, theirsHeading).has_value());
    // One heading without an anchor would validate only once an identifier is filled in.
    const JSONValue theirsEdit = json(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]})");
    EXPECT_FALSE(NoteMerge::mergeDocuments(bare, json(R"({"type":"doc","content":[{"type":"paragraph"},{"type":"heading","attrs":{"level":1}}]})"), theirsEdit)
                     .has_value());
}

TEST(MergeDocuments, BlockListsAtTheCellLimit)
{
    auto blocks = [](int count, const char *prefix) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << p(QStringLiteral("%1%2").arg(QString::fromUtf8(prefix)).arg(i).toUtf8().constData());
        return list.join(QLatin1Char(','));
    };
    // Theirs only appends, so the one large table is the one between base and ours.
    for (const int count : {1999, 2000}) {
        SCOPED_TRACE(count);
        const auto merged = NoteMerge::mergeDocuments(doc(blocks(count, "b")), doc(blocks(count, "o")),
                                                      doc(blocks(count, "b") + QLatin1Char(',') + p("end")));
        EXPECT_EQ(merged.has_value(), count == 1999);
        if (merged) {
            EXPECT_EQ(merged->value, doc(blocks(count, "o") + QLatin1Char(',') + p("end")));
        }
    }
}

TEST(MergeDocuments, PaperNotesGoToThePaperMerge)
{
    auto paperDoc = [](std::initializer_list<const char *> images) {
        QStringList objects;
        int n = 0;
        for (const char *x : images)
            objects << QStringLiteral("{\"type\":\"paperImage\",\"attrs\":{\"id\":\"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a%1\","
                                      "\"resourceId\":\"r\",\"x\":%2,\"y\":0,\"w\":1,\"h\":1}}")
                           .arg(QString::number(10 + n++), QString::fromUtf8(x));
        return QStringLiteral("{\"type\":\"paper\",\"attrs\":{\"id\":\"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a00\"},\"content\":"
                              "[{\"type\":\"paperPage\",\"attrs\":{\"id\":\"0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a01\",\"w\":100,"
                              "\"h\":100},\"content\":[%1]}]}")
            .arg(objects.join(QLatin1Char(',')));
    };
    // Ours moves the first picture; theirs moves the second: both moves arrive.
    const auto merged = NoteMerge::mergeDocuments(doc(paperDoc({"0", "0"})), doc(paperDoc({"5", "0"})),
                                                  doc(paperDoc({"0", "7"})));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->value, doc(paperDoc({"5", "7"})));
    EXPECT_EQ(merged->overlaps, 0);
}

TEST(MergeInline, TextCases)
{
    struct Case {
        const char *name;
        const char *base, *ours, *theirs, *expected;
        int overlaps;
    } cases[] = {
        {"same place different insertions", R"([{"type":"text","text":"ab"}])", R"([{"type":"text","text":"aXb"}])",
         R"([{"type":"text","text":"aYb"}])", R"([{"type":"text","text":"aXb"}])", 1},
        {"same insertion", R"([{"type":"text","text":"ab"}])", R"([{"type":"text","text":"aXb"}])",
         R"([{"type":"text","text":"aXb"}])", R"([{"type":"text","text":"aXb"}])", 0},
        {"first and last word", R"([{"type":"text","text":"one two three"}])",
         R"([{"type":"text","text":"uno two three"}])", R"([{"type":"text","text":"one two tres"}])",
         R"([{"type":"text","text":"uno two tres"}])", 0},
        {"bold word and another edit", R"([{"type":"text","text":"one two three"}])",
         R"([{"type":"text","text":"one "},{"type":"text","text":"two","marks":[{"type":"bold"}]},{"type":"text","text":" three"}])",
         R"([{"type":"text","text":"one two 3"}])",
         R"([{"type":"text","text":"one "},{"type":"text","text":"two","marks":[{"type":"bold"}]},{"type":"text","text":" 3"}])",
         0},
        {"bold against italic", R"([{"type":"text","text":"a word b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word","marks":[{"type":"bold"}]},{"type":"text","text":" b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word","marks":[{"type":"italic"}]},{"type":"text","text":" b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word","marks":[{"type":"bold"}]},{"type":"text","text":" b"}])",
         1},
        {"ours deletes what theirs made bold", R"([{"type":"text","text":"a word b"}])",
         R"([{"type":"text","text":"a b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word ","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         R"([{"type":"text","text":"a b"}])", 1},
        {"theirs deletes what ours made bold", R"([{"type":"text","text":"a word b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word ","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         R"([{"type":"text","text":"a b"}])",
         R"([{"type":"text","text":"a "},{"type":"text","text":"word ","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         1},
        {"runs joined, empty text dropped, extra members dropped", R"([{"type":"text","text":"abc"}])",
         R"([{"type":"text","text":"a"},{"type":"text","text":""},{"type":"text","text":"b","id":7},{"type":"text","text":"c"}])",
         R"([{"type":"text","text":"abc"}])", R"([{"type":"text","text":"abc"}])", 0},
        {"hard break kept with its marks", R"([{"type":"text","text":"ab"}])",
         R"([{"type":"text","text":"a"},{"type":"hardBreak","marks":[{"type":"bold"}]},{"type":"text","text":"b"}])",
         R"([{"type":"text","text":"abc"}])",
         R"([{"type":"text","text":"a"},{"type":"hardBreak","marks":[{"type":"bold"}]},{"type":"text","text":"bc"}])", 0},
        {"non-object element wrapped", R"([])", R"([5])", R"([])", R"([{"value":5}])", 0},
        {"astral letters", R"([{"type":"text","text":"a😀b"}])", R"([{"type":"text","text":"a😀😀b"}])",
         R"([{"type":"text","text":"a😀bc"}])", R"([{"type":"text","text":"a😀😀bc"}])", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NoteMerge::Context context;
        const auto merged = NoteMerge::mergeInline(*json(c.base).arrayValue(), *json(c.ours).arrayValue(),
                                                   *json(c.theirs).arrayValue(), context);
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(JSONValue(*merged), json(c.expected));
        EXPECT_EQ(context.overlaps, c.overlaps);
    }
}

TEST(MergeInline, MiddleStretchAtTheCellLimit)
{
    auto text = [](QChar middle, int count) {
        JSONValue::Object node{{QStringLiteral("type"), JSONValue("text")},
                               {QStringLiteral("text"), JSONValue(QStringLiteral("start ") + QString(count, middle) +
                                                                  QStringLiteral(" end"))}};
        return JSONValue::Array{JSONValue(node)};
    };
    NoteMerge::Context context;
    EXPECT_TRUE(NoteMerge::mergeInline(text(u'b', 1999), text(u'o', 1999), text(u'b', 1999), context).has_value());
    EXPECT_FALSE(NoteMerge::mergeInline(text(u'b', 2000), text(u'o', 2000), text(u'b', 2000), context).has_value());
}

TEST(MergeNotePayloads, MemberRules)
{
    struct Case {
        const char *name;
        const char *base, *ours, *theirs, *expected;
        int overlaps;
    } cases[] = {
        {"tags: additions survive, removals win", R"({"tagIds":["a","b"]})", R"({"tagIds":["a","c"]})",
         R"({"tagIds":["b","d"]})", R"({"tagIds":["c","d"]})", 0},
        {"later updatedAt wins", R"({})", R"({"updatedAt":"2024-05-01T10:00:00.000Z"})",
         R"({"updatedAt":"2024-05-02T09:00:00.000Z"})", R"({"updatedAt":"2024-05-02T09:00:00.000Z"})", 0},
        {"equal stamps keep ours", R"({})", R"({"updatedAt":"2024-05-01T10:00:00.000Z","id":"n"})",
         R"({"updatedAt":"2024-05-01T10:00:00.000Z","createdAt":"c"})",
         R"({"updatedAt":"2024-05-01T10:00:00.000Z","id":"n","createdAt":"c"})", 0},
        {"location follows the later edit", R"({"location":{"lat":1}})",
         R"({"location":{"lat":2},"updatedAt":"2024-05-01T10:00:00.000Z"})",
         R"({"location":{"lat":3},"updatedAt":"2024-05-02T09:00:00.000Z"})",
         R"({"location":{"lat":3},"updatedAt":"2024-05-02T09:00:00.000Z"})", 0},
        {"deleted at two times", R"({})", R"({"deletedAt":"2024-05-01T10:00:00.000Z"})",
         R"({"deletedAt":"2024-05-02T10:00:00.000Z"})", R"({"deletedAt":"2024-05-01T10:00:00.000Z"})", 0},
        {"restored against deleted again", R"({"deletedAt":"2024-05-01T10:00:00.000Z"})", R"({})",
         R"({"deletedAt":"2024-05-02T10:00:00.000Z"})", R"({})", 1},
        {"title on both sides", R"({"title":"a","notebookId":"x"})", R"({"title":"b","notebookId":"x"})",
         R"({"title":"c","notebookId":"y"})", R"({"title":"b","notebookId":"y"})", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = NoteMerge::mergeNotePayloads(json(c.base), json(c.ours), json(c.theirs));
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->value, json(c.expected));
        EXPECT_EQ(merged->overlaps, c.overlaps);
    }
}

TEST(MergeNotePayloads, DocumentsMergeInsideAndMustExistOnEverySide)
{
    const JSONValue base = JSONValue(JSONValue::Object{{QStringLiteral("document"), doc(join({p("a"), p("b")}))}});
    const JSONValue ours = JSONValue(JSONValue::Object{{QStringLiteral("document"), doc(join({p("a1"), p("b")}))}});
    const JSONValue theirs = JSONValue(JSONValue::Object{{QStringLiteral("document"), doc(join({p("a"), p("b2")}))}});
    const auto merged = NoteMerge::mergeNotePayloads(base, ours, theirs);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->value[QStringLiteral("document")], doc(join({p("a1"), p("b2")})));
    EXPECT_FALSE(NoteMerge::mergeNotePayloads(base, ours, json("{}")).has_value());
    EXPECT_FALSE(NoteMerge::mergeNotePayloads(base, ours, json("[]")).has_value());
}

} // namespace
} // namespace tovra
