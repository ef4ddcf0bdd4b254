// Properties of the note merge over random edit scripts (fixed seeds). A failing case
// prints its seed; rerun with that seed to see it alone.
#include "TovraCore/DocumentSchema.h"
#include "TovraMerge/NoteMerge.h"
#include "TovraMerge/NoteMergeInk.h"
#include "TovraMerge/NoteMergePaper.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tovra {
namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// The quotations of the English fortunes files, each once, with newlines as spaces.
const QStringList &fortunes()
{
    // Built on the first call and kept for the whole process, so the files are read once. If the
    // directory doesn't exist, entryList() is empty and so is the result; the tests that need
    // these texts check for that and skip.
    static const QStringList texts = [] {
        QStringList out;
        const QDir dir(QStringLiteral("/usr/share/games/fortunes"));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            if (name.contains(QLatin1Char('.')))
                continue;
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QString &part : QString::fromUtf8(file.readAll()).split(QStringLiteral("\n%\n"))) {
                const QString text = part.simplified();
                if (!text.isEmpty() && text.size() < 400)
                    out << text;
            }
        }
        out.removeDuplicates();
        return out;
    }();
    return texts;
}

// A block of the generated documents; its texts are distinct across the whole run.
struct Block {
    // Generator::block() casts a number from 0 to 3 to this enum, so a new kind also needs a wider
    // draw there and a case in render().
    enum class Kind { paragraph, heading, quote, list } kind = Kind::paragraph;
    QStringList texts; // two for a list (an item and its nested item), one otherwise
    QString anchor;
    // Applies to the first word of the first text; a list's nested item is rendered plain whatever
    // this holds.
    bool bold = false;
};

// Makes documents and edits from one seeded engine. Each draw moves the engine on, so adding,
// removing or reordering draws changes what a seed produces after that point. The standard doesn't
// fix the output of std::uniform_int_distribution, so a seed can also give other cases with
// another standard library.
class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Gives 0 to n - 1. n must be at least 1, since with 0 the range would end below its start.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    QString text()
    {
        const QStringList &all = fortunes();
        QString t = all[below(int(all.size()))];
        // Astral characters now and then, and a number that keeps every text distinct.
        if (below(4) == 0)
            t += QStringLiteral(" \U0001F600");
        // The suffix is also what inlineOf() looks for to place its hard break, as in "Some words
        // #17".
        return t + QStringLiteral(" #") + QString::number(++m_serial);
    }

    Block block()
    {
        Block b;
        b.kind = Block::Kind(below(4));
        b.texts = {text()};
        if (b.kind == Block::Kind::list)
            b.texts << text();
        if (b.kind == Block::Kind::heading)
            b.anchor = anchor();
        b.bold = below(3) == 0;
        return b;
    }

    QString anchor() { return QStringLiteral("a%1").arg(++m_serial); }

    std::vector<Block> document(int blocks)
    {
        std::vector<Block> out;
        for (int i = 0; i < blocks; ++i)
            out.push_back(block());
        return out;
    }

    // One random edit of block `at` (or an insertion after it). Moves and paragraphs turned
    // into headings only when asked: the merge sees both as a deletion and an insertion,
    // so they may land beside the other side's insertions in either order.
    void edit(std::vector<Block> &doc, int at, bool restructure)
    {
        // Without restructure the draw is 0 to 3: insert after, erase, new text, or toggle bold.
        // New text goes to the last text, so a list keeps its item and changes the nested one. The
        // erase can leave doc empty, so a caller that edits again must check the size first.
        switch (below(restructure ? 6 : 4)) {
        case 0: doc.insert(doc.begin() + at + 1, block()); break;
        case 1: doc.erase(doc.begin() + at); break;
        case 2: doc[std::size_t(at)].texts.back() = text(); break;
        case 3: doc[std::size_t(at)].bold = !doc[std::size_t(at)].bold; break;
        case 4:
            if (doc[std::size_t(at)].kind == Block::Kind::paragraph) {
                doc[std::size_t(at)].kind = Block::Kind::heading;
                doc[std::size_t(at)].anchor = anchor();
            } else {
                doc[std::size_t(at)].texts.front() = text();
            }
            break;
        default: {
            // Copied out before the erase destroys it. The new position is drawn from the
            // shortened document, its end included: with 5 blocks, 4 remain and the draw is 0 to
            // 4. The block can land where it was, which leaves the document as it started.
            const Block moved = doc[std::size_t(at)];
            doc.erase(doc.begin() + at);
            doc.insert(doc.begin() + below(int(doc.size()) + 1), moved);
        }
        }
    }

private:
    std::mt19937 m_rng;
    int m_serial = 0;
};

JSONValue textRun(const QString &text, bool bold)
{
    Object propertyNode{{QStringLiteral("type"), JSONValue("text")}, {QStringLiteral("text"), JSONValue(text)}};
    if (bold)
        propertyNode.insert_or_assign(QStringLiteral("marks"),
                              JSONValue(Array{JSONValue(Object{{QStringLiteral("type"), JSONValue("bold")}})}));
    return JSONValue(std::move(propertyNode));
}

// The text with its first word bold when asked, and a hard break before its number.
Array inlineOf(const QString &text, bool bold)
{
    // For "Hello big world #17", space is 5 and number is 15. Bold gives the runs "Hello" and "
    // big world", then the break and "#17". The space before the number belongs to no run;
    // textsOf() puts one back for the break, so the original text can be compared.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const qsizetype number = text.lastIndexOf(QStringLiteral(" #"));
    Array out;
    // A one-word text such as "Hello #17" has its first space at the number, so it stays plain
    // even when bold is asked, and toggling bold on it changes nothing in the document.
    if (bold && space > 0 && space < number) {
        out.push_back(textRun(text.left(space), true));
        out.push_back(textRun(text.mid(space, number - space), false));
    } else {
        out.push_back(textRun(text.left(number), false));
    }
    out.push_back(JSONValue(Object{{QStringLiteral("type"), JSONValue("hardBreak")}}));
    out.push_back(textRun(text.mid(number + 1), false));
    return out;
}

JSONValue propertyNode(const char *type, Array content, std::optional<Object> attrs = std::nullopt)
{
    Object n{{QStringLiteral("type"), JSONValue(type)}, {QStringLiteral("content"), JSONValue(std::move(content))}};
    if (attrs)
        n.insert_or_assign(QStringLiteral("attrs"), JSONValue(std::move(*attrs)));
    return JSONValue(std::move(n));
}

JSONValue render(const Block &b)
{
    const JSONValue first = propertyNode("paragraph", inlineOf(b.texts.front(), b.bold));
    switch (b.kind) {
    case Block::Kind::paragraph: return first;
    case Block::Kind::heading:
        return propertyNode("heading", inlineOf(b.texts.front(), b.bold),
                    Object{{QStringLiteral("level"), JSONValue(2)}, {QStringLiteral("anchorId"), JSONValue(b.anchor)}});
    case Block::Kind::quote: return propertyNode("blockquote", {first});
    case Block::Kind::list:
        return propertyNode("bulletList",
                    {propertyNode("listItem", {first, propertyNode("bulletList", {propertyNode("listItem", {propertyNode("paragraph", inlineOf(b.texts.back(), false))})})})});
    }
    return first;
}

// The document in stored form.
JSONValue propertyStored(const std::vector<Block> &blocks)
{
    Array content;
    for (const auto &b : blocks)
        content.push_back(render(b));
    auto validated = DocumentSchema::validate(propertyNode("doc", std::move(content)), [] { return QStringLiteral("unused"); });
    if (!validated.isValid()) {
        ADD_FAILURE() << validated.error().message().toStdString();
        return JSONValue();
    }
    return validated.document().json();
}

// The texts of a document's text blocks in order, hard breaks as spaces.
void textsOf(const JSONValue &value, QStringList &out)
{
    // Walks down to paragraphs and headings and stops there. A text block without content adds an
    // empty string, and another node without content adds nothing.
    const JSONValue *type = value.find(QStringLiteral("type"));
    const JSONValue *content = value.find(QStringLiteral("content"));
    const Array *children = content ? content->arrayValue() : nullptr;
    if (type && (type->stringValue() == QStringLiteral("paragraph") || type->stringValue() == QStringLiteral("heading"))) {
        QString text;
        for (const auto &child : children ? *children : Array{}) {
            if (const JSONValue *t = child.find(QStringLiteral("text")))
                text += t->stringValue().value_or(QString());
            else
                text += QLatin1Char(' ');
        }
        out << text;
        return;
    }
    if (children)
        for (const auto &child : *children)
            textsOf(child, out);
}

QStringList textsOf(const JSONValue &document)
{
    QStringList out;
    textsOf(document, out);
    return out;
}

// The texts of `side` that are in `merged`, in `merged`'s order, are in `side`'s order.
bool inSideOrder(const QStringList &merged, const QStringList &side)
{
    // Texts missing from either list are left out of both results, so a deletion doesn't count
    // against the order. With merged A, X, B and side B, A, kept is A, B and expected is B, A, so
    // the answer is false. As a side's texts are distinct, a text that merged holds twice also
    // fails: kept gets it twice, expected once.
    QStringList kept;
    for (const QString &t : merged)
        if (side.contains(t))
            kept << t;
    QStringList expected;
    for (const QString &t : side)
        if (kept.contains(t))
            expected << t;
    return kept == expected;
}

TEST(MergeProperties, MergingWithAnUnchangedOrEqualSideGivesTheChange)
{
    if (fortunes().isEmpty())
        GTEST_SKIP() << "the fortunes packages are not installed";
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Generator g(seed);
        std::vector<Block> base = g.document(1 + g.below(200));
        std::vector<Block> a = base, b = base;
        // One to eight edits, stopping when one block is left, because a further erase would empty
        // the document and leave below() nothing to draw from. A base of one block therefore stays
        // unedited. Restructuring is allowed here since no two different changes are merged.
        for (int k = 1 + g.below(8); k > 0 && a.size() > 1; --k)
            g.edit(a, g.below(int(a.size())), true);
        for (int k = 1 + g.below(8); k > 0 && b.size() > 1; --k)
            g.edit(b, g.below(int(b.size())), true);
        const JSONValue sb = propertyStored(base), sa = propertyStored(a), sbb = propertyStored(b);
        // In turn: both sides made the same change, ours is unchanged, and theirs is unchanged.
        // The members are references to the documents above, so nothing is copied.
        const struct {
            const JSONValue &ours, &theirs, &expected;
        } merges[] = {{sa, sa, sa}, {sb, sbb, sbb}, {sa, sb, sa}};
        for (const auto &m : merges) {
            const auto merged = NoteMerge::mergeDocuments(sb, m.ours, m.theirs);
            ASSERT_TRUE(merged.has_value());
            EXPECT_EQ(merged->value, m.expected);
            EXPECT_EQ(merged->overlaps, 0);
        }
    }
}

TEST(MergeProperties, EditsOfDisjointBlocksAllSurvive)
{
    if (fortunes().isEmpty())
        GTEST_SKIP() << "the fortunes packages are not installed";
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Generator g(seed);
        const std::vector<Block> base = g.document(2 + g.below(199));
        // Each block belongs to one side at most; a side edits only its own blocks,
        // working from the last so earlier positions stay put.
        std::vector<int> owner(base.size());
        for (auto &o : owner)
            o = g.below(4); // 0 and 1: ours, 2: theirs, 3: nobody's
        owner[0] = 3; // so neither side empties the document
        std::vector<Block> ours = base, theirs = base;
        // An edit at i inserts after i or erases i, which shifts just the positions above it,
        // already visited. So in both copies i is still the base's block i when its turn comes.
        for (int i = int(base.size()) - 1; i >= 0; --i) {
            if (g.below(3) != 0)
                continue;
            if (owner[std::size_t(i)] <= 1)
                g.edit(ours, i, false);
            else if (owner[std::size_t(i)] == 2)
                g.edit(theirs, i, false);
        }
        const JSONValue sb = propertyStored(base), so = propertyStored(ours), st = propertyStored(theirs);
        const auto merged = NoteMerge::mergeDocuments(sb, so, st);
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->overlaps, 0);
        const QStringList b = textsOf(sb), o = textsOf(so), t = textsOf(st), m = textsOf(merged->value);
        for (const QString &text : o + t) {
            // A text from the base survives only if both sides still have it; a text new on either
            // side must survive. If ours rewrites a block, its old text is still in theirs, so it
            // is looked up here and must be gone from the merge.
            const bool kept = b.contains(text) ? o.contains(text) && t.contains(text) : true;
            EXPECT_EQ(m.contains(text), kept) << text.toStdString();
        }
        EXPECT_TRUE(inSideOrder(m, o));
        EXPECT_TRUE(inSideOrder(m, t));
        if (!inSideOrder(m, o) && qEnvironmentVariableIsSet("DEBUGX")) {
            for (auto [n, l] : {std::pair{"B", b}, std::pair{"O", o}, std::pair{"T", t}, std::pair{"M", m}}) {
                printf("%s:\n", n);
                for (auto &x : l) printf("  %s\n", qPrintable(x.left(50)));
            }
        }
    }
}

TEST(MergeProperties, EditsOfOneParagraphAFewWordsApartAllSurvive)
{
    if (fortunes().isEmpty())
        GTEST_SKIP() << "the fortunes packages are not installed";
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Generator g(seed);
        QStringList words;
        // The bound is drawn again at each check, so the count is at least 20 and the loop ends at
        // the first draw that doesn't exceed it. Emoji and parts such as "#17" count as words too.
        while (words.size() < 20 + g.below(100))
            words += g.text().split(QLatin1Char(' '));
        // New words are Greek capitals, which the fortunes never hold, so they align with nothing.
        int serial = 0;
        auto newWord = [&] {
            QString w;
            // Writes the serial's decimal digits, lowest first, as letters from U+0391 on: 12
            // gives U+0393 then U+0392. Different serials give different words.
            for (int n = ++serial; n > 0; n /= 10)
                w += QChar(0x0391 + n % 10);
            return w;
        };
        // Per word: who edits it (0 none, 1 ours, 2 theirs) and how; the two sides' edits
        // stay at least four words apart.
        enum class Edit { none, replace, remove, insertAfter };
        std::vector<std::pair<int, Edit>> edits(std::size_t(words.size()), {0, Edit::none});
        std::vector<QString> fresh(std::size_t(words.size()));
        int lastSide = 0;
        qsizetype lastAt = -100;
        for (qsizetype k = 0; k < words.size(); ++k) {
            if (g.below(4) != 0)
                continue;
            const int side = 1 + g.below(2);
            // With ours at word 10, an edit by theirs is dropped at 14 and kept at 15, leaving
            // words 11 to 14 untouched between them. Edits of the same side may be neighbours.
            if (side != lastSide && k - lastAt < 5)
                continue;
            edits[std::size_t(k)] = {side, Edit(1 + g.below(3))};
            fresh[std::size_t(k)] = newWord();
            lastSide = side;
            lastAt = k;
        }
        // Builds all four versions from one edit table: neither flag gives the base, one flag
        // gives a side, and both give the expected merge.
        auto apply = [&](bool ours, bool theirs) {
            QStringList out;
            for (qsizetype k = 0; k < words.size(); ++k) {
                const auto [side, edit] = edits[std::size_t(k)];
                const bool applies = (side == 1 && ours) || (side == 2 && theirs);
                if (!applies || edit == Edit::insertAfter)
                    out << words[k];
                if (applies && edit != Edit::remove)
                    out << fresh[std::size_t(k)];
            }
            return Array{textRun(out.join(QLatin1Char(' ')), false)};
        };
        NoteMerge::Context context;
        const auto merged = NoteMerge::mergeInline(apply(false, false), apply(true, false), apply(false, true), context);
        ASSERT_TRUE(merged.has_value());
        // Compares the run structure too: the merged text has to come back as one plain run, not
        // as several adjoining ones.
        EXPECT_EQ(JSONValue(*merged), JSONValue(apply(true, true)));
        EXPECT_EQ(context.overlaps, 0);
    }
}

// Stroke "s" of twelve points.
Object wholeStroke()
{
    // Three one-byte values per point, 36 bytes in all; point 3 gives 6, 8, 2, which are the steps
    // 3, 4, 1. All are below 128, so no varint needs a second byte. The "n" below must match the
    // number of points.
    QByteArray bytes;
    for (int k = 0; k < 12; ++k)
        for (int column = 0; column < 3; ++column)
            bytes.append(char(column == 2 ? 2 : 2 * (k % 5 + column))); // zigzag varints of small steps
    return Object{{QStringLiteral("id"), JSONValue("s")},
                  {QStringLiteral("n"), JSONValue(12)},
                  {QStringLiteral("pts"), JSONValue(QString::fromLatin1(bytes.toBase64()))},
                  {QStringLiteral("color"), JSONValue("red")}};
}

JSONValue strokeNode(Object attrs)
{
    return JSONValue(Object{{QStringLiteral("type"), JSONValue("inkStroke")}, {QStringLiteral("attrs"), JSONValue(std::move(attrs))}});
}

JSONValue paperWith(Array objects)
{
    const JSONValue page =
        propertyNode("paperPage", std::move(objects), Object{{QStringLiteral("id"), JSONValue("p")}});
    return propertyNode("paper", {page}, Object{{QStringLiteral("id"), JSONValue("paper")}});
}

// What an eraser leaves of the stroke: one to three stretches between whole points.
Array erased(Generator &g)
{
    std::vector<int> cuts;
    const int stretches = 1 + g.below(3);
    // Needs at most 6 different values out of 12, so it ends. As the values are distinct, a sorted
    // pair forms a stretch with its start below its end.
    while (int(cuts.size()) < 2 * stretches) {
        const int at = g.below(12);
        if (std::find(cuts.begin(), cuts.end(), at) == cuts.end())
            cuts.push_back(at);
    }
    std::sort(cuts.begin(), cuts.end());
    Array out;
    // Takes the sorted cuts in pairs: 2, 5, 7, 11 keeps 2 to 5 and 7 to 11, and what lies between
    // 5 and 7 is gone. At least one stretch is kept, so neither side erases the whole stroke.
    for (std::size_t k = 0; k + 1 < cuts.size(); k += 2)
        out.push_back(strokeNode(*NoteMergeInk::cutInkFragment(wholeStroke(), QStringLiteral("s"), cuts[k], cuts[k + 1])));
    return out;
}

QStringList sortedStrokes(const JSONValue &paper)
{
    QStringList out;
    const JSONValue &page = (*paper.find(QStringLiteral("content"))->arrayValue())[0];
    if (const JSONValue *objects = page.find(QStringLiteral("content")))
        for (const auto &object : *objects->arrayValue())
            out << QString::fromUtf8(object.encoded());
    // Takes the order of the strokes out of the comparison, while a stroke that appears twice
    // still counts twice.
    out.sort();
    return out;
}

TEST(MergeProperties, BothErasuresGiveTheSameInkWhicheverSideIsOurs)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Generator g(seed);
        const JSONValue base = paperWith({strokeNode(wholeStroke())});
        const JSONValue a = paperWith(erased(g)), b = paperWith(erased(g));
        NoteMerge::Context one, two;
        const auto ab = NoteMergePaper::mergePaper(base, a, b, one);
        const auto ba = NoteMergePaper::mergePaper(base, b, a, two);
        ASSERT_TRUE(ab && ba);
        EXPECT_EQ(sortedStrokes(*ab), sortedStrokes(*ba));
        EXPECT_EQ(one.overlaps, two.overlaps);
    }
}

TEST(MergeProperties, MappedPositionsStayInTheTextAndInOrder)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        // Six UTF-16 units, of which the last two are the halves of one emoji. Picking by unit
        // therefore also yields lone surrogates, which mapPosition() has to cope with.
        const QString alphabet = QStringLiteral("ab c\U0001F600");
        QString from;
        for (int k = below(60); k > 0; --k)
            from += alphabet[below(int(alphabet.size()))];
        QString to = from;
        for (int k = below(6); k > 0; --k) {
            const int at = below(int(to.size()) + 1);
            // At the last index mid() gives one unit, otherwise two. An insert is forced on an
            // empty text, since the remove below needs a last unit to clamp to.
            if (below(2) == 0 || to.isEmpty())
                to.insert(at, alphabet.mid(below(int(alphabet.size())), 2));
            else
                to.remove(std::min<qsizetype>(at, to.size() - 1), 1 + below(3));
        }
        qsizetype previous = 0;
        for (qsizetype position = -3; position <= from.size() + 3; ++position) {
            const qsizetype mapped = NoteMerge::mapPosition(position, from, to);
            EXPECT_GE(mapped, 0);
            EXPECT_LE(mapped, to.size());
            EXPECT_GE(mapped, previous) << "at " << position;
            previous = mapped;
            // Mapping onto the same text changes nothing but clamps: with 5 units, -3 gives 0 and
            // 8 gives 5.
            EXPECT_EQ(NoteMerge::mapPosition(position, from, from), std::clamp<qsizetype>(position, 0, from.size()));
        }
    }
}

} // namespace
} // namespace tovra
