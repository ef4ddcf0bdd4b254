#include "TovraNotability/NotabilityExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tovra::NotabilityExport {
namespace {

// Coordinates here are far from where squaring overflows; hypot's extra care costs a call a point.
inline double distance(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

double roundTo(double v, double factor)
{
    return std::round(v * factor) / factor;
}

std::uint8_t alphaByte(double alpha)
{
    if (std::isnan(alpha))
        return 255;
    const double v = std::round(alpha * 255);
    return v < 1 ? 1 : v >= 255 ? 255 : std::uint8_t(v);
}

QByteArray colorBytes(const QString &color, std::uint8_t alpha)
{
    const auto [r, g, b] = rgb(color);
    QByteArray out(4, Qt::Uninitialized);
    out[0] = char(r);
    out[1] = char(g);
    out[2] = char(b);
    out[3] = char(alpha);
    return out;
}

std::vector<double> ones(std::size_t count)
{
    return std::vector<double>(count, 1.0);
}

struct Point {
    double x, y;
};

Point mix(Point a, Point b, double t)
{
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// A polyline as a chain of straight Bezier segments.
std::vector<double> straightChain(const std::vector<Point> &points)
{
    std::vector<double> out{points[0].x, points[0].y};
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point p = points[i - 1], q = points[i];
        const Point c1 = mix(p, q, 1.0 / 3), c2 = mix(p, q, 2.0 / 3);
        out.insert(out.end(), {c1.x, c1.y, c2.x, c2.y, q.x, q.y});
    }
    return out;
}

NotabilityFormat::Curve shapeCurve(const QByteArray &color, double width, std::vector<double> points)
{
    NotabilityFormat::Curve c;
    c.style = NotabilityFormat::Style::pen;
    c.color = color;
    c.width = width;
    c.points = std::move(points);
    const std::size_t anchors = std::size_t((c.points.size() / 2 - 1) / 3 + 1);
    c.fractionalWidths = ones(anchors);
    c.forces = ones(anchors);
    return c;
}

} // namespace

Layout Layout::of(const Paper &paper)
{
    double width, height;
    std::optional<QString> pageTemplate;
    std::optional<double> pageSpacing;
    if (!paper.pages.empty()) {
        const PaperPage &first = paper.pages.front();
        width = first.width;
        height = first.height;
        pageTemplate = first.templateName;
        pageSpacing = first.spacing;
    } else {
        const PaperNote::Size size = PaperNote::pageSize(paper.size);
        width = size.width;
        height = size.height;
    }

    Layout out;
    const double small = std::min(width, height), large = std::max(width, height);
    QString name = QStringLiteral("a4");
    double nearest = INFINITY;
    for (const auto &[size, dimensions] : NotabilityFormat::paperSizes()) {
        const double distance = std::abs(dimensions.width - small) + std::abs(dimensions.height - large);
        if (distance < nearest) {
            nearest = distance;
            name = size;
        }
    }
    const QString templateName = pageTemplate.value_or(paper.templateName.value_or(QStringLiteral("blank")));
    const double spacing =
        pageSpacing.value_or(paper.spacing.value_or(templateName == QLatin1String("ruled") ? 24.0 : 20.0));
    out.paper.size = name;
    out.paper.orientation = height < width ? QStringLiteral("landscape") : QStringLiteral("portrait");
    out.paper.lineStyle = lineStyle(templateName, spacing);
    out.paper.identifier = QString(NotabilityFormat::paperIdentifier);

    double top = 0;
    for (const PaperPage &page : paper.pages) {
        const double scale = page.width >= 1 ? NotabilityFormat::documentWidth / page.width : NotabilityFormat::documentWidth;
        out.tops.push_back(top);
        out.scales.push_back(scale);
        top += page.height * scale;
    }
    return out;
}

QString lineStyle(const QString &templateName, double spacing)
{
    QString kind = QStringLiteral("None");
    if (templateName == QLatin1String("grid") || templateName == QLatin1String("engineering"))
        kind = QStringLiteral("Grid");
    else if (templateName == QLatin1String("ruled"))
        kind = QStringLiteral("Lines");
    else if (templateName == QLatin1String("dot"))
        kind = QStringLiteral("Dots");
    const double value = kind == QLatin1String("None") ? 0.0 : roundTo(spacing / 72, 1e7);
    // The shortest text that reads back as the same double, never in the process locale.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString number = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!number.contains(QLatin1Char('.')))
        number += QStringLiteral(".0");
    return kind + QStringLiteral(":false:true:") + number;
}

NotabilityFormat::Image placeImage(const PaperImage &image, const Picture &picture, Placement placement,
                                   std::int64_t k)
{
    const PaperTransform t = image.transform.value_or(PaperTransform::identity());
    const double cx = image.x + image.width / 2, cy = image.y + image.height / 2;
    const double X = t.tx + t.a * cx + t.c * cy, Y = t.ty + t.b * cx + t.d * cy;
    const double sx = distance(t.a, t.b), sy = distance(t.c, t.d);

    NotabilityFormat::Image out;
    out.width = placement.scale * (image.width * sx);
    out.height = placement.scale * (image.height * sy);
    out.x = placement.scale * X - out.width / 2;
    out.y = placement.top + placement.scale * Y - out.height / 2;
    const double r = std::atan2(t.b, t.a) * 180 / M_PI;
    out.rotation = std::abs(r) < 1e-9 ? 0.0 : roundTo(r, 1e6);
    out.flippedHorizontally = t.a * t.d < t.b * t.c;
    out.flippedVertically = false;
    out.zIndex = k;
    out.relativePath = QStringLiteral("Images/Image %1.png").arg(k + 1);
    out.crop = std::vector<double>{0, 0, double(picture.pixelWidth), double(picture.pixelHeight)};
    return out;
}

std::vector<PagePoint> pagePoints(const InkCodec::Points &points, const std::optional<PaperTransform> &transform)
{
    // The codec's device points, without the channels the curves never use.
    std::vector<PagePoint> out(points.count());
    for (std::size_t i = 0; i < out.size(); ++i) {
        PagePoint &q = out[i];
        q.x = points.x[i] / double(InkCodec::unitsPerPoint);
        q.y = points.y[i] / double(InkCodec::unitsPerPoint);
        if (points.p)
            q.pressure = (*points.p)[i] / 255.0;
        if (transform)
            std::tie(q.x, q.y) = transform->apply(q.x, q.y);
    }
    return out;
}

std::vector<std::size_t> simplify(const std::vector<double> &xs, const std::vector<double> &ys, double tolerance)
{
    const std::size_t n = xs.size();
    std::vector<std::size_t> out;
    if (n < 3) {
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(i);
        return out;
    }
    std::vector<bool> kept(n, false);
    kept[0] = kept[n - 1] = true;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last - first < 2)
            continue;
        const double dx = xs[last] - xs[first], dy = ys[last] - ys[first];
        const double length = distance(dx, dy);
        double farthest = -1;
        std::size_t at = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = length < 1e-9 ? distance(xs[i] - xs[first], ys[i] - ys[first])
                                           : std::abs(dy * xs[i] - dx * ys[i] + xs[last] * ys[first]
                                                      - ys[last] * xs[first])
                                                 / length;
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        if (farthest > tolerance) {
            kept[at] = true;
            stack.emplace_back(first, at);
            stack.emplace_back(at, last);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (kept[i])
            out.push_back(i);
    }
    return out;
}

std::vector<double> bezier(const std::vector<double> &xs, const std::vector<double> &ys)
{
    const std::size_t n = xs.size();
    if (n == 0)
        return {};
    if (n == 1)
        return {xs[0], ys[0], xs[0], ys[0], xs[0] + 0.05, ys[0], xs[0] + 0.05, ys[0]};
    const auto corner = [&](std::size_t i) {
        if (i < 1 || i >= n - 1)
            return false;
        const double ux = xs[i] - xs[i - 1], uy = ys[i] - ys[i - 1];
        const double vx = xs[i + 1] - xs[i], vy = ys[i + 1] - ys[i];
        const double lengths = distance(ux, uy) * distance(vx, vy);
        return lengths > 1e-12 && (ux * vx + uy * vy) / lengths < 0.5;
    };
    std::vector<double> out;
    out.reserve(2 + 6 * (n - 1));
    out.insert(out.end(), {xs[0], ys[0]});
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t prev = corner(i) ? i : (i == 0 ? 0 : i - 1);
        const double f = prev == i ? 3 : 6;
        const std::size_t next = corner(i + 1) ? i + 1 : std::min(i + 2, n - 1);
        const double g = next == i + 1 ? 3 : 6;
        out.insert(out.end(), {xs[i] + (xs[i + 1] - xs[prev]) / f, ys[i] + (ys[i + 1] - ys[prev]) / f,
                               xs[i + 1] - (xs[next] - xs[i]) / g, ys[i + 1] - (ys[next] - ys[i]) / g, xs[i + 1],
                               ys[i + 1]});
    }
    return out;
}

std::array<std::uint8_t, 3> rgb(const QString &color)
{
    if (color.size() != 7 || !color.startsWith(QLatin1Char('#')))
        return {0, 0, 0};
    bool ok = false;
    const uint value = color.mid(1).toUInt(&ok, 16);
    if (!ok)
        return {0, 0, 0};
    return {std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

std::optional<NotabilityFormat::Curve> curve(const InkStroke &stroke, const InkCodec::Points &points,
                                             Placement placement)
{
    const std::vector<PagePoint> page = pagePoints(points, stroke.transform);
    if (page.empty())
        return std::nullopt;
    std::vector<double> xs, ys;
    xs.reserve(page.size());
    ys.reserve(page.size());
    for (const PagePoint &p : page) {
        xs.push_back(placement.scale * p.x);
        ys.push_back(placement.top + placement.scale * p.y);
    }
    const std::vector<std::size_t> keep = simplify(xs, ys, 0.1);
    const std::size_t k = keep.size();
    std::vector<double> keptX, keptY;
    keptX.reserve(k);
    keptY.reserve(k);
    for (std::size_t i : keep) {
        keptX.push_back(xs[i]);
        keptY.push_back(ys[i]);
    }
    const auto pressures = [&](const auto &form) {
        std::vector<double> out;
        for (std::size_t i : keep)
            out.push_back(page[i].pressure ? form(*page[i].pressure) : 1.0);
        return out;
    };
    const bool pressured = stroke.channels.hasPressure() && k >= 2;

    NotabilityFormat::Curve out;
    double widthFactor = 1;
    double alpha;
    out.fractionalWidths = ones(std::max<std::size_t>(k, 2));
    out.forces = ones(std::max<std::size_t>(k, 2));
    if (stroke.brush == QLatin1String("highlighter")) {
        out.style = NotabilityFormat::Style::highlighter;
        alpha = stroke.opacity.value_or(0.35) / 1.35;
    } else if (stroke.brush == QLatin1String("pencil")) {
        out.style = NotabilityFormat::Style::pencil;
        widthFactor = 1 / 0.55;
        alpha = !stroke.opacity || *stroke.opacity >= 0.6 ? 1.0 : *stroke.opacity;
        if (pressured)
            out.forces = pressures([](double p) { return p; });
    } else {
        out.style = NotabilityFormat::Style::pen;
        alpha = stroke.opacity.value_or(1.0);
        if (stroke.brush == QLatin1String("fountain") && pressured)
            out.fractionalWidths = pressures([](double p) { return (p - 0.5) * 1.1 + 1; });
    }
    const double f = stroke.transform ? std::sqrt(std::abs(stroke.transform->determinant())) : 1.0;
    out.width = std::max(placement.scale * stroke.width * f * widthFactor, 0.01);
    out.color = colorBytes(stroke.color, alphaByte(alpha));
    out.points = bezier(keptX, keptY);
    return out;
}

std::vector<NotabilityFormat::Curve> shapeCurves(const PaperShape &shape, Placement placement)
{
    std::vector<Point> points;
    for (const auto &entry : shape.points) {
        if (entry.size() == 2)
            points.push_back({placement.scale * entry[0], placement.top + placement.scale * entry[1]});
    }
    std::vector<NotabilityFormat::Curve> out;
    if (points.size() < 2)
        return out;
    const QByteArray color = colorBytes(shape.color, shape.opacity ? alphaByte(*shape.opacity) : 255);
    const double width = placement.scale * shape.width;

    if (shape.shape == QLatin1String("line") || shape.shape == QLatin1String("arrow")) {
        const Point from = points[0], to = points[1];
        out.push_back(shapeCurve(color, width, straightChain({from, to})));
        const QString heads = shape.heads.value_or(shape.shape == QLatin1String("arrow") ? QStringLiteral("end")
                                                                                         : QString());
        const auto head = [&](Point tip, Point tail) {
            const double length = std::max(distance(tip.x - tail.x, tip.y - tail.y), 1e-9);
            const double u = (tip.x - tail.x) / length, v = (tip.y - tail.y) / length;
            const double h = placement.scale * std::max(4 * shape.width, 6.0);
            out.push_back(shapeCurve(color, width,
                                     straightChain({{tip.x - h * u - 0.6 * h * v, tip.y - h * v + 0.6 * h * u},
                                                    tip,
                                                    {tip.x - h * u + 0.6 * h * v, tip.y - h * v - 0.6 * h * u}})));
        };
        if (heads == QLatin1String("end") || heads == QLatin1String("both"))
            head(to, from);
        if (heads == QLatin1String("start") || heads == QLatin1String("both"))
            head(from, to);
        return out;
    }

    if (shape.shape == QLatin1String("ellipse") && points.size() == 4) {
        const Point c = mix(points[0], points[2], 0.5);
        const Point u{(points[1].x - points[0].x) / 2, (points[1].y - points[0].y) / 2};
        const Point v{(points[3].x - points[0].x) / 2, (points[3].y - points[0].y) / 2};
        const double kappa = 0.5522847498;
        const auto at = [&](double a, double b) { return Point{c.x + a * u.x + b * v.x, c.y + a * u.y + b * v.y}; };
        const Point start = at(1, 0);
        const std::vector<std::array<Point, 3>> arcs = {
            {at(1, kappa), at(kappa, 1), at(0, 1)},
            {at(-kappa, 1), at(-1, kappa), at(-1, 0)},
            {at(-1, -kappa), at(-kappa, -1), at(0, -1)},
            {at(kappa, -1), at(1, -kappa), at(1, 0)},
        };
        std::vector<double> chain{start.x, start.y};
        for (const auto &arc : arcs) {
            for (const Point &p : arc)
                chain.insert(chain.end(), {p.x, p.y});
        }
        // An opaque seam is overlapped by the first fifth of the first arc; a translucent one
        // would show the overlap drawn twice.
        if (!shape.opacity || *shape.opacity >= 1) {
            const Point q1 = arcs[0][0], q2 = arcs[0][1], e1 = arcs[0][2];
            const Point a1 = mix(start, q1, 0.2);
            const Point q12 = mix(q1, q2, 0.2);
            const Point a2 = mix(a1, q12, 0.2);
            const Point end = mix(a2, mix(q12, mix(q2, e1, 0.2), 0.2), 0.2);
            chain.insert(chain.end(), {a1.x, a1.y, a2.x, a2.y, end.x, end.y});
        }
        out.push_back(shapeCurve(color, width, std::move(chain)));
        return out;
    }

    std::vector<Point> closed = points;
    closed.push_back(points.front());
    out.push_back(shapeCurve(color, width, straightChain(closed)));
    return out;
}

} // namespace tovra::NotabilityExport
