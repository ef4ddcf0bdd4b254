// How the editor draws a block for one base size and contrast setting: sizes, fonts,
// paragraph styles, colours, display and typing attributes, list markers and restyling.
// Immutable apart from its caches, which are guarded by locks: the builders may be called
// from any thread; restyle and refreshMarkers run where the text they change may be edited.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/AttributedText.h"
#include "TovraText/BlockAttribute.h"

#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tovra {

class TextStorage;

// A colour that resolves differently in light and dark appearance.
struct DisplayColor {
    QColor light;
    QColor dark;

    static DisplayColor fixed(const QColor &c) { return {c, c}; }
    QColor resolved(bool darkAppearance) const { return darkAppearance ? dark : light; }

    // The platform roles the editor draws with.
    static DisplayColor text();
    static DisplayColor secondaryLabel();
    static DisplayColor link();
    static DisplayColor clear();

    friend bool operator==(const DisplayColor &a, const DisplayColor &b)
    {
        return a.light == b.light && a.dark == b.dark && a.light.alpha() == b.light.alpha()
            && a.dark.alpha() == b.dark.alpha();
    }
    std::size_t hash() const;
};

// The layout of a paragraph: indents, spacing that adds up, line height, alignment, tabs.
struct ParagraphStyle {
    enum class Alignment : std::uint8_t { natural, center, right, justified };

    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0; // 0 or negative: measured from the trailing edge
    double lineHeightMultiple = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double spacingBefore = 0;
    double spacingAfter = 0;
    Alignment alignment = Alignment::natural;
    double defaultTabInterval = 0; // 0: the engine's default tab stops
    bool noTabStops = false;

    friend bool operator==(const ParagraphStyle &, const ParagraphStyle &) = default;
};

// The display values of one run, interned by the style that made them under
// `tovra.display`. Fonts and paragraph styles are the style's shared cache entries and
// compare by identity, so values of two different styles never compare equal.
class DisplayAttributes final : public AttributeObject {
public:
    enum Underline : int { NoUnderline = 0, SingleUnderline = 1, DottedUnderline = 257 };

    std::shared_ptr<const QFont> font;
    std::shared_ptr<const ParagraphStyle> paragraphStyle;
    std::optional<DisplayColor> foreground;
    std::optional<DisplayColor> background;
    int underline = NoUnderline;
    int strikethrough = 0;
    double baselineOffset = 0;
    double obliqueness = 0;
    QString toolTip;

    bool equals(const AttributeObject &other) const override;
    std::size_t hash() const override;
    QString debugText() const override;
};

class EditorStyle {
public:
    EditorStyle(double baseSize, bool highContrast);
    EditorStyle(const EditorStyle &) = delete;
    EditorStyle &operator=(const EditorStyle &) = delete;

    static constexpr double nominalBodySize = 12;
    static constexpr double syntheticItalic = 0.2;
    static constexpr double scriptScale = 0.7;
    static constexpr double superscriptRise = 0.35;
    static constexpr double subscriptDrop = 0.15;
    static constexpr double darkHighlightAlpha = 0.35;
    static constexpr double codePadding = 12;
    static const QString bullets[3];
    static const QString uncheckedMarker;
    static const QString checkedMarker;

    double baseSize() const { return m_baseSize; }
    bool highContrast() const { return m_highContrast; }
    double indentPerLevel() const { return m_indentPerLevel; }
    // Lines at their font's own height and no room between paragraphs, as a paper page draws a
    // text box. Set before the style lays anything out.
    void setPlainLines(bool plain) { m_plainLines = plain; }

    // Sizes
    double textSize(const BlockKind &kind, const TextColors &typography) const;
    double headingSize(std::int64_t level) const;
    double captionSize() const;
    double displaySize(std::int64_t points) const;
    std::int64_t nominalSize(double size) const;

    // Fonts
    std::shared_ptr<const QFont> font(const BlockKind &kind, MarkSet marks, const TextColors &typography) const;
    static QStringList fontNames(FontFamily family);
    static QFont previewFont(std::optional<FontFamily> family, double size);
    // The family code is set in: the first installed family known to be monospaced whose
    // glyphs measure alike, else the system's fixed font. Worked out once per process.
    static QString codeFamily();
    // Whether the font's glyphs all advance alike, measured (a font's own fixed-pitch
    // flag is not reliable).
    static bool isMonospaced(const QFont &font);

    // Paragraphs
    std::shared_ptr<const ParagraphStyle> paragraphStyle(const BlockAttribute &block, const FloatInset *inset,
                                                         std::optional<ImageAttributes::Alignment> captionAlignment) const;

    // Colours
    static DisplayColor displayColor(const QString &hex, bool highlight, bool highContrast);
    static std::optional<QColor> exactColor(const QString &hex);
    static bool isDark(const QString &hex);
    static QString backgroundHex(bool dark);
    static DisplayColor codeBackground();
    static DisplayColor codeBlockBackground();

    // Display and typing attributes
    struct RunStyle {
        MarkSet marks;
        std::optional<QString> marker;
        std::optional<QString> link;
        std::shared_ptr<const FloatInset> inset;
        TextColors colors;
        std::optional<ImageAttributes::Alignment> captionAlignment;
    };
    // The display value and the derived keys of one run; the caller adds the semantic keys.
    std::vector<AttributeSet::Entry> displayAttributes(const BlockAttribute::Pointer &block, const RunStyle &run) const;
    // The same appended to `entries`, in key order (after any semantic keys already there).
    void appendDisplayAttributes(std::vector<AttributeSet::Entry> &entries, const BlockAttribute::Pointer &block,
                                 const RunStyle &run) const;
    // The semantic keys of a run in key order: block, marks, link, then the set colour keys.
    static void appendSemantic(std::vector<AttributeSet::Entry> &entries, const AttributeValue &block, MarkSet marks,
                               const std::optional<QString> &link, const TextColors &colors);
    AttributeSet typingAttributes(const BlockAttribute::Pointer &block, MarkSet marks,
                                  const std::optional<QString> &link, const TextColors &colors,
                                  std::shared_ptr<const FloatInset> inset = nullptr,
                                  std::optional<ImageAttributes::Alignment> captionAlignment = std::nullopt) const;

    // List markers. The ordinal table maps a list identifier to the last ordinal numbered.
    using Ordinals = std::unordered_map<QString, std::int64_t>;
    static std::optional<QString> forwardListMarker(const BlockAttribute &block, Ordinals &ordinals);
    static QString orderedMarker(std::int64_t n, const JSONValue &type);
    static QString alpha(std::int64_t n, bool upper);
    static QString roman(std::int64_t n);
    // a + b, or the largest integer where that overflows.
    static std::int64_t number(std::int64_t a, std::int64_t b);

    // Gives every run of the paragraphs in `range` a complete new attribute set from its
    // semantic keys. Paragraphs overlapping `skipping` are left alone; existing list markers
    // are kept unless `recomputeMarkers`; with `onlyRange` only the part of each paragraph
    // inside `range` is rewritten. Keeps attachments of atoms and syntax colours and detected
    // languages of code blocks; drops every other key. One edit batch on a storage.
    void restyle(TextStorage &storage, TextRange range, std::optional<TextRange> skipping, bool recomputeMarkers,
                 bool onlyRange) const;
    void restyle(AttributedText &text, TextRange range, std::optional<TextRange> skipping, bool recomputeMarkers,
                 bool onlyRange) const;
    // Restyles each range in turn (whole paragraphs, none sharing a paragraph with another)
    // with one batch write for them all.
    void restyle(TextStorage &storage, const std::vector<TextRange> &ranges, bool recomputeMarkers) const;
    // Renumbers the ordered list items in `range`; touches only `tovra.listMarker`.
    void refreshMarkers(TextStorage &storage, TextRange range) const;
    void refreshMarkers(AttributedText &text, TextRange range) const;

    // The interned display value equal to `value`.
    std::shared_ptr<const DisplayAttributes> intern(DisplayAttributes value) const;

    struct Target;

private:
    struct FontKey {
        double size;
        bool bold, heading, italic, mono;
        int family; // -1: none
        friend bool operator==(const FontKey &, const FontKey &) = default;
    };
    struct FontKeyHash {
        std::size_t operator()(const FontKey &k) const;
    };
    struct ParagraphKey {
        int heading; // -1: not a heading
        std::size_t depth;
        bool listItem, code, resource;
        int alignment; // -1: none
        bool floating, callout;
        double insetLeft, insetRight, insetClear;
        int textAlign; // -1: none
        bool caption;
        friend bool operator==(const ParagraphKey &, const ParagraphKey &) = default;
    };
    struct ParagraphKeyHash {
        std::size_t operator()(const ParagraphKey &k) const;
    };

    std::shared_ptr<const QFont> codeFont() const;
    std::optional<QString> backwardMarker(const AttributedText &text, qsizetype start, const BlockAttribute &block,
                                          Ordinals &ordinals) const;
    void restyleTarget(Target &target, TextRange range, std::optional<TextRange> skipping, bool recomputeMarkers,
                       bool onlyRange) const;
    // Restyles the ranges in turn; like runs share their restyled set across the ranges.
    void collectRestyle(const AttributedText &text, const std::vector<TextRange> &ranges,
                        std::optional<TextRange> skipping, bool recomputeMarkers, bool onlyRange,
                        std::vector<AttributedText::AttributeWrite> &writes) const;
    void refreshTarget(Target &target, TextRange range) const;

    double m_baseSize;
    bool m_highContrast;
    double m_indentPerLevel;
    bool m_plainLines = false;
    mutable std::mutex m_lock;
    mutable std::unordered_map<FontKey, std::shared_ptr<const QFont>, FontKeyHash> m_fontCache;
    mutable std::unordered_map<ParagraphKey, std::shared_ptr<const ParagraphStyle>, ParagraphKeyHash>
        m_paragraphCache;
    mutable std::mutex m_displayLock;
    // Interned display values by hash.
    mutable std::unordered_map<std::size_t, std::vector<std::shared_ptr<const DisplayAttributes>>> m_displayCache;
};

} // namespace tovra
