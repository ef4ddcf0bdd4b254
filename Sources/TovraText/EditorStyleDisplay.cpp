/*
 * Turns a block and the marks, link and colours of a run into a full attribute set, and writes
 * such sets over existing text. Display values are built step by step, later steps overriding
 * earlier ones, then interned so that equal values are one shared object. Typing attributes and
 * restyling build on the same two append methods, semantic keys first and display keys after.
 * Restyling and renumbering both read the whole range before changing anything: they gather writes
 * in a vector, leave out what is already right, and hand the rest over in one call. Ordered
 * numbers come from a table of ordinals that lives for one pass, filled by looking back through
 * the text.
 */
#include "TovraCore/LinkPolicy.h"
#include "TovraText/ColorContrast.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"
#include "TovraText/TextStorage.h"

#include <QtCore/QHash>
#include <QtGui/QFontInfo>

#include <functional>
#include <limits>

namespace tovra {

namespace {

// Order matters: mixing a then b gives a different seed from b then a, so two fields that swap
// values do not cancel out.
std::size_t mixDisplayHash(std::size_t seed, std::size_t v)
{
    return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Absent is 0 and a present colour is shifted by 1, so a colour whose own hash is 0 still differs
// from no colour.
std::size_t hashOptionalColor(const std::optional<DisplayColor> &c)
{
    return c ? c->hash() + 1 : 0;
}

const QString &noteLinkToolTip()
{
    // Ctrl is this desktop's command key.
    static const QString tip = QStringLiteral("Ctrl-click to open the linked note");
    return tip;
}

// Ranges are half-open, so ranges that only touch do not intersect: for [0,5) and [5,8) the test
// is 5 < 5. An empty range intersects nothing.
bool intersects(TextRange a, TextRange b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

} // namespace

// ---------------------------------------------------------------------------
// DisplayAttributes

bool DisplayAttributes::equals(const AttributeObject &other) const
{
    // The cast gives null for another kind of attribute object, which then compares unequal. A
    // field added to the class has to be added here and in hash(), or intern() would merge values
    // that differ in it.
    const auto *o = dynamic_cast<const DisplayAttributes *>(&other);
    return o && font == o->font && paragraphStyle == o->paragraphStyle && foreground == o->foreground
        && background == o->background && underline == o->underline && strikethrough == o->strikethrough
        && baselineOffset == o->baselineOffset && obliqueness == o->obliqueness && toolTip == o->toolTip;
}

std::size_t DisplayAttributes::hash() const
{
    // Hashes the addresses of the font and paragraph style, not their contents, to agree with the
    // pointer comparison in equals().
    std::size_t h = std::hash<const void *>{}(font.get());
    h = mixDisplayHash(h, std::hash<const void *>{}(paragraphStyle.get()));
    h = mixDisplayHash(h, hashOptionalColor(foreground));
    h = mixDisplayHash(h, hashOptionalColor(background));
    // The shift keeps the two values apart: a dotted underline with a strike gives 257 * 256 + 1 =
    // 65793.
    h = mixDisplayHash(h, std::size_t(underline) << 8 | std::size_t(strikethrough));
    // Folds -0.0 into 0.0, since equals() sees them as the same number and equal values must hash
    // alike. A subscript on very small text can produce it: at size 3 the drop is 0.45, which
    // rounds to 0 and is then negated.
    h = mixDisplayHash(h, std::hash<double>{}(baselineOffset == 0 ? 0.0 : baselineOffset));
    h = mixDisplayHash(h, std::hash<double>{}(obliqueness == 0 ? 0.0 : obliqueness));
    return mixDisplayHash(h, qHash(toolTip));
}

// Lists only what is set, and gives colours by their light variant alone, so two values that
// differ only in their dark colours print the same text.
QString DisplayAttributes::debugText() const
{
    QString out = QStringLiteral("Display(");
    if (font) {
        out += QString::number(font->pointSizeF());
        // The heavier weight is tested first because a bold font also passes the semibold test.
        if (font->weight() >= QFont::Bold)
            out += QStringLiteral(" bold");
        else if (font->weight() >= QFont::DemiBold)
            out += QStringLiteral(" semibold");
        if (font->italic())
            out += QStringLiteral(" italic");
        if (EditorStyle::isMonospaced(*font))
            out += QStringLiteral(" mono");
    }
    if (foreground)
        out += QStringLiteral(" fg ") + foreground->light.name(QColor::HexArgb);
    if (background)
        out += QStringLiteral(" bg ") + background->light.name(QColor::HexArgb);
    if (underline)
        out += QStringLiteral(" underline %1").arg(underline);
    if (strikethrough)
        out += QStringLiteral(" strike");
    if (baselineOffset != 0)
        out += QStringLiteral(" baseline %1").arg(baselineOffset);
    if (obliqueness != 0)
        out += QStringLiteral(" oblique %1").arg(obliqueness);
    if (!toolTip.isEmpty())
        out += QStringLiteral(" tip");
    return out + QLatin1Char(')');
}

// Equal values end up as one object, so sets holding them can share it. The hash is taken before
// the lock, which then covers both the search and the insertion: two threads bringing the same new
// value cannot both add it.
std::shared_ptr<const DisplayAttributes> EditorStyle::intern(DisplayAttributes value) const
{
    const std::size_t h = value.hash();
    std::lock_guard guard(m_displayLock);
    // A bucket may hold several different values whose hashes collide, so the hash only narrows
    // the search and equals() decides.
    auto &bucket = m_displayCache[h];
    for (const auto &d : bucket)
        if (d->equals(value))
            return d;
    // The value is moved only here, once the loop that compares against it has finished.
    bucket.push_back(std::make_shared<const DisplayAttributes>(std::move(value)));
    return bucket.back();
}

// ---------------------------------------------------------------------------
// Display and typing attributes

std::vector<AttributeSet::Entry> EditorStyle::displayAttributes(const BlockAttribute::Pointer &block,
                                                                const RunStyle &run) const
{
    std::vector<AttributeSet::Entry> out;
    // At most three entries follow: code label, inset and display for a code block, or marker,
    // inset and display for other blocks.
    out.reserve(4);
    appendDisplayAttributes(out, block, run);
    return out;
}

// Block and marks are written for every run, even with no marks set. The others appear only when
// they have a value, so a missing key means that nothing was chosen. The order of the calls is the
// key order that callers rely on when they append display keys afterwards.
void EditorStyle::appendSemantic(std::vector<AttributeSet::Entry> &entries, const AttributeValue &block,
                                 MarkSet marks, const std::optional<QString> &link, const TextColors &colors)
{
    entries.emplace_back(AttributeKey::Block, block);
    entries.emplace_back(AttributeKey::Marks, TextAttributes::marksValue(marks));
    if (link)
        entries.emplace_back(AttributeKey::Link, AttributeValue(*link));
    if (colors.text)
        entries.emplace_back(AttributeKey::TextColor, AttributeValue(*colors.text));
    if (colors.highlight)
        entries.emplace_back(AttributeKey::Highlight, AttributeValue(*colors.highlight));
    if (colors.fontFamily)
        entries.emplace_back(AttributeKey::FontFamily, AttributeValue(rawValue(*colors.fontFamily)));
    if (colors.fontSize())
        entries.emplace_back(AttributeKey::FontSize, AttributeValue(std::int64_t(*colors.fontSize())));
}

// The foreground is settled by order: the block's base colour, then link, own text colour,
// contrast with a highlight, and last a checked task. Moving a step changes which one wins. The
// block pointer is dereferenced at once and must not be null.
void EditorStyle::appendDisplayAttributes(std::vector<AttributeSet::Entry> &out,
                                          const BlockAttribute::Pointer &blockPtr, const RunStyle &run) const
{
    const BlockAttribute &block = *blockPtr;
    const BlockKind &kind = block.kind();
    DisplayAttributes d;
    // A code block ignores the run's marks, link, colours, marker and caption alignment, and
    // returns before any of the steps below. The label key is written even when the block names no
    // language.
    if (kind.isCodeBlock()) {
        d.font = codeFont();
        d.paragraphStyle = paragraphStyle(block, run.inset.get(), std::nullopt);
        d.foreground = DisplayColor::text();
        out.emplace_back(AttributeKey::CodeLabel, AttributeValue(kind.codeLanguage().value_or(QString())));
        if (run.inset)
            out.emplace_back(AttributeKey::FloatInset, AttributeValue(run.inset));
        out.emplace_back(AttributeKey::Display, AttributeValue(intern(std::move(d))));
        return;
    }
    const MarkSet marks = run.marks;
    const bool code = marks.contains(MarkSet::code);
    d.font = font(kind, marks, run.colors);
    d.paragraphStyle = paragraphStyle(block, run.inset.get(), run.captionAlignment);
    d.foreground = kind.isCaption() ? DisplayColor::secondaryLabel() : DisplayColor::text();
    // Slants the glyphs only when the font lookup came back without an italic face; applying it to
    // a true italic would slant the text twice. Inline code is not slanted.
    if (marks.contains(MarkSet::italic) && !code && !d.font->italic())
        d.obliqueness = syntheticItalic;
    if (!code && !kind.isAtom()
        && (marks.contains(MarkSet::superscript) || marks.contains(MarkSet::subscript))) {
        // Superscript wins when both marks are set. With a text size of 12 the superscript rises
        // round(4.2) = 4 and the subscript drops round(1.8) = 2, stored as -2.
        const double s = textSize(kind, run.colors);
        d.baselineOffset = marks.contains(MarkSet::superscript) ? std::round(s * superscriptRise)
                                                                : -std::round(s * subscriptDrop);
    }
    if (marks.contains(MarkSet::underline))
        d.underline = DisplayAttributes::SingleUnderline;
    if (marks.contains(MarkSet::strike))
        d.strikethrough = 1;
    if (code)
        d.background = codeBackground();
    // Comes after the underline mark, so a note link is dotted even in underlined text. A link
    // inside inline code gets no link colour, underline or tip.
    if (run.link && !code) {
        d.foreground = DisplayColor::link();
        if (NoteLink::fromHref(*run.link)) {
            d.underline = DisplayAttributes::DottedUnderline;
            d.toolTip = noteLinkToolTip();
        } else {
            d.underline = DisplayAttributes::SingleUnderline;
        }
    }
    // Own colours come after the link step: a coloured link loses the link colour but keeps its
    // underline. Inline code keeps its own background and takes neither colour.
    if (!code) {
        if (run.colors.text)
            d.foreground = displayColor(*run.colors.text, false, m_highContrast);
        if (run.colors.highlight) {
            d.background = displayColor(*run.colors.highlight, true, m_highContrast);
            // Without a text colour of its own, the run needs one that reads on the highlight. In
            // high contrast the text becomes white on a highlight of luminance below 0.2 and black
            // otherwise. In normal contrast only the dark case changes the text, so on a light
            // highlight a link or caption keeps its colour. A highlight that cannot be parsed
            // counts as light, with luminance 1.
            if (!run.colors.text) {
                const auto c = TextColors::components(*run.colors.highlight);
                const double lum = c ? ColorContrast::relativeLuminance(c->red, c->green, c->blue) : 1.0;
                if (m_highContrast)
                    d.foreground = DisplayColor::fixed(lum < 0.2 && c ? Qt::white : Qt::black);
                else if (c && lum < 0.2)
                    d.foreground = DisplayColor::fixed(Qt::white);
            }
        }
    }
    // Runs last and outside the inline code test, so the paragraph that starts a checked task is
    // dimmed and struck through whatever colours, link or code its runs have. Other paragraphs of
    // the same item are left as they are.
    if (const auto &list = block.list(); list && list->checked && list->startsItem()
        && list->levels.back().kind.tag() == ListKind::Tag::task) {
        d.foreground = DisplayColor::secondaryLabel();
        d.strikethrough = 1;
    }
    if (run.marker)
        out.emplace_back(AttributeKey::ListMarker, AttributeValue(*run.marker));
    if (run.inset)
        out.emplace_back(AttributeKey::FloatInset, AttributeValue(run.inset));
    out.emplace_back(AttributeKey::Display, AttributeValue(intern(std::move(d))));
}

// Gives the set for text about to be typed. No marker is passed on, so the result has no list
// marker key; restyling the paragraph adds it.
AttributeSet EditorStyle::typingAttributes(const BlockAttribute::Pointer &block, MarkSet marks,
                                           const std::optional<QString> &link, const TextColors &colors,
                                           std::shared_ptr<const FloatInset> inset,
                                           std::optional<ImageAttributes::Alignment> captionAlignment) const
{
    // Code takes no link or colours, and they are removed before both append calls, so the
    // semantic keys and the drawn result agree. The marks themselves are kept.
    const bool plain = block->kind().isCodeBlock() || marks.contains(MarkSet::code);
    RunStyle run;
    run.marks = marks;
    run.link = plain ? std::nullopt : link;
    run.colors = plain ? TextColors::none() : colors;
    run.inset = std::move(inset);
    run.captionAlignment = captionAlignment;
    std::vector<AttributeSet::Entry> entries;
    // Without a marker there are at most nine entries: seven semantic keys, then inset and
    // display.
    entries.reserve(10);
    appendSemantic(entries, AttributeValue(block), marks, run.link, run.colors);
    appendDisplayAttributes(entries, block, run);
    return AttributeSet(std::move(entries));
}

// ---------------------------------------------------------------------------
// Markers

std::int64_t EditorStyle::number(std::int64_t a, std::int64_t b)
{
    // The ordinals counted in this code start at 0 and only grow, so an overflow can only be
    // upwards. A list that starts at the largest integer repeats that number instead of wrapping
    // to a negative one.
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return std::numeric_limits<std::int64_t>::max();
    return out;
}

// Counts in letters with no zero digit: 1 is a, 26 is z, 27 is aa. For 28, d is 27: 27 % 26 = 1
// gives b, then n becomes 27 / 26 = 1 and gives a, so the result is ab. Zero and negative numbers
// come out as digits.
QString EditorStyle::alpha(std::int64_t n, bool upper)
{
    if (n < 1)
        return QString::number(n);
    QString out;
    const char16_t first = upper ? u'A' : u'a';
    while (true) {
        const std::int64_t d = n - 1;
        out.prepend(QChar(char16_t(first + d % 26)));
        if (d <= 25)
            break;
        // Divides d and not n, or multiples of 26 would carry too early: 52 has d = 51, which
        // gives z and carries 1, making az, while 52 / 26 would carry 2 and make bz.
        n = d / 26;
    }
    return out;
}

QString EditorStyle::roman(std::int64_t n)
{
    // Numbers outside 1 to 3999 fall back to digits, which also bounds the loop below: a huge
    // start value would otherwise append M for each thousand.
    if (n < 1 || n > 3999)
        return QString::number(n);
    // Must stay in descending order with the subtractive pairs in place, since the loop takes the
    // largest value that fits. 1994 becomes M, CM, XC, IV; without the pairs, 4 would come out as
    // IIII.
    static const std::pair<int, const char *> table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"},
                                                         {100, "C"},  {90, "XC"},  {50, "L"},  {40, "XL"},
                                                         {10, "X"},   {9, "IX"},   {5, "V"},   {4, "IV"},
                                                         {1, "I"}};
    QString out;
    for (const auto &[value, text] : table)
        while (n >= value) {
            out += QLatin1String(text);
            n -= value;
        }
    return out;
}

QString EditorStyle::orderedMarker(std::int64_t n, const JSONValue &type)
{
    // The comparison is case-sensitive, and a type that yields no string matches none of the
    // letters and gives plain digits. For n = 3 the results are c., C., iii., III. and 3.
    const std::optional<QString> t = type.stringValue();
    QString body;
    if (t == QLatin1String("a"))
        body = alpha(n, false);
    else if (t == QLatin1String("A"))
        body = alpha(n, true);
    else if (t == QLatin1String("i"))
        body = roman(n).toLower();
    else if (t == QLatin1String("I"))
        body = roman(n);
    else
        body = QString::number(n);
    return body + QLatin1Char('.');
}

namespace {

// The marker of a kind that is numbered by position; ordered items are handled by the caller.
std::optional<QString> plainMarker(const ListContext &list)
{
    // Needs at least one level; both callers check this through numbersItems() first.
    const ListLevel &last = list.levels.back();
    switch (last.kind.tag()) {
    case ListKind::Tag::bullet:
        // Bullets repeat every three levels: depth 1 uses index 0, depth 3 index 2, and depth 4
        // index 0 again.
        return EditorStyle::bullets[(list.depth() - 1) % 3];
    case ListKind::Tag::task:
        return list.checked ? EditorStyle::checkedMarker : EditorStyle::uncheckedMarker;
    default:
        return std::nullopt;
    }
}

// True for any paragraph that carries a marker position of its own, bullets and tasks included,
// not just numbered ones. The list is tested first because the other two conditions read through
// it.
bool numbersItems(const BlockAttribute &block)
{
    return block.list() && !block.list()->continuation && !block.list()->levels.empty();
}

} // namespace

// Numbers from the table alone without looking at the text, so the caller has to pass the blocks
// in document order and keep one table for the whole run. Bullets and tasks leave the table
// untouched.
std::optional<QString> EditorStyle::forwardListMarker(const BlockAttribute &block, Ordinals &ordinals)
{
    if (!numbersItems(block))
        return std::nullopt;
    const ListContext &list = *block.list();
    const ListLevel &last = list.levels.back();
    if (last.kind.tag() != ListKind::Tag::ordered)
        return plainMarker(list);
    auto it = ordinals.find(last.listID);
    // The table holds the last ordinal used, counted from 0. In a list starting at 5 the first
    // item finds no entry, gets ordinal 0 and shows 5; the next gets 1 and shows 6.
    const std::int64_t ordinal = it == ordinals.end() ? 0 : it->second + 1;
    ordinals[last.listID] = ordinal;
    return orderedMarker(number(last.start, ordinal), last.orderedType);
}

// Like forwardListMarker(), but able to begin in the middle of a list: the first item met of each
// list counts its predecessors in the text, and later ones continue from the table. A long list is
// thus walked back once per pass and not once per item.
std::optional<QString> EditorStyle::backwardMarker(const AttributedText &text, qsizetype start,
                                                   const BlockAttribute &block, Ordinals &ordinals) const
{
    if (!numbersItems(block))
        return std::nullopt;
    const ListContext &list = *block.list();
    const ListLevel &last = list.levels.back();
    if (last.kind.tag() != ListKind::Tag::ordered)
        return plainMarker(list);
    std::int64_t ordinal = 0;
    if (auto it = ordinals.find(last.listID); it != ordinals.end()) {
        ordinal = it->second + 1;
    } else {
        const std::size_t depth = list.depth();
        qsizetype pos = start;
        while (pos > 0) {
            const qsizetype prev = Projection::paragraphStart(text, pos - 1);
            const auto attr = Projection::blockAttribute(text, prev);
            const auto &l = attr->list();
            // Stops at the first paragraph outside this list at this depth. Deeper paragraphs
            // whose ancestor at this depth is the same list do not stop the walk.
            if (!l || l->depth() < depth || l->levels[depth - 1].listID != last.listID)
                break;
            // Nested items and continuation paragraphs are passed over uncounted. With two items
            // at this depth above, one of them followed by a nested item, the ordinal is 2, and a
            // list starting at 1 shows 3.
            if (l->depth() == depth && !l->continuation)
                ++ordinal;
            pos = prev;
        }
    }
    ordinals[last.listID] = ordinal;
    return orderedMarker(number(last.start, ordinal), last.orderedType);
}

// ---------------------------------------------------------------------------
// Restyling

// Writes go out as one batch per pass: one write per paragraph run would shift the whole
// run vector each time.
struct EditorStyle::Target {
    // Refers to the very text that the two functions below change, so everything needed must be
    // read before either is called.
    const AttributedText &text;
    // Replaces the whole attribute set of each range, while the function below writes a single key
    // and leaves the rest. One implementation thereby serves both a storage and a plain text.
    std::function<void(const std::vector<AttributedText::AttributeWrite> &)> set;
    std::function<void(AttributeKey, const std::vector<std::pair<TextRange, AttributeValue>> &)> add;
};

// Collects first and writes after: the collector holds references to sets inside the text, which a
// write in the middle could invalidate.
void EditorStyle::restyleTarget(Target &target, TextRange range, std::optional<TextRange> skipping,
                                bool recomputeMarkers, bool onlyRange) const
{
    std::vector<AttributedText::AttributeWrite> writes;
    collectRestyle(target.text, {range}, skipping, recomputeMarkers, onlyRange, writes);
    if (!writes.empty())
        target.set(writes);
}

namespace {

// A restyled set depends only on the old set and what the paragraph adds to it, and
// runs of like paragraphs share interned sets: each distinct case is built once.
struct RestyleKey {
    // Compared by address, as are the block and inset. Two equal objects at different addresses
    // only cost a second build of the same set.
    const void *old;
    const void *block;
    std::optional<QString> marker;
    const void *inset;
    std::optional<ImageAttributes::Alignment> caption;
    bool operator==(const RestyleKey &) const = default;
};
struct RestyleKeyHash {
    // Marker and caption are shifted by 1 when present, so that an alignment with the value 0 does
    // not hash like no caption.
    std::size_t operator()(const RestyleKey &k) const
    {
        std::size_t h = mixDisplayHash(std::hash<const void *>()(k.old), std::hash<const void *>()(k.block));
        h = mixDisplayHash(h, k.marker ? qHash(*k.marker) + 1 : 0);
        h = mixDisplayHash(h, std::hash<const void *>()(k.inset));
        return mixDisplayHash(h, k.caption ? 1 + std::size_t(*k.caption) : 0);
    }
};

} // namespace

// Reads the text and appends to the writes, changing nothing itself. For each paragraph it settles
// the marker, inset and caption alignment, then rebuilds each run from its semantic keys. Results
// are reused from the last case or the table where old set and paragraph values are the same.
void EditorStyle::collectRestyle(const AttributedText &text, const std::vector<TextRange> &ranges,
                                 std::optional<TextRange> skipping, bool recomputeMarkers, bool onlyRange,
                                 std::vector<AttributedText::AttributeWrite> &writes) const
{
    // The cursor below reads a run straight away, so there has to be one.
    if (text.isEmpty())
        return;
    std::unordered_map<RestyleKey, AttributeSet, RestyleKeyHash> restyledSets;
    // Like paragraphs follow each other: the last case answers before the table is asked.
    std::optional<RestyleKey> lastKey;
    AttributeSet lastSet;
    // Paragraphs ascend within a range (and ranges mostly do): a cursor over the runs finds
    // each paragraph's runs without a search from the top.
    const std::size_t runCount = text.runCount();
    std::size_t cursor = 0;
    const auto runAt = [&](qsizetype at) {
        // Searches only when the position lies behind the cursor or at least eight runs ahead;
        // nearer positions are reached by stepping. Either way the cursor ends on the last run
        // that starts at or before the position.
        if (text.runStart(cursor) > at || (cursor + 8 < runCount && text.runStart(cursor + 8) <= at))
            cursor = text.runAt(at, std::size_t(-1));
        while (cursor + 1 < runCount && text.runStart(cursor + 1) <= at)
            ++cursor;
        return cursor;
    };
    const auto runEnd = [&](std::size_t i) { return i + 1 < runCount ? text.runStart(i + 1) : text.length(); };
    // Neighbouring runs restyled alike go out as one write.
    const auto write = [&](TextRange r, const AttributeSet &set) {
        // Only writes that touch are joined: [0,4) and [4,7) with the same set become [0,7). A run
        // skipped because it was already right leaves a gap, and the next write starts anew.
        if (!writes.empty() && writes.back().range.end() == r.location && writes.back().attributes == set)
            writes.back().range.length += r.length;
        else
            writes.push_back(AttributedText::AttributeWrite{r, set});
    };
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        const TextRange range = ranges[index];
        // Numbering continues only within one range: items between ranges are not counted.
        Ordinals ordinals;
        for (const Projection::Paragraph &p : Projection::paragraphs(text, range)) {
            const TextRange full = p.full();
            // One shared character with the skipped range leaves the whole paragraph alone.
            if (full.length == 0 || (skipping && intersects(*skipping, full)))
                continue;
            const qsizetype c = full.location;
            // full is not empty, so c lies inside the text: one lookup serves the keys read at c.
            const AttributeSet &atStart = text.runAttributes(runAt(c));
            const BlockAttribute::Pointer block = TextAttributes::blockAttribute(atStart.value(AttributeKey::Block));
            const TextRange targetRange = onlyRange ? full.intersection(range) : full;
            std::optional<QString> marker;
            const AttributeValue *existing = atStart.value(AttributeKey::ListMarker);
            // An existing marker is kept only on a paragraph that starts a list item. A
            // continuation or a paragraph no longer in a list goes to backwardMarker(), which
            // returns none, so its old marker disappears.
            if (!recomputeMarkers && existing && existing->asString() && block->list() && !block->list()->continuation)
                marker = *existing->asString();
            else
                marker = backwardMarker(text, c, *block, ordinals);
            // Tested after the marker, so an ordered item numbered above still advances the table
            // even when none of it is rewritten.
            if (targetRange.isEmpty())
                continue;
            // When only the start of a paragraph is rewritten, the inset is read from the first
            // character after that part, which is not being restyled. For a paragraph [10,30) and
            // a range [10,14) that is position 14. If the range covers the whole paragraph, the
            // position is its end, outside it, and no inset is taken.
            const qsizetype probe = onlyRange && targetRange.location == c ? targetRange.end() : c;
            std::shared_ptr<const FloatInset> inset;
            if (full.contains(probe)) {
                const AttributeSet &atProbe = probe == c ? atStart : text.runAttributes(runAt(probe));
                if (const auto *v = atProbe.value(AttributeKey::FloatInset))
                    inset = v->objectPointer<FloatInset>();
            }
            std::optional<ImageAttributes::Alignment> caption;
            // A caption at the very start of the text has nothing before it to align with, so no
            // alignment is looked up.
            if (block->kind().isCaption() && c > 0)
                caption = Projection::captionAlignment(text, c);

            const bool codeBlock = block->kind().isCodeBlock();
            const bool atom = block->kind().isAtom();
            // Tries the last case, then the table, and builds a set only when both miss. In all
            // three a run whose set would not change produces no write.
            const auto restyleRun = [&](TextRange r, const AttributeSet &old) {
                RestyleKey key{old.identity(), block.get(), marker, inset.get(), caption};
                if (lastKey && *lastKey == key) {
                    if (lastSet != old)
                        write(r, lastSet);
                    return;
                }
                if (const auto known = restyledSets.find(key); known != restyledSets.end()) {
                    if (known->second != old)
                        write(r, known->second);
                    lastKey = std::move(key);
                    lastSet = known->second;
                    return;
                }
                RunStyle run;
                run.marks = TextAttributes::marks(old.value(AttributeKey::Marks));
                if (!codeBlock)
                    if (const auto *v = old.value(AttributeKey::Link); v && v->asString())
                        run.link = *v->asString();
                // Inline code loses its colour keys but keeps its link key, which the display step
                // then does not draw.
                if (!codeBlock && !run.marks.contains(MarkSet::code))
                    run.colors = TextAttributes::colors(old);
                run.marker = marker;
                run.inset = inset;
                run.captionAlignment = caption;
                std::vector<AttributeSet::Entry> entries;
                entries.reserve(12);
                const AttributeValue *ownBlock = old.value(AttributeKey::Block);
                // A run keeps its own block value if it has a valid one, but its look follows the
                // block at the paragraph's start, so a paragraph is drawn as one kind throughout.
                appendSemantic(entries, ownBlock && ownBlock->as<BlockAttribute>() ? *ownBlock : AttributeValue(block),
                               run.marks, run.link, run.colors);
                appendDisplayAttributes(entries, block, run);
                // The new set starts empty, so any key that is neither built above nor copied here
                // is lost. These cannot be derived from the semantic keys and are carried over,
                // for code blocks and atoms only.
                if (codeBlock)
                    if (const auto *v = old.value(AttributeKey::DetectedLanguage))
                        entries.emplace_back(AttributeKey::DetectedLanguage, *v);
                if (codeBlock)
                    if (const auto *v = old.value(AttributeKey::SyntaxColor))
                        entries.emplace_back(AttributeKey::SyntaxColor, *v);
                if (atom)
                    if (const auto *v = old.value(AttributeKey::Attachment))
                        entries.emplace_back(AttributeKey::Attachment, *v);
                AttributeSet restyled(std::move(entries));
                // Copies the key into the table before the next line moves it away.
                restyledSets.emplace(key, restyled);
                lastKey = std::move(key);
                lastSet = restyled;
                // Sets are interned, so this is a pointer test; a run already styled costs no edit.
                if (restyled != old)
                    write(r, restyled);
            };
            for (std::size_t i = runAt(targetRange.location); i < runCount && text.runStart(i) < targetRange.end(); ++i) {
                // Clips the run to the target, as the first and last runs may reach beyond it: a
                // run [5,20) with a target [8,12) gives 8 and a length of 4.
                const qsizetype from = std::max(text.runStart(i), targetRange.location);
                restyleRun(TextRange(from, std::min(runEnd(i), targetRange.end()) - from), text.runAttributes(i));
            }
        }
    }
}

// Recomputes the numbers of ordered items without rebuilding their sets. The first item of each
// list looks back beyond the range, so a range may begin in the middle of a list.
void EditorStyle::refreshTarget(Target &target, TextRange range) const
{
    const AttributedText &text = target.text;
    if (text.isEmpty())
        return;
    Ordinals ordinals;
    std::vector<std::pair<TextRange, AttributeValue>> writes;
    for (const Projection::Paragraph &p : Projection::paragraphs(text, range)) {
        const TextRange full = p.full();
        if (full.length == 0)
            continue;
        const auto block = Projection::blockAttribute(text, full.location);
        // The list test comes first, as it guarantees the level read after it. Bullets and tasks
        // are passed over because their markers do not depend on position.
        if (!numbersItems(*block) || block->list()->levels.back().kind.tag() != ListKind::Tag::ordered)
            continue;
        const auto marker = backwardMarker(text, full.location, *block, ordinals);
        const AttributeValue *existing = text.attribute(AttributeKey::ListMarker, full.location);
        // Compares with the marker at the paragraph's first character and, if that differs or is
        // missing, writes the new one over the whole paragraph.
        if (marker && (!existing || !existing->asString() || *existing->asString() != *marker))
            writes.emplace_back(full, AttributeValue(*marker));
    }
    if (!writes.empty())
        target.add(AttributeKey::ListMarker, writes);
}

void EditorStyle::restyle(TextStorage &storage, TextRange range, std::optional<TextRange> skipping,
                          bool recomputeMarkers, bool onlyRange) const
{
    Target target{storage.text(), [&](const auto &writes) { storage.setAttributes(writes); },
                  [&](AttributeKey k, const auto &writes) { storage.addAttribute(k, writes); }};
    // The batch is opened even if nothing turns out to need a write, unlike in the overload for
    // several ranges, which opens one only when it has writes.
    storage.beginEditing();
    restyleTarget(target, range, skipping, recomputeMarkers, onlyRange);
    storage.endEditing();
}

void EditorStyle::restyle(TextStorage &storage, const std::vector<TextRange> &ranges, bool recomputeMarkers) const
{
    std::vector<AttributedText::AttributeWrite> writes;
    // All ranges are read before any is written, so a paragraph found in two ranges would be
    // written twice, both times from its old set.
    collectRestyle(storage.text(), ranges, std::nullopt, recomputeMarkers, false, writes);
    if (writes.empty())
        return;
    storage.beginEditing();
    storage.setAttributes(writes);
    storage.endEditing();
}

void EditorStyle::restyle(AttributedText &text, TextRange range, std::optional<TextRange> skipping,
                          bool recomputeMarkers, bool onlyRange) const
{
    Target target{text, [&](const auto &writes) { text.setAttributes(writes); },
                  [&](AttributeKey k, const auto &writes) { text.addAttribute(k, writes); }};
    // A plain text has no edit batch to open: the collected writes go straight to it in one call.
    restyleTarget(target, range, skipping, recomputeMarkers, onlyRange);
}

void EditorStyle::refreshMarkers(TextStorage &storage, TextRange range) const
{
    Target target{storage.text(), [&](const auto &writes) { storage.setAttributes(writes); },
                  [&](AttributeKey k, const auto &writes) { storage.addAttribute(k, writes); }};
    // Numbers are computed inside the batch, but the text changes only at the end, in a single
    // call that sets the marker key.
    storage.beginEditing();
    refreshTarget(target, range);
    storage.endEditing();
}

void EditorStyle::refreshMarkers(AttributedText &text, TextRange range) const
{
    Target target{text, [&](const auto &writes) { text.setAttributes(writes); },
                  [&](AttributeKey k, const auto &writes) { text.addAttribute(k, writes); }};
    // Works on the text in place and leaves it untouched when the numbers already fit.
    refreshTarget(target, range);
}

} // namespace tovra
