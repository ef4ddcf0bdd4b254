#include "TovraText/BlockAttribute.h"

#include <QtCore/QHash>

#include <cmath>
#include <sstream>

namespace tovra {

namespace {

std::size_t mixAttributeHash(std::size_t seed, std::size_t v)
{
    return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashList(const std::optional<ListContext> &list)
{
    if (!list)
        return 0;
    std::size_t h = mixAttributeHash(list->continuation ? 3 : 5, list->checked ? 7 : 11);
    for (const auto &level : list->levels) {
        h = mixAttributeHash(h, std::size_t(level.kind.tag()));
        h = mixAttributeHash(h, qHash(level.listID));
        h = mixAttributeHash(h, std::size_t(level.start));
    }
    return h;
}

QString kindText(const BlockKind &kind)
{
    std::ostringstream os;
    PrintTo(kind, &os);
    return QString::fromStdString(os.str());
}

} // namespace

BlockAttribute::BlockAttribute(BlockKind kind, std::optional<QString> anchorID, bool collapsed,
                               std::optional<ListContext> list, std::optional<TextAlignment> textAlign)
    : m_kind(std::move(kind)), m_anchorID(std::move(anchorID)), m_collapsed(collapsed && m_kind.isHeading()),
      m_list(std::move(list)), m_textAlign(m_kind.takesTextAlign() ? textAlign : std::nullopt)
{
    std::size_t h = mixAttributeHash(std::size_t(m_kind.tag()), m_kind.headingLevel().value_or(0));
    h = mixAttributeHash(h, m_anchorID ? qHash(*m_anchorID) : 1);
    h = mixAttributeHash(h, m_collapsed ? 1 : 0);
    h = mixAttributeHash(h, hashList(m_list));
    h = mixAttributeHash(h, m_textAlign ? std::size_t(*m_textAlign) + 1 : 0);
    // A table's content goes into the hash: interning compares sets of equal hash in full,
    // and every version of a table the undo history keeps would otherwise share one hash.
    // Rows shared with an earlier version keep their hashes: a one-cell change hashes a row.
    if (const TableData *table = m_kind.tableData())
        h = mixAttributeHash(h, table->hash());
    m_hash = h;
}

BlockAttribute::BlockAttribute(const Block &block)
    : BlockAttribute(block.kind, block.anchorID, block.collapsed, block.list, block.textAlign)
{
}

BlockAttribute::Pointer BlockAttribute::make(const Block &block)
{
    return std::make_shared<const BlockAttribute>(block);
}

const BlockAttribute::Pointer &BlockAttribute::paragraph()
{
    static const Pointer p =
        std::make_shared<const BlockAttribute>(BlockKind::paragraph(), std::nullopt, false, std::nullopt, std::nullopt);
    return p;
}

Block BlockAttribute::shape() const
{
    Block b;
    b.kind = m_kind;
    b.anchorID = m_anchorID;
    b.collapsed = m_collapsed;
    b.list = m_list;
    b.textAlign = m_textAlign;
    return b;
}

BlockAttribute::Pointer BlockAttribute::with(const Changes &c) const
{
    return std::make_shared<const BlockAttribute>(c.kind ? *c.kind : m_kind, c.anchorID ? *c.anchorID : m_anchorID,
                                                  c.collapsed ? *c.collapsed : m_collapsed, c.list ? *c.list : m_list,
                                                  c.textAlign ? *c.textAlign : m_textAlign);
}

bool BlockAttribute::equals(const AttributeObject &other) const
{
    if (this == &other)
        return true;
    auto *o = dynamic_cast<const BlockAttribute *>(&other);
    return o && m_hash == o->m_hash && m_kind == o->m_kind && m_anchorID == o->m_anchorID
        && m_collapsed == o->m_collapsed && m_list == o->m_list && m_textAlign == o->m_textAlign;
}

std::size_t BlockAttribute::hash() const
{
    return m_hash;
}

QString BlockAttribute::debugText() const
{
    QString s = QStringLiteral("Block(") + kindText(m_kind) + QStringLiteral(", anchor: ")
        + m_anchorID.value_or(QStringLiteral("-")) + QStringLiteral(", depth: ") + QString::number(depth());
    if (m_list && m_list->continuation)
        s += QStringLiteral(", cont");
    if (m_collapsed)
        s += QStringLiteral(", collapsed");
    if (m_textAlign)
        s += QStringLiteral(", ") + rawValue(*m_textAlign);
    return s + QLatin1Char(')');
}

FloatInset::FloatInset(double left, double right, double clear)
    : m_left(std::round(left)), m_right(std::round(right)), m_clear(std::ceil(clear))
{
    // -0 from rounding small negatives reads as 0.
    if (m_left == 0)
        m_left = 0;
    if (m_right == 0)
        m_right = 0;
    if (m_clear == 0)
        m_clear = 0;
}

bool FloatInset::equals(const AttributeObject &other) const
{
    auto *o = dynamic_cast<const FloatInset *>(&other);
    return o && m_left == o->m_left && m_right == o->m_right && m_clear == o->m_clear;
}

std::size_t FloatInset::hash() const
{
    return mixAttributeHash(mixAttributeHash(std::hash<double>{}(m_left), std::hash<double>{}(m_right)), std::hash<double>{}(m_clear));
}

QString FloatInset::debugText() const
{
    return QStringLiteral("Inset(%1, %2, %3)").arg(m_left).arg(m_right).arg(m_clear);
}

namespace TextAttributes {

BlockAttribute::Pointer blockAttribute(const AttributeValue *value)
{
    if (value)
        if (auto p = value->objectPointer<BlockAttribute>())
            return p;
    return BlockAttribute::paragraph();
}

MarkSet marks(const AttributeValue *value)
{
    if (value)
        if (const auto *i = value->asInt())
            return MarkSet(std::uint8_t(*i & 0xFF));
    return MarkSet();
}

AttributeValue marksValue(MarkSet marks)
{
    return AttributeValue(int(marks.rawValue));
}

TextColors colors(const AttributeSet &attributes)
{
    TextColors c;
    if (const auto *v = attributes.value(AttributeKey::TextColor); v && v->asString())
        c.text = TextColors::normalize(QStringView(*v->asString()));
    if (const auto *v = attributes.value(AttributeKey::Highlight); v && v->asString())
        c.highlight = TextColors::normalize(QStringView(*v->asString()));
    if (const auto *v = attributes.value(AttributeKey::FontFamily); v && v->asString())
        c.fontFamily = fontFamilyNamed(*v->asString());
    if (const auto *v = attributes.value(AttributeKey::FontSize); v && v->asInt() && FontSize::inRange(*v->asInt()))
        c.setFontSize(*v->asInt());
    return c;
}

AttributeSet applying(const TextColors &colors, const AttributeSet &attributes)
{
    std::vector<AttributeSet::Entry> entries;
    entries.reserve(attributes.entries().size() + 4);
    for (const auto &e : attributes.entries()) {
        if (e.first == AttributeKey::TextColor || e.first == AttributeKey::Highlight
            || e.first == AttributeKey::FontFamily || e.first == AttributeKey::FontSize)
            continue;
        entries.push_back(e);
    }
    if (colors.text)
        entries.emplace_back(AttributeKey::TextColor, *colors.text);
    if (colors.highlight)
        entries.emplace_back(AttributeKey::Highlight, *colors.highlight);
    if (colors.fontFamily)
        entries.emplace_back(AttributeKey::FontFamily, rawValue(*colors.fontFamily));
    if (colors.fontSize())
        entries.emplace_back(AttributeKey::FontSize, std::int64_t(*colors.fontSize()));
    return AttributeSet(std::move(entries));
}

AttributeSet semantic(const BlockAttribute::Pointer &block, MarkSet marks)
{
    return AttributeSet({{AttributeKey::Block, AttributeValue(block)}, {AttributeKey::Marks, marksValue(marks)}});
}

} // namespace TextAttributes

} // namespace tovra
