/*
 * Defines the fixed choices of a paper editor's tools and keeps the user's current ones. Constant
 * tables tie each enumerator to its saved string and title, and the PaperTools functions look
 * values up in them. PaperToolState starts from default presets, then its constructor lays the
 * stored record over them. Apart from the dwell time, a setter goes through wrote(), which signals
 * a difference and then saves the whole record as JSON. Readers such as width() and color()
 * resolve a brush name and its stored index against the presets, falling back when either has no
 * match.
 */
#include "TovraPaperEditor/PaperTools.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraPaperGeometry/BrushProfile.h"

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

// One table line for an enumerator. `raw` is the string written to the saved record, so changing
// one makes records that hold it fall back to a default on load. The strings are read as Latin-1.
template <typename E>
struct PaperToolsRow {
    E value;
    const char *raw;
    const char *title;
    const char *symbol;
};

// The order of the rows is the order allTools() returns; lookups go by value and don't depend on
// it.
const std::vector<PaperToolsRow<PaperTool>> &toolRows()
{
    static const std::vector<PaperToolsRow<PaperTool>> rows = {
        {PaperTool::lasso, "lasso", "Lasso", "lasso"},
        {PaperTool::pen, "pen", "Pen", "pencil.tip"},
        {PaperTool::highlighter, "highlighter", "Highlighter", "highlighter"},
        {PaperTool::eraser, "eraser", "Eraser", "eraser"},
        {PaperTool::text, "text", "Text Box", "character.textbox"},
        {PaperTool::sticky, "sticky", "Sticky Note", "note.text"},
        {PaperTool::shape, "shape", "Shapes", "square.on.circle"},
        {PaperTool::image, "image", "Picture", "photo"},
    };
    return rows;
}

const std::vector<PaperToolsRow<PaperPen>> &penRows()
{
    static const std::vector<PaperToolsRow<PaperPen>> rows = {
        {PaperPen::fountain, "fountain", "Fountain Pen", "pencil.tip"},
        {PaperPen::ballpoint, "ballpoint", "Ballpoint", "pencil"},
        {PaperPen::pencil, "pencil", "Pencil", "pencil.and.scribble"},
        {PaperPen::marker, "marker", "Marker", "paintbrush.pointed"},
    };
    return rows;
}

// Eraser modes have titles but no symbols, and PaperTools offers no symbol() for them. load()
// compares the "object" and "partial" strings itself, so a change here must be made there too.
const std::vector<PaperToolsRow<PaperEraserMode>> &eraserRows()
{
    static const std::vector<PaperToolsRow<PaperEraserMode>> rows = {
        {PaperEraserMode::stroke, "stroke", "Stroke Eraser", ""},
        {PaperEraserMode::partial, "partial", "Precise Eraser", ""},
        {PaperEraserMode::object, "object", "Object Eraser", ""},
    };
    return rows;
}

const std::vector<PaperToolsRow<PaperShapeKind>> &shapeRows()
{
    static const std::vector<PaperToolsRow<PaperShapeKind>> rows = {
        {PaperShapeKind::line, "line", "Line", "line.diagonal"},
        {PaperShapeKind::arrow, "arrow", "Arrow", "arrow.up.right"},
        {PaperShapeKind::rect, "rect", "Rectangle", "rectangle"},
        {PaperShapeKind::ellipse, "ellipse", "Ellipse", "circle"},
        {PaperShapeKind::triangle, "triangle", "Triangle", "triangle"},
        {PaperShapeKind::diamond, "diamond", "Diamond", "diamond"},
    };
    return rows;
}

// The result of find_if is dereferenced unchecked, so an enumerator passed here must have a row in
// its table. Add the row together with the enumerator.
template <typename E>
const PaperToolsRow<E> &row(const std::vector<PaperToolsRow<E>> &rows, E value)
{
    return *std::find_if(rows.begin(), rows.end(), [value](const PaperToolsRow<E> &r) { return r.value == value; });
}

// The reverse of row(): an exact, case-sensitive match on the saved string. Unlike row(), it
// expects unknown input and returns nullopt, leaving the default to the caller.
template <typename E>
std::optional<E> parse(const std::vector<PaperToolsRow<E>> &rows, const QString &raw)
{
    for (const PaperToolsRow<E> &r : rows)
        if (raw == QLatin1String(r.raw))
            return r.value;
    return std::nullopt;
}

template <typename E>
std::vector<E> all(const std::vector<PaperToolsRow<E>> &rows)
{
    std::vector<E> values;
    for (const PaperToolsRow<E> &r : rows)
        values.push_back(r.value);
    return values;
}

// Used for a brush without presets of its own, and by load() in place of a known brush's list that
// doesn't have exactly three entries.
const std::vector<double> fallbackWidths = {1, 2, 3};
const std::vector<QString> &fallbackColors()
{
    static const std::vector<QString> colors = {QStringLiteral("#202020"), QStringLiteral("#1F3A93"),
                                                QStringLiteral("#C62828")};
    return colors;
}

// The names that key the per-brush maps: the pens' raw values plus "highlighter", the same strings
// brush() returns.
const QStringList &brushNames()
{
    static const QStringList names = {QStringLiteral("fountain"), QStringLiteral("ballpoint"),
                                      QStringLiteral("pencil"), QStringLiteral("marker"),
                                      QStringLiteral("highlighter")};
    return names;
}

} // namespace

// Built from the table on the first call and kept for the life of the program, so the returned
// reference stays valid.
const std::vector<PaperTool> &PaperTools::allTools()
{
    static const std::vector<PaperTool> values = all(toolRows());
    return values;
}
const std::vector<PaperPen> &PaperTools::allPens()
{
    static const std::vector<PaperPen> values = all(penRows());
    return values;
}
const std::vector<PaperEraserMode> &PaperTools::allEraserModes()
{
    static const std::vector<PaperEraserMode> values = all(eraserRows());
    return values;
}
const std::vector<PaperShapeKind> &PaperTools::allShapeKinds()
{
    static const std::vector<PaperShapeKind> values = all(shapeRows());
    return values;
}

QString PaperTools::rawValue(PaperTool tool) { return QLatin1String(row(toolRows(), tool).raw); }
QString PaperTools::title(PaperTool tool) { return QLatin1String(row(toolRows(), tool).title); }
QString PaperTools::symbol(PaperTool tool) { return QLatin1String(row(toolRows(), tool).symbol); }
QChar PaperTools::key(PaperTool tool)
{
    // Indexed by the enumerator's number, not looked up in toolRows(). The letters must follow the
    // order in which PaperTool declares its values, with one letter for each.
    static const char keys[] = {'l', 'p', 'h', 'e', 't', 'n', 's', 'i'};
    return QChar(keys[int(tool)]);
}
std::optional<PaperTool> PaperTools::tool(const QString &raw) { return parse(toolRows(), raw); }
// Compares exactly, so 'p' finds the pen and 'P' finds nothing. If two tools shared a letter, the
// earlier in allTools() would win.
std::optional<PaperTool> PaperTools::forKey(QChar key)
{
    for (PaperTool t : allTools())
        if (PaperTools::key(t) == key)
            return t;
    return std::nullopt;
}

QString PaperTools::rawValue(PaperPen pen) { return QLatin1String(row(penRows(), pen).raw); }
QString PaperTools::title(PaperPen pen) { return QLatin1String(row(penRows(), pen).title); }
QString PaperTools::symbol(PaperPen pen) { return QLatin1String(row(penRows(), pen).symbol); }
std::optional<PaperPen> PaperTools::pen(const QString &raw) { return parse(penRows(), raw); }

QString PaperTools::rawValue(PaperEraserMode mode) { return QLatin1String(row(eraserRows(), mode).raw); }
QString PaperTools::title(PaperEraserMode mode) { return QLatin1String(row(eraserRows(), mode).title); }
std::optional<PaperEraserMode> PaperTools::eraserMode(const QString &raw) { return parse(eraserRows(), raw); }

QString PaperTools::rawValue(PaperShapeKind kind) { return QLatin1String(row(shapeRows(), kind).raw); }
QString PaperTools::title(PaperShapeKind kind) { return QLatin1String(row(shapeRows(), kind).title); }
QString PaperTools::symbol(PaperShapeKind kind) { return QLatin1String(row(shapeRows(), kind).symbol); }
std::optional<PaperShapeKind> PaperTools::shapeKind(const QString &raw) { return parse(shapeRows(), raw); }

// Turns a drag into the shape's defining points. Dragging from (10, 40) to (30, 20) gives a
// triangle (20, 20), (30, 40), (10, 40) and a diamond (20, 20), (30, 30), (20, 40), (10, 30),
// whichever corner the drag began at.
std::vector<std::vector<double>> PaperTools::points(PaperShapeKind kind, QPointF from, QPointF to)
{
    const double minX = std::min(from.x(), to.x()), maxX = std::max(from.x(), to.x());
    const double minY = std::min(from.y(), to.y()), maxY = std::max(from.y(), to.y());
    const double midX = (minX + maxX) * 0.5, midY = (minY + maxY) * 0.5;
    switch (kind) {
    case PaperShapeKind::line:
    case PaperShapeKind::arrow:
        // Keeps the drag's direction rather than sorting the ends, so that an arrow's start and
        // end stay distinct.
        return {{from.x(), from.y()}, {to.x(), to.y()}};
    case PaperShapeKind::rect:
    case PaperShapeKind::ellipse:
        // An ellipse is given by the four corners of its bounding box, like a rectangle, so the
        // points alone don't tell the two apart.
        return {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
    case PaperShapeKind::triangle:
        return {{midX, minY}, {maxX, maxY}, {minX, maxY}};
    case PaperShapeKind::diamond:
        return {{midX, minY}, {maxX, midY}, {midX, maxY}, {minX, midY}};
    }
    return {};
}

// The hex values repeat those of fallbackColors(). nameOf() finds the names of the default pen
// colors here, so a default changed in one place only would be shown by its hex value.
const std::vector<PaperColor> &PaperColor::inkPresets()
{
    static const std::vector<PaperColor> colors = {{QStringLiteral("Black"), QStringLiteral("#202020")},
                                                   {QStringLiteral("Blue"), QStringLiteral("#1F3A93")},
                                                   {QStringLiteral("Red"), QStringLiteral("#C62828")}};
    return colors;
}

const std::vector<PaperColor> &PaperColor::highlighterPresets()
{
    static const std::vector<PaperColor> colors = {{QStringLiteral("Yellow"), QStringLiteral("#FFE14D")},
                                                   {QStringLiteral("Green"), QStringLiteral("#9BE38C")},
                                                   {QStringLiteral("Pink"), QStringLiteral("#FF9EC7")}};
    return colors;
}

// load() accepts a saved sticky color only if it is in this list, and falls back to "yellow"
// otherwise.
const QStringList &PaperColor::stickyNames()
{
    static const QStringList names = {
        QStringLiteral("yellow"), QStringLiteral("orange"), QStringLiteral("red"), QStringLiteral("pink"),
        QStringLiteral("purple"), QStringLiteral("blue"),   QStringLiteral("teal"), QStringLiteral("green"),
        QStringLiteral("gray"),   QStringLiteral("white")};
    return names;
}

// Ignores case, so "#ffe14d" gives "Yellow". A color in none of the lists comes back as the hex
// string it was given, so the result is always fit to show.
QString PaperColor::nameOf(const QString &hex)
{
    static const std::vector<PaperColor> extras = {{QStringLiteral("Gray"), QStringLiteral("#808080")},
                                                   {QStringLiteral("White"), QStringLiteral("#FFFFFF")}};
    for (const auto *list : {&inkPresets(), &highlighterPresets(), &extras})
        for (const PaperColor &c : *list)
            if (c.hex.compare(hex, Qt::CaseInsensitive) == 0)
                return c.name;
    return hex;
}

// The key load() and save() share. Under another key the existing record would not be found, and
// the defaults would apply.
const char *const PaperToolState::storageKey = "paper.tools.v1";

const PaperToolState::Widths &PaperToolState::defaultWidths()
{
    static const Widths widths = {{QStringLiteral("fountain"), {1.2, 1.6, 2.4}},
                                  {QStringLiteral("ballpoint"), {0.8, 1.2, 1.8}},
                                  {QStringLiteral("pencil"), {0.7, 1.0, 1.6}},
                                  {QStringLiteral("marker"), {3, 5, 8}},
                                  {QStringLiteral("highlighter"), {8, 14, 20}}};
    return widths;
}

const PaperToolState::Colors &PaperToolState::defaultColors()
{
    static const Colors colors = [] {
        Colors made;
        // Every brush gets the ink colors first, the highlighter included; its own three then
        // replace them.
        for (const QString &brush : brushNames())
            made[brush] = fallbackColors();
        made[QStringLiteral("highlighter")] = {QStringLiteral("#FFE14D"), QStringLiteral("#9BE38C"),
                                               QStringLiteral("#FF9EC7")};
        return made;
    }();
    return colors;
}

// The defaults must be in place before load(), which merges the record into them and returns
// early, leaving them as they are, when there is no usable record.
PaperToolState::PaperToolState(PaperToolStorage *storage, QObject *parent)
    : QObject(parent), m_storage(storage), m_widths(defaultWidths()), m_colors(defaultColors())
{
    load();
}

// The common end of the setters. Listeners are told only of a real difference, and before the
// save; the save itself happens even when nothing differs. During load() the signal still goes out
// but save() does nothing.
void PaperToolState::wrote(bool differs)
{
    if (differs)
        emit changed();
    save();
}

// std::exchange stores the new value and returns the old one, so a single expression both sets the
// member and tells whether it differed. Several setters below use the same form.
void PaperToolState::setTool(PaperTool tool) { wrote(std::exchange(m_tool, tool) != tool); }
void PaperToolState::setPen(PaperPen pen) { wrote(std::exchange(m_pen, pen) != pen); }
void PaperToolState::setWidths(Widths widths)
{
    const bool differs = m_widths != widths;
    m_widths = std::move(widths);
    wrote(differs);
}
// The per-brush setters don't compare with the old entry: each call signals a change. The index is
// stored as given, and width() brings it into range when reading.
void PaperToolState::setWidthIndex(const QString &brush, int index)
{
    m_widthIndex[brush] = index;
    wrote(true);
}
void PaperToolState::setColors(Colors colors)
{
    const bool differs = m_colors != colors;
    m_colors = std::move(colors);
    wrote(differs);
}
void PaperToolState::setColorIndex(const QString &brush, int index)
{
    m_colorIndex[brush] = index;
    wrote(true);
}
void PaperToolState::setCustomColor(const QString &brush, const QString &color)
{
    m_customColor[brush] = color;
    wrote(true);
}
void PaperToolState::setOpacity(const QString &brush, double opacity)
{
    m_opacity[brush] = opacity;
    wrote(true);
}
void PaperToolState::setEraserMode(PaperEraserMode mode) { wrote(std::exchange(m_eraserMode, mode) != mode); }
void PaperToolState::setEraserSize(double size) { wrote(std::exchange(m_eraserSize, size) != size); }
void PaperToolState::setShapeKind(PaperShapeKind kind) { wrote(std::exchange(m_shapeKind, kind) != kind); }
void PaperToolState::setShapeFill(std::optional<QString> fill)
{
    const bool differs = m_shapeFill != fill;
    m_shapeFill = std::move(fill);
    wrote(differs);
}
void PaperToolState::setAutoRecognize(bool on) { wrote(std::exchange(m_autoRecognize, on) != on); }
// The dwell time is not part of the saved record, so this signals a difference without going
// through wrote() and its save.
void PaperToolState::setDwell(double seconds)
{
    if (std::exchange(m_dwell, seconds) != seconds)
        emit changed();
}
void PaperToolState::setStickyColor(QString name)
{
    const bool differs = m_stickyColor != name;
    m_stickyColor = std::move(name);
    wrote(differs);
}

// Any tool other than the highlighter, the eraser or lasso included, gives the current pen's name.
QString PaperToolState::brush() const
{
    return m_tool == PaperTool::highlighter ? QStringLiteral("highlighter") : PaperTools::rawValue(m_pen);
}

// Looks in the user's presets, then in the defaults, then takes the general fallback. A list found
// in the user's map is returned even if it is empty, so callers must handle an empty one.
std::vector<double> PaperToolState::widthPresets(const QString &brush) const
{
    if (const auto found = m_widths.find(brush); found != m_widths.end())
        return found->second;
    if (const auto found = defaultWidths().find(brush); found != defaultWidths().end())
        return found->second;
    return fallbackWidths;
}

std::vector<QString> PaperToolState::colorPresets(const QString &brush) const
{
    if (const auto found = m_colors.find(brush); found != m_colors.end())
        return found->second;
    if (const auto found = defaultColors().find(brush); found != defaultColors().end())
        return found->second;
    return fallbackColors();
}

double PaperToolState::width(const QString &brush) const
{
    const std::vector<double> presets = widthPresets(brush);
    // An empty list borrows the first width of the current pen, or 1 if that pen has none either.
    if (presets.empty()) {
        const std::vector<double> pens = widthPresets(PaperTools::rawValue(m_pen));
        return pens.empty() ? fallbackWidths.front() : pens.front();
    }
    const int last = int(presets.size()) - 1;
    const auto index = m_widthIndex.find(brush);
    // Without a stored index the second preset is used: fountain's {1.2, 1.6, 2.4} gives 1.6. A
    // stored 7 is clamped to 2 and gives 2.4. A list of one entry gives that entry.
    const int i = index != m_widthIndex.end() ? std::clamp(index->second, 0, last) : (last >= 1 ? 1 : last);
    return presets[std::size_t(i)];
}

QString PaperToolState::color(const QString &brush) const
{
    const auto index = m_colorIndex.find(brush);
    const int i = index != m_colorIndex.end() ? index->second : 0;
    // Index 3, just past the three presets, stands for the custom color, as choose() sets it. If
    // the brush has no custom color, the clamp below turns it into the last preset.
    if (i >= 3)
        if (const auto custom = m_customColor.find(brush); custom != m_customColor.end())
            return custom->second;
    const std::vector<QString> presets = colorPresets(brush);
    if (presets.empty()) {
        const std::vector<QString> pens = colorPresets(PaperTools::rawValue(m_pen));
        return pens.empty() ? fallbackColors().front() : pens.front();
    }
    return presets[std::size_t(std::clamp(i, 0, int(presets.size()) - 1))];
}

// The opacity to record on a stroke only when it departs from the brush's own. A setting within
// 0.005 of the profile's counts as equal and gives nullopt, so a rounded value doesn't become an
// override.
std::optional<double> PaperToolState::strokeOpacity(const QString &brush) const
{
    const auto found = m_opacity.find(brush);
    if (found == m_opacity.end())
        return std::nullopt;
    if (std::abs(found->second - BrushProfile::named(brush).opacity) < 0.005)
        return std::nullopt;
    return found->second;
}

// Always a number, for callers that need the value itself: the stored setting without the
// tolerance of strokeOpacity(), or else the profile's.
double PaperToolState::effectiveOpacity(const QString &brush) const
{
    const auto found = m_opacity.find(brush);
    return found != m_opacity.end() ? found->second : BrushProfile::named(brush).opacity;
}

// Selects a preset if the color is one, whatever its case: "#c62828" for a pen with the default
// colors sets index 2. Otherwise "#12ab34" is kept as the custom color "#12AB34" with index 3.
void PaperToolState::choose(const QString &color, const QString &brush)
{
    const std::vector<QString> presets = colorPresets(brush);
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].compare(color, Qt::CaseInsensitive) == 0) {
            setColorIndex(brush, int(i));
            return;
        }
    // The color goes in before the index that points to it. Each setter signals and saves by
    // itself, so in the other order listeners would briefly read index 3 with the old custom color
    // or none.
    setCustomColor(brush, color.toUpper());
    setColorIndex(brush, 3);
}

namespace {

// Writes a per-brush map as a JSON object with the same keys; `value` turns each entry into its
// JSON form.
template <typename V, typename F>
JSONValue objectOf(const std::map<QString, V> &map, F &&value)
{
    JSONValue::Object object;
    for (const auto &[key, v] : map)
        object.insert_or_assign(key, value(v));
    return JSONValue(std::move(object));
}

// Every member of the record must be there with its JSON type; maps must hold values of theirs.
template <typename V, typename F>
std::optional<std::map<QString, V>> mapOf(const JSONValue *value, F &&read)
{
    const JSONValue::Object *object = value ? value->objectValue() : nullptr;
    if (!object)
        return std::nullopt;
    std::map<QString, V> map;
    for (const auto &[key, v] : *object) {
        // One value of the wrong type rejects the whole map, and with it the whole record in
        // load().
        std::optional<V> read_ = read(v);
        if (!read_)
            return std::nullopt;
        map.emplace(key, std::move(*read_));
    }
    return map;
}

} // namespace

// Rewrites the full record each time. load() requires every member written here, so a new member
// made mandatory there would cause records saved before it to be dropped whole.
void PaperToolState::save()
{
    // Without a storage the state lives in memory only. While loading, a setter's save would
    // replace the stored record with a half-applied one.
    if (m_loading || !m_storage)
        return;
    JSONValue::Object saved;
    saved.insert_or_assign(QStringLiteral("tool"), JSONValue(PaperTools::rawValue(m_tool)));
    saved.insert_or_assign(QStringLiteral("pen"), JSONValue(PaperTools::rawValue(m_pen)));
    saved.insert_or_assign(QStringLiteral("widths"), objectOf(m_widths, [](const std::vector<double> &list) {
        JSONValue::Array array(list.begin(), list.end());
        return JSONValue(std::move(array));
    }));
    saved.insert_or_assign(QStringLiteral("widthIndex"), objectOf(m_widthIndex, [](int i) { return JSONValue(i); }));
    saved.insert_or_assign(QStringLiteral("colors"), objectOf(m_colors, [](const std::vector<QString> &list) {
        JSONValue::Array array(list.begin(), list.end());
        return JSONValue(std::move(array));
    }));
    saved.insert_or_assign(QStringLiteral("colorIndex"), objectOf(m_colorIndex, [](int i) { return JSONValue(i); }));
    saved.insert_or_assign(QStringLiteral("customColor"),
                           objectOf(m_customColor, [](const QString &c) { return JSONValue(c); }));
    saved.insert_or_assign(QStringLiteral("opacity"), objectOf(m_opacity, [](double o) { return JSONValue(o); }));
    saved.insert_or_assign(QStringLiteral("eraserMode"), JSONValue(PaperTools::rawValue(m_eraserMode)));
    saved.insert_or_assign(QStringLiteral("eraserSize"), JSONValue(m_eraserSize));
    saved.insert_or_assign(QStringLiteral("shapeKind"), JSONValue(PaperTools::rawValue(m_shapeKind)));
    saved.insert_or_assign(QStringLiteral("autoRecognize"), JSONValue(m_autoRecognize));
    saved.insert_or_assign(QStringLiteral("stickyColor"), JSONValue(m_stickyColor));
    try {
        m_storage->setData(QLatin1String(storageKey), JSONValue(std::move(saved)).encoded());
    } catch (const JSONError &) {
        // A width or opacity that is not finite: the previous record stays.
    }
}

// Works in two phases. Everything is first read and type-checked into locals, so a missing,
// undecodable or incomplete record returns with no member touched; only then are the values
// applied.
void PaperToolState::load()
{
    if (!m_storage)
        return;
    const std::optional<QByteArray> data = m_storage->data(QLatin1String(storageKey));
    if (!data)
        return;
    JSONValue record;
    try {
        record = JSONValue::decode(*data);
    } catch (const JSONError &) {
        return;
    } catch (const TooDeeplyNested &) {
        return;
    }
    const auto string = [&](const char *key) {
        const JSONValue *v = record.find(QLatin1String(key));
        return v ? v->stringValue() : std::nullopt;
    };
    const auto numberList = [](const JSONValue &v) -> std::optional<std::vector<double>> {
        const JSONValue::Array *array = v.arrayValue();
        if (!array)
            return std::nullopt;
        std::vector<double> list;
        for (const JSONValue &e : *array) {
            if (!e.numberValue())
                return std::nullopt;
            list.push_back(*e.numberValue());
        }
        return list;
    };
    const auto stringList = [](const JSONValue &v) -> std::optional<std::vector<QString>> {
        const JSONValue::Array *array = v.arrayValue();
        if (!array)
            return std::nullopt;
        std::vector<QString> list;
        for (const JSONValue &e : *array) {
            if (!e.stringValue())
                return std::nullopt;
            list.push_back(*e.stringValue());
        }
        return list;
    };
    const auto integer = [](const JSONValue &v) -> std::optional<int> {
        const std::optional<std::int64_t> i = v.integerValue();
        // Checked before narrowing: 3000000000 fits the 64-bit value but not an int, so it is
        // refused rather than wrapped.
        if (!i || *i < INT_MIN || *i > INT_MAX)
            return std::nullopt;
        return int(*i);
    };
    const auto number = [](const JSONValue &v) { return v.numberValue(); };
    const auto text = [](const JSONValue &v) { return v.stringValue(); };
    const auto tool = string("tool"), pen = string("pen"), eraser = string("eraserMode"),
               shape = string("shapeKind"), sticky = string("stickyColor");
    const auto widths = mapOf<std::vector<double>>(record.find(QStringLiteral("widths")), numberList);
    const auto widthIndex = mapOf<int>(record.find(QStringLiteral("widthIndex")), integer);
    const auto colors = mapOf<std::vector<QString>>(record.find(QStringLiteral("colors")), stringList);
    const auto colorIndex = mapOf<int>(record.find(QStringLiteral("colorIndex")), integer);
    const auto customColor = mapOf<QString>(record.find(QStringLiteral("customColor")), text);
    const auto opacity = mapOf<double>(record.find(QStringLiteral("opacity")), number);
    const JSONValue *size = record.find(QStringLiteral("eraserSize"));
    const JSONValue *recognize = record.find(QStringLiteral("autoRecognize"));
    // All or nothing for presence and type. Unknown names and out-of-range numbers pass here and
    // are replaced one by one below.
    if (!tool || !pen || !eraser || !shape || !sticky || !widths || !widthIndex || !colors || !colorIndex
        || !customColor || !opacity || !size || !size->numberValue() || !recognize || !recognize->boolValue())
        return;

    m_loading = true;
    PaperTool loadedTool = PaperTools::tool(*tool).value_or(PaperTool::pen);
    // The picture tool is not restored: a record saved with it opens with the pen, as does an
    // unknown tool name.
    setTool(loadedTool == PaperTool::image ? PaperTool::pen : loadedTool);
    setPen(PaperTools::pen(*pen).value_or(PaperPen::fountain));
    // Starting from the current presets keeps those of brushes the record doesn't mention.
    Widths mergedWidths = m_widths;
    for (const auto &[brush, list] : *widths) {
        if (!mergedWidths.count(brush))
            mergedWidths[brush] = list;
        else
            mergedWidths[brush] = list.size() == 3 ? list : fallbackWidths;
    }
    setWidths(std::move(mergedWidths));
    // Assigned unchecked, as width() and color() clamp the indexes when they read them.
    m_widthIndex = *widthIndex;
    Colors mergedColors = m_colors;
    for (const auto &[brush, list] : *colors) {
        if (!mergedColors.count(brush))
            mergedColors[brush] = list;
        else
            mergedColors[brush] = list.size() == 3 ? list : fallbackColors();
    }
    setColors(std::move(mergedColors));
    m_colorIndex = *colorIndex;
    m_customColor = *customColor;
    m_opacity.clear();
    for (const auto &[brush, value] : *opacity)
        if (value > 0 && value <= 1)
            m_opacity[brush] = value;
    setEraserMode(*eraser == QLatin1String("object")    ? PaperEraserMode::object
                  : *eraser == QLatin1String("partial") ? PaperEraserMode::partial
                                                        : PaperEraserMode::stroke);
    // A saved size of 100 becomes 40, and 0 becomes 2. setEraserSize() itself has no such limits.
    setEraserSize(std::clamp(*size->numberValue(), 2.0, 40.0));
    setShapeKind(PaperTools::shapeKind(*shape).value_or(PaperShapeKind::rect));
    setAutoRecognize(*recognize->boolValue());
    setStickyColor(PaperColor::stickyNames().contains(*sticky) ? *sticky : QStringLiteral("yellow"));
    // Cleared before the signal, so that a change made by a listener is saved again.
    m_loading = false;
    // Announces the maps assigned directly above, which no setter has signalled.
    emit changed();
}

} // namespace tovra
