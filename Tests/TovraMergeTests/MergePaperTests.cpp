/*
 * Checks how the objects and pages of a paper are merged attribute by attribute. Small builders
 * put together JSON text from the inside out, objects into pages and pages into a paper, and
 * paperJSON decodes it for the merge. A table runs base, ours and theirs through mergePaper and
 * compares the result and the number of overlaps; a last test merges a single text box through
 * mergeObject. Changes to different attribute groups are combined, while in a clash within one
 * group ours is kept and an overlap counted.
 */
#include "TovraMerge/NoteMergePaper.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

JSONValue paperJSON(const QString &text) { return JSONValue::decode(text.toUtf8()); }

// The attrs text is spliced in right after the id, so it must be empty or begin with a comma. Both
// arguments go in by one arg call, which fills the placeholders in a single pass and leaves any
// percent sign inside the inserted text alone.
QString paperStroke(const char *id, const char *attrs)
{
    return QStringLiteral("{\"type\":\"inkStroke\",\"attrs\":{\"id\":\"%1\"%2}}")
        .arg(QString::fromUtf8(id), QString::fromUtf8(attrs));
}
QString picture(const char *id, const char *attrs)
{
    return QStringLiteral("{\"type\":\"paperImage\",\"attrs\":{\"id\":\"%1\"%2}}")
        .arg(QString::fromUtf8(id), QString::fromUtf8(attrs));
}
QString page(const char *id, const char *attrs, std::initializer_list<QString> objects)
{
    // Without objects the content key is left out rather than written as an empty list, and the
    // merged page is expected to do the same.
    const QString content = objects.size() == 0
                                ? QString()
                                : QStringLiteral(",\"content\":[%1]").arg(QStringList(objects).join(QLatin1Char(',')));
    return QStringLiteral("{\"type\":\"paperPage\",\"attrs\":{\"id\":\"%1\"%2}%3}")
        .arg(QString::fromUtf8(id), QString::fromUtf8(attrs), content);
}
QString paper(std::initializer_list<QString> pages)
{
    return QStringLiteral("{\"type\":\"paper\",\"attrs\":{\"id\":\"paper\"},\"content\":[%1]}")
        .arg(QStringList(pages).join(QLatin1Char(',')));
}
QString onePage(std::initializer_list<QString> objects) { return paper({page("p1", "", objects)}); }

// The same stroke in its inline and its two sealed forms. n and box agree in all three, so
// swapping one for another changes only where the points are kept.
const char *inlinePts = R"(,"pts":"AAAA","n":3,"box":[0,0,1,1])";
// This reference is the smaller one although its entry, 4, is above the 1 of sealedB: the chunk
// name decides first.
const char *sealedA = R"(,"ink":["chunkA",4],"n":3,"box":[0,0,1,1])";
const char *sealedB = R"(,"ink":["chunkB",1],"n":3,"box":[0,0,1,1])";

TEST(MergePaper, Cases)
{
    // Width and height form one group, so 200 by 100 against 100 by 300 gives ours, never a mixed
    // 200 by 300. Sealing alone doesn't count as an edit: a deletion beats it, whereas a
    // recoloured stroke survives the deletion. When both sides seal, the smaller reference wins
    // instead of ours, so swapped sides agree. A page inserted after C follows C when ours moves
    // it, giving C, X, A, B.
    struct Case {
        const char *name;
        QString base, ours, theirs;
        // No value means the merge must refuse the input, as it does for a page without an id,
        // which can't be matched between the sides.
        std::optional<QString> expected;
        int overlaps;
    } cases[] = {
        {"colour and width on the two sides", onePage({paperStroke("s", R"(,"color":"red","width":1)")}),
         onePage({paperStroke("s", R"(,"color":"blue","width":1)")}), onePage({paperStroke("s", R"(,"color":"red","width":2)")}),
         onePage({paperStroke("s", R"(,"color":"blue","width":2)")}), 0},
        {"page width and height are one group", paper({page("p1", R"(,"w":100,"h":100)", {})}),
         paper({page("p1", R"(,"w":200,"h":100)", {})}), paper({page("p1", R"(,"w":100,"h":300)", {})}),
         paper({page("p1", R"(,"w":200,"h":100)", {})}), 1},
        {"picture moved against resized", onePage({picture("i", R"(,"x":0,"y":0,"w":10,"h":10)")}),
         onePage({picture("i", R"(,"x":5,"y":5,"w":10,"h":10)")}),
         onePage({picture("i", R"(,"x":0,"y":0,"w":20,"h":20)")}),
         onePage({picture("i", R"(,"x":5,"y":5,"w":10,"h":10)")}), 1},
        {"sealed on one side", onePage({paperStroke("s", inlinePts)}), onePage({paperStroke("s", sealedB)}),
         onePage({paperStroke("s", inlinePts)}), onePage({paperStroke("s", sealedB)}), 0},
        {"sealed on both sides: the smaller reference", onePage({paperStroke("s", inlinePts)}),
         onePage({paperStroke("s", sealedB)}), onePage({paperStroke("s", sealedA)}), onePage({paperStroke("s", sealedA)}), 0},
        {"sealed against a change of n", onePage({paperStroke("s", inlinePts)}), onePage({paperStroke("s", sealedB)}),
         onePage({paperStroke("s", R"(,"pts":"AAAB","n":4,"box":[0,0,1,1])")}), onePage({paperStroke("s", sealedB)}), 1},
        {"sealed against a change of src", onePage({paperStroke("s", R"(,"pts":"AAAA","n":3,"box":[0,0,1,1],"src":["o",0,2])")}),
         onePage({paperStroke("s", R"(,"ink":["chunkB",1],"n":3,"box":[0,0,1,1],"src":["o",0,2])")}),
         onePage({paperStroke("s", R"(,"pts":"AAAA","n":3,"box":[0,0,1,1],"src":["o",0.5,2])")}),
         onePage({paperStroke("s", R"(,"ink":["chunkB",1],"n":3,"box":[0,0,1,1],"src":["o",0,2])")}), 1},
        {"deleted against only sealed", onePage({paperStroke("s", inlinePts)}), onePage({}),
         onePage({paperStroke("s", sealedA)}), onePage({}), 0},
        {"deleted against recoloured", onePage({paperStroke("s", inlinePts)}), onePage({}),
         onePage({paperStroke("s", R"(,"pts":"AAAA","n":3,"box":[0,0,1,1],"color":"red")")}),
         onePage({paperStroke("s", R"(,"pts":"AAAA","n":3,"box":[0,0,1,1],"color":"red")")}), 0},
        {"same id added differently", onePage({}), onePage({paperStroke("n", R"(,"color":"red")")}),
         onePage({paperStroke("n", R"(,"color":"blue")")}), onePage({paperStroke("n", R"(,"color":"red")")}), 1},
        {"same id added alike", onePage({}), onePage({paperStroke("n", "")}), onePage({paperStroke("n", "")}),
         onePage({paperStroke("n", "")}), 0},
        {"insertions after one object, ours first", onePage({paperStroke("a", ""), paperStroke("c", "")}),
         onePage({paperStroke("a", ""), paperStroke("x", ""), paperStroke("c", "")}),
         onePage({paperStroke("a", ""), paperStroke("y", ""), paperStroke("c", "")}),
         onePage({paperStroke("a", ""), paperStroke("x", ""), paperStroke("y", ""), paperStroke("c", "")}), 0},
        {"pages reordered by ours, one inserted by theirs",
         paper({page("A", "", {}), page("B", "", {}), page("C", "", {})}),
         paper({page("C", "", {}), page("A", "", {}), page("B", "", {})}),
         paper({page("A", "", {}), page("B", "", {}), page("C", "", {}), page("X", "", {})}),
         paper({page("C", "", {}), page("X", "", {}), page("A", "", {}), page("B", "", {})}), 0},
        {"pages reordered differently", paper({page("A", "", {}), page("B", "", {}), page("C", "", {})}),
         paper({page("C", "", {}), page("A", "", {}), page("B", "", {})}),
         paper({page("B", "", {}), page("A", "", {}), page("C", "", {})}),
         paper({page("C", "", {}), page("A", "", {}), page("B", "", {})}), 1},
        {"a page without an id", paper({page("A", "", {})}), paper({page("A", R"(,"w":1)", {})}),
         paper({page("A", "", {}), R"({"type":"paperPage","attrs":{}})"}), std::nullopt, 0},
        {"type changed against edited", onePage({paperStroke("s", R"(,"color":"red")")}),
         onePage({R"({"type":"paperShape","attrs":{"id":"s"}})"}), onePage({paperStroke("s", R"(,"color":"blue")")}),
         onePage({R"({"type":"paperShape","attrs":{"id":"s"}})"}), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NoteMerge::Context context;
        const auto merged = NoteMergePaper::mergePaper(paperJSON(c.base), paperJSON(c.ours), paperJSON(c.theirs), context);
        // A refused merge has no result to compare, and its overlap count isn't looked at either.
        if (!c.expected) {
            EXPECT_FALSE(merged.has_value());
            continue;
        }
        // A failure here leaves the whole test, so the cases after it don't run; the trace names
        // the case that stopped it.
        ASSERT_TRUE(merged.has_value());
        // Both sides are compared as decoded values, not as text.
        EXPECT_EQ(*merged, paperJSON(*c.expected));
        EXPECT_EQ(context.overlaps, c.overlaps);
    }
}

TEST(MergePaper, TextBoxGeometryByGroupParagraphsBySequence)
{
    // Builds a text box with fixed id t from its geometry and one paragraph per string. The
    // strings go into the JSON unescaped, so they must not contain quotes or backslashes.
    auto box = [](const char *geometry, std::initializer_list<const char *> paragraphs) {
        QStringList blocks;
        for (const char *p : paragraphs)
            blocks << QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"%1\"}]}")
                          .arg(QString::fromUtf8(p));
        return QStringLiteral("{\"type\":\"paperText\",\"attrs\":{\"id\":\"t\"%1},\"content\":[%2]}")
            .arg(QString::fromUtf8(geometry), blocks.join(QLatin1Char(',')));
    };
    NoteMerge::Context context;
    // Ours moves the box and theirs widens it, which clashes because geometry is one group: ours
    // keeps x 5 with the old width 10, and that is the one overlap. The paragraphs are merged
    // separately as a sequence, so a1 from ours and b2 from theirs both survive.
    const auto merged = NoteMergePaper::mergeObject(paperJSON(box(R"(,"x":0,"w":10)", {"a", "b"})),
                                                    paperJSON(box(R"(,"x":5,"w":10)", {"a1", "b"})),
                                                    paperJSON(box(R"(,"x":0,"w":20)", {"a", "b2"})), context);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(*merged, paperJSON(box(R"(,"x":5,"w":10)", {"a1", "b2"})));
    EXPECT_EQ(context.overlaps, 1);
}

} // namespace
} // namespace tovra
