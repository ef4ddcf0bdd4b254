/*
 * Supplies the colours, sizes, fonts and paragraph styles for drawing blocks, all scaled from one
 * base size. A block's kind, marks and typography are first reduced to a small key; the font or
 * paragraph style is then built on the first request for that key and shared from a cache
 * afterwards. Both caches sit behind m_lock, while resolved text and highlight colours are kept in
 * a separate process-wide cache with its own lock. Paragraph styles depend on fonts for code
 * blocks, because their tab width is measured from the code font.
 */
#include "TovraText/EditorStyle.h"

#include "TovraText/ColorContrast.h"

#include <QtCore/QHash>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <atomic>
#include <cmath>
#include <map>

namespace tovra {

namespace {

// Order matters: mixing a then b gives a different result from b then a, so swapping two fields of
// a key normally changes its hash.
std::size_t mixStyleHash(std::size_t seed, std::size_t v)
{
    return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0.0; equal keys must
// have equal hashes.
std::size_t hashDouble(double d)
{
    return std::hash<double>{}(d == 0 ? 0.0 : d);
}

std::size_t hashColor(const QColor &c)
{
    return std::hash<quint64>{}(quint64(c.rgba64()));
}

QString systemFamily()
{
    return QGuiApplication::font().family();
}

QFont systemFont(double size, QFont::Weight weight)
{
    QFont f(systemFamily());
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

// The style hint and fixed pitch steer Qt's font matching towards another fixed-width face if the
// code family cannot be matched.
QFont monospacedFont(double size, QFont::Weight weight)
{
    QFont f(EditorStyle::codeFamily());
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

// A font with the italic face of its own family, when the family has one.
std::optional<QFont> italicFace(const QFont &font)
{
    QFont f = font;
    f.setItalic(true);
    // QFontInfo describes the font Qt actually resolved, not the one requested. An italic that
    // comes from a different family is rejected, and the caller then keeps the upright font.
    const QFontInfo info(f);
    if (info.italic() && info.family() == QFontInfo(font).family())
        return f;
    return std::nullopt;
}

// A font together with whether it came from the list in fontNames(); the serif, monospaced and
// system choices leave `named` false.
struct FamilyFont {
    QFont font;
    bool named = false;
};

FamilyFont serifFont(double size, QFont::Weight weight)
{
    QFont f(QStringLiteral("serif"));
    f.setStyleHint(QFont::Serif);
    f.setPointSizeF(size);
    f.setWeight(weight);
    if (QFontInfo(f).family().isEmpty())
        return {systemFont(size, weight), false};
    return {f, false};
}

// Picks the first installed name from fontNames(). If none is installed, slab serif falls back to
// the serif font and the other families to the system font.
FamilyFont familyFont(FontFamily family, double size, QFont::Weight weight)
{
    switch (family) {
    case FontFamily::serif:
        return serifFont(size, weight);
    case FontFamily::monospace:
        return {monospacedFont(size, weight), false};
    default:
        break;
    }
    const QStringList installed = QFontDatabase::families();
    for (const QString &name : EditorStyle::fontNames(family)) {
        if (!installed.contains(name))
            continue;
        QFont f(name);
        f.setPointSizeF(size);
        // A heavier weight is kept only if it still resolves to the same family. Otherwise the
        // text stays at normal weight, so bold words do not switch to another typeface.
        if (weight != QFont::Normal) {
            QFont bold = f;
            bold.setWeight(weight);
            if (QFontInfo(bold).family() == QFontInfo(f).family())
                f = bold;
        }
        return {f, true};
    }
    if (family == FontFamily::slabSerif)
        return serifFont(size, weight);
    return {systemFont(size, weight), false};
}

} // namespace

// ---------------------------------------------------------------------------
// Colours

DisplayColor DisplayColor::text()
{
    // The first colour is for light mode and the second for dark. Alpha 216 of 255 is about 85%
    // opacity, so the text blends slightly with whatever is behind it.
    return {QColor(0, 0, 0, 216), QColor(255, 255, 255, 216)};
}

DisplayColor DisplayColor::secondaryLabel()
{
    return {QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)};
}

DisplayColor DisplayColor::link()
{
    return {QColor(0x00, 0x68, 0xDA), QColor(0x41, 0x9C, 0xFF)};
}

DisplayColor DisplayColor::clear()
{
    return {QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)};
}

std::size_t DisplayColor::hash() const
{
    return mixStyleHash(hashColor(light), hashColor(dark));
}

DisplayColor EditorStyle::codeBackground()
{
    // QColor takes alpha as 0 to 255, so the fractions are scaled: 0.06 becomes 15 and 0.09
    // becomes 23.
    return {QColor(0, 0, 0, qRound(0.06 * 255)), QColor(255, 255, 255, qRound(0.09 * 255))};
}

DisplayColor EditorStyle::codeBlockBackground()
{
    return {QColor(0, 0, 0, qRound(0.045 * 255)), QColor(255, 255, 255, qRound(0.06 * 255))};
}

// The colour as written, with no adjustment for dark mode or contrast; nullopt when the hex cannot
// be parsed.
std::optional<QColor> EditorStyle::exactColor(const QString &hex)
{
    const auto c = TextColors::components(hex);
    if (!c)
        return std::nullopt;
    return QColor(c->red, c->green, c->blue);
}

// Uses the same 0.2 luminance limit at which displayColor() starts lightening text. A hex that
// cannot be parsed counts as not dark.
bool EditorStyle::isDark(const QString &hex)
{
    const auto c = TextColors::components(hex);
    return c && ColorContrast::relativeLuminance(c->red, c->green, c->blue) < 0.2;
}

QString EditorStyle::backgroundHex(bool dark)
{
    return dark ? QStringLiteral("#1E1E1E") : QStringLiteral("#FFFFFF");
}

// Resolves a stored colour into its light and dark variants. Normally light mode shows the colour
// unchanged and only dark mode adapts it; with high contrast, text is adjusted for both modes.
DisplayColor EditorStyle::displayColor(const QString &hex, bool highlight, bool highContrast)
{
    static std::mutex lock;
    static std::map<QString, DisplayColor> cache;
    // The prefix keeps the four variants of one hex apart: "#FFCC00" as a high contrast highlight
    // is stored under "h!#FFCC00", as plain text under "t#FFCC00".
    const QString key = QLatin1String(highlight ? "h" : "t") + QLatin1String(highContrast ? "!" : "") + hex;
    std::lock_guard guard(lock);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    const auto c = TextColors::components(hex);
    // Falls back to the ordinary text colour, for highlights too, and returns before anything is
    // cached.
    if (!c)
        return DisplayColor::text();
    const QColor base(c->red, c->green, c->blue);
    const double lum = ColorContrast::relativeLuminance(c->red, c->green, c->blue);
    auto resolve = [&](bool dark) -> QColor {
        if (highContrast) {
            // High contrast highlights stay opaque in both modes, so the dark mode alpha below is
            // not applied to them.
            if (highlight)
                return base;
            // Each mode is adjusted against its own page colour, so one hex can end up as two
            // different text colours. The unadjusted colour is used if the result cannot be
            // parsed.
            return exactColor(ColorContrast::adjusted(hex, 4.5, backgroundHex(dark))).value_or(base);
        }
        if (!dark)
            return base;
        if (highlight) {
            QColor h = base;
            h.setAlphaF(float(darkHighlightAlpha));
            return h;
        }
        // Dark text would vanish on a dark page, so each channel moves 45% of the way to white:
        // black (0) becomes 115, and 51 becomes 143.
        if (lum < 0.2)
            return QColor(qRound(base.red() + (255 - base.red()) * 0.45), qRound(base.green() + (255 - base.green()) * 0.45),
                          qRound(base.blue() + (255 - base.blue()) * 0.45));
        return base;
    };
    DisplayColor result{resolve(false), resolve(true)};
    cache.emplace(key, result);
    return result;
}

// ---------------------------------------------------------------------------
// Sizes

const QString EditorStyle::bullets[3] = {QStringLiteral("\u2022"), QStringLiteral("\u25E6"), QStringLiteral("\u25AA")};
const QString EditorStyle::uncheckedMarker = QStringLiteral("\u2610");
const QString EditorStyle::checkedMarker = QStringLiteral("\u2611");

// The indent per level is rounded to a whole number, so nested levels line up on whole units: base
// 16 gives 27, and depth 2 then starts at 54.
EditorStyle::EditorStyle(double baseSize, bool highContrast)
    : m_baseSize(baseSize), m_highContrast(highContrast), m_indentPerLevel(std::round(baseSize * 1.7))
{
}

// An explicit font size wins over the block's kind, so a heading with its own size ignores its
// level.
double EditorStyle::textSize(const BlockKind &kind, const TextColors &typography) const
{
    if (const auto n = typography.fontSize())
        return displaySize(*n);
    if (const auto level = kind.headingLevel())
        return headingSize(*level);
    if (kind.isCaption())
        return captionSize();
    return m_baseSize;
}

// Levels from 4 up share the smallest factor. At base 16, levels 1 to 4 give 30, 24, 20 and 17.
double EditorStyle::headingSize(std::int64_t level) const
{
    const double f = level == 1 ? 1.85 : level == 2 ? 1.5 : level == 3 ? 1.25 : 1.07;
    return std::round(m_baseSize * f);
}

double EditorStyle::captionSize() const
{
    return std::round(m_baseSize * 0.87);
}

// Converts a stored size, which is relative to nominalBodySize, to the current base size. Doubling
// before rounding and halving after keeps half points, so a stored size equal to nominalBodySize
// shows at the base size to the nearest half point.
double EditorStyle::displaySize(std::int64_t points) const
{
    return std::round(m_baseSize * double(points) / nominalBodySize * 2) / 2;
}

// The reverse of displaySize(), rounded to whole points. Infinity and NaN are caught first because
// llround has no defined result for them.
std::int64_t EditorStyle::nominalSize(double size) const
{
    if (!std::isfinite(size))
        return std::int64_t(nominalBodySize);
    return std::int64_t(std::llround(size * nominalBodySize / m_baseSize));
}

// ---------------------------------------------------------------------------
// Fonts

std::size_t EditorStyle::FontKeyHash::operator()(const FontKey &k) const
{
    std::size_t h = hashDouble(k.size);
    // Each flag gets its own bit, so no two combinations of flags produce the same value before
    // mixing.
    h = mixStyleHash(h, std::size_t(k.bold) | std::size_t(k.heading) << 1 | std::size_t(k.italic) << 2
                   | std::size_t(k.mono) << 3);
    // Family is -1 when none is chosen; adding one maps that to 0 and keeps the cast to an
    // unsigned type from wrapping.
    return mixStyleHash(h, std::size_t(k.family + 1));
}

QStringList EditorStyle::fontNames(FontFamily family)
{
    // Debian's free faces first (scripts/install-deps brings them), then the other systems' names.
    switch (family) {
    case FontFamily::slabSerif:
        return {QStringLiteral("Roboto Slab"), QStringLiteral("Rockwell-Regular"), QStringLiteral("AmericanTypewriter")};
    case FontFamily::script:
        return {QStringLiteral("Dancing Script"), QStringLiteral("SnellRoundhand"), QStringLiteral("Apple-Chancery")};
    case FontFamily::handwritten:
        return {QStringLiteral("Comic Neue"), QStringLiteral("Noteworthy-Light"), QStringLiteral("BradleyHandITCTT-Bold"),
                QStringLiteral("MarkerFelt-Thin")};
    default:
        return {};
    }
}

QFont EditorStyle::previewFont(std::optional<FontFamily> family, double size)
{
    if (!family)
        return systemFont(size, QFont::Normal);
    return familyFont(*family, size, QFont::Normal).font;
}

// Measures the font instead of relying on what it reports: narrow, wide, digit, punctuation and
// space characters must all be within 1% of the width of "m". A font with no width for "m" fails.
bool EditorStyle::isMonospaced(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(QLatin1Char('m'));
    if (advance <= 0)
        return false;
    for (const QChar c : QStringLiteral("iW0.l_ "))
        if (std::abs(metrics.horizontalAdvance(c) - advance) > advance / 100)
            return false;
    return true;
}

// Chosen once, on the first call, and kept for the life of the process; fonts installed later are
// not considered.
QString EditorStyle::codeFamily()
{
    static const QString chosen = [] {
        // Families that are monospaced by design, in the order we prefer them.
        const char *const known[] = {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Source Code Pro",
                                     "Ubuntu Mono", "Fira Mono", "Hack", "Cousine", "FreeMono"};
        const QStringList installed = QFontDatabase::families();
        for (const char *name : known) {
            const QString family = QString::fromLatin1(name);
            if (!installed.contains(family, Qt::CaseInsensitive))
                continue;
            // Being listed as installed is not enough: the name must also resolve to that very
            // family and measure as fixed width before it is accepted.
            QFont f(family);
            f.setPointSizeF(12);
            if (QFontInfo(f).family().compare(family, Qt::CaseInsensitive) == 0 && isMonospaced(f))
                return family;
        }
        return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    }();
    return chosen;
}

std::shared_ptr<const QFont> EditorStyle::codeFont() const
{
    return font(BlockKind::paragraph(), MarkSet::code, TextColors::none());
}

std::shared_ptr<const QFont> EditorStyle::font(const BlockKind &kind, MarkSet marks, const TextColors &typography) const
{
    // A code block ignores marks and typography. This cannot recurse further, because codeFont()
    // asks for a paragraph with the code mark, which is not a code block.
    if (kind.isCodeBlock())
        return codeFont();
    const TextColors none;
    const bool mono = marks.contains(MarkSet::code);
    // Inline code drops the chosen family and size but still follows the block's kind: in a level
    // 1 heading at base 16 it is 30 * 0.9 = 27.
    const TextColors &typo = mono ? none : typography;
    double size = textSize(kind, typo);
    if (mono)
        size = std::round(size * 0.9);
    // Applied after the code reduction, so superscript code shrinks twice; the result is rounded
    // to half points.
    if (marks.contains(MarkSet::superscript) || marks.contains(MarkSet::subscript))
        size = std::round(size * scriptScale * 2) / 2;
    const bool heading = kind.isHeading();
    // Headings are bold already, so adding the bold mark to one gives the same key and the same
    // cached font.
    const bool bold = heading || marks.contains(MarkSet::bold);
    const bool italic = marks.contains(MarkSet::italic);
    // Every input that affects the font must be in this key, or two different requests would share
    // one cached font.
    const FontKey key{size, bold, heading, italic, mono, typo.fontFamily ? int(*typo.fontFamily) : -1};

    std::lock_guard guard(m_lock);
    if (auto it = m_fontCache.find(key); it != m_fontCache.end())
        return it->second;

    QFont made;
    bool done = false;
    if (mono) {
        made = monospacedFont(size, bold ? QFont::DemiBold : QFont::Normal);
    } else {
        // Headings use a heavier weight than bold body text, which is why the key holds `heading`
        // as well as `bold`. The monospaced branches stop at DemiBold even in headings.
        const QFont::Weight weight = bold ? (heading ? QFont::Bold : QFont::DemiBold) : QFont::Normal;
        if (!typo.fontFamily) {
            made = systemFont(size, weight);
        } else if (*typo.fontFamily == FontFamily::monospace) {
            made = monospacedFont(size, bold ? QFont::DemiBold : QFont::Normal);
        } else {
            const FamilyFont ff = familyFont(*typo.fontFamily, size, weight);
            made = ff.font;
            if (italic && ff.named) {
                if (auto face = italicFace(made))
                    made = *face;
                // The italic face has already been looked for, so the general attempt below is
                // skipped whether or not one was found.
                done = true;
            }
        }
    }
    if (italic && !done)
        if (auto face = italicFace(made))
            made = *face;
    auto shared = std::make_shared<const QFont>(made);
    m_fontCache.emplace(key, shared);
    return shared;
}

// ---------------------------------------------------------------------------
// Paragraph styles

std::size_t EditorStyle::ParagraphKeyHash::operator()(const ParagraphKey &k) const
{
    // Absent values are stored as -1, so heading, alignment and text alignment are each raised by
    // one before the cast.
    std::size_t h = std::size_t(k.heading + 1);
    h = mixStyleHash(h, k.depth);
    h = mixStyleHash(h, std::size_t(k.listItem) | std::size_t(k.code) << 1 | std::size_t(k.resource) << 2
                   | std::size_t(k.floating) << 3 | std::size_t(k.callout) << 4 | std::size_t(k.caption) << 5);
    // The two alignments share one word, the text alignment shifted by four bits so that it does
    // not overlap the other.
    h = mixStyleHash(h, std::size_t(k.alignment + 1) | std::size_t(k.textAlign + 1) << 4);
    h = mixStyleHash(h, hashDouble(k.insetLeft));
    h = mixStyleHash(h, hashDouble(k.insetRight));
    return mixStyleHash(h, hashDouble(k.insetClear));
}

std::shared_ptr<const ParagraphStyle>
EditorStyle::paragraphStyle(const BlockAttribute &block, const FloatInset *inset,
                            std::optional<ImageAttributes::Alignment> captionAlignment) const
{
    const BlockKind &kind = block.kind();
    const auto *image = kind.imageAttributes();
    std::optional<ImageAttributes::Alignment> alignment;
    // A caption takes the alignment handed in by the caller, an image its own; for other blocks
    // `captionAlignment` is ignored.
    if (kind.isCaption())
        alignment = captionAlignment;
    else if (image)
        alignment = image->alignment;
    bool callout = false;
    // One callout at any list level is enough, so a block nested in a further list inside a
    // callout still gets the callout style.
    if (block.list())
        for (const auto &l : block.list()->levels)
            callout = callout || l.kind.tag() == ListKind::Tag::callout;
    // Holds the block properties and insets that the code below reads. A new property that affects
    // the style has to be added here and to the hash-equality pair of ParagraphKey, or blocks that
    // differ in it would share a style.
    const ParagraphKey key{kind.headingLevel() ? int(*kind.headingLevel()) : -1,
                           block.depth(),
                           block.list().has_value(),
                           kind.isCodeBlock(),
                           kind.isAtom(),
                           alignment ? int(*alignment) : -1,
                           image && image->wrap.has_value(),
                           callout,
                           inset ? inset->left() : 0,
                           inset ? inset->right() : 0,
                           inset ? inset->clear() : 0,
                           block.textAlign() ? int(*block.textAlign()) : -1,
                           kind.isCaption()};
    // Fetched before m_lock is taken, because codeFont() goes through font(), which locks m_lock
    // itself.
    std::shared_ptr<const QFont> code;
    if (key.code)
        code = codeFont();

    std::lock_guard guard(m_lock);
    if (auto it = m_paragraphCache.find(key); it != m_paragraphCache.end())
        return it->second;

    const double b = m_baseSize;
    auto fromAlignment = [&]() {
        if (key.alignment == int(ImageAttributes::Alignment::center))
            return ParagraphStyle::Alignment::center;
        if (key.alignment == int(ImageAttributes::Alignment::right))
            return ParagraphStyle::Alignment::right;
        return ParagraphStyle::Alignment::natural;
    };
    ParagraphStyle s;
    s.firstLineHeadIndent = s.headIndent = double(key.depth) * m_indentPerLevel;
    s.lineHeightMultiple = 1.18;
    // The order of these branches sets the priority. A wrapped image is tested first and has its
    // line height pinned to 1, so it takes almost no vertical room in the text.
    if (key.floating) {
        s.lineHeightMultiple = 1;
        s.minimumLineHeight = s.maximumLineHeight = 1;
    } else if (key.resource) {
        s.lineHeightMultiple = 1;
        s.spacingBefore = 0.4 * b;
        s.spacingAfter = 0.6 * b;
        s.alignment = fromAlignment();
    } else if (key.caption) {
        s.lineHeightMultiple = 1.1;
        s.spacingBefore = 0;
        s.spacingAfter = 0.7 * b;
        s.alignment = fromAlignment();
    } else if (key.code) {
        // Padding is added on both sides: the indents move in by codePadding, and the negative
        // tail indent pulls in the far edge.
        s.firstLineHeadIndent = s.headIndent = double(key.depth) * m_indentPerLevel + codePadding;
        s.tailIndent = -codePadding;
        s.lineHeightMultiple = 1.12;
        s.spacingBefore = 0.7 * b;
        s.spacingAfter = 0.9 * b;
        s.noTabStops = true;
        // Without fixed tab stops, each tab advances to the next multiple of four spaces, measured
        // in the code font.
        s.defaultTabInterval = 4 * QFontMetricsF(*code).horizontalAdvance(QLatin1Char(' '));
    } else if (key.callout) {
        s.tailIndent = -12;
        s.spacingBefore = 0.5 * b;
        s.spacingAfter = 0.6 * b;
        // A heading in a callout keeps the callout's spacing after it, but gets less space before
        // than a normal one: at base 10, level 1 has 6 instead of 9.
        if (key.heading >= 0) {
            s.spacingBefore = key.heading < 3 ? 0.6 * b : 0.4 * b;
            s.lineHeightMultiple = 1.08;
        }
    } else if (key.heading >= 0) {
        s.spacingBefore = key.heading < 3 ? 0.9 * b : 0.6 * b;
        s.spacingAfter = 0.3 * b;
        s.lineHeightMultiple = 1.08;
    } else {
        s.spacingAfter = key.listItem ? 0.15 * b : 0.45 * b;
    }
    // Insets are added to whatever the branch chose. With a callout's tail indent of -12, a right
    // inset of 100 gives -112; the clear inset pushes the paragraph down through the spacing
    // before it.
    if (key.insetLeft != 0 || key.insetRight != 0 || key.insetClear != 0) {
        s.firstLineHeadIndent += key.insetLeft;
        s.headIndent += key.insetLeft;
        s.tailIndent -= key.insetRight;
        s.spacingBefore += key.insetClear;
    }
    // Runs after the branches, so an explicit text alignment replaces the one taken from an image
    // or caption.
    if (block.textAlign()) {
        switch (*block.textAlign()) {
        case TextAlignment::center:
            s.alignment = ParagraphStyle::Alignment::center;
            break;
        case TextAlignment::right:
            s.alignment = ParagraphStyle::Alignment::right;
            break;
        case TextAlignment::justify:
            s.alignment = ParagraphStyle::Alignment::justified;
            break;
        }
    }
    // Comes last so that it overrides the spacing of every branch, including any clear inset added
    // above; indents and alignment are kept.
    if (m_plainLines) {
        s.lineHeightMultiple = 1;
        s.spacingBefore = s.spacingAfter = 0;
    }
    auto shared = std::make_shared<const ParagraphStyle>(s);
    m_paragraphCache.emplace(key, shared);
    return shared;
}

} // namespace tovra
