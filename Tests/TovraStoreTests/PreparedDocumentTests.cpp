/*
 * Checks what PreparedDocument derives from a DocNode tree, which trees and stored bytes it turns
 * down, and how its static helpers measure text and pick out tasks and pictures. Small builders
 * assemble the trees in memory, and the tests share no state, so they can run in any order. The
 * grapheme test compares the code with a plain walk over the whole text, while the others use
 * fixed expected values.
 */
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreError.h"

#include <gtest/gtest.h>

#include <QtCore/QTextBoundaryFinder>

namespace tovra {
namespace {

DocNode text(const QString &t)
{
    return DocNode(QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, t);
}

// Empty content is stored as no content at all, so this helper cannot build a node that holds an
// empty child list.
DocNode block(const char *type, std::vector<DocNode> content = {}, std::optional<Attrs> attrs = std::nullopt)
{
    return DocNode(QString::fromLatin1(type), std::move(attrs),
                   content.empty() ? std::nullopt : std::optional(std::move(content)));
}

DocNode preparedDoc(std::vector<DocNode> content)
{
    return block("doc", std::move(content));
}

TEST(PreparedDocument, TheEmptyDocumentDerivesNothing)
{
    const PreparedDocument p = PreparedDocument::prepare(DocNode::emptyDocument());
    EXPECT_EQ(p.plainText, "");
    EXPECT_EQ(p.snippet, "");
    EXPECT_TRUE(p.resourceIDs.isEmpty());
    EXPECT_FALSE(p.coverResourceID);
    EXPECT_TRUE(p.noteLinks.empty());
    EXPECT_TRUE(p.taskBlocks.empty());
    EXPECT_EQ(p.bodyKind, BodyKind::text);
    EXPECT_EQ(p.schemaVersion, 19);
    // The JSON written by prepare must read back to an equal document at version 19. The versions
    // 0 and 20 are turned down for the same bytes, so the refusal comes from the number alone.
    EXPECT_EQ(PreparedDocument::load(p.json, 19), p.document);
    EXPECT_FALSE(PreparedDocument::load(p.json, 0));
    EXPECT_FALSE(PreparedDocument::load(p.json, 20));
    EXPECT_FALSE(PreparedDocument::load("not json", 19));
    // Thousands of unclosed brackets must end in an empty result, not in an exception or an
    // exhausted stack.
    EXPECT_FALSE(PreparedDocument::load(QByteArray(100000, '['), 19));
}

TEST(PreparedDocument, RefusedDocumentsThrowDocumentRejected)
{
    // One tree has a paragraph where the doc root belongs; the other has a proper root around an
    // unknown node type.
    for (const DocNode &bad : {block("paragraph"), preparedDoc({block("noSuchNode")})}) {
        try {
            PreparedDocument::prepare(bad);
            // Reached only when prepare returns normally; without it an accepted document would
            // pass unnoticed.
            ADD_FAILURE() << "prepared";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::documentRejected);
        }
    }
}

TEST(PreparedDocument, TaskPositionsCountLeafBlocksInDocumentOrder)
{
    Attrs task{{QStringLiteral("taskId"), JSONValue(QStringLiteral("t"))},
               {QStringLiteral("blockId"), JSONValue(QStringLiteral("b"))}};
    // Only blocks that hold text directly are counted: heading 0, paragraph 1, the paragraph
    // inside the list item 2, task 3. The list, list item and task list around them take no
    // number.
    const DocNode d = preparedDoc({block("heading", {text(QStringLiteral("Plan"))},
                                 Attrs{{QStringLiteral("level"), JSONValue(1)}}),
                           block("paragraph", {text(QStringLiteral("p"))}),
                           block("bulletList", {block("listItem", {block("paragraph", {text(QStringLiteral("i"))})})}),
                           block("taskList", {block("task", {text(QStringLiteral("do"))}, task)})});
    const auto blocks = PreparedDocument::taskBlocksIn(d);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, (TaskBlock{QStringLiteral("t"), QStringLiteral("b")}));
    EXPECT_EQ(blocks[0].second, 3);
}

TEST(PreparedDocument, SnippetsLookAtAWindowUnlessItIsMostlySpace)
{
    const QString prose = QStringLiteral("word ").repeated(1000); // 5,000 characters
    // The ellipsis counts towards the limit, leaving 199 characters of prose. As 199 = 39 × 5 + 4,
    // the cut falls right after a "word", so no trailing space is involved.
    const QString fromWindow = PreparedDocument::makeSnippet(prose, 200);
    EXPECT_EQ(fromWindow.size(), 200);
    EXPECT_TRUE(fromWindow.endsWith(QStringLiteral("\u2026")));
    // The only words start after 1,600 spaces, so a snippet taken from the opening stretch alone
    // would be empty.
    const QString spaced = QString(1600, QLatin1Char(' ')) + QStringLiteral("tail words");
    EXPECT_EQ(PreparedDocument::makeSnippet(spaced, 200), "tail words");
    EXPECT_EQ(PreparedDocument::makeSnippet(QStringLiteral("a  b\n c"), 200), "a b c");
}

// The prefix end read from a growing window matches the one read from the whole text,
// also where a window cuts a cluster of many code units or a surrogate pair.
TEST(PreparedDocument, GraphemePrefixEndsMatchTheWholeText)
{
    // Returns the position after the count-th cluster, or -1 when the text ends there or sooner.
    // For "ab " count 2 gives 2 and count 3 gives -1. Count 0 gives -1 too, because seen is
    // already 1 at the first comparison.
    auto reference = [](const QString &text, qsizetype count) -> qsizetype {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype seen = 0;
        while (finder.toNextBoundary() != -1)
            if (++seen == count)
                return finder.position() < text.size() ? finder.position() : -1;
        return -1;
    };
    struct Case {
        const char *name;
        QString unit; // repeated to make the text
    } cases[] = {
        {"ascii", QStringLiteral("ab ")},
        {"combining marks", QStringLiteral("e\u0301\u0302\u0303\u0304x")},
        {"flags", QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9")}, // an odd run of regional indicators
        {"family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 ")},
        {"line ends", QStringLiteral("a\r\n\r")},
        {"ascii before a mark", QStringLiteral("abcde\u0301")},
        {"hangul jamo", QStringLiteral("\u1100\u1161\u11A8\u1100")},
        {"long cluster", QStringLiteral("o") + QString(300, QChar(0x0301))},
    };
    for (const Case &c : cases) {
        // Repeating also moves cluster borders: the three regional indicators make two clusters
        // once, but seven repeats give 21 in a row, which pair up across the joins into 11.
        for (const int repeats : {1, 7, 90}) {
            const QString text = c.unit.repeated(repeats);
            for (qsizetype count = 0; count <= 160; ++count) {
                SCOPED_TRACE(testing::Message() << c.name << " x" << repeats << " count " << count);
                ASSERT_EQ(PreparedDocument::graphemePrefixEnd(text, count), reference(text, count));
            }
        }
    }
}

TEST(PreparedDocument, SignaturePicturesNeedTheFlagAndAValidID)
{
    auto image = [](QString id, JSONValue signature) {
        return block("image", {}, Attrs{{QStringLiteral("resourceId"), JSONValue(id)},
                                        {QStringLiteral("signature"), signature}});
    };
    // An ID of 128 characters is accepted and one of 129 is not. The third picture has a usable
    // ID, but its flag is the string "true" instead of a boolean.
    const DocNode d = preparedDoc({image(QString(128, QLatin1Char('a')), JSONValue(true)),
                           image(QString(129, QLatin1Char('b')), JSONValue(true)),
                           image(QStringLiteral("c"), JSONValue(QStringLiteral("true")))});
    EXPECT_EQ(PreparedDocument::signatureImageIDsIn(d), QSet<QString>{QString(128, QLatin1Char('a'))});
    EXPECT_EQ(PreparedDocument::firstImageID(d), QString(128, QLatin1Char('a')));
}

} // namespace
} // namespace tovra
