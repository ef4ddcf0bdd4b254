/*
 * Checks attribute sets, attributed texts and text storages with GoogleTest, mostly by doing the
 * same edit in two ways and comparing the results. Fixed cases or seeded draws pick the ranges,
 * the edit runs on the real type, and the outcome is held against a written dump, the same edits
 * made one by one, or a plain string with one mark per character. Many tests also take a copy
 * before an edit and check afterwards that it still reads as it did. The storage tests add a
 * handler that collects edit reports, so that range, length change and number of reports can be
 * compared too. The tests share only helper functions and no state, so each can run alone.
 */
#include "TovraText/AttributedText.h"
#include "TovraText/TextStorage.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovra {
namespace {

// The set holds a Marks entry even for zero, so marks(0) is not the empty set: it dumps as
// {marks=0}, while AttributeSet() stands for no entries at all.
AttributeSet marks(int m) { return AttributeSet({{AttributeKey::Marks, AttributeValue(m)}}); }

// Seeded draws below a bound, the same on every machine.
struct Draws {
    // Public and without a constructor, so that a test can seed it with Draws next{7}. Each call
    // advances it, so adding or removing one draw changes all the later ones in that test.
    std::uint32_t seed;
    std::uint32_t operator()(std::uint32_t bound)
    {
        // Unsigned arithmetic wraps at 32 bits by definition, so the overflow here is part of the
        // generator and not an error.
        seed = seed * 1664525u + 1013904223u;
        // The low eight bits are dropped because they repeat with short periods in a generator of
        // this kind. The result lies in 0 to bound - 1, and bound must not be zero, since it is
        // the divisor.
        return (seed >> 8) % bound;
    }
};

TEST(AttributeSet, InternedAndSorted)
{
    // The two sets list the same entries in opposite order. They must be equal, and the dump must
    // show marks before link whichever came first.
    AttributeSet a({{AttributeKey::Link, QStringLiteral("x")}, {AttributeKey::Marks, 1}});
    AttributeSet b({{AttributeKey::Marks, 1}, {AttributeKey::Link, QStringLiteral("x")}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.debugText(), QStringLiteral("{marks=1, link=\"x\"}"));
    EXPECT_NE(a, a.with(AttributeKey::Marks, 2));
    EXPECT_EQ(a.without(AttributeKey::Link), marks(1));
    // When a key is given twice the later entry wins: marks 1 and then marks 3 gives the same set
    // as marks(3), with one entry and not two.
    EXPECT_EQ(AttributeSet({{AttributeKey::Marks, 1}, {AttributeKey::Marks, 3}}), marks(3));
    EXPECT_EQ(attributeKeyFromName(QStringLiteral("tovra.fontSize")), AttributeKey::FontSize);
    EXPECT_FALSE(attributeKeyFromName(QStringLiteral("tovra.vimCursor")));
}

// Sets kept alive are found again, and told apart from ones that differ, while many sets are
// made and dropped around them (the table fills with dead sets and is built again), and
// with every count of entries a set can hold.
TEST(AttributeSet, EqualSetsStayOneThroughChurn)
{
    // Holding the sets here keeps them alive through all the rounds. Without this there would be
    // nothing for the later lookups to find again.
    std::vector<AttributeSet> kept;
    for (int i = 0; i < 64; ++i)
        kept.push_back(marks(1000 + i).with(AttributeKey::Link, QStringLiteral("kept %1").arg(i)));
    for (int round = 0; round < 20; ++round) {
        // Declared inside the round, so its 3000 sets all die together when the round ends. The
        // link text holds the round number, so the next round makes new sets and does not reuse
        // these.
        std::vector<AttributeSet> dropped;
        for (int i = 0; i < 3000; ++i)
            dropped.push_back(marks(i).with(AttributeKey::Link, QStringLiteral("round %1").arg(round)));
        // Steps of seven sample ten of the 64 kept sets, from 0 to 63, which keeps the rounds
        // short.
        for (int i = 0; i < 64; i += 7) {
            const AttributeSet again = marks(1000 + i).with(AttributeKey::Link, QStringLiteral("kept %1").arg(i));
            ASSERT_EQ(again, kept[std::size_t(i)]) << "round " << round << ", set " << i;
            // Equality alone could come from comparing entries. Equal identities show that the set
            // built again is the one already held.
            EXPECT_EQ(again.identity(), kept[std::size_t(i)].identity());
            EXPECT_NE(again.with(AttributeKey::Marks, 1000 + i + 1), kept[std::size_t(i)]);
        }
    }
    // From empty to one entry per key, added in reverse order, and taken away again.
    const AttributeKey last = AttributeKey::Attachment;
    // Each step puts its key in front of all those already there, as the loop runs down to 0. It
    // counts on the enumerators running without gaps from 0 to the last key.
    AttributeSet grown;
    for (int k = int(last); k >= 0; --k) {
        const AttributeSet before = grown;
        // The value is the key's number plus one, so an entry filed under the wrong key shows up
        // when the values are read back below.
        grown = grown.with(AttributeKey(k), AttributeValue(k + 1));
        EXPECT_EQ(grown.size(), before.size() + 1);
        EXPECT_EQ(grown.without(AttributeKey(k)), before);
    }
    ASSERT_EQ(grown.size(), int(last) + 1);
    for (int k = 0; k <= int(last); ++k) {
        ASSERT_NE(grown.value(AttributeKey(k)), nullptr);
        EXPECT_EQ(*grown.value(AttributeKey(k))->asInt(), k + 1);
        // Entries are ordered by the number of the key, so the entry at index k must belong to key
        // k once every key is present.
        EXPECT_EQ(grown.entries()[std::size_t(k)].first, AttributeKey(k));
    }
    // Writes the value that Display already has, so the set must come out equal to the old one.
    // The next line writes a different value to show that the key is really compared.
    EXPECT_EQ(grown.with(AttributeKey::Display, int(AttributeKey::Display) + 1), grown);
    EXPECT_NE(grown.with(AttributeKey::Display, 99), grown);
    // Hands the constructor the entries in descending order, the worst case for its sorting, with
    // as many entries as a set can hold.
    std::vector<AttributeSet::Entry> reversed(grown.entries().rbegin(), grown.entries().rend());
    EXPECT_EQ(AttributeSet(reversed), grown);
}

TEST(AttributedText, EditsKeepRunsCanonical)
{
    // Each case edits a fresh text and names the exact runs expected. The dump has one line per
    // run with the set behind it, so two neighbouring lines with equal sets would mean that a
    // merge was missed.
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
             // The first write splits the text into "ab", "cd" and "ef\n". The second makes the
             // middle equal to both sides, so all three must become one run again.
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
             // Removing "cd" brings "ab" and "ef\n" together, both with marks 0. They must join
             // although neither of them was written to.
             t.replaceCharacters(TextRange(2, 2), AttributedText());
         },
         QStringLiteral("\"abef\\n\"{marks=0}")},
        {"replace across runs",
         [](AttributedText &t) {
             t.setAttributes(TextRange(1, 1), marks(1));
             t.setAttributes(TextRange(4, 1), marks(4));
             // The range covers "bcde", so both marked letters go and one run is left. The dump
             // writes the line separator as \L and the object character as \O, which keeps them
             // visible.
             t.replaceCharacters(TextRange(1, 4), QStringLiteral("\u2028\uFFFC"), marks(0));
         },
         QStringLiteral("\"a\\L\\Of\\n\"{marks=0}")},
        {"add and remove one key",
         [](AttributedText &t) {
             // The link goes on "abc" and is then taken from "b" alone. The marks stay, so "b" has
             // the same set as "def\n", but "c" lies between them and four runs remain.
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
        // Every case starts from these seven characters in a single run. A range such as (5, 100)
        // is therefore cut to (5, 2), which is "f" and the line break.
        AttributedText t(QStringLiteral("abcdef\n"), marks(0));
        c.edit(t);
        EXPECT_EQ(t.debugDump(), c.dump);
    }
}

// A text put into itself reads as it was before the edit: characters and runs alike.
TEST(AttributedText, ATextReplacedWithItselfActsOnItsOldSelf)
{
    // Gives three runs, "ab", "cd" and "ef\n", so that a text put into itself brings run borders
    // along as well as characters.
    const auto styled = [] {
        AttributedText t(QStringLiteral("abcdef\n"), marks(0));
        t.setAttributes(TextRange(2, 2), marks(1));
        return t;
    };
    struct Case {
        const char *name;
        // A function and not a text, because each case needs the same start three times: for the
        // expected result, for the text edited with itself and for the storage.
        std::function<AttributedText()> make;
        TextRange range;
    } cases[] = {
        {"across runs", styled, TextRange(1, 4)},
        {"at the start", styled, TextRange(0, 0)},
        {"appended", styled, TextRange(7, 0)},
        {"over everything", styled, TextRange(0, 7)},
        {"inside one run", [] { return AttributedText(QStringLiteral("abc"), marks(2)); }, TextRange(1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedText expected = c.make();
        // The expected result takes its characters from a separate copy, so the edit cannot change
        // what it is still reading.
        const AttributedText copy = expected;
        expected.replaceCharacters(c.range, copy);
        AttributedText t = c.make();
        // Target and source are the same object here. An edit that wrote in place before it had
        // read the source would insert characters or runs that it had already changed.
        t.replaceCharacters(c.range, t);
        EXPECT_EQ(t.debugDump(), expected.debugDump());
        EXPECT_EQ(t.string(), expected.string());

        TextStorage storage(c.make());
        std::vector<TextStorage::EditReport> reports;
        storage.setProcessEditingHandler([&](const TextStorage::EditReport &r) { reports.push_back(r); });
        // Read before the edit because the length changes with it. It is also the length of what
        // gets inserted, as the text is put into itself.
        const qsizetype before = storage.text().length();
        storage.replaceCharacters(c.range, storage.text());
        EXPECT_EQ(storage.text().debugDump(), expected.debugDump());
        ASSERT_EQ(reports.size(), 1u);
        // The edited range is given in the new text: it starts where the replaced range did and is
        // as long as the insertion. For range (1, 4) of seven characters that is (1, 7), with a
        // length change of 7 - 4 = 3.
        EXPECT_EQ(reports[0].editedRange, TextRange(c.range.location, before));
        EXPECT_EQ(reports[0].changeInLength, before - c.range.length);
    }
}

TEST(AttributedText, SnapshotIsUnaffectedByLaterEdits)
{
    AttributedText t(QStringLiteral("hello\n"), marks(0));
    // The copy is followed by one edit of the runs and one of the characters, since either could
    // reach it if the two texts shared their data and the edit did not detach.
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
    // Leaves three runs: "aa" with marks 0, "bb" with marks 1 and the link, "cc" with marks 0 and
    // the link. The last two differ as sets but agree on the link, and the lookups below depend on
    // that.
    t.setAttributes(TextRange(2, 2), marks(1).with(AttributeKey::Link, QStringLiteral("l")));
    t.addAttribute(AttributeKey::Link, QStringLiteral("l"), TextRange(4, 2));
    TextRange eff;
    EXPECT_EQ(t.attributes(3, &eff), marks(1).with(AttributeKey::Link, QStringLiteral("l")));
    // Asking for the whole set gives the range of the run, here only "bb".
    EXPECT_EQ(eff, TextRange(2, 2));
    const AttributeValue *link = t.attribute(AttributeKey::Link, 3, &eff);
    ASSERT_TRUE(link);
    // Asking for one key gives the stretch over which that key keeps its value, across run
    // borders: "bb" and "cc" share the link, so the range is (2, 4) although the marks change at
    // 4.
    EXPECT_EQ(eff, TextRange(2, 4));
    EXPECT_FALSE(t.attribute(AttributeKey::Link, 0, &eff));
    // A key that is not there still fills in the range, with the stretch that lacks it: "aa", up
    // to where the link begins.
    EXPECT_EQ(eff, TextRange(0, 2));
    // Index 6 is the length of the text, so there is no character to ask about. The answer is the
    // empty set and not that of the last run.
    EXPECT_EQ(t.attributes(6), AttributeSet());
    EXPECT_EQ(t.attributedSubstring(TextRange(1, 2)).debugDump(),
              QStringLiteral("\"a\"{marks=0}\n\"b\"{marks=1, link=\"l\"}"));
    int pieces = 0;
    t.enumerateRuns(TextRange(1, 4), [&](TextRange, const AttributeSet &) { ++pieces; });
    // Range (1, 4) covers "abbc". The first and last runs are cut to one character each, and each
    // of the three runs is visited once.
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
    // Between beginEditing() and endEditing() the storage gathers edits without calling the
    // handler, and then sends one report that covers them all.
    s.beginEditing();
    s.setAttributes(TextRange(8, 2), marks(1));            // after the insert point below
    s.replaceCharacters(TextRange(0, 1), AttributedText()); // shifts it left
    s.addAttribute(AttributeKey::Link, QStringLiteral("x"), TextRange(0, 1));
    EXPECT_TRUE(reports.empty());
    s.endEditing();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 3);
    // Ranges recorded earlier have to move with later edits. The write at 8 to 10 lies at 7 to 9
    // once the first character is gone, and the other two edits are at 0, so together they span 0
    // to 9.
    EXPECT_EQ(reports[0].editedRange, TextRange(0, 9));
    EXPECT_EQ(reports[0].changeInLength, -1);

    reports.clear();
    s.beginEditing();
    s.endEditing();
    // A batch without edits sends nothing, so a caller may open one before it knows whether there
    // is anything to change.
    EXPECT_TRUE(reports.empty());
}

// Hidden paragraphs are kept beside the text: writes merge and cut, character edits move
// them, and a replacement that changes the length shows what it covered.
TEST(TextStorage, HiddenParagraphsFollowEdits)
{
    // Writes each hidden range as start+length, separated by spaces, so that a case can state the
    // outcome as "0+3 6+6". Nothing hidden gives an empty string.
    const auto dump = [](const TextStorage &s) {
        QStringList out;
        for (TextRange r : s.hiddenRanges())
            out << QStringLiteral("%1+%2").arg(r.location).arg(r.length);
        return out.join(QLatin1Char(' '));
    };
    // "aa\nbb\ncc\ndd\n": paragraphs at 0, 3, 6 and 9.
    const AttributedText text(QStringLiteral("aa\nbb\ncc\ndd\n"), marks(0));
    struct Case {
        const char *name;
        std::function<void(TextStorage &)> act;
        const char *hidden;
    } cases[] = {
        {"neighbours merge", [](TextStorage &s) { s.setHidden({{TextRange(3, 3), true}, {TextRange(6, 3), true}}); },
         "3+6"},
        {"showing the middle cuts in two", [](TextStorage &s) {
             s.setHidden(TextRange(0, 12), true);
             s.setHidden(TextRange(3, 3), false);
         }, "0+3 6+6"},
        {"an insertion before moves them", [](TextStorage &s) {
             s.setHidden(TextRange(6, 3), true);
             // Three characters go in at 0, so the hidden range moves from 6 to 9 and keeps its
             // length.
             s.replaceCharacters(TextRange(0, 0), QStringLiteral("xy\n"), marks(0));
         }, "9+3"},
        {"an insertion at their start stays shown", [](TextStorage &s) {
             s.setHidden(TextRange(6, 3), true);
             // The new character takes position 6 and stays shown, while the hidden range starts
             // one later. At its very start an insertion counts as being before the range.
             s.replaceCharacters(TextRange(6, 0), QStringLiteral("x"), marks(0));
         }, "7+3"},
        {"an insertion inside shows what it adds", [](TextStorage &s) {
             s.setHidden(TextRange(3, 6), true);
             // The range 3 to 9 is split at 5. The two new characters at 5 and 6 are shown, the
             // part before them is 3+2, and the four characters after them move to 7.
             s.replaceCharacters(TextRange(5, 0), QStringLiteral("xy"), marks(0));
         }, "3+2 7+4"},
        {"a deletion across the edge keeps the rest", [](TextStorage &s) {
             s.setHidden(TextRange(3, 3), true);
             // Deleting 1 to 4 takes one character of the hidden range 3 to 6. The two that are
             // left slide back to the start of the deletion, which gives 1+2.
             s.replaceCharacters(TextRange(1, 3), AttributedText());
         }, "1+2"},
        {"one for one replacement keeps them", [](TextStorage &s) {
             s.setHidden(TextRange(3, 6), true);
             // Twelve characters replace twelve, so every position still means the same place and
             // the hidden range can stay, although both the letters and the marks change.
             s.replaceCharacters(TextRange(0, 12), AttributedText(QStringLiteral("AA\nBB\nCC\nDD\n"), marks(1)));
         }, "3+6"},
        {"a new text shows everything", [](TextStorage &s) {
             s.setHidden(TextRange(3, 6), true);
             // The new text has the very same characters, yet nothing stays hidden: setText()
             // drops the ranges without comparing old and new.
             s.setText(AttributedText(QStringLiteral("aa\nbb\ncc\ndd\n"), marks(0)));
         }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextStorage s(text);
        c.act(s);
        EXPECT_EQ(dump(s), QString::fromLatin1(c.hidden));
    }

    TextStorage s(text);
    std::vector<TextStorage::EditReport> reports;
    s.setProcessEditingHandler([&](const TextStorage::EditReport &r) { reports.push_back(r); });
    const quint64 characters = s.charactersRevision();
    s.setHidden({{TextRange(3, 3), true}, {TextRange(9, 3), true}});
    ASSERT_EQ(reports.size(), 1u) << "one report for the batch";
    // The report spans both ranges, from 3 to 12, including the paragraph at 6 that stays shown.
    // Hiding counts as a change of attributes only, so the length change is 0.
    EXPECT_EQ(reports[0], (TextStorage::EditReport{TextStorage::EditedAttributes, TextRange(3, 9), 0}));
    EXPECT_EQ(s.charactersRevision(), characters);
    EXPECT_EQ(s.text(), text) << "the text itself is untouched";
    EXPECT_TRUE(s.isHidden(5));
    // The end of a hidden range is not part of it: the paragraph at 3 covers 3 to 5, and position
    // 6 begins the next one.
    EXPECT_FALSE(s.isHidden(6));
    // Any position within a hidden range gives the whole range. A shown position, as on the next
    // line, gives a result that reads as false.
    EXPECT_EQ(s.hiddenRun(10), TextRange(9, 3));
    EXPECT_FALSE(s.hiddenRun(2));
}

// A text with mixed runs: plain, marked and linked pieces over three paragraphs.
AttributedText batchFixture()
{
    // The text has 31 characters: lines start at 0, 11 and 23. The writes leave nine runs, with
    // marks on "pha", "beta" and "psi" and the link on "gamma". The case tables below name
    // positions in this text, so a change here shifts what they cover.
    AttributedText t(QStringLiteral("alpha beta\ngamma delta\nepsilon\n"), marks(0));
    t.setAttributes(TextRange(2, 3), marks(1));
    t.setAttributes(TextRange(6, 4), marks(2));
    t.addAttribute(AttributeKey::Link, QStringLiteral("u"), TextRange(11, 5));
    t.setAttributes(TextRange(24, 3), marks(1));
    return t;
}

TEST(AttributedText, BatchWritesMatchOneByOne)
{
    const qsizetype len = batchFixture().length();
    // The ranges need not be ascending, separate or inside the text. Where they overlap, as (2, 6)
    // and (4, 8) do, the later write must win on the shared characters, just as it does when the
    // writes are made in turn.
    struct Case {
        const char *name;
        std::vector<TextRange> ranges;
    } cases[] = {
        {"none", {}},
        {"one inside a run", {TextRange(7, 2)}},
        {"apart, across runs", {TextRange(1, 3), TextRange(9, 4), TextRange(20, 6)}},
        {"touching", {TextRange(0, 4), TextRange(4, 4), TextRange(8, 3)}},
        {"on run edges", {TextRange(2, 3), TextRange(6, 4), TextRange(24, 3)}},
        {"the whole text", {TextRange(0, len)}},
        {"empty and past the end", {TextRange(3, 0), TextRange(len - 2, 10), TextRange(len + 5, 2)}},
        {"first and last character", {TextRange(0, 1), TextRange(len - 1, 1)}},
        {"overlapping", {TextRange(2, 6), TextRange(4, 8)}},
        {"descending", {TextRange(20, 3), TextRange(1, 5)}},
    };
    const AttributeSet linked = marks(2).with(AttributeKey::Link, QStringLiteral("u"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set: alternating sets, one of them equal to a neighbour so runs merge.
        std::vector<AttributedText::AttributeWrite> writes;
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            writes.push_back({c.ranges[i], i % 2 ? linked : marks(1)});
        AttributedText batch = batchFixture(), single = batchFixture();
        batch.setAttributes(writes);
        for (const auto &w : writes)
            single.setAttributes(w.range, w.attributes);
        EXPECT_EQ(batch, single);

        batch = batchFixture(), single = batchFixture();
        // The link is the one "gamma" already has, so writes can grow its run. With range (9, 4)
        // the line break at 10 gets the link too and, having the same marks, joins "gamma" in one
        // run from 10 to 16.
        batch.addAttribute(AttributeKey::Link, QStringLiteral("u"), c.ranges);
        for (TextRange r : c.ranges)
            single.addAttribute(AttributeKey::Link, QStringLiteral("u"), r);
        EXPECT_EQ(batch, single);

        batch = batchFixture(), single = batchFixture();
        // Removal can cut a linked run: range (9, 4) takes the link from 11 and 12 and leaves it
        // on 13 to 16.
        batch.removeAttribute(AttributeKey::Link, c.ranges);
        for (TextRange r : c.ranges)
            single.removeAttribute(AttributeKey::Link, r);
        EXPECT_EQ(batch, single);

        // This form carries a value for each range. It changes Marks alone, so the link on "gamma"
        // has to survive, whereas setAttributes() above replaces the whole set.
        std::vector<std::pair<TextRange, AttributeValue>> values;
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            values.emplace_back(c.ranges[i], AttributeValue(int(i % 3)));
        batch = batchFixture(), single = batchFixture();
        const AttributedText before = batch;
        batch.addAttribute(AttributeKey::Marks, values);
        for (const auto &[r, v] : values)
            single.addAttribute(AttributeKey::Marks, v, r);
        EXPECT_EQ(batch, single);
        EXPECT_EQ(before, batchFixture()) << "a copy taken before stays as it was";
    }
}

TEST(AttributedText, RandomBatchesMatchOneByOne)
{
    // Many small ascending ranges over a text of many runs: the shape folding writes.
    Draws next{7};
    for (int round = 0; round < 200; ++round) {
        AttributedText base(QString(120, QLatin1Char('x')), marks(0));
        // Starts reach 114 and lengths 6, so the furthest end is exactly 120 and no range has to
        // be cut while the base is made.
        for (int i = 0; i < 12; ++i)
            base.setAttributes(TextRange(next(115), 1 + next(6)), marks(int(next(3))));
        std::vector<AttributedText::AttributeWrite> writes;
        qsizetype at = next(5);
        while (at < 120) {
            // A length of 0 is wanted as well, and the last range may reach past the end of the
            // text, so batches also meet empty and clamped writes.
            const qsizetype length = next(8);
            writes.push_back({TextRange(at, length), marks(int(next(3)))});
            // The gap is 0 to 3, so ranges often touch. After an empty range with no gap the next
            // one starts at the same place; starts never go back.
            at += length + next(4);
        }
        AttributedText batch = base, single = base;
        batch.setAttributes(writes);
        for (const auto &w : writes)
            single.setAttributes(w.range, w.attributes);
        ASSERT_EQ(batch, single) << "round " << round;
    }
}

TEST(AttributedText, SparseWholeRunWritesMatchOneByOne)
{
    // A few whole runs far apart among many (a fold's headings): changed in place, unless a
    // new set equals a neighbour and the runs must merge.
    Draws next{11};
    for (int round = 0; round < 200; ++round) {
        AttributedText base(QString(600, QLatin1Char('x')), marks(0));
        // Neighbouring runs always get different marks, as k % 3 changes at each step, so none
        // merge. With at most four characters each, there are at least 150 runs.
        for (qsizetype at = 0, k = 0; at < 600; ++k) {
            const qsizetype length = 1 + next(4);
            base.setAttributes(TextRange(at, length), marks(int(k % 3)));
            at += length;
        }
        std::vector<AttributedText::AttributeWrite> writes;
        for (std::size_t k = next(20); k < base.runCount(); k += 20 + next(40)) {
            // A run stores only its start. Its end is the start of the next run, or the length of
            // the text for the last one.
            const qsizetype end = k + 1 < base.runCount() ? base.runStart(k + 1) : base.length();
            // Mark 3 occurs nowhere in the base, so it leaves the run borders as they are. Marks 0
            // to 2 may match a neighbour: a run with 1 between runs with 0 and 2 merges to the
            // left when 0 is written.
            writes.push_back({TextRange(base.runStart(k), end - base.runStart(k)), marks(int(next(4)))});
        }
        const AttributedText before = base;
        AttributedText batch = base, single = base;
        batch.setAttributes(writes);
        for (const auto &w : writes)
            single.setAttributes(w.range, w.attributes);
        ASSERT_EQ(batch, single) << "round " << round;
        ASSERT_EQ(base, before) << "a copy taken before stays as it was";
    }
}

TEST(AttributedText, RandomReplacementsMatchACharacterModel)
{
    // Typing, deleting and replacing at run edges and inside runs: the result must equal
    // the canonical runs of a character-by-character model.
    Draws next{11};
    for (int round = 0; round < 300; ++round) {
        QString string;
        // Holds one mark per character and must always be as long as the string. Every edit below
        // is made to the text, the string and this list.
        std::vector<int> model;
        AttributedText text;
        for (int step = 0; step < 40; ++step) {
            // The bound is one more than the size, so the end of the text can be drawn too. It
            // also keeps the bound above zero while the string is still empty.
            const qsizetype at = next(std::uint32_t(string.size() + 1));
            // About one step in four removes up to five characters, cut to what follows the
            // position. The others only insert, so the text grows over the round.
            const qsizetype removed = std::min<qsizetype>(next(4) == 0 ? next(6) : 0, string.size() - at);
            const int inserted = int(next(4));
            const int mark = int(next(3));
            // The letter follows the mark, a for 0, b for 1 and c for 2, so a failing comparison
            // shows at once which marks the characters came with.
            const QString piece(inserted, QChar(u'a' + mark));
            text.replaceCharacters(TextRange(at, removed), piece, marks(mark));
            string.replace(at, removed, piece);
            model.erase(model.begin() + at, model.begin() + at + removed);
            model.insert(model.begin() + at, inserted, mark);
            // One run is given per character, whether or not its neighbours have the same set. The
            // comparison holds only if these come out as the same merged runs that the edits left.
            std::vector<AttributedText::Run> runs;
            for (qsizetype i = 0; i < qsizetype(model.size()); ++i)
                runs.push_back({i, marks(model[size_t(i)])});
            ASSERT_EQ(text, AttributedText::fromRuns(string, std::move(runs)))
                << "round " << round << " step " << step;
        }
    }
}

TEST(AttributedText, TypingDeepInATextKeepsReadsAndLaterEditsExact)
{
    // Typing moves the later runs lazily: lookups on both sides of the typed run, copies taken
    // between keystrokes, and every other edit made after some typing must see exact starts.
    Draws next{5};
    for (int round = 0; round < 30; ++round) {
        QString string;
        std::vector<int> model;
        for (int k = 0; k < 60; ++k) {
            const qsizetype length = 1 + next(5);
            string += QString(length, QChar(u'a' + k % 3));
            model.insert(model.end(), std::size_t(length), k % 3);
        }
        // Builds the expected text for any part of the model. Run starts are counted from the
        // start of the part, and a run begins only where the mark changes, so a part that starts
        // inside a run still gets its first run at 0.
        const auto modelText = [&](qsizetype from, qsizetype to) {
            std::vector<AttributedText::Run> runs;
            for (qsizetype i = from; i < to; ++i)
                if (i == from || model[std::size_t(i)] != model[std::size_t(i - 1)])
                    runs.push_back({i - from, marks(model[std::size_t(i)])});
            return AttributedText::fromRuns(string.mid(from, to - from), std::move(runs));
        };
        AttributedText text = modelText(0, string.size());
        std::vector<std::pair<AttributedText, AttributedText>> copies; // a copy and what it held
        qsizetype caret = next(std::uint32_t(string.size()));
        // Kept from step to step, so it may come from before an edit that added or merged runs. It
        // is only a place to start searching and must not change the answer.
        std::size_t hint = 0;
        for (int step = 0; step < 60; ++step) {
            const std::uint32_t what = next(20);
            // A draw of 0 jumps anywhere, and the others move the caret by at most three, so
            // typing mostly stays in one place. The limits keep a character on both sides of it,
            // which the reads at caret - 1 need.
            caret = std::clamp<qsizetype>(what == 0 ? next(std::uint32_t(string.size())) : caret + next(7) - 3, 1,
                                          string.size() - 1);
            if (what < 12) { // a keystroke in the run before the caret
                // Typed text takes the mark of the character before it, so it lengthens an
                // existing run and only the starts of later runs have to move.
                const int mark = model[std::size_t(caret - 1)];
                text.replaceCharacters(TextRange(caret, 0), QStringLiteral("x"), marks(mark));
                string.insert(caret, u'x');
                model.insert(model.begin() + caret, mark);
                ++caret;
            } else if (what < 16) { // a backspace
                text.replaceCharacters(TextRange(caret - 1, 1), QString(), AttributeSet());
                string.remove(caret - 1, 1);
                model.erase(model.begin() + caret - 1);
                --caret;
            } else if (what == 16) {
                const TextRange r(caret, std::min<qsizetype>(next(4), string.size() - caret));
                text.setAttributes(r, marks(3));
                std::fill(model.begin() + r.location, model.begin() + r.end(), 3);
            } else if (what == 17) { // sparse whole runs, written in place
                std::vector<TextRange> ranges;
                // Picks whole runs by index, starting at 1 to 4 and then 8 to 15 apart. The starts
                // are read straight after typing, so they have to be exact even if later runs have
                // not been moved yet.
                for (std::size_t i = 1 + next(4); i < text.runCount(); i += 8 + next(8))
                    ranges.push_back(TextRange(text.runStart(i), (i + 1 < text.runCount() ? text.runStart(i + 1)
                                                                                          : text.length())
                                                                     - text.runStart(i)));
                // The sets in this text hold no key but Marks, so adding the value 4 gives the
                // same as marks(4), which is what the model is filled with.
                text.addAttribute(AttributeKey::Marks, AttributeValue(4), ranges);
                for (const TextRange &r : ranges)
                    std::fill(model.begin() + r.location, model.begin() + r.end(), 4);
            } else if (what == 18) { // two replacements in one pass
                // Halfway between the caret and the end, so it is never before the caret and the
                // two ranges stay in ascending order.
                const qsizetype far = caret + (string.size() - caret) / 2;
                text.replaceCharacters({{TextRange(caret - 1, 1), AttributedText(QStringLiteral("yy"), marks(5))},
                                        {TextRange(far, 0), AttributedText(QStringLiteral("z"), marks(5))}});
                // Both ranges refer to the text before the edit, so the later one goes into the
                // model first. With caret 4 and 10 characters, z goes in at 7, then the character
                // at 3 becomes "yy", and z ends up at 8.
                string.insert(far, u'z');
                model.insert(model.begin() + far, 5);
                string.replace(caret - 1, 1, QStringLiteral("yy"));
                model[std::size_t(caret - 1)] = 5;
                model.insert(model.begin() + caret, 5);
            } else {
                copies.emplace_back(text, modelText(0, string.size()));
            }
            const AttributedText expected = modelText(0, string.size());
            ASSERT_EQ(text, expected) << "round " << round << " step " << step;
            // The hash has to depend on the content alone: a text reached by many edits must hash
            // like one built in a single go.
            ASSERT_EQ(text.contentHash(), expected.contentHash());
            const qsizetype at = next(std::uint32_t(string.size()));
            // Finds the run around the position by walking the model in both directions, so the
            // expected range owes nothing to the run table being tested.
            qsizetype from = at, to = at + 1;
            while (from > 0 && model[std::size_t(from - 1)] == model[std::size_t(at)])
                --from;
            while (to < string.size() && model[std::size_t(to)] == model[std::size_t(at)])
                ++to;
            TextRange effective;
            ASSERT_EQ(text.attributes(at, &effective), marks(model[std::size_t(at)]));
            ASSERT_EQ(effective, TextRange(from, to - from)) << "round " << round << " step " << step;
            hint = text.runAt(at, hint); // the last answer, which may lie past `at`
            ASSERT_EQ(text.runStart(hint), from);
            const qsizetype end = std::min<qsizetype>(string.size(), at + 1 + next(30));
            ASSERT_EQ(text.attributedSubstring(TextRange(at, end - at)), modelText(at, end));
        }
        // Checked only at the end of the round, so each copy has lived through all the edits made
        // after it was taken.
        for (const auto &[copy, held] : copies)
            ASSERT_EQ(copy, held) << "a copy taken between keystrokes stays as it was";
    }
}

TEST(AttributedText, EditsInALongTextMatchAPlainString)
{
    // A long text keeps a gap where it was last edited: every read, copy and later edit must
    // see the characters a plain string holds after the same edits, wherever the gap lies.
    struct Step {
        qsizetype at; // -1: the end
        qsizetype removed;
        QString inserted;
        // Covers a text whose string has been handed out: the edit that follows must not write
        // into the characters the caller now holds.
        bool joinFirst = false; // string() asked for before the edit
    };
    // Takes two UTF-16 units, and positions count units. In the last step of "surrogate pairs" the
    // removal at 1001 takes a plain character and the first half of the pair behind it, so half a
    // pair is left and must be kept as it is.
    const QString pair = QStringLiteral("\U0001F600");
    const QString huge(100000, QChar(u'h'));
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"typing in the middle", {{1000, 0, "x"}, {1001, 0, "y"}, {1002, 0, "z"}}},
        {"backspaces in the middle", {{1000, 1, ""}, {999, 1, ""}, {998, 1, ""}}},
        {"typing, then back and on", {{1500, 0, "a"}, {200, 0, "b"}, {1800, 0, "c"}, {1501, 0, "d"}}},
        {"at the start", {{0, 0, "s"}, {0, 1, ""}, {0, 2, "tt"}, {1000, 0, "m"}, {0, 0, "u"}}},
        {"at the end", {{-1, 0, "e"}, {1000, 0, "m"}, {-1, 0, "f"}, {2001, 1, ""}}},
        {"across the gap", {{1000, 0, "x"}, {990, 20, "wide"}, {995, 3, ""}, {900, 200, "\n"}}},
        {"surrogate pairs", {{1000, 0, pair}, {1002, 0, pair}, {1000, 2, ""}, {999, 0, pair}, {1001, 2, ""}}},
        {"after string()", {{1000, 0, "x", true}, {1001, 0, "y", true}, {10, 5, "", true}, {-1, 0, "z", true}}},
        {"read whole between edits",
         {{1000, 0, "x"}, {1001, 0, "y", true}, {1002, 0, "z"}, {500, 3, "w"}, {1700, 0, pair, true}, {30, 0, "v"}}},
        {"a huge insert", {{1000, 0, "x"}, {1001, 0, huge}, {1001 + huge.size(), 0, "y"}, {500, 0, "w"}}},
        {"everything deleted", {{1000, 0, "x"}, {0, 2001, ""}, {0, 0, "again"}}},
    };
    QString base;
    for (int i = 0; base.size() < 2000; ++i)
        base += QStringLiteral("line %1 with \u00e9 and %2\n").arg(i).arg(i % 7 == 0 ? pair : QStringLiteral("no pair"));
    // Exactly 2000 units, since the positions in the cases rely on it. In "at the end" two
    // insertions at the end and one at 1000 put the "e" at 2001, which the last step then removes.
    base.truncate(2000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString model = base;
        std::vector<int> marksModel(std::size_t(base.size()), 0);
        // Marks change every 300 units, which gives seven runs, the last from 1800 to 2000. An
        // edit in the middle therefore has run borders both before and after it.
        for (qsizetype i = 0; i < base.size(); ++i)
            marksModel[std::size_t(i)] = int(i / 300 % 2);
        std::vector<AttributedText::Run> baseRuns;
        for (qsizetype i = 0; i < base.size(); i += 300)
            baseRuns.push_back({i, marks(int(i / 300 % 2))});
        AttributedText text = AttributedText::fromRuns(base, baseRuns);
        std::vector<std::pair<AttributedText, QString>> copies;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE(k);
            const Step &step = c.steps[k];
            const qsizetype at = step.at < 0 ? model.size() : step.at;
            QString joined;
            if (step.joinFirst)
                joined = text.string();
            // Taken before every edit, so each edit works on a text that another object still
            // refers to. The string beside it is what the copy must read at the end of the case.
            copies.emplace_back(text, model);
            const int mark = int(k % 2);
            text.replaceCharacters(TextRange(at, step.removed), step.inserted, marks(mark));
            model.replace(at, step.removed, step.inserted);
            marksModel.erase(marksModel.begin() + at, marksModel.begin() + at + step.removed);
            marksModel.insert(marksModel.begin() + at, std::size_t(step.inserted.size()), mark);
            if (step.joinFirst) {
                ASSERT_EQ(joined, copies.back().second) << "a string taken before an edit keeps what it held";
            }

            ASSERT_EQ(text.length(), model.size());
            ASSERT_EQ(text.isEmpty(), model.isEmpty());
            for (qsizetype i = 0; i < model.size(); ++i)
                ASSERT_EQ(text.characterAt(i), model.at(i)) << "at " << i;
            // Ranges on either side of the edit, over it, and at both ends.
            const qsizetype edited = at + step.inserted.size();
            // The position after the insertion is where the next typed character would go, so
            // ranges that cross it or stop at it are the ones a gap could split. Others begin
            // before 0 or run past the end.
            for (const TextRange r : {TextRange(at - 5, 10), TextRange(edited - 3, 6), TextRange(0, edited),
                                      TextRange(edited, model.size() - edited), TextRange(0, model.size()),
                                      TextRange(model.size() - 1, 5), TextRange(-3, 4)}) {
                // The expected text comes from the clamped range, while the calls below get the
                // range as it is and have to cut it themselves.
                const TextRange clamped = r.clamped(model.size());
                const QString expected = model.mid(clamped.location, clamped.length);
                ASSERT_EQ(text.substring(r), expected) << r.location << "+" << r.length;
                // Declared outside the call, so that a view pointing into it stays valid until
                // toString() has copied the characters.
                QString scratch;
                ASSERT_EQ(text.view(r, scratch).toString(), expected) << r.location << "+" << r.length;
                QString pieces;
                // A range may arrive in several pieces. Put together in the order of the calls
                // they must give the whole range, with nothing missing or repeated at a border.
                text.forEachPiece(r, [&](QStringView piece) { pieces += piece; });
                ASSERT_EQ(pieces, expected);
            }
            for (const qsizetype from : {qsizetype(0), at - 40, at, edited, edited + 40, model.size()}) {
                // A negative start means 0 here, while QString counts it back from the end, so the
                // model's start is raised to 0 first.
                ASSERT_EQ(text.indexOf(QChar(u'\n'), from), model.indexOf(QChar(u'\n'), std::max<qsizetype>(from, 0)))
                    << "from " << from;
                // A negative start finds nothing when searching backwards, where QString would
                // count from the end again. A start past the end is the same as the last
                // character.
                const qsizetype expectedLast = from <= 0 ? -1 : model.lastIndexOf(QChar(u'\n'), std::min(from, model.size() - 1));
                ASSERT_EQ(text.lastIndexOf(QChar(u'\n'), from), model.isEmpty() ? -1 : expectedLast) << "from " << from;
            }
            // Comes after the single reads, so that those meet the text as the edit left it and
            // not after it has been read whole.
            ASSERT_EQ(text.string(), model);
            std::vector<AttributedText::Run> runs;
            for (qsizetype i = 0; i < model.size(); ++i)
                runs.push_back({i, marks(marksModel[std::size_t(i)])});
            const AttributedText expected = AttributedText::fromRuns(model, std::move(runs));
            ASSERT_EQ(text, expected);
            ASSERT_EQ(text.contentHash(), expected.contentHash());
            ASSERT_EQ(text.attributedSubstring(TextRange(at, 50)), expected.attributedSubstring(TextRange(at, 50)));
        }
        for (const auto &[copy, held] : copies)
            ASSERT_EQ(copy.string(), held) << "a copy taken between edits stays as it was";
    }
}

TEST(TextStorage, BatchWriteReportsLikeOneByOne)
{
    const std::vector<TextRange> ranges{TextRange(1, 2), TextRange(6, 3), TextRange(20, 2)};
    TextStorage batch(batchFixture()), single(batchFixture());
    std::vector<TextStorage::EditReport> batchReports, singleReports;
    batch.setProcessEditingHandler([&](const TextStorage::EditReport &r) { batchReports.push_back(r); });
    single.setProcessEditingHandler([&](const TextStorage::EditReport &r) { singleReports.push_back(r); });
    batch.removeAttribute(AttributeKey::Marks, ranges);
    // The single writes are wrapped in one batch, as each would otherwise send its own report.
    // Only then can the two lists of reports be equal.
    single.beginEditing();
    for (TextRange r : ranges)
        single.removeAttribute(AttributeKey::Marks, r);
    single.endEditing();
    EXPECT_EQ(batch.text(), single.text());
    ASSERT_EQ(batchReports.size(), 1u);
    EXPECT_EQ(batchReports, singleReports);
    // Spans from the first start, 1, to the last end, 22, with the untouched parts between the
    // ranges included.
    EXPECT_EQ(batchReports[0].editedRange, TextRange(1, 21));
}

// Makes the replacements one by one from the last to the first, each in the text as it is then.
AttributedText replacedOneByOne(AttributedText text, const std::vector<TextReplacement> &replacements)
{
    // Working from the back keeps the ranges before it valid, since an edit moves only what lies
    // after it. The order also settles what overlapping or descending ranges mean, and the batch
    // form has to give the same.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        text.replaceCharacters(it->range, it->text);
    return text;
}

TEST(AttributedText, ManyReplacementsMatchOneByOne)
{
    const qsizetype len = batchFixture().length();
    AttributedText twoRuns(QStringLiteral("xyz"), marks(1));
    // Splits the text into three runs, x and z with marks 1 and y with marks 2, so a replacement
    // brings in borders of its own.
    twoRuns.setAttributes(TextRange(1, 1), marks(2));
    const AttributedText plain(QStringLiteral("QQ"), marks(0));
    // With the overlapping ranges, (4, 8) goes first and puts "xyz" at 4 to 7. Then (2, 6) removes
    // 2 to 8, which takes all of "xyz" again and one character more. What is left is "al", "QQ"
    // and the old text from 13 on.
    struct Case {
        const char *name;
        std::vector<TextReplacement> replacements;
    } cases[] = {
        {"none", {}},
        {"one", {{TextRange(7, 2), plain}}},
        {"apart, across runs", {{TextRange(1, 3), plain}, {TextRange(9, 4), twoRuns}, {TextRange(20, 6), plain}}},
        {"touching", {{TextRange(0, 4), twoRuns}, {TextRange(4, 4), plain}, {TextRange(8, 3), twoRuns}}},
        {"insertions and deletions", {{TextRange(2, 0), twoRuns}, {TextRange(6, 4), AttributedText()},
                                      {TextRange(12, 0), plain}, {TextRange(24, 3), AttributedText()}}},
        {"on run edges, merging with both sides", {{TextRange(2, 3), AttributedText(QStringLiteral("m"), marks(0))},
                                                   {TextRange(24, 3), AttributedText(QStringLiteral("n"), marks(0))}}},
        {"the whole text", {{TextRange(0, len), twoRuns}}},
        {"everything removed", {{TextRange(0, 10), AttributedText()}, {TextRange(10, len - 10), AttributedText()}}},
        {"at both ends", {{TextRange(0, 0), plain}, {TextRange(len, 0), twoRuns}}},
        {"overlapping", {{TextRange(2, 6), plain}, {TextRange(4, 8), twoRuns}}},
        {"descending", {{TextRange(20, 3), plain}, {TextRange(1, 5), twoRuns}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedText batch = batchFixture();
        const AttributedText before = batch;
        batch.replaceCharacters(c.replacements);
        EXPECT_EQ(batch, replacedOneByOne(batchFixture(), c.replacements)) << qPrintable(batch.debugDump());
        EXPECT_EQ(before, batchFixture()) << "a copy taken before stays as it was";
    }
}

TEST(AttributedText, RandomReplacementsMatchOneByOne)
{
    Draws next{11};
    for (int round = 0; round < 200; ++round) {
        AttributedText base(QString(120, QLatin1Char('x')), marks(0));
        for (int i = 0; i < 12; ++i)
            base.setAttributes(TextRange(next(115), 1 + next(6)), marks(int(next(3))));
        std::vector<TextReplacement> replacements;
        qsizetype at = next(5);
        // Position 120 is allowed, so a replacement can also be an insertion at the very end.
        while (at <= 120) {
            const qsizetype length = std::min<qsizetype>(next(6), 120 - at);
            AttributedText with(QString(int(next(4)), QLatin1Char('y')), marks(int(next(3))));
            // Gives some of the longer pieces a first character with its own draw of marks. It may
            // equal the rest, so pieces with one run and with two both occur.
            if (with.length() > 1 && next(2))
                with.setAttributes(TextRange(0, 1), marks(int(next(3))));
            replacements.push_back({TextRange(at, length), with});
            // An empty range followed by no gap gives two replacements at the same start. Their
            // insertions must come out in the order of the list.
            at += length + next(5);
        }
        AttributedText batch = base;
        batch.replaceCharacters(replacements);
        ASSERT_EQ(batch, replacedOneByOne(base, replacements)) << "round " << round;
    }
}

TEST(TextStorage, ManyReplacementsReportLikeOneByOne)
{
    const std::vector<TextReplacement> replacements{{TextRange(1, 2), AttributedText(QStringLiteral("abcd"), marks(1))},
                                                    {TextRange(6, 3), AttributedText()},
                                                    {TextRange(20, 2), AttributedText(QStringLiteral("e"), marks(0))}};
    TextStorage batch(batchFixture()), single(batchFixture());
    std::vector<TextStorage::EditReport> batchReports, singleReports;
    batch.setProcessEditingHandler([&](const TextStorage::EditReport &r) { batchReports.push_back(r); });
    single.setProcessEditingHandler([&](const TextStorage::EditReport &r) { singleReports.push_back(r); });
    batch.replaceCharacters(replacements);
    single.beginEditing();
    // Runs from last to first, like replacedOneByOne(), but through the storage and within one
    // batch, so that a single report results.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        single.replaceCharacters(it->range, it->text);
    single.endEditing();
    EXPECT_EQ(batch.text(), single.text());
    ASSERT_EQ(batchReports.size(), 1u);
    EXPECT_EQ(batchReports, singleReports);
    // The range is in the new text. The first two replacements change the length by +2 and -3, so
    // the last one starts at 19 instead of 20 and ends at 20, which gives 1 to 20. Its own change
    // of -1 makes the total -2.
    EXPECT_EQ(batchReports[0].editedRange, TextRange(1, 19));
    EXPECT_EQ(batchReports[0].changeInLength, -2);
}

} // namespace
} // namespace tovra
