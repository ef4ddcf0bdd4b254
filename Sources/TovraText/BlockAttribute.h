// The immutable values the editor's text carries per paragraph: the block attribute
// under `tovra.block` (kind, anchor, collapsed, list, alignment) and the float inset
// beside floating pictures; plus the conversions of marks and text colours to and from
// attributes. Immutable; shared freely between runs, undo records and threads.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/Attributes.h"

#include <memory>
#include <optional>

namespace tovra {

class BlockAttribute final : public AttributeObject {
public:
    // Applies the invariants: collapsed only for headings, alignment only for headings and paragraphs.
    BlockAttribute(BlockKind kind, std::optional<QString> anchorID, bool collapsed, std::optional<ListContext> list,
                   std::optional<TextAlignment> textAlign);
    explicit BlockAttribute(const Block &block);

    using Pointer = std::shared_ptr<const BlockAttribute>;
    static Pointer make(const Block &block);
    // The one shared plain-paragraph attribute.
    static const Pointer &paragraph();

    const BlockKind &kind() const { return m_kind; }
    const std::optional<QString> &anchorID() const { return m_anchorID; }
    bool collapsed() const { return m_collapsed; }
    const std::optional<ListContext> &list() const { return m_list; }
    const std::optional<TextAlignment> &textAlign() const { return m_textAlign; }

    std::size_t depth() const { return m_list ? m_list->depth() : 0; }
    bool isHeading() const { return m_kind.isHeading(); }
    // A block with this structure and no inlines.
    Block shape() const;

    // Fields to replace; an outer empty optional keeps the current value, an inner empty clears it.
    struct Changes {
        std::optional<BlockKind> kind = std::nullopt;
        std::optional<std::optional<QString>> anchorID = std::nullopt;
        std::optional<bool> collapsed = std::nullopt;
        std::optional<std::optional<ListContext>> list = std::nullopt;
        std::optional<std::optional<TextAlignment>> textAlign = std::nullopt;
    };
    Pointer with(const Changes &changes) const;

    bool equals(const AttributeObject &other) const override;
    std::size_t hash() const override;
    // "Block(heading(2), anchor: -, depth: 1, cont, collapsed, center)"
    QString debugText() const override;

private:
    BlockKind m_kind;
    std::optional<QString> m_anchorID;
    bool m_collapsed = false;
    std::optional<ListContext> m_list;
    std::optional<TextAlignment> m_textAlign;
    std::size_t m_hash = 0;
};

class FloatInset final : public AttributeObject {
public:
    // Left and right round to the nearest point (halves away from zero); clear rounds up.
    explicit FloatInset(double left = 0, double right = 0, double clear = 0);

    double left() const { return m_left; }
    double right() const { return m_right; }
    double clear() const { return m_clear; }
    bool isEmpty() const { return m_left == 0 && m_right == 0 && m_clear == 0; }

    bool equals(const AttributeObject &other) const override;
    std::size_t hash() const override;
    QString debugText() const override;

private:
    double m_left;
    double m_right;
    double m_clear;
};

namespace TextAttributes {

// The block attribute a `tovra.block` value holds; the plain paragraph when absent or foreign.
BlockAttribute::Pointer blockAttribute(const AttributeValue *value);
// A `tovra.marks` value as marks; empty when absent or not a number.
MarkSet marks(const AttributeValue *value);
AttributeValue marksValue(MarkSet marks);
// The four colour and typography keys of a set, normalised; foreign values read as absent.
TextColors colors(const AttributeSet &attributes);
// The set with the four keys written from `colors` (absent fields remove their key).
AttributeSet applying(const TextColors &colors, const AttributeSet &attributes);
// `tovra.block` and `tovra.marks` alone.
AttributeSet semantic(const BlockAttribute::Pointer &block, MarkSet marks);

inline constexpr AttributeKey colorKeys[] = {AttributeKey::TextColor, AttributeKey::Highlight,
                                             AttributeKey::FontFamily, AttributeKey::FontSize};

} // namespace TextAttributes

} // namespace tovra
