/*
 * Gives blocks and their parts names, plain text, equality, hashes and a readable dump. Enum names
 * come from tables that serve both writing and parsing. Hashes nest as the types do: a block mixes
 * in its kind, list context and inlines, a table its rows, a cell its paragraphs and lines. A
 * field that equality ignores must stay out of the hash, or equal values would hash apart. Row
 * hashes are cached in the row nodes behind atomics, so several threads may hash the same table.
 * The PrintTo functions follow the same nesting.
 */
#include "TovraCore/Blocks.h"

#include "TovraFoundation/ID.h"

#include <cmath>
#include <ostream>
#include <sstream>

namespace tovra {

namespace {
// Each table is indexed by its enum's integer value, so its names must stand in the enum's order
// and grow with it; the functions below do not check the index.
constexpr const char *alignmentNames[] = {"center", "right", "justify"};
constexpr const char *alignmentTitles[] = {"Center", "Right", "Justify"};
constexpr const char *toneNames[] = {"info", "note", "success", "warning", "danger"};
constexpr const char *imageAlignmentNames[] = {"left", "center", "right"};
constexpr const char *imageWrapNames[] = {"left", "right"};

// The position found becomes the enum value: "right" is 1 among the text alignments but 2 among
// the image alignments. The comparison is exact, and an unknown name gives none.
template <typename E, std::size_t N>
std::optional<E> named(QStringView raw, const char *const (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}
} // namespace

QString rawValue(TextAlignment alignment) { return QString::fromLatin1(alignmentNames[int(alignment)]); }
QString title(TextAlignment alignment) { return QString::fromLatin1(alignmentTitles[int(alignment)]); }
std::optional<TextAlignment> textAlignmentNamed(QStringView raw) { return named<TextAlignment>(raw, alignmentNames); }

std::optional<TextAlignment> textAlignmentFromValue(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    // Lowercased first, so "CENTER" is accepted here though textAlignmentNamed() refuses it. An
    // unknown value gives none, just like a missing one.
    return textAlignmentNamed(value->toLower());
}

QString rawValue(CalloutTone tone) { return QString::fromLatin1(toneNames[int(tone)]); }
std::optional<CalloutTone> calloutToneNamed(QStringView raw) { return named<CalloutTone>(raw, toneNames); }

QString rawValue(ImageAttributes::Alignment alignment)
{
    return QString::fromLatin1(imageAlignmentNames[int(alignment)]);
}
QString rawValue(ImageAttributes::Wrap wrap) { return QString::fromLatin1(imageWrapNames[int(wrap)]); }
std::optional<ImageAttributes::Alignment> imageAlignmentNamed(QStringView raw)
{
    return named<ImageAttributes::Alignment>(raw, imageAlignmentNames);
}
std::optional<ImageAttributes::Wrap> imageWrapNamed(QStringView raw)
{
    return named<ImageAttributes::Wrap>(raw, imageWrapNames);
}

// ---------------------------------------------------------------------------

bool operator==(const Inline &a, const Inline &b)
{
    if (a.kind != b.kind)
        return false;
    // Breaks are equal whatever text, marks or link they hold; Inline::hash() stops at the same
    // point.
    if (a.kind == Inline::Kind::hardBreak)
        return true;
    return a.text == b.text && a.marks == b.marks && a.link == b.link && a.colors == b.colors;
}

QString plainText(const std::vector<Inline> &inlines)
{
    // Shortcut for a single text run: its string is returned as it is, sharing its data instead of
    // being appended to a new one.
    if (inlines.size() == 1 && !inlines[0].isHardBreak())
        return inlines[0].text;
    QString out;
    for (const Inline &run : inlines)
        if (run.isHardBreak())
            out += QLatin1Char('\n');
        else
            out += run.text;
    return out;
}

// The tone counts only for callouts and the open state only for toggles, so leftover values in
// other kinds make no difference. ListLevel::hash() makes the same choice.
bool operator==(const ListKind &a, const ListKind &b)
{
    if (a.m_tag != b.m_tag)
        return false;
    if (a.m_tag == ListKind::Tag::callout)
        return a.m_tone == b.m_tone;
    if (a.m_tag == ListKind::Tag::toggle)
        return a.m_open == b.m_open;
    return true;
}

// Each construction from a kind makes an id, so levels meant to belong to one list need the same
// listID set afterwards.
ListLevel::ListLevel(ListKind k) : kind(k), listID(ID::make()) {}

// ---------------------------------------------------------------------------

std::optional<double> ImageAttributes::width(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Collects digits and full stops and drops the rest: "320px" gives 320 and "50%" gives 50,
    // while "1.5.2" is refused for its second full stop.
    QString kept;
    for (char32_t c : text->toUcs4()) {
        // Digits of other scripts and signs such as "²" are kept so that the check below refuses
        // the text; dropping them would read "1²" as 1.
        if (c == U'.' || QChar::isDigit(c) || QChar::category(c) == QChar::Number_Letter
            || QChar::category(c) == QChar::Number_Other) {
            kept += QString::fromUcs4(&c, 1);
        }
    }
    // Only ASCII digits and one full stop read as a number.
    if (kept.isEmpty() || kept.count(u'.') > 1 || kept == QLatin1String("."))
        return std::nullopt;
    for (QChar ch : kept)
        if (ch != u'.' && !(ch >= u'0' && ch <= u'9'))
            return std::nullopt;
    bool ok = false;
    const double value = kept.toDouble(&ok);
    // Zero is refused, and so is a number too large for a double.
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    // Larger widths are capped: "20000" gives 10000.
    return std::min(value, 10000.0);
}

// ---------------------------------------------------------------------------

bool BlockKind::isAtom() const
{
    // A tag not listed counts as no atom, so a new kind that is one has to be added here.
    switch (tag()) {
    case Tag::image:
    case Tag::attachment:
    case Tag::table:
    case Tag::process:
    case Tag::taskRef:
    case Tag::eventRef:
    case Tag::divider:
    case Tag::tableOfContents:
        return true;
    default:
        return false;
    }
}

bool BlockKind::isLeafAtom() const { return isAtom() && !isTable() && !isProcess(); }

std::optional<std::int64_t> BlockKind::headingLevel() const
{
    if (const auto *h = std::get_if<Heading>(&m_value))
        return h->level;
    return std::nullopt;
}

std::optional<QString> BlockKind::codeLanguage() const
{
    if (const auto *c = std::get_if<CodeBlock>(&m_value))
        return c->language;
    return std::nullopt;
}

std::optional<QString> BlockKind::resourceID() const
{
    if (const auto *i = imageAttributes())
        return i->resourceID;
    if (const auto *a = attachmentAttributes())
        return a->resourceID;
    return std::nullopt;
}

// ---------------------------------------------------------------------------

const std::vector<ListLevel> &Block::levels() const
{
    // One shared empty vector lets the method return a reference even when the block has no list;
    // callers then see zero levels.
    static const std::vector<ListLevel> none;
    return list ? list->levels : none;
}

QString Block::plainText() const
{
    // The text comes from wherever the kind keeps it. An image without alt text or an attachment
    // without a filename gives an empty string.
    switch (kind.tag()) {
    case BlockKind::Tag::table:
        return kind.tableData()->plainText();
    case BlockKind::Tag::process:
        return kind.processDiagram()->plainText();
    case BlockKind::Tag::image:
        return kind.imageAttributes()->alt.value_or(QString());
    case BlockKind::Tag::attachment:
        return kind.attachmentAttributes()->filename.value_or(QString());
    default:
        return tovra::plainText(inlines);
    }
}

QString Block::copiedText() const
{
    if (const ProcessDiagram *diagram = kind.processDiagram())
        return diagram->flowText();
    return plainText();
}

// ---------------------------------------------------------------------------
// Hashing, over the same fields as equality

namespace {

// The shifts make the result depend on the order of the calls, so the same runs in another order
// normally give another hash.
void mix(std::size_t &h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

template <typename T, typename F>
void mixOptional(std::size_t &h, const std::optional<T> &value, F &&hashOf)
{
    // Mixing in presence first keeps none apart from an empty value, such as a missing link label
    // from a blank one.
    mix(h, value ? 1 : 0);
    if (value)
        mix(h, hashOf(*value));
}

// qHash values may change between Qt versions, so hashes built on them are for use in memory and
// not for storing.
std::size_t hashText(const QString &s) { return qHash(s); }
template <typename E>
std::size_t hashEnum(E e)
{
    return std::size_t(e);
}

std::size_t hashInlines(const std::vector<Inline> &inlines)
{
    std::size_t h = inlines.size();
    for (const Inline &run : inlines)
        mix(h, run.hash());
    return h;
}

std::size_t hashListContext(const ListContext &context)
{
    std::size_t h = context.levels.size();
    for (const ListLevel &level : context.levels)
        mix(h, level.hash());
    mix(h, context.continuation);
    mix(h, context.checked);
    return h;
}

std::size_t hashProcess(const ProcessDiagram &diagram)
{
    std::size_t h = std::size_t(diagram.direction);
    for (const ProcessStep &step : diagram.steps) {
        mix(h, hashText(step.text));
        mixOptional(h, step.color, hashEnum<ProcessColor>);
        mix(h, step.filled);
        mixOptional(h, step.id, hashText);
        mix(h, hashText(step.shape.rawValue));
        mixOptional(h, step.links, [](const std::vector<ProcessLink> &links) {
            std::size_t lh = links.size();
            for (const ProcessLink &link : links) {
                mix(lh, hashText(link.to));
                mixOptional(lh, link.label, hashText);
            }
            return lh;
        });
        mixOptional(h, step.note, hashText);
    }
    return h;
}

} // namespace

// `r` must be below the row count; it is not checked. The cells are walked until a hash is cached,
// and later calls return the stored value, so a row whose cells change needs a new node or its
// flag cleared.
std::size_t TableRows::rowHash(std::size_t r) const
{
    const Node &node = *m_nodes[r];
    // Acquire pairs with the release store at the end: a thread that sees the flag set also sees
    // the hash, so the hash itself can be read relaxed.
    if (node.hashed.load(std::memory_order_acquire))
        return node.hash.load(std::memory_order_relaxed);
    std::size_t h = node.cells.size();
    for (const TableCell &cell : node.cells)
        mix(h, cell.hash());
    // Racing readers compute the same value.
    node.hash.store(h, std::memory_order_relaxed);
    // Must come after the hash is stored; set earlier, it could let another thread read a hash not
    // yet written.
    node.hashed.store(true, std::memory_order_release);
    return h;
}

std::size_t TableData::hash() const
{
    std::size_t h = rows.size();
    for (std::size_t r = 0; r < rows.size(); ++r)
        mix(h, rows.rowHash(r));
    return h;
}

std::size_t Inline::hash() const
{
    std::size_t h = std::size_t(kind);
    if (kind == Kind::hardBreak)
        return h;
    mix(h, hashText(text));
    mix(h, marks.rawValue);
    mixOptional(h, link, hashText);
    mix(h, colors.hash());
    return h;
}

std::size_t ListLevel::hash() const
{
    std::size_t h = std::size_t(kind.tag());
    // Mixing the tone in for other kinds would give equal levels different hashes, since equality
    // skips it there.
    if (kind.tag() == ListKind::Tag::callout)
        mix(h, std::size_t(kind.tone()));
    if (kind.isToggle())
        mix(h, kind.isOpen());
    mix(h, hashText(listID));
    mix(h, std::size_t(start));
    mix(h, orderedType.hash());
    return h;
}

std::size_t BlockKind::hash() const
{
    std::size_t h = std::size_t(tag());
    // Kinds that reach the default, such as paragraph and divider, add nothing more and hash by
    // their tag alone.
    switch (tag()) {
    case Tag::heading:
        mix(h, std::size_t(*headingLevel()));
        break;
    case Tag::codeBlock:
        mixOptional(h, codeLanguage(), hashText);
        break;
    case Tag::image: {
        const ImageAttributes &i = *imageAttributes();
        mix(h, hashText(i.resourceID));
        mixOptional(h, i.alt, hashText);
        mixOptional(h, i.displayWidth, [](double d) { return std::hash<double>()(d); });
        mixOptional(h, i.alignment, hashEnum<ImageAttributes::Alignment>);
        mixOptional(h, i.wrap, hashEnum<ImageAttributes::Wrap>);
        mix(h, i.signature);
        break;
    }
    case Tag::attachment:
        mix(h, hashText(attachmentAttributes()->resourceID));
        mixOptional(h, attachmentAttributes()->filename, hashText);
        break;
    case Tag::table:
        mix(h, tableData()->hash());
        break;
    case Tag::process:
        mix(h, hashProcess(*processDiagram()));
        break;
    case Tag::taskRef:
        mix(h, hashText(taskBlock()->taskID));
        mix(h, hashText(taskBlock()->blockID));
        break;
    case Tag::eventRef:
        mix(h, hashText(eventBlock()->linkID));
        mix(h, eventBlock()->collapsed);
        break;
    default:
        break;
    }
    return h;
}

std::size_t TableCell::hash() const
{
    std::size_t h = header;
    mix(h, std::size_t(colspan));
    mix(h, std::size_t(rowspan));
    mixOptional(h, colwidth, [](const std::vector<std::int64_t> &widths) {
        std::size_t wh = widths.size();
        for (std::int64_t w : widths)
            mix(wh, std::size_t(w));
        return wh;
    });
    // The count goes in before the elements, here and for alignments and lines, to mark where one
    // list ends and the next begins.
    mix(h, paragraphs.size());
    for (const auto &p : paragraphs)
        mix(h, hashInlines(p));
    mix(h, alignments.size());
    for (const auto &a : alignments)
        mixOptional(h, a, hashEnum<TextAlignment>);
    mixOptional(h, formula, hashText);
    mix(h, lines.size());
    for (const CellLine &line : lines) {
        mix(h, line.kind.hash());
        mixOptional(h, line.list, hashListContext);
    }
    return h;
}

std::size_t Block::hash() const
{
    // The anchor and the collapsed state count, so two blocks with the same text but different
    // anchors normally hash apart.
    std::size_t h = kind.hash();
    mixOptional(h, anchorID, hashText);
    mix(h, collapsed);
    mixOptional(h, list, hashListContext);
    mix(h, hashInlines(inlines));
    mixOptional(h, textAlign, hashEnum<TextAlignment>);
    return h;
}

// ---------------------------------------------------------------------------
// Test output

namespace {
std::string str(const QString &s) { return s.toStdString(); }
} // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, so these functions have to stay in the
// namespace of the types they print.
void PrintTo(const Inline &run, std::ostream *os)
{
    if (run.isHardBreak()) {
        *os << "<br>";
        return;
    }
    *os << "\"" << str(run.text) << "\"";
    if (!run.marks.isEmpty())
        PrintTo(run.marks, os);
    if (run.link)
        *os << "<" << str(*run.link) << ">";
    if (!run.colors.isEmpty())
        PrintTo(run.colors, os);
}

void PrintTo(const ListLevel &level, std::ostream *os)
{
    // Indexed by the tag's value: a new list tag needs its name at the same position, or the read
    // runs past the end of the array.
    static const char *kinds[] = {"bullet", "ordered", "task", "quote", "callout", "toggle"};
    *os << kinds[int(level.kind.tag())];
    if (level.kind.tag() == ListKind::Tag::callout)
        *os << ":" << str(rawValue(level.kind.tone()));
    if (level.kind.isToggle())
        *os << (level.kind.isOpen() ? ":open" : ":closed");
    *os << "#" << str(level.listID);
    if (level.start != 1)
        *os << " start=" << level.start;
    if (!level.orderedType.isNull())
        *os << " type=" << level.orderedType.encoded().toStdString();
}

void PrintTo(const ListContext &context, std::ostream *os)
{
    *os << "[";
    // Two levels print as "[bullet#a, task#b]", with " checked" after the bracket when that is
    // set.
    for (std::size_t i = 0; i < context.levels.size(); ++i) {
        if (i)
            *os << ", ";
        PrintTo(context.levels[i], os);
    }
    *os << "]";
    if (context.continuation)
        *os << " cont";
    if (context.checked)
        *os << " checked";
}

void PrintTo(const BlockKind &kind, std::ostream *os)
{
    using T = BlockKind::Tag;
    // Leaving out a default lets the compiler warn about a tag that has no case here.
    switch (kind.tag()) {
    case T::paragraph:
        *os << "paragraph";
        break;
    case T::heading:
        *os << "heading" << *kind.headingLevel();
        break;
    case T::codeBlock:
        *os << "code(" << str(kind.codeLanguage().value_or(QStringLiteral("-"))) << ")";
        break;
    case T::image: {
        const auto &i = *kind.imageAttributes();
        *os << "image(" << str(i.resourceID);
        if (i.alt)
            *os << " alt=" << str(*i.alt);
        if (i.displayWidth)
            *os << " width=" << *i.displayWidth;
        if (i.alignment)
            *os << " align=" << str(rawValue(*i.alignment));
        if (i.wrap)
            *os << " wrap=" << str(rawValue(*i.wrap));
        if (i.signature)
            *os << " signature";
        *os << ")";
        break;
    }
    case T::attachment: {
        const auto &a = *kind.attachmentAttributes();
        *os << "attachment(" << str(a.resourceID) << (a.filename ? " " + str(*a.filename) : std::string()) << ")";
        break;
    }
    case T::divider:
        *os << "divider";
        break;
    case T::table:
        PrintTo(*kind.tableData(), os);
        break;
    case T::process:
        PrintTo(*kind.processDiagram(), os);
        break;
    case T::tableOfContents:
        *os << "toc";
        break;
    case T::taskRef:
        *os << "task(" << str(kind.taskBlock()->taskID) << " " << str(kind.taskBlock()->blockID) << ")";
        break;
    case T::eventRef:
        *os << "event(" << str(kind.eventBlock()->linkID) << (kind.eventBlock()->collapsed ? " collapsed" : "")
            << ")";
        break;
    case T::caption:
        *os << "caption";
        break;
    }
}

void PrintTo(const CellLine &line, std::ostream *os)
{
    PrintTo(line.kind, os);
    if (line.list) {
        *os << " ";
        PrintTo(*line.list, os);
    }
}

void PrintTo(const TableCell &cell, std::ostream *os)
{
    *os << (cell.header ? "th" : "td");
    // Spans of 1 are left out; a header cell over two columns prints as th colspan=2 {"Name"}.
    if (cell.colspan != 1)
        *os << " colspan=" << cell.colspan;
    if (cell.rowspan != 1)
        *os << " rowspan=" << cell.rowspan;
    if (cell.colwidth) {
        *os << " widths=(";
        for (auto w : *cell.colwidth)
            *os << w << " ";
        *os << ")";
    }
    if (cell.formula)
        *os << " formula=" << str(*cell.formula);
    *os << " {";
    for (std::size_t i = 0; i < cell.paragraphs.size(); ++i) {
        *os << (i ? " | " : "");
        if (auto a = cell.alignment(i))
            *os << str(rawValue(*a)) << ":";
        // The paragraphs set the length of the loop; `lines` may be shorter, so the index has to
        // be checked before it is read.
        if (i < cell.lines.size()) {
            PrintTo(cell.lines[i], os);
            *os << ":";
        }
        for (const Inline &run : cell.paragraphs[i])
            PrintTo(run, os);
    }
    *os << "}";
}

void PrintTo(const TableData &table, std::ostream *os)
{
    *os << "table(";
    for (const auto &row : table.rows) {
        *os << "[";
        for (std::size_t i = 0; i < row.size(); ++i) {
            *os << (i ? ", " : "");
            PrintTo(row[i], os);
        }
        *os << "]";
    }
    *os << ")";
}

void PrintTo(const Block &block, std::ostream *os)
{
    // Parts that are unset print nothing, so a plain level 2 heading is just heading2 "Title".
    PrintTo(block.kind, os);
    if (block.anchorID)
        *os << " anchor=" << str(*block.anchorID);
    if (block.collapsed)
        *os << " collapsed";
    if (block.textAlign)
        *os << " align=" << str(rawValue(*block.textAlign));
    if (block.list) {
        *os << " ";
        PrintTo(*block.list, os);
    }
    for (const Inline &run : block.inlines) {
        *os << " ";
        PrintTo(run, os);
    }
}

QString debugDump(const std::vector<Block> &blocks)
{
    // One block after another, each ended by a line feed; no blocks give an empty string. The text
    // passes through UTF-8 both ways, so characters outside ASCII survive.
    std::ostringstream os;
    for (const Block &b : blocks) {
        PrintTo(b, &os);
        os << "\n";
    }
    return QString::fromStdString(os.str());
}

} // namespace tovra
