// The Session.plist of an export and its building blocks: containers, colours, style runs, the
// packed ink arrays and the typed text, in the object vocabulary the peer program reads.
#include "TovraNotability/BinaryPlistWriter.h"
#include "TovraNotability/NotabilityExport.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>

namespace tovra::NotabilityExport {
namespace {

using Value = KeyedArchiveWriter::Value;
using Fields = KeyedArchiveWriter::Fields;
using Components = std::array<double, 4>;

// The order is red, green, blue, alpha: color() and crossPlatform() read the four numbers by
// index, with alpha last.
constexpr Components opaqueBlack{0, 0, 0, 1};
constexpr Components transparentBlack{0, 0, 0, 0};
// The limit counts grapheme clusters, while QString::size() counts UTF-16 units, so typedText()
// can't cut by size alone.
constexpr int maxTypedText = 1'000'000; // user-perceived characters

// Class chains the peer expects; a class missing here is written without a chain.
const std::map<QString, QStringList> &classChains()
{
    // The table is built on the first call and then shared. C++ runs this initialisation once even
    // if two threads arrive together, and the returned reference stays valid until the program
    // exits.
    static const std::map<QString, QStringList> table = [] {
        // A chain runs from the class itself up to its root, so the order of the names matters.
        const auto chain = [](std::initializer_list<const char *> names) {
            QStringList out;
            for (const char *name : names)
                out << QString::fromLatin1(name);
            return out;
        };
        // The key is the name that Builder::object() receives, and the chain is what gets written
        // for it. The two needn't agree: the paper layout model is looked up with its module
        // prefix but its chain starts without it, while GLModel.PaperAttributes keeps the prefix
        // in both.
        return std::map<QString, QStringList>{
            {QStringLiteral("NoteTakingSession"), chain({"NoteTakingSession", "NSObject"})},
            {QStringLiteral("FormattedString"), chain({"FormattedString", "NSObject"})},
            {QStringLiteral("NSArray"), chain({"NSArray", "NSObject"})},
            {QStringLiteral("NSMutableArray"), chain({"NSMutableArray", "NSArray", "NSObject"})},
            {QStringLiteral("NSMutableDictionary"), chain({"NSMutableDictionary", "NSDictionary", "NSObject"})},
            {QStringLiteral("NSMutableString"), chain({"NSMutableString", "NSString", "NSObject"})},
            {QStringLiteral("NSDate"), chain({"NSDate", "NSObject"})},
            {QStringLiteral("NSUUID"), chain({"NSUUID", "NSObject"})},
            {QStringLiteral("NBReflowStateLocked"), chain({"NBReflowStateLocked", "NBReflowState", "NSObject"})},
            {QStringLiteral("ImageMediaObject"), chain({"ImageMediaObject", "GenericMediaObject", "NSObject"})},
            {QStringLiteral("UIColor"), chain({"UIColor", "NSObject"})},
            {QStringLiteral("Figure"), chain({"Figure", "NSObject"})},
            {QStringLiteral("ImageObject"), chain({"ImageObject", "DrawObject", "NSObject"})},
            {QStringLiteral("GLSnapshot"), chain({"GLSnapshot", "NSObject"})},
            {QStringLiteral("HandwritingObject"), chain({"HandwritingObject", "NSObject"})},
            {QStringLiteral("NBAttributedString"), chain({"NBAttributedString", "NSObject"})},
            {QStringLiteral("Notability.NoteDocumentPaperLayoutModel"), chain({"NoteDocumentPaperLayoutModel", "NSObject"})},
            {QStringLiteral("GLModel.PaperAttributes"), chain({"GLModel.PaperAttributes", "NSObject"})},
            {QStringLiteral("NBCPEventManager"), chain({"NBCPEventManager", "NSObject"})},
            {QStringLiteral("SessionInfo"), chain({"SessionInfo", "NSObject"})},
        };
    }();
    return table;
}

// Writes plain decimal notation with exactly 15 digits after the point, so 1 becomes
// "1.000000000000000". std::to_chars ignores the locale, so the separator is a point on any
// system, which matters because crossPlatform() joins these numbers with commas.
QString fixed15(double v)
{
    // Fixed notation spells out every digit: the largest double has 309 before the point, so a
    // sign, the point and 15 decimals bring it to 326 characters, which fits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 15);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// Gives the 16 raw bytes in RFC 4122 order. spatialHash() relies on that fixed size when it packs
// the ids of the curves end to end.
QByteArray uuidBytes(const QUuid &uuid)
{
    return uuid.toRfc4122();
}

// Wraps one archive writer and adds the object shapes a session is made of. The small helpers
// build on object(), and the larger ones nest their calls, so a child is built while the fields of
// its parent are being collected. Reordering calls therefore changes the order in which things
// reach the writer.
class Builder {
public:
    // Public because sessionPlist() asks it for the finished bytes once the root object has been
    // built.
    KeyedArchiveWriter w{QString(NotabilityFormat::sessionArchiver)};

    // Takes the fields as a callback, so that they are made inside the writer's own call rather
    // than before it. The wrapper holds build by reference and ignores the number the writer
    // passes in, so it may be used only while this call is running.
    Value object(const QString &name, const std::function<Fields()> &build)
    {
        // A name without an entry isn't an error: the writer gets nullopt in place of a chain.
        // InkedSpatialHash takes this path.
        const auto chain = classChains().find(name);
        return w.object(name, chain == classChains().end() ? std::nullopt : std::optional(chain->second),
                        [&](std::int64_t) { return build(); });
    }
    Value str(const QString &text) { return w.string(text); }

    // The elements are built by the caller, before the array's own member.
    Value array(std::vector<Value> values, bool mutableArray)
    {
        // The flag changes only the class name; both kinds keep their elements under NS.objects.
        // The values are moved out inside the callback, so it can deliver them just once.
        return object(mutableArray ? QStringLiteral("NSMutableArray") : QStringLiteral("NSArray"),
                      [&] { return Fields{{QStringLiteral("NS.objects"), Value::array(std::move(values))}}; });
    }
    Value mutableString(const QString &text)
    {
        // Stores the text as an object holding UTF-8 bytes, unlike str(), which hands the text to
        // the writer as a plain string. Callers choose between them by the class the field needs.
        return object(QStringLiteral("NSMutableString"),
                      [&] { return Fields{{QStringLiteral("NS.bytes"), Value::data(text.toUtf8())}}; });
    }
    // Keys are stored before any value is built.
    Value dictionary(const std::vector<std::pair<QString, std::function<Value()>>> &entries)
    {
        // Entries carry callbacks instead of finished values because arguments are evaluated
        // before a call: ready-made values would already be in the writer before the first key was
        // stored.
        return object(QStringLiteral("NSMutableDictionary"), [&] {
            std::vector<Value> keys, values;
            // Two separate passes keep the keys ahead of the values. Both lists follow the order
            // of the entries, and a key belongs to the value at the same index. No entries give
            // two empty lists, which is how an empty dictionary is written.
            for (const auto &entry : entries)
                keys.push_back(str(entry.first));
            for (const auto &entry : entries)
                values.push_back(entry.second());
            return Fields{{QStringLiteral("NS.keys"), Value::array(keys)},
                          {QStringLiteral("NS.objects"), Value::array(values)}};
        });
    }
    // The text form of a colour, written beside the UIColor object in several places. Opaque black
    // becomes three times "0.000000000000000" and then "1.000000000000000", joined by commas
    // without spaces.
    Value crossPlatform(const Components &c)
    {
        return str(fixed15(c[0]) + QLatin1Char(',') + fixed15(c[1]) + QLatin1Char(',') + fixed15(c[2])
                   + QLatin1Char(',') + fixed15(c[3]));
    }
    Value color(const Components &c)
    {
        // The same colour is stored twice in one object, as separate real numbers and as the text
        // in NSRGB, so a change to one form has to be made to the other.
        return object(QStringLiteral("UIColor"), [&] {
            QStringList rgb{number(c[0]), number(c[1]), number(c[2])};
            // Alpha joins the text only if the colour isn't fully opaque: opaque black gives "0 0
            // 0", transparent black "0 0 0 0". The component count below stays 4 in both cases.
            if (c[3] != 1)
                rgb << number(c[3]);
            return Fields{{QStringLiteral("UIColorComponentCount"), Value::integer(4)},
                          {QStringLiteral("UIGreen"), Value::realNumber(c[1])},
                          {QStringLiteral("UIBlue"), Value::realNumber(c[2])},
                          {QStringLiteral("UIAlpha"), Value::realNumber(c[3])},
                          {QStringLiteral("NSRGB"), Value::data(rgb.join(QLatin1Char(' ')).toUtf8())},
                          {QStringLiteral("UIRed"), Value::realNumber(c[0])},
                          {QStringLiteral("NSColorSpace"), Value::integer(2)}};
        });
    }
    // Describes one run that starts at 0 and covers the given length with the fixed font and
    // opaque black. The length is in UTF-16 units, which is also how NSRange counts: two letters
    // and one emoji outside the basic plane give "{0, 4}".
    Value styleRun(qsizetype length)
    {
        return dictionary({
            {QStringLiteral("subRangeColorCrossPlatformKey"), [&] { return crossPlatform(opaqueBlack); }},
            {QStringLiteral("subRangeRangeKey"), [&] { return str(QStringLiteral("{0, %1}").arg(length)); }},
            {QStringLiteral("subRangeFontKey"),
             [&] {
                 return dictionary(
                     {{QStringLiteral("NSFontSizeAttribute"),
                       [] { return Value::realNumber(NotabilityFormat::typedTextFontSize); }},
                      {QStringLiteral("NSFontNameAttribute"), [&] { return str(NotabilityFormat::typedTextFontName); }}});
             }},
            {QStringLiteral("subRangeOtherAttributesKey"),
             [&] { return dictionary({{QStringLiteral("checklist-checked"), [] { return Value::integer(0); }}}); }},
            {QStringLiteral("subRangeColorKey"), [&] { return color(opaqueBlack); }},
        });
    }
    // Pairs a text with its style runs. The flag decides only how the text itself is stored; the
    // list of runs is a mutable array either way.
    Value stringDictionary(const QString &text, bool mutableString_)
    {
        return dictionary({
            {QString(NotabilityFormat::Key::stringKey), [&] { return mutableString_ ? mutableString(text) : str(text); }},
            {QStringLiteral("subRangesKey"),
             [&] {
                 std::vector<Value> runs;
                 // An empty text gets an empty list of runs instead of a run of length zero.
                 if (!text.isEmpty())
                     runs.push_back(styleRun(text.size()));
                 return array(std::move(runs), true);
             }},
        });
    }

    // Turns the curves into parallel packed arrays. Each curve adds one count, one width, one
    // style byte, four colour bytes and 16 id bytes, plus a varying number of points and anchor
    // values. The arrays hold no offsets, so they must all be filled in the same curve order;
    // skipping a curve in one of them would shift the data of those after it.
    Fields spatialHash(const std::vector<NotabilityFormat::Curve> &curves, const MakeUUID &makeUUID)
    {
        std::vector<float> points, widths, fractional, forces;
        std::vector<std::int32_t> counts;
        QByteArray colors, styles, uuids;
        colors.reserve(qsizetype(curves.size() * 4));
        styles.reserve(qsizetype(curves.size()));
        uuids.reserve(qsizetype(curves.size() * 16));
        counts.reserve(curves.size());
        widths.reserve(curves.size());
        // Running sums over the curves: total counts points and anchors counts the entries in the
        // per-anchor arrays. Both are written as fields and must match the lengths of those
        // arrays.
        std::int64_t total = 0, anchors = 0;
        for (const NotabilityFormat::Curve &curve : curves) {
            for (double v : curve.points)
                points.push_back(float(v));
            // The points lie flat as x, y, x, y, so 14 numbers make 7 points.
            const std::int64_t b = std::int64_t(curve.points.size() / 2);
            counts.push_back(std::int32_t(b));
            widths.push_back(float(curve.width));
            // Forces the colour to exactly four bytes: a longer one is cut and a shorter one is
            // filled with zero bytes. Without this, one odd length would misalign the colours of
            // the following curves.
            colors.append(curve.color.left(4).leftJustified(4, '\0'));
            styles.append(char(curve.style));
            uuids.append(uuidBytes(makeUUID()));
            // A count of the form 3n + 1 is read as n cubic segments that share their end points,
            // which leaves n + 1 anchors: 4 points give 2 anchors and 7 points give 3. Other
            // counts treat each point as an anchor, so 5 points give 5.
            const std::int64_t a = curve.points.size() >= 8 && (b - 1) % 3 == 0 ? (b - 1) / 3 + 1 : b;
            // Appends exactly a values whatever the input holds. A list that is absent or of
            // another length is passed over as a whole and replaced with 1.0, so two forces for
            // three anchors become 1, 1, 1. This keeps the array in step with the anchor sum.
            const auto fill = [a](std::vector<float> &out, const std::optional<std::vector<double>> &values) {
                for (std::int64_t i = 0; i < a; ++i)
                    out.push_back(values && std::int64_t(values->size()) == a ? float((*values)[std::size_t(i)]) : 1.0f);
            };
            fill(fractional, curve.fractionalWidths);
            fill(forces, curve.forces);
            total += b;
            anchors += a;
        }
        const std::int64_t c = std::int64_t(curves.size());
        // The direction is a unit vector of two floats, here the same (1, 0) for each anchor, so
        // this array has twice as many numbers as there are anchors.
        std::vector<float> azimuth;
        for (std::int64_t i = 0; i < anchors; ++i)
            azimuth.insert(azimuth.end(), {1.0f, 0.0f});
        namespace K = NotabilityFormat::Key;
        // Take two curves with 4 points and 1 point. The total is 5 and the anchors are 2 + 1 = 3,
        // so the points fill 5 × 2 × 4 = 40 bytes, the forces 12, the azimuth 24, the colours 8
        // and the ids 32. Checking a change against such sums shows quickly whether the arrays
        // still agree.
        Fields out;
        out.emplace_back(K::numPoints, w.number(total));
        // Eight zero bytes for each curve, so three curves give 24 bytes.
        out.emplace_back(K::options, Value::data(QByteArray(qsizetype(8 * c), '\0')));
        out.emplace_back(K::numFractionalWidths, w.number(anchors));
        out.emplace_back(K::groups, array({}, true));
        // The angle is a quarter turn in radians, that is, a pen held upright, repeated once for
        // each anchor.
        out.emplace_back(K::curvesAltitudeAngles, Value::data(le(std::vector<float>(std::size_t(anchors), 1.5707963f))));
        out.emplace_back(K::curvesPoints, Value::data(le(points)));
        out.emplace_back(K::curveUUIDs, Value::data(uuids));
        out.emplace_back(K::curvesColors, Value::data(colors));
        out.emplace_back(K::curvesFractionalWidths, Value::data(le(fractional)));
        // This is the one array that tells how the points divide among the curves, so it has to
        // hold the same b that went into the total.
        out.emplace_back(K::curvesNumPoints, Value::data(le32(counts)));
        out.emplace_back(K::curvesForces, Value::data(le(forces)));
        out.emplace_back(K::curvesAzimuthUnitVector, Value::data(le(azimuth)));
        out.emplace_back(K::curvesWidth, Value::data(le(widths)));
        out.emplace_back(K::curvesStyles, Value::data(styles));
        out.emplace_back(K::bezierPaths, dictionary({}));
        out.emplace_back(K::numCurves, w.number(c));
        return out;
    }

    Value imageMedia(const NotabilityFormat::Image &image, const MakeUUID &makeUUID)
    {
        namespace K = NotabilityFormat::Key;
        // Two ids are drawn for each image, one for the media object and one for its asset key,
        // and they differ. With a makeUUID that returns a fixed sequence, moving either field
        // changes which id it gets.
        return object(QStringLiteral("ImageMediaObject"), [&] {
            Fields f;
            f.emplace_back(K::flippedHorizontal, Value::boolean(image.flippedHorizontally));
            // Sizes and positions are stored as text in the brace form of Cocoa geometry strings:
            // 640 by 480.5 becomes "{640, 480.5}". number() keeps whole values free of a decimal
            // point.
            f.emplace_back(K::unscaledContentSize,
                           str(QStringLiteral("{%1, %2}").arg(number(image.width), number(image.height))));
            f.emplace_back(QStringLiteral("captionFontColorCrossPlatform"), crossPlatform(opaqueBlack));
            // The value is made once and put in two fields, so the origin of the object and that
            // of its content can't drift apart.
            const Value origin = str(QStringLiteral("{%1, %2}").arg(number(image.x), number(image.y)));
            f.emplace_back(K::documentOrigin, origin);
            f.emplace_back(QStringLiteral("isCaptionEnabled"), Value::boolean(false));
            f.emplace_back(K::rotationDegrees, Value::realNumber(image.rotation));
            f.emplace_back(QStringLiteral("captionIsUnderlined"), Value::boolean(false));
            f.emplace_back(QStringLiteral("documentContentOrigin"), origin);
            f.emplace_back(K::flippedVertical, Value::boolean(image.flippedVertically));
            f.emplace_back(QStringLiteral("captionFieldText"), KeyedArchiveWriter::null());
            f.emplace_back(QStringLiteral("minDimension"), Value::realNumber(8));
            f.emplace_back(K::figure, figure(image));
            f.emplace_back(QStringLiteral("textWrapMode"), Value::integer(1));
            f.emplace_back(QStringLiteral("indexable"), Value::boolean(false));
            f.emplace_back(QStringLiteral("cornerMode"), Value::integer(1));
            // Here the id is stored as 16 raw bytes inside its own object, while the asset key
            // below holds an id as text.
            f.emplace_back(QStringLiteral("UUID"), object(QStringLiteral("NSUUID"), [&] {
                               return Fields{{QStringLiteral("NS.uuidbytes"), Value::data(uuidBytes(makeUUID()))}};
                           }));
            f.emplace_back(QStringLiteral("captionFontName"), str(NotabilityFormat::typedTextFontName));
            // The text form is upper case without braces, as Cocoa prints UUIDs, and is kept as a
            // mutable string object.
            f.emplace_back(QStringLiteral("assetsIdKey"),
                           mutableString(makeUUID().toString(QUuid::WithoutBraces).toUpper()));
            f.emplace_back(QStringLiteral("handwritingZIndecesKey"), array({}, true));
            f.emplace_back(QStringLiteral("captionFontSize"), Value::realNumber(NotabilityFormat::typedTextFontSize));
            f.emplace_back(K::zIndex, Value::integer(image.zIndex));
            f.emplace_back(QStringLiteral("captionFontColor"), color(opaqueBlack));
            f.emplace_back(QStringLiteral("maxDimension"), Value::realNumber(1024));
            return f;
        });
    }

    Value figure(const NotabilityFormat::Image &image)
    {
        namespace K = NotabilityFormat::Key;
        // Without a crop the unit square is used, which is written as "{{0, 0}, {1, 1}}". A crop
        // that is given must hold at least four numbers, as the first four are read by index.
        const std::vector<double> crop = image.crop.value_or(std::vector<double>{0, 0, 1, 1});
        return object(QStringLiteral("Figure"), [&] {
            Fields f;
            f.emplace_back(QStringLiteral("kFigurePrimitiveObjectsArrayKey"), array({}, true));
            f.emplace_back(QStringLiteral("FigureObjectTypeKey"), Value::integer(1));
            f.emplace_back(QStringLiteral("FigureCanvasSizeKey"), str(QStringLiteral("{0, 0}")));
            f.emplace_back(K::figureCrop, str(QStringLiteral("{{%1, %2}, {%3, %4}}")
                                                  .arg(number(crop[0]), number(crop[1]), number(crop[2]), number(crop[3]))));
            f.emplace_back(QStringLiteral("$0"), KeyedArchiveWriter::null());
            // The path to the picture sits three levels down: the figure holds a background image
            // object, this holds a snapshot, and the snapshot names the file relative to the
            // package.
            f.emplace_back(K::figureBackground, object(QStringLiteral("ImageObject"), [&] {
                               Fields g;
                               g.emplace_back(K::snapshot, object(QStringLiteral("GLSnapshot"), [&] {
                                                  return Fields{{QStringLiteral("saveAsJPEG"), Value::boolean(false)},
                                                                {QStringLiteral("imageIsMissing"), Value::boolean(false)},
                                                                {K::relativePath, str(image.relativePath)}};
                                              }));
                               // The fill is fully transparent and the stroke opaque black. Each
                               // colour is written in both forms, from the same constant, so the
                               // two agree.
                               g.emplace_back(QStringLiteral("fillColorCrossPlatform"), crossPlatform(transparentBlack));
                               g.emplace_back(QStringLiteral("fillColor"), color(transparentBlack));
                               g.emplace_back(QStringLiteral("strokeAlpha"), Value::realNumber(1));
                               g.emplace_back(QStringLiteral("strokeWidth"), Value::realNumber(1));
                               g.emplace_back(QStringLiteral("strokeColor"), color(opaqueBlack));
                               g.emplace_back(QStringLiteral("fillAlpha"), Value::realNumber(1));
                               g.emplace_back(QStringLiteral("strokeColorCrossPlatform"), crossPlatform(opaqueBlack));
                               g.emplace_back(QStringLiteral("rect"), str(QStringLiteral("{{0, 0}, {0, 0}}")));
                               return g;
                           }));
            return f;
        });
    }
};

// Walks a document node depth first and joins the text it meets. A paragraph with "a", a hard
// break and "b" gives "a\nb".
QString flatten(const DocNode &node)
{
    if (node.type == QLatin1String("hardBreak"))
        return QStringLiteral("\n");
    // A node with its own text is treated as a leaf: its children, if it has some, aren't visited.
    if (node.text)
        return *node.text;
    QString out;
    // A node with neither text nor content goes through an empty list and yields an empty string.
    for (const DocNode &child : node.content.value_or(std::vector<DocNode>()))
        out += flatten(child);
    return out;
}

// Covers the Unicode line and paragraph separators beside the usual control characters. Spaces and
// tabs aren't included, so the trimming in typedText() leaves indentation alone.
bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == QChar(0x85) || c == QChar(0x2028)
           || c == QChar(0x2029);
}

} // namespace

// Formats a number for the text fields of the archive, independent of the locale. The Builder uses
// it for coordinates, sizes, crops and colour components.
QString number(double value)
{
    // NaN and the infinities have no form that fits a geometry string, so they become zero.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Whole numbers are written without a point: 3.0 gives "3" and negative zero gives "0". Below
    // 1e15 a double holds whole numbers exactly and the cast can't overflow, which wouldn't hold
    // for an arbitrarily large value.
    if (value == std::round(value) && std::abs(value) < 1e15)
        return QString::number(std::int64_t(value));
    // Seventeen significant digits are enough to read back the identical double. The price is
    // visible rounding: 0.1 is written as "0.10000000000000001", while 0.5 stays "0.5".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// Packs floats as four bytes each, low byte first, whatever the byte order of the machine.
QByteArray le(const std::vector<float> &values)
{
    // The bytes start out uninitialised, which is fine only because the code below writes every
    // one of them.
    QByteArray out(qsizetype(values.size() * 4), Qt::Uninitialized);
    // The data() of an empty vector may be null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (values.empty())
        return out;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // On a little-endian machine the memory already has the wanted layout, so one block copy does
    // it; the other branch converts value by value.
    std::memcpy(out.data(), values.data(), values.size() * 4);
#else
    for (std::size_t i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], out.data() + i * 4);
#endif
    return out;
}

// The counterpart of le() for 32-bit integers, with the same layout rules. Points per curve go
// through here.
QByteArray le32(const std::vector<std::int32_t> &values)
{
    QByteArray out(qsizetype(values.size() * 4), Qt::Uninitialized);
    if (values.empty())
        return out;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(out.data(), values.data(), values.size() * 4);
#else
    for (std::size_t i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], out.data() + i * 4);
#endif
    return out;
}

// Collects the typed text of a paper note in reading order. Sorting happens inside a page, so the
// text of an earlier page stays ahead of a later one whatever the coordinates.
QString typedText(const Paper &paper)
{
    QStringList boxes;
    for (const PaperPage &page : paper.pages) {
        std::vector<const PaperTextBox *> texts;
        for (const PaperObject &object : page.objects) {
            // Objects that aren't text boxes give null here and are left out. The list keeps
            // pointers into the paper instead of copies.
            if (const PaperTextBox *box = object.text())
                texts.push_back(box);
        }
        // Sorts from top to bottom and, at equal height, from left to right. The stable sort keeps
        // boxes at the same position in the order the page lists them, so the result is
        // repeatable.
        std::stable_sort(texts.begin(), texts.end(), [](const PaperTextBox *a, const PaperTextBox *b) {
            return a->y != b->y ? a->y < b->y : a->x < b->x;
        });
        for (const PaperTextBox *box : texts) {
            QStringList paragraphs;
            for (const DocNode &paragraph : box->paragraphs)
                paragraphs << flatten(paragraph);
            QString text = paragraphs.join(QLatin1Char('\n'));
            qsizetype from = 0, to = text.size();
            // Trims line breaks at both ends and leaves those in the middle. "\nHi\n" has length 4
            // and ends with from = 1 and to = 3, which leaves "Hi". The test against the other end
            // stops the loops on a text made up of line breaks alone.
            while (from < to && isLineBreak(text[from]))
                ++from;
            while (to > from && isLineBreak(text[to - 1]))
                --to;
            // A box with nothing left is dropped, since an empty entry would add a stray gap when
            // the boxes are joined.
            if (to > from)
                boxes << text.mid(from, to - from);
        }
    }
    // One empty line separates two boxes, also where the page changes.
    QString out = boxes.join(QStringLiteral("\n\n"));
    // A text never has more grapheme clusters than UTF-16 units, so a size within the limit proves
    // that no cut is needed and spares the slow scan.
    if (out.size() > maxTypedText) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
        int count = 0;
        // Each step ends one more user-perceived character, and the finder returns -1 past the
        // end. A text that is long in units but short in characters leaves the loop without being
        // cut.
        while (finder.toNextBoundary() >= 0) {
            if (++count == maxTypedText) {
                // Cutting at a cluster boundary keeps surrogate pairs, combining accents and
                // joined emoji whole.
                out.truncate(finder.position());
                break;
            }
        }
    }
    return out;
}

// Builds the whole session as one tree of nested objects and returns its encoded bytes. The nested
// callbacks capture the parameters and the builder by reference, which works because they run
// before this function returns.
QByteArray sessionPlist(const Input &input, const QString &folder, const Layout &layout,
                        const std::vector<NotabilityFormat::Curve> &curves,
                        const std::vector<NotabilityFormat::Image> &images, const QString &text,
                        const MakeUUID &makeUUID)
{
    namespace K = NotabilityFormat::Key;
    Builder b;
    const Value root = b.object(QStringLiteral("NoteTakingSession"), [&] {
        Fields f;
        f.emplace_back(QStringLiteral("subject"), b.str(QStringLiteral("unsortedNotesKey")));
        f.emplace_back(QStringLiteral("NBNoteTakingSessionBundleVersionNumberKey"), b.str(NotabilityFormat::bundleVersion));
        f.emplace_back(QStringLiteral("NBNoteTakingSessionHandwritingLanguageKey"), b.str(QStringLiteral("en_US")));
        // A note without recordings: the event count is 0 and the arrays beside it are empty, so
        // they agree.
        f.emplace_back(QStringLiteral("contentPlaybackEventManager"), b.object(QStringLiteral("NBCPEventManager"), [] {
                           return Fields{{QStringLiteral("NBCPTimeManagerSOAEventUUIDsKey"), Value::data({})},
                                         {QStringLiteral("NBCPTimeManagerSOATimestampsKey"), Value::data({})},
                                         {QStringLiteral("NBCPTimeManagerSOANumEventsKey"), Value::integer(0)},
                                         {QStringLiteral("NBCPTimeManagerSOARecordingIDsKey"), Value::data({})},
                                         {QStringLiteral("NBCPTimeManagerSOADurationsKey"), Value::data({})}};
                       }));
        f.emplace_back(QStringLiteral("NBPaperMinorVersionNumber"), Value::integer(0));
        f.emplace_back(QStringLiteral("NBNoteTakingSessionLastUsedFontKey"), KeyedArchiveWriter::null());
        f.emplace_back(QStringLiteral("NBNoteTakingSessionMinorVersionNumberKey"), Value::integer(0));
        // The folder name is used twice, here as the package path and at the end as the name of
        // the session.
        f.emplace_back(QStringLiteral("packagePath"), b.str(folder));
        f.emplace_back(QStringLiteral("tags"), b.str(QString()));
        f.emplace_back(K::highlighterBehindText, Value::boolean(true));
        f.emplace_back(QStringLiteral("sessionFormatVersion"), Value::integer(NotabilityFormat::sessionFormatVersion));
        f.emplace_back(K::paperLayout, b.object(QStringLiteral("Notability.NoteDocumentPaperLayoutModel"), [&] {
                           Fields g;
                           g.emplace_back(K::paperAttributes, b.object(QStringLiteral("GLModel.PaperAttributes"), [&] {
                                              // Each attribute falls back on its own default, so a
                                              // layout may set just some of them. An empty string
                                              // that is set counts as a value and isn't replaced.
                                              const auto &p = layout.paper;
                                              return Fields{
                                                  {K::paperIdentifier, b.str(p.identifier.value_or(QString(NotabilityFormat::paperIdentifier)))},
                                                  {QStringLiteral("drawRotatedForOrientation"), Value::boolean(true)},
                                                  {K::paperOrientation, b.str(p.orientation.value_or(QStringLiteral("portrait")))},
                                                  {K::paperSize, b.str(p.size.value_or(QStringLiteral("a4")))},
                                                  {QStringLiteral("paperSizingBehavior"), b.str(QStringLiteral("staticWidth"))},
                                                  {QStringLiteral("alignsTextToLines"), Value::boolean(true)},
                                                  {K::lineStyle, b.str(p.lineStyle.value_or(QStringLiteral("None:false:true:0")))}};
                                          }));
                           g.emplace_back(QStringLiteral("pageLayoutArray"), b.array({}, true));
                           return g;
                       }));
        f.emplace_back(QStringLiteral("NBNoteTakingSessionAllowHighlighterConversionKey"), Value::boolean(false));
        f.emplace_back(QStringLiteral("NBPaperMajorVersionNumber"), Value::integer(NotabilityFormat::paperMajorVersion));
        f.emplace_back(K::richText, b.object(QStringLiteral("FormattedString"), [&] {
                           Fields r;
                           r.emplace_back(QStringLiteral("formatVersion"), Value::integer(5));
                           r.emplace_back(QStringLiteral("formattedStringTextAlignmentKey"), Value::integer(0));
                           r.emplace_back(K::pdfFiles, b.array({}, false));
                           r.emplace_back(QStringLiteral("pageLayoutArray"), b.array({}, true));
                           r.emplace_back(K::reflowState, b.object(QStringLiteral("NBReflowStateLocked"), [&] {
                                              // The default must stay the same as the one for the
                                              // paper size above, or a layout without a size would
                                              // describe two different papers.
                                              const QString size = layout.paper.size.value_or(QStringLiteral("a4"));
                                              // Names of up to two letters are put fully in upper
                                              // case, longer ones only at the start: "a4" becomes
                                              // "A4" and "letter" becomes "Letter".
                                              const QString device = size.size() > 2 ? size.left(1).toUpper() + size.mid(1)
                                                                                     : size.toUpper();
                                              return Fields{{K::pageWidth, Value::realNumber(NotabilityFormat::documentWidth)},
                                                            {QStringLiteral("nativeLayoutDeviceStringKey"), b.str(device)}};
                                          }));
                           r.emplace_back(QStringLiteral("didBecomeReflowable"), Value::boolean(true));
                           // The images are built here, ahead of the handwriting, so they take
                           // their ids from makeUUID before the curves do. Their order in the list
                           // follows the input.
                           std::vector<Value> media;
                           for (const NotabilityFormat::Image &image : images)
                               media.push_back(b.imageMedia(image, makeUUID));
                           r.emplace_back(K::mediaObjects, b.array(std::move(media), false));
                           r.emplace_back(K::handwritingOverlay, b.object(QStringLiteral("HandwritingObject"), [&] {
                                              return Fields{{K::spatialHash, b.object(QStringLiteral("InkedSpatialHash"), [&] {
                                                                 return b.spatialHash(curves, makeUUID);
                                                             })}};
                                          }));
                           // The typed text goes into the session three times: twice here as
                           // mutable strings and once below as a plain one. All three come from
                           // the same argument, so their style runs cover the same length.
                           r.emplace_back(K::backingString, b.object(QStringLiteral("NBAttributedString"), [&] {
                                              Fields s;
                                              s.emplace_back(K::backingStringCoding, b.stringDictionary(text, true));
                                              s.emplace_back(QStringLiteral("NBAttributedLayoutStringCodingKey"),
                                                             b.stringDictionary(text, true));
                                              return s;
                                          }));
                           r.emplace_back(K::attributedString, b.stringDictionary(text, false));
                           // An empty text, so this dictionary has no style runs.
                           r.emplace_back(QStringLiteral("recordingTimestampString"), b.stringDictionary(QString(), true));
                           return r;
                       }));
        f.emplace_back(QStringLiteral("isReadOnly"), Value::boolean(false));
        f.emplace_back(K::creationDate, b.object(QStringLiteral("NSDate"), [&] {
                           // NSDate counts seconds from its own reference point, which lies
                           // 978307200 seconds after the Unix epoch. The subtraction is done in
                           // whole milliseconds before dividing, which keeps the fraction:
                           // 978307201500 ms gives 1.5.
                           return Fields{{QStringLiteral("NS.time"),
                                          Value::realNumber(double(input.created.toMSecsSinceEpoch() - 978'307'200'000) / 1000)}};
                       }));
        f.emplace_back(K::name, b.str(folder));
        return f;
    });
    // Encoding comes last, when the root and everything below it have been built.
    return b.w.encoded({{QStringLiteral("$0"), root}});
}

} // namespace tovra::NotabilityExport
