/*
 * Turns blocks into one attributed string and back. attributedString writes each block as its text
 * plus a "\n", with the block's structure stored in the attributes, and turns line breaks inside a
 * block into U+2028 so that they do not end the paragraph. blocks goes the other way: it finds the
 * paragraphs by scanning for "\n", then block rebuilds each from the attribute at its first unit
 * and from its runs. The scans exist for plain strings and for attributed text, and share one
 * paragraph loop.
 */
#include "TovraText/Projection.h"

#include "TovraText/EditorStyle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace tovra::Projection {

namespace {

constexpr qsizetype kMaxWindow = 4096;
std::atomic<qsizetype> g_window{kMaxWindow};

// Must look for the same four units as splitLines: one missed here would reach the string uncut,
// and a "\n" would then end the paragraph early.
bool hasSeparator(QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029')
            return true;
    }
    return false;
}

// Appends a text run, joining it onto the last inline when the formatting matches.
void appendRun(std::vector<Inline> &inlines, QStringView text, MarkSet marks, const std::optional<QString> &link,
               const TextColors &colors)
{
    if (!inlines.empty()) {
        Inline &last = inlines.back();
        // Runs that differ only in display attributes have equal marks, link and colours, so they
        // become one inline again. A hard break is never extended, so text after it starts a new
        // inline.
        if (!last.isHardBreak() && last.marks == marks && last.link == link && last.colors == colors) {
            last.text += text;
            return;
        }
    }
    inlines.push_back(Inline::run(text.toString(), marks, link, colors));
}

// What a run's attributes mean for the document, read once per distinct set.
struct RunMeaning {
    MarkSet marks;
    std::optional<QString> link;
    TextColors colors;
};

RunMeaning meaning(const AttributeSet &set)
{
    RunMeaning m;
    m.marks = TextAttributes::marks(set.value(AttributeKey::Marks));
    // Code carries neither link nor colours, so both stay empty here whatever the attributes hold.
    if (m.marks.contains(MarkSet::code))
        return m;
    if (const auto *v = set.value(AttributeKey::Link); v && v->asString())
        m.link = *v->asString();
    m.colors = TextAttributes::colors(set);
    return m;
}

// Calls fn(segment) for the lines of `text` cut at LF, CR, CR LF, U+2028 and U+2029, and
// onBreak() between them.
template <typename Segment, typename Break>
void splitLines(QStringView text, Segment &&fn, Break &&onBreak)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u != u'\n' && u != u'\r' && u != u'\u2028' && u != u'\u2029')
            continue;
        fn(text.mid(start, i - start));
        onBreak();
        // CR LF is one break, so its LF is skipped: "a\r\nb" gives "a", one break, "b".
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == QChar(u'\n'))
            ++i;
        start = i + 1;
    }
    // The rest is passed on even when empty: "a\n" gives "a", a break, then an empty segment,
    // which the callers must skip.
    fn(text.mid(start));
}

} // namespace

qsizetype scanWindow()
{
    return g_window.load(std::memory_order_relaxed);
}

void setScanWindowForTesting(qsizetype units)
{
    // The lower bound of 1 matters: with a window of 0 the scans would never advance and would
    // loop forever.
    g_window.store(std::clamp<qsizetype>(units, 1, kMaxWindow), std::memory_order_relaxed);
}

qsizetype paragraphStart(const QString &string, qsizetype index)
{
    // Scanned in place, window by window: copying a whole window out cost more than the
    // search for a short paragraph.
    const qsizetype window = scanWindow();
    qsizetype end = std::clamp<qsizetype>(index, 0, string.size());
    const char16_t *data = reinterpret_cast<const char16_t *>(string.utf16());
    // Steps backwards through [0, end). The terminator is a single unit, so windows need no
    // overlap. For "ab\ncd" and index 4, the "\n" at 2 is found and 3 returned, whatever the
    // window size.
    while (end > 0) {
        const qsizetype n = std::min(window, end);
        const qsizetype start = end - n;
        const qsizetype k = QStringView(data + start, n).lastIndexOf(QChar(terminator));
        if (k >= 0)
            return start + k + 1;
        end = start;
    }
    return 0;
}

std::optional<qsizetype> nextTerminator(const QString &string, qsizetype index)
{
    const qsizetype window = scanWindow();
    const qsizetype length = string.size();
    const char16_t *data = reinterpret_cast<const char16_t *>(string.utf16());
    for (qsizetype i = std::max<qsizetype>(index, 0); i < length;) {
        const qsizetype n = std::min(window, length - i);
        const qsizetype k = QStringView(data + i, n).indexOf(QChar(terminator));
        if (k >= 0)
            return i + k;
        i += n;
    }
    return std::nullopt;
}

// An index on a terminator belongs to the paragraph it ends: index 2 in "ab\ncd" gives units 0 to
// 2. After a final terminator, the index at the end gives an empty paragraph without one.
Paragraph paragraph(const QString &string, qsizetype index)
{
    const qsizetype start = paragraphStart(string, index);
    if (const auto t = nextTerminator(string, start))
        return Paragraph{TextRange(start, *t - start), true};
    return Paragraph{TextRange(start, string.size() - start), false};
}

qsizetype paragraphStart(const AttributedText &text, qsizetype index)
{
    // The search begins one unit before `index`, so a terminator at `index` itself does not count
    // as the start of a new paragraph.
    return text.lastIndexOf(QChar(terminator), std::min(index, text.length()) - 1) + 1;
}

std::optional<qsizetype> nextTerminator(const AttributedText &text, qsizetype index)
{
    const qsizetype t = text.indexOf(QChar(terminator), index);
    return t >= 0 ? std::optional<qsizetype>(t) : std::nullopt;
}

Paragraph paragraph(const AttributedText &text, qsizetype index)
{
    const qsizetype start = paragraphStart(text, index);
    if (const auto t = nextTerminator(text, start))
        return Paragraph{TextRange(start, *t - start), true};
    return Paragraph{TextRange(start, text.length() - start), false};
}

namespace {

// The paragraphs meeting `range`, over the editor's text or a plain string alike.
template <typename Source>
std::vector<Paragraph> paragraphsIn(const Source &source, qsizetype length, TextRange range)
{
    std::vector<Paragraph> out;
    qsizetype start = paragraphStart(source, range.location);
    while (true) {
        const auto t = nextTerminator(source, start);
        if (!t) {
            out.push_back(Paragraph{TextRange(start, length - start), false});
            break;
        }
        out.push_back(Paragraph{TextRange(start, *t - start), true});
        const qsizetype next = *t + 1;
        // Tested after the push, so even an empty range gives one paragraph. With "ab\ncd\n", the
        // range 0 to 3 gives only "ab" and 0 to 4 gives both. The whole text, 0 to 6, also gives
        // two: the final terminator adds no empty third.
        if (next >= range.end())
            break;
        start = next;
    }
    return out;
}

} // namespace

std::vector<Paragraph> paragraphs(const AttributedText &text, TextRange range)
{
    return paragraphsIn(text, text.length(), range);
}

std::vector<Paragraph> paragraphs(const QString &string, TextRange range)
{
    return paragraphsIn(string, string.size(), range);
}

BlockAttribute::Pointer blockAttribute(const AttributedText &text, qsizetype index)
{
    // The empty paragraph after a final terminator starts at the text's length, where there is no
    // attribute to read; it counts as a plain paragraph.
    if (index < 0 || index >= text.length())
        return BlockAttribute::paragraph();
    return TextAttributes::blockAttribute(text.attribute(AttributeKey::Block, index));
}

std::optional<ImageAttributes::Alignment> captionAlignment(const AttributedText &text, qsizetype index)
{
    if (index <= 0)
        return std::nullopt;
    // `index` should be a paragraph's start: the unit before it is then the previous paragraph's
    // terminator, and the lookup lands on that paragraph. From further inside, the lookup would
    // find the caption's own paragraph instead.
    const auto before = blockAttribute(text, paragraphStart(text, index - 1));
    if (const auto *image = before->kind().imageAttributes(); image && !image->wrap)
        return image->alignment;
    return std::nullopt;
}

AttributeSet semantic(const BlockAttribute::Pointer &block, MarkSet marks)
{
    return TextAttributes::semantic(block, marks);
}

AttributedText attributedString(const std::vector<Block> &input, const EditorStyle &style)
{
    static const std::vector<Block> emptyDocument{Block{}};
    // An empty list is written as one default block, so the result has at least a terminator.
    const std::vector<Block> &blocks = input.empty() ? emptyDocument : input;
    QString string;
    qsizetype expected = 0;
    for (const Block &b : blocks) {
        // An upper bound: two units cover an atom's character and the terminator, and one more per
        // inline covers a hard break. A block holding "abc" reserves 6 and uses 4.
        expected += 2;
        for (const Inline &in : b.inlines)
            expected += in.text.size() + 1;
    }
    string.reserve(expected);
    std::vector<AttributedText::Run> runs;
    runs.reserve(blocks.size() * 4);
    EditorStyle::Ordinals ordinals;

    // Neighbouring blocks often share their structure, marker and run styles: reuse the
    // attribute and the interned sets of the previous paragraph while they still fit.
    struct CachedRun {
        MarkSet marks;
        std::optional<QString> link;
        TextColors colors;
        AttributeSet set;
    };
    BlockAttribute::Pointer attribute;
    std::optional<QString> lastMarker;
    std::optional<ImageAttributes::Alignment> lastCaption;
    AttributeSet plain;
    std::vector<CachedRun> cachedRuns;
    std::vector<AttributeSet::Entry> entries;

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks[i];
        // Compares what the attribute keeps, not the raw block: collapsed counts only for
        // headings, and alignment only for kinds that take it. A stray flag on another kind
        // therefore does not prevent reuse.
        const bool sameShape = attribute && b.kind == attribute->kind() && b.anchorID == attribute->anchorID()
            && (b.collapsed && b.kind.isHeading()) == attribute->collapsed() && b.list == attribute->list()
            && (b.kind.takesTextAlign() ? b.textAlign : std::nullopt) == attribute->textAlign();
        if (!sameShape)
            attribute = BlockAttribute::make(b);
        std::optional<ImageAttributes::Alignment> caption;
        if (b.kind.isCaption() && i > 0)
            if (const auto *image = blocks[i - 1].kind.imageAttributes(); image && !image->wrap)
                caption = image->alignment;
        // Called for every block in order, even one of the same shape, because the same ordinals
        // are carried through the whole list.
        auto marker = EditorStyle::forwardListMarker(*attribute, ordinals);

        EditorStyle::RunStyle plainRun;
        plainRun.marker = marker;
        plainRun.captionAlignment = caption;
        const AttributeValue blockValue(attribute);
        // The cached sets contain the block value, marker and caption alignment, so a change in
        // any of these drops them all. List items of equal shape still need new sets when their
        // markers differ.
        if (!sameShape || i == 0 || marker != lastMarker || caption != lastCaption) {
            // Building a set moves this vector away, so it is cleared to a known state and
            // reserved again before each use.
            entries.clear();
            entries.reserve(12);
            EditorStyle::appendSemantic(entries, blockValue, MarkSet(), std::nullopt, TextColors::none());
            style.appendDisplayAttributes(entries, attribute, plainRun);
            plain = AttributeSet(std::move(entries));
            cachedRuns.clear();
            lastMarker = marker;
            lastCaption = caption;
        }
        // A run records only where it starts, so it must be added before the string grows. Equal
        // neighbouring sets share a run, even across paragraphs.
        auto append = [&](QStringView text, const AttributeSet &set) {
            if (runs.empty() || runs.back().attributes != set)
                runs.push_back({string.size(), set});
            string.append(text);
        };

        if (attribute->kind().isAtom()) {
            append(QStringView(u"\uFFFC"), plain);
        } else {
            const bool codeBlock = attribute->kind().isCodeBlock();
            for (const Inline &in : b.inlines) {
                if (in.isHardBreak()) {
                    append(QStringView(u"\u2028"), plain);
                    continue;
                }
                if (in.text.isEmpty())
                    continue;
                // The same rule as in meaning(): code has no colours. Dropping them before the
                // lookup also lets code runs that differ only in colour share one cached set.
                const TextColors colors =
                    codeBlock || in.marks.contains(MarkSet::code) ? TextColors::none() : in.colors;
                AttributeSet set;
                auto cached = std::find_if(cachedRuns.begin(), cachedRuns.end(), [&](const CachedRun &c) {
                    return c.marks == in.marks && c.link == in.link && c.colors == colors;
                });
                if (cached != cachedRuns.end()) {
                    set = cached->set;
                } else {
                    EditorStyle::RunStyle textRun = plainRun;
                    textRun.marks = in.marks;
                    textRun.link = in.link;
                    textRun.colors = colors;
                    entries.clear();
                    entries.reserve(12);
                    EditorStyle::appendSemantic(entries, blockValue, in.marks, in.link, colors);
                    style.appendDisplayAttributes(entries, attribute, textRun);
                    set = AttributeSet(std::move(entries));
                    // At most eight sets are kept, the oldest leaving first, so the linear search
                    // stays short.
                    if (cachedRuns.size() >= 8)
                        cachedRuns.erase(cachedRuns.begin());
                    cachedRuns.push_back({in.marks, in.link, colors, set});
                }
                if (!hasSeparator(in.text)) {
                    append(in.text, set);
                    continue;
                }
                splitLines(
                    in.text,
                    [&](QStringView segment) {
                        // Breaks take the paragraph's plain set, not the run's: a bold "a\nb"
                        // becomes bold "a", a plain U+2028 and bold "b".
                        if (!segment.isEmpty())
                            append(segment, set);
                    },
                    [&] { append(QStringView(u"\u2028"), plain); });
            }
        }
        // Every block ends this way, atoms and the last one included. An empty block therefore
        // still has a unit that carries its attribute, which block() reads back.
        append(QStringView(u"\n"), plain);
    }
    return AttributedText::fromRuns(std::move(string), std::move(runs));
}

Block block(const AttributedText &text, const Paragraph &paragraph)
{
    const TextRange content = paragraph.content;
    const auto attribute = blockAttribute(text, content.location);
    Block out;
    out.kind = attribute->kind();
    out.list = attribute->list();
    // An atom keeps only its kind and list; its placeholder character is not read back as text.
    if (attribute->kind().isAtom())
        return out;
    if (attribute->kind().isCodeBlock()) {
        QString code = text.substring(content);
        // Undoes the U+2028 written for line breaks, so code comes back as one unstyled run with
        // "\n" between its lines, not as hard breaks.
        code.replace(QChar(lineSeparator), QChar(terminator));
        if (!code.isEmpty())
            out.inlines.push_back(Inline::run(code));
        return out;
    }
    out.anchorID = attribute->anchorID();
    out.collapsed = attribute->collapsed();
    out.textAlign = attribute->textAlign();
    // Declared before the view and kept as long, since the view may point into it.
    QString scratch;
    const QStringView characters = text.view(content, scratch);
    AttributeSet lastSet;
    RunMeaning last;
    bool haveLast = false;
    text.enumerateRuns(content, [&](TextRange r, const AttributeSet &set) {
        // A run with the same set as the one before reuses its meaning instead of reading the
        // attributes again.
        if (!haveLast || set != lastSet) {
            last = meaning(set);
            lastSet = set;
            haveLast = true;
        }
        const QStringView piece = characters.mid(r.location - content.location, r.length);
        splitLines(
            piece,
            [&](QStringView segment) {
                if (!segment.isEmpty())
                    appendRun(out.inlines, segment, last.marks, last.link, last.colors);
            },
            [&] { out.inlines.push_back(Inline::hardBreak()); });
    });
    return out;
}

std::vector<Block> blocks(const AttributedText &text, std::optional<TextRange> range)
{
    // Without a range the whole text is read; an empty text still gives one block, from its single
    // empty paragraph.
    const TextRange r = range.value_or(TextRange(0, text.length()));
    const std::vector<Paragraph> all = paragraphs(text, r);
    std::vector<Block> out;
    out.reserve(all.size());
    for (const Paragraph &p : all)
        out.push_back(block(text, p));
    return out;
}

} // namespace tovra::Projection
