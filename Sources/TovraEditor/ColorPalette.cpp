/*
 * Supplies the colour picker's data and arithmetic. items builds one flat list of swatches, frames
 * lays it out, and gridSize and verticalMove work on those rectangles alone, so an index means the
 * same swatch in the list and in the frames. The custom entry and contrast functions are
 * independent of the grid and keep no state.
 */
#include "TovraEditor/ColorPalette.h"

#include "TovraMarkup/CSSColor.h"
#include "TovraText/EditorStyle.h"

#include <cmath>

namespace tovra {

namespace ColorPalette {

// Both lists are built once and live until the program ends, so the returned reference stays
// valid.
const std::vector<ColorSwatch> &swatches(ColorKind kind)
{
    static const std::vector<ColorSwatch> text = {
        {"Gray", "#6B7280"}, {"Red", "#DC2626"},  {"Orange", "#EA580C"}, {"Yellow", "#CA8A04"}, {"Green", "#16A34A"},
        {"Teal", "#0D9488"}, {"Blue", "#2563EB"}, {"Indigo", "#4F46E5"}, {"Purple", "#9333EA"}, {"Pink", "#DB2777"},
    };
    static const std::vector<ColorSwatch> highlight = {
        {"Yellow", "#FEF08A"}, {"Orange", "#FED7AA"}, {"Red", "#FECACA"},   {"Pink", "#FBCFE8"}, {"Purple", "#E9D5FF"},
        {"Blue", "#BFDBFE"},   {"Teal", "#99F6E4"},   {"Green", "#BBF7D0"}, {"Gray", "#E5E7EB"},
    };
    return kind == ColorKind::text ? text : highlight;
}

QString noneName(ColorKind kind)
{
    return kind == ColorKind::text ? QStringLiteral("Auto") : QStringLiteral("None");
}

QString name(const QString &color, ColorKind kind)
{
    // The comparison is exact, so a lower-case spelling of a palette colour isn't found and comes
    // back as given.
    for (const ColorSwatch &s : swatches(kind))
        if (s.color == color)
            return s.name;
    return color;
}

QString describe(const ColorState &state, ColorKind kind)
{
    switch (state.kind) {
    case ColorState::Kind::none: return noneName(kind);
    case ColorState::Kind::mixed: return QStringLiteral("Mixed");
    case ColorState::Kind::color: return name(state.color, kind);
    }
    return {};
}

} // namespace ColorPalette

namespace ColorPicker {

// Marks only the first palette colour and the first recent one as starting a row. Without recent
// colours there is no third group.
std::vector<GridItem> items(ColorKind kind, const QStringList &recent)
{
    std::vector<GridItem> out{{ColorSwatch{ColorPalette::noneName(kind), std::nullopt}, false}};
    bool first = true;
    for (const ColorSwatch &s : ColorPalette::swatches(kind)) {
        out.push_back({s, first});
        first = false;
    }
    first = true;
    for (const QString &c : recent) {
        out.push_back({ColorSwatch{QStringLiteral("Recent ") + ColorPalette::name(c, kind), c}, first});
        first = false;
    }
    return out;
}

std::vector<QRectF> frames(const std::vector<GridItem> &items)
{
    std::vector<QRectF> out;
    int row = 0;
    int column = 0;
    for (const GridItem &item : items) {
        // The column check stops a break at the start of a row from leaving an empty one. For text
        // colours, the no-colour swatch sits alone at top 0, the ten colours fill six places at 30
        // and four at 60, and the recent ones start at 90.
        if (column > 0 && (item.breaksRow || column == columns)) {
            ++row;
            column = 0;
        }
        out.emplace_back(column * swatchPitch, row * swatchPitch, swatchSize, swatchSize);
        ++column;
    }
    return out;
}

QSizeF gridSize(const std::vector<QRectF> &frames)
{
    double height = 0;
    for (const QRectF &f : frames)
        height = std::max(height, f.bottom());
    // The width is fixed however few swatches there are: five pitches of 30 plus one swatch of 22
    // make 172. Without frames the height is 0.
    return QSizeF(gridWidth, height);
}

int verticalMove(const std::vector<QRectF> &frames, int focus, int direction)
{
    // An index outside the grid is handed back unchanged, before it is used to read a frame.
    if (focus < 0 || focus >= int(frames.size()))
        return focus;
    const QRectF from = frames[std::size_t(focus)];
    std::optional<double> row;
    for (const QRectF &f : frames) {
        const bool candidate = direction < 0 ? f.top() < from.top() : f.top() > from.top();
        // Keeps the closest row on the wanted side: the largest top when moving up, the smallest
        // when moving down.
        if (candidate && (!row || (direction < 0 ? f.top() > *row : f.top() < *row)))
            row = f.top();
    }
    if (!row)
        return focus;
    int best = focus;
    double distance = 0;
    for (int i = 0; i < int(frames.size()); ++i) {
        const QRectF &f = frames[std::size_t(i)];
        if (f.top() != *row)
            continue;
        const double d = std::abs(f.center().x() - from.center().x());
        // The focused swatch is never in the target row, so best still being focus means that
        // nothing has been chosen yet. From the sixth place (centre 161) down to a row of four,
        // the fourth (centre 101) wins.
        if (best == focus || d < distance) {
            best = i;
            distance = d;
        }
    }
    return best;
}

std::optional<QString> customColor(const QString &text)
{
    QString t = text.trimmed();
    if (!t.startsWith(u'#'))
        t.prepend(u'#');
    return TextColors::normalize(QStringView(t));
}

// Picks the pair that is seen together: a text colour against the editor's background, or a
// highlight against the text on top of it.
std::optional<double> contrast(const std::optional<QString> &color, ColorKind kind, bool dark)
{
    if (!color)
        return std::nullopt;
    const QString background = EditorStyle::backgroundHex(dark);
    if (kind == ColorKind::text)
        return CSSColor::contrastRatio(*color, background);
    if (!dark)
        return CSSColor::contrastRatio(QStringLiteral("#000000"), *color);
    const auto c = TextColors::components(*color);
    const auto b = TextColors::components(background);
    if (!c || !b)
        return std::nullopt;
    const double alpha = EditorStyle::darkHighlightAlpha;
    const auto blend = [alpha](int channel, int under) {
        // Mixes one channel with the background's: at an alpha of 0.35, 200 over 40 gives 70 + 26
        // = 96. The clamp keeps the result within a byte.
        return int(std::clamp(std::round(alpha * channel + (1 - alpha) * under), 0.0, 255.0));
    };
    const QString blended = TextColors::hex(blend(c->red, b->red), blend(c->green, b->green), blend(c->blue, b->blue));
    return CSSColor::contrastRatio(QStringLiteral("#FFFFFF"), blended);
}

QString contrastWarning(std::optional<double> ratio)
{
    // Exactly 4.5 passes. The test uses the unrounded ratio, so 4.46 still warns although the
    // message shows it as 4.5.
    if (!ratio || *ratio >= 4.5)
        return {};
    return QStringLiteral("\u26A0\uFE0E Low contrast on this background (%1:1): text may be hard to read.")
        .arg(*ratio, 0, 'f', 1);
}

QString customColorMessage()
{
    return QStringLiteral("Use six hex digits, like #3A7BD5.");
}

} // namespace ColorPicker

} // namespace tovra
