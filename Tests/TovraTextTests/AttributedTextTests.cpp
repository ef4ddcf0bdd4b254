#include "TovraText/AttributedText.h"
#include "TovraText/TextStorage.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

AttributeSet marks(int m) { return AttributeSet({{AttributeKey::Marks, AttributeValue(m)}}); }

TEST(AttributeSet, InternedAndSorted)
{
    AttributeSet a({{AttributeKey::Link, QStringLiteral("x")}, {AttributeKey::Marks, 1}});
    AttributeSet b({{AttributeKey::Marks, 1}, {AttributeKey::Link, QStringLiteral("x")}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.debugText(), QStringLiteral("{marks=1, link=\"x\"}"));
    EXPECT_NE(a, a.with(AttributeKey::Marks, 2));
    EXPECT_EQ(a.without(AttributeKey::Link), marks(1));
    EXPECT_EQ(AttributeSet({{AttributeKey::Marks, 1}, {AttributeKey::Marks, 3}}), marks(3));
    EXPECT_EQ(attributeKeyFromName(QStringLiteral("tovra.fontSize")), AttributeKey::FontSize);
    EXPECT_FALSE(attributeKeyFromName(QStringLiteral("tovra.vimCursor")));
}

TEST(AttributedText, EditsKeepRunsCanonical)
{
    struct Case {
        const char *name;
        std::function<void(AttributedText &)> edit;
        QString dump;
    } cases[] = {
        {"bold the middle",
         [](AttributedText &t) { t.setAttributes(TextRange(2, 2), marks(1)); },
         QStringLiteral("\"ab\"{marks=0}\n\"cd\"{marks=1}\n\"ef\\n\"{marks=0}")},
        {"unbold merges back",
         [](AttributedText &t) {
             t.setAttributes(TextRange(2, 2), marks(1));
             t.setAttributes(TextRange(2, 2), marks(0));
         },
         QStringLiteral("\"abcdef\\n\"{marks=0}")},
        {"insert inside a run with its own set",
         [](AttributedText &t) { t.replaceCharacters(TextRange(3, 0), QStringLiteral("X"), marks(2)); },
         QStringLiteral("\"abc\"{marks=0}\n\"X\"{marks=2}\n\"def\\n\"{marks=0}")},
        {"delete a bold run merges neighbours",
         [](AttributedText &t) {
             t.setAttributes(TextRange(2, 2), marks(1));
             t.replaceCharacters(TextRange(2, 2), AttributedText());
         },
         QStringLiteral("\"abef\\n\"{marks=0}")},
        {"replace across runs",
         [](AttributedText &t) {
             t.setAttributes(TextRange(1, 1), marks(1));
             t.setAttributes(TextRange(4, 1), marks(4));
             t.replaceCharacters(TextRange(1, 4), QStringLiteral("\u2028\uFFFC"), marks(0));
         },
         QStringLiteral("\"a\\L\\Of\\n\"{marks=0}")},
        {"add and remove one key",
         [](AttributedText &t) {
             t.addAttribute(AttributeKey::Link, QStringLiteral("u"), TextRange(0, 3));
             t.removeAttribute(AttributeKey::Link, TextRange(1, 1));
         },
         QStringLiteral("\"a\"{marks=0, link=\"u\"}\n\"b\"{marks=0}\n\"c\"{marks=0, link=\"u\"}\n\"def\\n\"{marks=0}")},
        {"append",
         [](AttributedText &t) { t.append(QStringLiteral("g\n"), marks(1)); },
         QStringLiteral("\"abcdef\\n\"{marks=0}\n\"g\\n\"{marks=1}")},
        {"delete everything",
         [](AttributedText &t) { t.replaceCharacters(TextRange(0, 7), AttributedText()); },
         QString()},
        {"ranges past the end are clamped",
         [](AttributedText &t) { t.setAttributes(TextRange(5, 100), marks(8)); },
         QStringLiteral("\"abcde\"{marks=0}\n\"f\\n\"{marks=8}")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedText t(QStringLiteral("abcdef\n"), marks(0));
        c.edit(t);
        EXPECT_EQ(t.debugDump(), c.dump);
    }
}

TEST(AttributedText, SnapshotIsUnaffectedByLaterEdits)
{
    AttributedText t(QStringLiteral("hello\n"), marks(0));
    const AttributedText snap = t;
    t.setAttributes(TextRange(0, 1), marks(1));
    t.replaceCharacters(TextRange(0, 0), QStringLiteral("x"), marks(0));
    EXPECT_EQ(snap.debugDump(), QStringLiteral("\"hello\\n\"{marks=0}"));
    EXPECT_NE(snap, t);
    EXPECT_NE(snap.contentHash(), t.contentHash());
}

TEST(AttributedText, LookupsAndSubstrings)
{
    AttributedText t(QStringLiteral("aabbcc"), marks(0));
    t.setAttributes(TextRange(2, 2), marks(1).with(AttributeKey::Link, QStringLiteral("l")));
    t.addAttribute(AttributeKey::Link, QStringLiteral("l"), TextRange(4, 2));
    TextRange eff;
    EXPECT_EQ(t.attributes(3, &eff), marks(1).with(AttributeKey::Link, QStringLiteral("l")));
    EXPECT_EQ(eff, TextRange(2, 2));
    const AttributeValue *link = t.attribute(AttributeKey::Link, 3, &eff);
    ASSERT_TRUE(link);
    EXPECT_EQ(eff, TextRange(2, 4));
    EXPECT_FALSE(t.attribute(AttributeKey::Link, 0, &eff));
    EXPECT_EQ(eff, TextRange(0, 2));
    EXPECT_EQ(t.attributes(6), AttributeSet());
    EXPECT_EQ(t.attributedSubstring(TextRange(1, 2)).debugDump(),
              QStringLiteral("\"a\"{marks=0}\n\"b\"{marks=1, link=\"l\"}"));
    int pieces = 0;
    t.enumerateRuns(TextRange(1, 4), [&](TextRange, const AttributeSet &) { ++pieces; });
    EXPECT_EQ(pieces, 3);
}

TEST(TextStorage, BatchesReportOnce)
{
    TextStorage s(AttributedText(QStringLiteral("0123456789\n"), marks(0)));
    std::vector<TextStorage::EditReport> reports;
    s.setProcessEditingHandler([&](const TextStorage::EditReport &r) { reports.push_back(r); });

    s.replaceCharacters(TextRange(2, 0), QStringLiteral("ab"), marks(0));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (TextStorage::EditReport{3, TextRange(2, 2), 2}));

    reports.clear();
    s.beginEditing();
    s.setAttributes(TextRange(8, 2), marks(1));            // after the insert point below
    s.replaceCharacters(TextRange(0, 1), AttributedText()); // shifts it left
    s.addAttribute(AttributeKey::Link, QStringLiteral("x"), TextRange(0, 1));
    EXPECT_TRUE(reports.empty());
    s.endEditing();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 3);
    EXPECT_EQ(reports[0].editedRange, TextRange(0, 9));
    EXPECT_EQ(reports[0].changeInLength, -1);

    reports.clear();
    s.beginEditing();
    s.endEditing();
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace tovra
