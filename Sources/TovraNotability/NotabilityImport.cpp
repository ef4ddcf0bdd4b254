/*
 * Converts a read session into a paper. paper() derives the scale from session units to points,
 * puts each picture and curve on one page, then builds the pages in order up to the last one used.
 * A curve becomes samples in flatten() and then one or more encoded ink strokes in strokes(), with
 * styleOf() choosing brush, opacity and pressure. Pictures without a resource, curves without
 * points and geometry the paper model refuses are skipped and counted, while exceeding a page or
 * object limit throws a Failure and gives no result.
 */
#include "TovraNotability/NotabilityImport.h"

#include "TovraCore/PaperRules.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraFoundation/ID.h"

#include <algorithm>
#include <cmath>

namespace tovra::NotabilityImport {
namespace {

// Coordinates here are far from where squaring overflows; hypot's extra care costs a call a point.
inline double distance(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

// The most samples one ink stroke takes; strokes() cuts longer curves into sections. It must stay
// above 1, because each section starts on the last sample of the one before.
constexpr std::size_t sectionPoints = 50'000;

double round2(double v)
{
    return std::round(v * 100) / 100;
}

// The stored form writes -0 as "-0"; a rounded zero is plain 0.
double round6(double v)
{
    return std::round(v * 1e6) / 1e6 + 0.0;
}

// The page of a session y, or -1 past the page limit (checked in double: a huge or NaN value
// must not reach an integer conversion).
std::int64_t pageOf(double y, double pitch)
{
    const double page = std::floor(y / pitch);
    // Written as a negated "less than" so that NaN, which fails every comparison, also ends up
    // here.
    if (!(page < PaperRules::maxPages))
        return -1;
    // Anything above the first page's top edge belongs to page 0 and keeps a negative y there.
    return page < 0 ? 0 : std::int64_t(page);
}

// Ends the whole conversion, unlike unusable geometry, which costs only the one object.
[[noreturn]] void tooManyPages()
{
    throw NotabilityFormat::Failure(QStringLiteral("more pages than a Paper Note holds (%1)").arg(PaperRules::maxPages));
}

// A missing list, or one shorter than the anchors, reads as 1: the nominal width, or full force.
double valueAt(const std::optional<std::vector<double>> &values, std::int64_t i)
{
    return values && i < std::int64_t(values->size()) ? (*values)[std::size_t(i)] : 1.0;
}

struct Style {
    QString brush;
    std::optional<double> opacity;
    double widthFactor = 1;
    bool pressure = false;
};

// Alpha counts only when the colour has exactly four bytes. An unset opacity means the session
// gave no reason to lower it, and pressure decides whether strokes() stores a pressure channel at
// all.
Style styleOf(const NotabilityFormat::Curve &curve)
{
    std::optional<double> alpha;
    if (curve.color.size() == 4)
        alpha = std::uint8_t(curve.color[3]) / 255.0;
    Style out;
    switch (curve.style) {
    case NotabilityFormat::Style::highlighter:
        out.brush = QStringLiteral("highlighter");
        // Highlighter alpha is raised by 1.35 and dropped once that reaches 1: a byte of 128 gives
        // 0.502, then 0.68, while 189 and above leave the opacity unset.
        if (alpha && *alpha * 1.35 < 1)
            out.opacity = round2(std::max(*alpha * 1.35, 0.05));
        break;
    case NotabilityFormat::Style::pencil:
        out.brush = QStringLiteral("pencil");
        // A pencil always gets an opacity, at most 0.6 even when its colour is opaque.
        out.opacity = alpha ? round2(std::clamp(*alpha, 0.05, 0.6)) : 0.6;
        out.widthFactor = 0.55;
        out.pressure = curve.forces && !curve.forces->empty();
        break;
    // Pens and all codes without a case of their own. Width factors within 0.01 of 1 count as a
    // uniform line, which needs no pressure.
    default:
        out.brush = QStringLiteral("fountain");
        if (alpha && *alpha < 1)
            out.opacity = round2(std::max(*alpha, 0.05));
        out.pressure = curve.fractionalWidths
                       && std::any_of(curve.fractionalWidths->begin(), curve.fractionalWidths->end(),
                                      [](double w) { return std::abs(w - 1) > 0.01; });
        break;
    }
    return out;
}

// The pencil takes its pressure from the pen force, other pressure brushes from the width factor:
// a factor of 0.45 maps to 0, 1 to 0.5 and 1.55 to 1. NaN force is caught first because clamp
// would hand it through.
std::optional<double> pressureOf(const NotabilityFormat::Curve &curve, const Style &style, const Sample &sample)
{
    if (!style.pressure)
        return std::nullopt;
    if (curve.style == NotabilityFormat::Style::pencil)
        return std::isnan(sample.force) ? 0.0 : std::clamp(sample.force, 0.0, 1.0);
    return std::clamp((sample.width - 1) / 1.1 + 0.5, 0.0, 1.0);
}

// Geometry the paper model refuses (far beyond any page) is skipped like an unusable object, so
// that what the conversion returns is always a paper the store takes.
bool fitsPaper(const InkStroke &stroke)
{
    const double limit = PaperRules::coordinateLimit;
    const auto &b = stroke.box;
    // Every point lies in the box; the paper model holds points within the limit on both axes.
    return std::abs(b[0]) <= limit && std::abs(b[1]) <= limit && std::abs(b[0] + b[2]) <= limit
           && std::abs(b[1] + b[3]) <= limit;
}

bool fitsPaper(const PaperImage &image)
{
    const double limit = PaperRules::coordinateLimit;
    // The negated condition also refuses NaN, for which each of these comparisons is false.
    if (!(std::abs(image.x) <= limit && std::abs(image.y) <= limit && image.width > 0 && image.width <= limit
          && image.height > 0 && image.height <= limit))
        return false;
    if (!image.transform)
        return true;
    const JSONValue values = image.transform->json();
    return PaperRules::isTransform(&values);
}

} // namespace

// The text is sized for exactly the characters written below, since it starts uninitialised. Bytes
// 255, 128, 0 give "#FF8000"; alpha is ignored, and a colour of fewer than three bytes gives a
// shorter text.
QString hex(const QByteArray &color)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const qsizetype n = std::min<qsizetype>(color.size(), 3);
    QString out(1 + 2 * n, Qt::Uninitialized);
    QChar *c = out.data();
    *c++ = u'#';
    for (qsizetype i = 0; i < n; ++i) {
        const auto byte = std::uint8_t(color[i]);
        *c++ = QLatin1Char(digits[byte >> 4]);
        *c++ = QLatin1Char(digits[byte & 15]);
    }
    return out;
}

// Samples stay in session units; strokes() does the scaling. A polyline passes through point by
// point, while a Bezier curve is evaluated at evenly spaced parameters, with width and force
// interpolated linearly between anchors. No points give no samples.
std::vector<Sample> flatten(const NotabilityFormat::Curve &curve)
{
    const std::int64_t n = curve.pointCount();
    std::vector<Sample> out;
    if (n == 0)
        return out;
    const auto &p = curve.points;
    const auto &widths = curve.fractionalWidths;
    const auto &forces = curve.forces;
    if (!curve.isBezier()) {
        out.reserve(std::size_t(n));
        for (std::int64_t i = 0; i < n; ++i)
            out.push_back({p[std::size_t(2 * i)], p[std::size_t(2 * i + 1)], valueAt(widths, i), valueAt(forces, i)});
        return out;
    }
    // Point i sits at positions 2i and 2i + 1. Segment k uses points 3k to 3k + 3, so neighbouring
    // segments share an anchor, and widths and forces are indexed by anchor, not by point.
    const auto pt = [&](std::int64_t i) { return std::pair{p[std::size_t(2 * i)], p[std::size_t(2 * i + 1)]}; };
    const auto stepsOf = [&](std::int64_t k) {
        const auto [x0, y0] = pt(3 * k);
        const auto [x1, y1] = pt(3 * k + 1);
        const auto [x2, y2] = pt(3 * k + 2);
        const auto [x3, y3] = pt(3 * k + 3);
        // The control polygon is never shorter than the curve, so its length serves as a cheap
        // upper estimate. One step covers about two session units: a length of 13 gives 7 steps.
        // The cap of 16 also keeps the count within a byte.
        const double length = distance(x1 - x0, y1 - y0) + distance(x2 - x1, y2 - y1) + distance(x3 - x2, y3 - y2);
        return int(std::clamp(std::ceil(length * 0.5), 1.0, 16.0));
    };
    std::vector<std::uint8_t> stepCounts;
    stepCounts.reserve(std::size_t(n / 3));
    // Starts at 1 for the first anchor, which belongs to no segment's steps. Counting before
    // emitting lets the samples be reserved in one allocation.
    std::size_t total = 1;
    for (std::int64_t k = 0; 3 * k + 3 < n; ++k) {
        stepCounts.push_back(std::uint8_t(stepsOf(k)));
        total += stepCounts.back();
    }
    out.reserve(total);
    out.push_back({p[0], p[1], valueAt(widths, 0), valueAt(forces, 0)});
    for (std::int64_t k = 0; 3 * k + 3 < n; ++k) {
        const auto [x0, y0] = pt(3 * k);
        const auto [x1, y1] = pt(3 * k + 1);
        const auto [x2, y2] = pt(3 * k + 2);
        const auto [x3, y3] = pt(3 * k + 3);
        const int steps = stepCounts[std::size_t(k)];
        const double w0 = valueAt(widths, k), w1 = valueAt(widths, k + 1);
        const double f0 = valueAt(forces, k), f1 = valueAt(forces, k + 1);
        // Starts at 1 because t = 0 is the anchor already emitted; at j = steps, u is 0 and the
        // sample lands on the end anchor.
        for (int j = 1; j <= steps; ++j) {
            const double t = double(j) / steps;
            const double u = 1 - t;
            const double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
            out.push_back({b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3, b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3,
                           w0 + (w1 - w0) * t, f0 + (f1 - f0) * t});
        }
    }
    return out;
}

// Needs at least one sample, since the bounding box is read from the smallest and largest points;
// paper() drops empty curves beforehand. `top` is the page's upper edge in session units,
// subtracted before scaling.
std::vector<InkStroke> strokes(const NotabilityFormat::Curve &curve, const std::vector<Sample> &samples, double scale,
                               double top, const MakeID &makeID)
{
    const Style style = styleOf(curve);
    static const InkChannels withPressure = *InkChannels::fromRaw(u"p");
    const InkChannels channels = style.pressure ? withPressure : InkChannels::none();
    // The fallback for a nominal width that is zero, negative or not finite. Other widths are
    // scaled and held to 0.1 to 200 points.
    double width = 1.5;
    if (std::isfinite(curve.width) && curve.width > 0) {
        const double v = curve.width * scale * style.widthFactor;
        width = v < 0.1 ? 0.1 : round2(std::min(v, 200.0));
    }
    const QString color = hex(curve.color);

    std::vector<InkStroke> out;
    std::size_t from = 0;
    while (true) {
        const std::size_t to = std::min(samples.size(), from + sectionPoints);
        std::vector<InkCodec::DevicePoint> points;
        points.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            const Sample &s = samples[i];
            points.emplace_back(scale * s.x, scale * (s.y - top), std::nullopt, pressureOf(curve, style, s));
        }
        const InkCodec::Points quantized = InkCodec::quantize(points, channels);
        const auto [minX, maxX] = std::minmax_element(quantized.x.begin(), quantized.x.end());
        const auto [minY, maxY] = std::minmax_element(quantized.y.begin(), quantized.y.end());
        const double unit = InkCodec::unitsPerPoint;
        // The box is taken from the quantized points, so it encloses what is stored, not the
        // unrounded input. Widening to double before subtracting keeps the difference out of the
        // quantized type.
        std::vector<double> box{*minX / unit, *minY / unit, (double(*maxX) - *minX) / unit,
                                (double(*maxY) - *minY) / unit};
        InkStroke stroke(makeID(), style.brush, color, width, std::move(box), std::int64_t(quantized.count()), channels,
                         InkStroke::Inline{InkCodec::encodeBase64(InkCodec::encode(quantized))});
        stroke.opacity = style.opacity;
        out.push_back(std::move(stroke));
        if (to >= samples.size())
            break;
        // Repeats the last sample so the sections join without a gap: 120,000 samples become
        // sections of 50,000, 50,000 and 20,002.
        from = to - 1;
    }
    return out;
}

// The centre is expected in page points, after scaling. No turn and no flip gives no transform,
// which includes whole turns such as 360 degrees and a rotation that is not finite.
std::optional<PaperTransform> transform(const NotabilityFormat::Image &image, double cx, double cy)
{
    const double theta = std::isfinite(image.rotation) ? std::fmod(image.rotation, 360.0) : 0.0;
    if (theta == 0 && !image.flippedHorizontally && !image.flippedVertically)
        return std::nullopt;
    const double sx = image.flippedHorizontally ? -1 : 1;
    const double sy = image.flippedVertically ? -1 : 1;
    const double radians = theta * M_PI / 180;
    const double cos = std::cos(radians), sin = std::sin(radians);
    // Flips are applied first, then the rotation.
    const double a = sx * cos, b = sx * sin, c = -sy * sin, d = sy * cos;
    // The last two values shift the result so that the centre stays put: 90 degrees about (100,
    // 50) gives 0, 1, -1, 0, 150, -50. Rounding also clears the tiny remainder cos leaves at a
    // right angle.
    return PaperTransform{round6(a), round6(b), round6(c), round6(d), round6(cx - (a * cx + c * cy)),
                          round6(cy - (b * cx + d * cy))};
}

std::optional<PaperTextBox> textBox(const QString &text, double width, const MakeID &makeID)
{
    const QString clean = TextSanitizer::sanitize(text);
    if (clean.trimmed().isEmpty())
        return std::nullopt;
    QStringList lines = clean.split(QLatin1Char('\n'));
    // Trailing blank lines go, while leading and inner ones stay as paragraphs. At least one line
    // remains, because the text as a whole is not blank.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    std::vector<DocNode> paragraphs;
    paragraphs.reserve(std::size_t(lines.size()));
    for (const QString &line : lines) {
        // An empty line becomes a paragraph without a text node instead of one holding empty text.
        if (line.isEmpty())
            paragraphs.emplace_back(QStringLiteral("paragraph"));
        else
            paragraphs.emplace_back(QStringLiteral("paragraph"), std::nullopt,
                                    std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                                 std::nullopt, line)});
    }
    // Margins of 36 points on either side: an A4 width of 595.28 leaves 523.28. The box is never
    // narrower than 72.
    return PaperTextBox(makeID(), 36, 36, std::max(width - 72, 72.0), std::move(paragraphs));
}

Result paper(const NotabilityFormat::Session &session, const std::map<std::int64_t, QString> &imageResources,
             const MakeID &givenMakeID)
{
    const MakeID makeID = givenMakeID ? givenMakeID : MakeID([] { return ID::make(); });
    const NotabilityFormat::PageSize size = NotabilityFormat::pageSize(session.paper);
    const double pw = size.width, ph = size.height;
    // Without a document width, session units count as points. Letter paper with a document width
    // of 306 gives a scale of 2 and a pitch of 396 session units, so y = 1000 falls on page index
    // 2, at (1000 - 792) x 2 = 416 points.
    const double scale = pw / session.documentWidth.value_or(pw);
    const double pitch = ph / scale;

    Result result;
    result.paper = Paper(makeID());
    if (session.paper.size && session.paper.orientation != QStringLiteral("landscape")) {
        const QString name = session.paper.size->toLower();
        // Only a name PaperNote lists is recorded on the paper; the page measurements come from
        // pageSize() regardless.
        for (const auto &[known, unused] : PaperNote::sizes()) {
            if (known == name)
                result.paper.size = name;
        }
    }
    const NotabilityFormat::Template paperTemplate = NotabilityFormat::pageTemplate(session.paper.lineStyle);
    result.paper.templateName = paperTemplate.name;
    result.paper.spacing = paperTemplate.spacing;

    struct Placed {
        std::int64_t z;
        PaperImage image;
    };
    struct PageObjects {
        std::vector<Placed> images;
        std::vector<InkStroke> highlighter, ink;
    };
    // Sparse, keyed by zero-based page number. lastPage starts at 0, so even an empty session
    // yields one page.
    std::map<std::int64_t, PageObjects> pages;
    std::int64_t lastPage = 0;

    for (std::size_t i = 0; i < session.images.size(); ++i) {
        const NotabilityFormat::Image &image = session.images[i];
        // Resources are keyed by the picture's position in session.images, so that order must
        // match the one the caller numbered them by.
        const auto resource = imageResources.find(std::int64_t(i));
        if (resource == imageResources.end()) {
            ++result.skippedImages;
            continue;
        }
        // The picture's middle picks the page, so one that crosses a page edge stays whole and may
        // reach past its page. A middle beyond the page limit throws before the fit is checked.
        const std::int64_t page = pageOf(image.y + image.height * 0.5, pitch);
        if (page < 0)
            tooManyPages();
        const double top = pitch * double(page);
        PaperImage placed(makeID(), resource->second, scale * image.x, scale * (image.y - top), scale * image.width,
                          scale * image.height);
        placed.transform = transform(image, placed.x + placed.width / 2, placed.y + placed.height / 2);
        if (!fitsPaper(placed)) {
            ++result.skippedImages;
            continue;
        }
        pages[page].images.push_back({image.zIndex, std::move(placed)});
        lastPage = std::max(lastPage, page);
        ++result.images;
    }

    for (const NotabilityFormat::Curve &curve : session.curves) {
        const std::vector<Sample> samples = flatten(curve);
        if (samples.empty()) {
            ++result.skippedStrokes;
            continue;
        }
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end(),
                                                     [](const Sample &a, const Sample &b) { return a.y < b.y; });
        // The midpoint of the vertical extent decides for the whole curve; its sections are never
        // spread over pages.
        const std::int64_t page = pageOf((low->y + high->y) * 0.5, pitch);
        if (page < 0)
            tooManyPages();
        std::vector<InkStroke> sections = strokes(curve, samples, scale, pitch * double(page), makeID);
        // One section that doesn't fit drops the whole curve, so no partial stroke remains. IDs
        // already drawn for its sections stay used.
        if (!std::all_of(sections.begin(), sections.end(), [](const InkStroke &s) { return fitsPaper(s); })) {
            ++result.skippedStrokes;
            continue;
        }
        // Highlighter strokes are kept apart only when they belong behind the text; otherwise they
        // stay among the ink in archive order.
        auto &target = curve.style == NotabilityFormat::Style::highlighter && session.highlighterBehindText
                           ? pages[page].highlighter
                           : pages[page].ink;
        std::move(sections.begin(), sections.end(), std::back_inserter(target));
        lastPage = std::max(lastPage, page);
        // Counts curves, not sections, so it can be lower than the number of ink objects.
        ++result.strokes;
    }

    std::int64_t total = 0;
    // Pages between used ones are created empty, so page numbers keep matching session positions.
    // Objects are added as pictures, typed text on the first page, set-apart highlighter, then
    // remaining ink.
    for (std::int64_t number = 0; number <= lastPage; ++number) {
        PaperPage page(makeID(), pw, ph);
        page.templateName = result.paper.templateName;
        page.spacing = result.paper.spacing;
        page.tint = result.paper.tint;
        PageObjects &objects = pages[number];
        // A stable sort keeps archive order among pictures with equal zIndex.
        std::stable_sort(objects.images.begin(), objects.images.end(),
                         [](const Placed &a, const Placed &b) { return a.z < b.z; });
        for (Placed &placed : objects.images)
            page.objects.emplace_back(std::move(placed.image));
        if (number == 0) {
            if (auto box = textBox(session.text, pw, makeID))
                page.objects.emplace_back(std::move(*box));
        }
        for (InkStroke &stroke : objects.highlighter)
            page.objects.emplace_back(std::move(stroke));
        for (InkStroke &stroke : objects.ink)
            page.objects.emplace_back(std::move(stroke));
        // Each section of a long curve counts as an object here, as does the text box.
        if (page.objects.size() > std::size_t(PaperRules::maxPageObjects))
            throw NotabilityFormat::Failure(QStringLiteral("page %1 has more than %2 objects")
                                                .arg(number + 1)
                                                .arg(PaperRules::maxPageObjects));
        total += std::int64_t(page.objects.size());
        // Releases the page's collected objects as soon as they are moved out; `objects` refers
        // into this entry and must not be used afterwards.
        pages.erase(number);
        result.paper.pages.push_back(std::move(page));
    }
    if (total > PaperRules::maxObjects)
        throw NotabilityFormat::Failure(QStringLiteral("more objects than a Paper Note holds"));
    return result;
}

} // namespace tovra::NotabilityImport
