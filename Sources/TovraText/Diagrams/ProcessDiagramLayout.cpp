#include "TovraText/Diagrams/ProcessDiagramLayout.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tovra {

namespace {

constexpr double kappa = 0.5522847498;
constexpr double unlimited = 1e6;  // wider than any diagram; QTextLayout has no infinite width

double R(double v) { return ProcessLayout::round(v); }

QString &fontFamilyOverride()
{
    static QString family;
    return family;
}

QRectF toRect(const ProcessLayout::Rect &r) { return {r.x, r.y, r.width, r.height}; }

double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

QPainterPath roundedRect(double x, double y, double w, double h, double r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// Quarter of an ellipse from `from` to `to`, leaving `from` along `t0` and reaching `to` along `t1`.
void quarter(QPainterPath &p, QPointF from, QPointF t0, QPointF to, QPointF t1)
{
    p.cubicTo(from + kappa * t0, to - kappa * t1, to);
}

void strokeMarker(QPainter &painter, const ProcessShape &shape, double cx, double cy, double arm, double width,
                  const QColor &color)
{
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const ProcessShape s = shape.drawn();
    if (s == ProcessShape::parallelGate()) {
        painter.drawLine(QPointF(cx - arm, cy), QPointF(cx + arm, cy));
        painter.drawLine(QPointF(cx, cy - arm), QPointF(cx, cy + arm));
    } else if (s == ProcessShape::exclusiveGate()) {
        const double d = 0.8 * arm;
        painter.drawLine(QPointF(cx - d, cy - d), QPointF(cx + d, cy + d));
        painter.drawLine(QPointF(cx + d, cy - d), QPointF(cx - d, cy + d));
    } else if (s == ProcessShape::inclusiveGate()) {
        painter.drawEllipse(QPointF(cx, cy), arm, arm);
    }
}

} // namespace

QFont ProcessDiagramLayout::font(double pixelSize)
{
    QFont f = fontFamilyOverride().isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                             : QFont(fontFamilyOverride());
    f.setPixelSize(std::max(1, int(std::ceil(pixelSize))));
    return f;
}

void ProcessDiagramLayout::setFontFamily(const QString &family) { fontFamilyOverride() = family; }

QColor ProcessDiagramLayout::cgColor(QStringView hex, double alpha, double lighten)
{
    bool ok = false;
    const uint value = hex.mid(1).toUInt(&ok, 16);
    const uint v = ok ? value : 0;
    auto channel = [&](int shift) {
        const double c = double((v >> shift) & 0xFF) / 255.0;
        return c + lighten * (1 - c);
    };
    return QColor::fromRgbF(float(channel(16)), float(channel(8)), float(channel(0)), float(alpha));
}

ProcessDiagramLayout::Colors ProcessDiagramLayout::colors(const ProcessStep &step, bool dark)
{
    const ProcessColor c = step.color.value_or(ProcessColor::gray);
    const QColor stroke = cgColor(hex(c), 1, dark ? 0.18 : 0);
    if (step.filled)
        return {stroke, stroke, cgColor(u"#FFFFFF")};
    if (dark)
        return {cgColor(hex(c), 0.22, 0), stroke, cgColor(u"#F2F2F7")};
    return {cgColor(tintHex(c)), stroke, cgColor(u"#1D1D1F")};
}

namespace {

// Step texts measured at the widths the layout offered, kept across builds on one thread: a
// keystroke re-measures only the edited step. Entries are immutable once made.
struct MeasureKey {
    QString font;
    QString text;
    QRgb color;
    double width;
    friend bool operator==(const MeasureKey &, const MeasureKey &) = default;
};
size_t qHash(const MeasureKey &k, size_t seed = 0) { return qHashMulti(seed, k.font, k.text, k.color, k.width); }

QHash<MeasureKey, ProcessDiagramLayout::Measured> &measureCache()
{
    thread_local QHash<MeasureKey, ProcessDiagramLayout::Measured> cache;
    return cache;
}

} // namespace

ProcessDiagramLayout::Measured ProcessDiagramLayout::measure(const QString &text, const QFont &font,
                                                             const QColor &color, double width)
{
    auto &cache = measureCache();
    MeasureKey key{font.key(), text, color.rgba(), width};
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    if (cache.size() > 8192)
        cache.clear();
    Measured made = measureUncached(text, font, color, width);
    cache.insert(std::move(key), made);
    return made;
}

ProcessDiagramLayout::Measured ProcessDiagramLayout::measureUncached(const QString &text, const QFont &font,
                                                                     const QColor &color, double width)
{
    // A line feed in a step's text is a line break; QTextLayout breaks only at U+2028.
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(lines, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const double lineWidth = std::isfinite(width) && width > 0 ? width : unlimited;
    double y = 0, widest = 0;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout->endLayout();
    const QSizeF size(std::ceil(widest), std::ceil(y));
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        line.setPosition(QPointF((size.width() - line.naturalTextWidth()) / 2, line.position().y()));
    }
    return {{layout, color}, size};
}

ProcessDiagramLayout::ProcessDiagramLayout(const ProcessDiagram &diagram, double width, double f, bool dark)
    : m_diagram(diagram), m_fontSize(f)
{
    const QFont body = font(f);
    const QFont labelFont = font(R(0.85 * f));
    const QColor labelColor = cgColor(dark ? u"#AEAEB2" : u"#6E6E73");
    const int n = int(diagram.steps.size());

    const std::vector<ProcessFlowEdge> flow = diagram.flowEdges();
    std::vector<ProcessLayout::EdgeInput> inputs;
    std::vector<std::optional<Measured>> labelTexts(flow.size());
    inputs.reserve(flow.size());
    for (std::size_t k = 0; k < flow.size(); ++k) {
        ProcessLayout::EdgeInput input{flow[k].from, flow[k].to, std::nullopt};
        if (flow[k].label) {
            labelTexts[k] = measure(*flow[k].label, labelFont, labelColor, ProcessLayout::labelWidth(f));
            input.label = ProcessLayout::labelSize({labelTexts[k]->size.width(), labelTexts[k]->size.height()});
        }
        inputs.push_back(input);
    }

    std::vector<ProcessShape> shapes;
    std::vector<double> words;
    std::vector<QColor> textColors;
    shapes.reserve(n);
    words.reserve(n);
    const QFontMetricsF metrics(body);
    for (const ProcessStep &step : diagram.steps) {
        shapes.push_back(step.shape);
        double widest = 0;
        for (const QString &word : ProcessLayout::words(step.text))
            widest = std::max(widest, std::ceil(metrics.horizontalAdvance(word)));
        words.push_back(widest);
        textColors.push_back(colors(step, dark).text);
    }

    struct Cached {
        double width;
        Measured measured;
    };
    std::unordered_map<int, Cached> cache;
    auto measured = [&](int i, double w) -> const Measured & {
        auto it = cache.find(i);
        if (it == cache.end() || it->second.width != w) {
            const QString &text = diagram.steps[std::size_t(i)].text;
            Cached entry{w, measure(text.isEmpty() ? QStringLiteral(" ") : text, body, textColors[std::size_t(i)], w)};
            it = cache.insert_or_assign(i, std::move(entry)).first;
        }
        return it->second.measured;
    };

    const ProcessLayout::Options options{diagram.direction, width, f};
    const ProcessLayout::Laid laid = ProcessLayout::layout(shapes, inputs, options, words, [&](int i, double w) {
        const Measured &m = measured(i, w);
        return ProcessLayout::nodeSize(shapes[std::size_t(i)], {m.size.width(), m.size.height()}, f,
                                       !diagram.steps[std::size_t(i)].text.isEmpty(), w);
    });
    m_layout = laid.result;

    if (width > 0 && width < m_layout.width)
        m_scale = std::max(width / m_layout.width, 0.5);

    m_nodes.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double w = i < int(laid.widths.size()) ? laid.widths[std::size_t(i)] : unlimited;
        const Measured &m = measured(i, w);
        Node node;
        const QRectF r = i < int(m_layout.nodes.size()) ? toRect(m_layout.nodes[std::size_t(i)]) : QRectF();
        node.frame = QRectF(r.x() * m_scale, r.y() * m_scale, r.width() * m_scale, r.height() * m_scale);
        node.text = m.text;
        node.textSize = m.size;
        node.hasText = !diagram.steps[std::size_t(i)].text.isEmpty();
        m_nodes.push_back(std::move(node));
    }

    m_labels.resize(flow.size());
    for (std::size_t k = 0; k < flow.size(); ++k) {
        if (labelTexts[k] && k < m_layout.edges.size() && m_layout.edges[k].label)
            m_labels[k] = Label{toRect(*m_layout.edges[k].label), labelTexts[k]->text, labelTexts[k]->size};
    }
    m_size = QSizeF(std::ceil(m_layout.width * m_scale), std::ceil(m_layout.height * m_scale));
}

void ProcessDiagramLayout::drawText(QPainter &painter, const Text &text, QRectF rect)
{
    if (!text.layout)
        return;
    painter.setPen(text.color);
    text.layout->draw(&painter, rect.topLeft());
}

void ProcessDiagramLayout::draw(QPainter &painter, bool dark) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_scale != 1)
        painter.scale(m_scale, m_scale);
    const QColor wayColor = cgColor(dark ? u"#8E939B" : u"#9AA0A8");
    for (const ProcessLayout::Edge &edge : m_layout.edges)
        if (edge.points.size() >= 2)
            drawArrow(painter, edge.points, wayColor);
    for (int i = 0; i < int(m_nodes.size()) && i < int(m_layout.nodes.size()); ++i)
        drawStep(painter, i, toRect(m_layout.nodes[std::size_t(i)]), dark);
    for (const std::optional<Label> &label : m_labels) {
        if (!label)
            continue;
        const QPointF c = label->rect.center();
        drawText(painter, label->text,
                 QRectF(c.x() - label->textSize.width() / 2, c.y() - label->textSize.height() / 2,
                        label->textSize.width(), label->textSize.height()));
    }
    painter.restore();
}

void ProcessDiagramLayout::drawArrow(QPainter &painter, const std::vector<ProcessLayout::Point> &pts,
                                     const QColor &color)
{
    const QPointF p0(pts[0].x, pts[0].y), p1(pts[1].x, pts[1].y);
    const QPointF pn(pts.back().x, pts.back().y), pm(pts[pts.size() - 2].x, pts[pts.size() - 2].y);
    const QPointF u(sign(pn.x() - pm.x()), sign(pn.y() - pm.y()));
    QPainterPath line(p0 + 2 * QPointF(sign(p1.x() - p0.x()), sign(p1.y() - p0.y())));
    for (std::size_t k = 1; k + 1 < pts.size(); ++k)
        line.lineTo(pts[k].x, pts[k].y);
    line.lineTo(pn - 7 * u);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    const QPointF t = pn - 2 * u;
    QPainterPath head(t);
    head.lineTo(t.x() - 6 * u.x() - 3.6 * u.y(), t.y() - 6 * u.y() + 3.6 * u.x());
    head.lineTo(t.x() - 6 * u.x() + 3.6 * u.y(), t.y() - 6 * u.y() - 3.6 * u.x());
    head.closeSubpath();
    head.setFillRule(Qt::WindingFill);
    painter.fillPath(head, color);
}

void ProcessDiagramLayout::drawStep(QPainter &painter, int i, QRectF r, bool dark) const
{
    const ProcessStep &step = m_diagram.steps[std::size_t(i)];
    const Node &node = m_nodes[std::size_t(i)];
    const double f = m_fontSize;
    const ProcessShape s = step.shape.drawn();
    const Colors c = colors(step, dark);
    const double lw = s.isEnd() ? 3 : 1.5;
    Paths p = paths(s, r, f, lw);
    p.outline.setFillRule(Qt::WindingFill);
    painter.fillPath(p.outline, c.fill);
    painter.strokePath(p.outline, QPen(c.stroke, lw, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    const QColor later = step.filled ? c.text : c.stroke;
    if (p.details)
        painter.strokePath(*p.details, QPen(later, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    const QRectF a = textArea(s, r, f);
    const double cx = a.center().x(), cy = a.center().y();
    const double th = node.textSize.height();
    double top = cy - th / 2;
    if (s.isGate()) {
        if (node.hasText) {
            const double g = R(1.2 * f);
            const double t0 = cy - (th + g) / 2;
            strokeMarker(painter, s, cx, t0 + g / 2, R(0.35 * f), 1.75, later);
            top = t0 + g;
        } else {
            strokeMarker(painter, s, cx, cy, R(0.45 * f), 2.25, later);
        }
    }
    if (step.note) {
        const QRectF q = noteArrow(s, r, f);
        const double w = q.width();
        QPainterPath arrow(QPointF(q.left(), q.top() + w));
        arrow.lineTo(q.left() + w, q.top());
        arrow.moveTo(q.left() + 0.35 * w, q.top());
        arrow.lineTo(q.left() + w, q.top());
        arrow.lineTo(q.left() + w, q.top() + 0.65 * w);
        painter.strokePath(arrow, QPen(later, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    if (node.hasText)
        drawText(painter, node.text, QRectF(cx - node.textSize.width() / 2, top, node.textSize.width(), th));
}

ProcessDiagramLayout::Paths ProcessDiagramLayout::paths(const ProcessShape &shape, QRectF r, double f, double lw)
{
    const double X = r.x() + lw / 2, Y = r.y() + lw / 2, W = r.width() - lw, H = r.height() - lw;
    Paths out;
    QPainterPath p;
    switch (shape.drawn().knownIndex()) {
    case 1: // start
    case 2: // end
        out.outline = roundedRect(X, Y, W, H, std::min(W / 2, H / 2));
        break;
    case 3: // decision and the gates
    case 4:
    case 5:
    case 6:
        p.moveTo(X + W / 2, Y);
        p.lineTo(X + W, Y + H / 2);
        p.lineTo(X + W / 2, Y + H);
        p.lineTo(X, Y + H / 2);
        p.closeSubpath();
        out.outline = p;
        break;
    case 7: { // subprocess
        out.outline = roundedRect(X, Y, W, H, std::min({W / 2, H / 2, R(0.3 * f)}));
        const double t = R(0.5 * f);
        p.moveTo(X + t, Y);
        p.lineTo(X + t, Y + H);
        p.moveTo(X + W - t, Y);
        p.lineTo(X + W - t, Y + H);
        out.details = p;
        break;
    }
    case 8: { // inputOutput
        const double k = R(0.8 * f);
        p.moveTo(X + k, Y);
        p.lineTo(X + W, Y);
        p.lineTo(X + W - k, Y + H);
        p.lineTo(X, Y + H);
        p.closeSubpath();
        out.outline = p;
        break;
    }
    case 9: { // document
        const double v = R(0.35 * f), e = r.bottom() - v, q = 4 * v / 3;
        p.moveTo(X, Y);
        p.lineTo(X + W, Y);
        p.lineTo(X + W, e);
        p.cubicTo(X + W - W / 6, e - q, X + W - W / 3, e - q, X + W / 2, e);
        p.cubicTo(X + W / 2 - W / 6, e + q - lw / 2, X + W / 6, e + q - lw / 2, X, e);
        p.closeSubpath();
        out.outline = p;
        break;
    }
    case 10: { // database
        const double ry = R(0.6 * f) / 2, rx = W / 2;
        p.moveTo(X, Y + ry);
        quarter(p, {X, Y + ry}, {0, -ry}, {X + rx, Y}, {rx, 0});
        quarter(p, {X + rx, Y}, {rx, 0}, {X + W, Y + ry}, {0, ry});
        p.lineTo(X + W, Y + H - ry);
        quarter(p, {X + W, Y + H - ry}, {0, ry}, {X + rx, Y + H}, {-rx, 0});
        quarter(p, {X + rx, Y + H}, {-rx, 0}, {X, Y + H - ry}, {0, -ry});
        p.closeSubpath();
        out.outline = p;
        QPainterPath rim(QPointF(X, Y + ry));
        quarter(rim, {X, Y + ry}, {0, ry}, {X + rx, Y + 2 * ry}, {rx, 0});
        quarter(rim, {X + rx, Y + 2 * ry}, {rx, 0}, {X + W, Y + ry}, {0, -ry});
        out.details = rim;
        break;
    }
    case 11: { // delay
        const double g = std::min(W / 2, H / 2), ry = H / 2;
        p.moveTo(X, Y);
        p.lineTo(X + W - g, Y);
        quarter(p, {X + W - g, Y}, {g, 0}, {X + W, Y + ry}, {0, ry});
        quarter(p, {X + W, Y + ry}, {0, ry}, {X + W - g, Y + H}, {-g, 0});
        p.lineTo(X, Y + H);
        p.closeSubpath();
        out.outline = p;
        break;
    }
    default:
        out.outline = roundedRect(X, Y, W, H, std::min({W / 2, H / 2, R(0.5 * f)}));
        break;
    }
    return out;
}

QRectF ProcessDiagramLayout::textArea(const ProcessShape &shape, QRectF r, double f)
{
    switch (shape.drawn().knownIndex()) {
    case 9:
        return {r.x(), r.y(), r.width(), r.height() - R(0.35 * f)};
    case 10:
        return {r.x(), r.y() + R(0.6 * f), r.width(), r.height() - R(0.6 * f)};
    case 11:
        return {r.x(), r.y(), r.width() - R(0.3 * f), r.height()};
    default:
        return r;
    }
}

QRectF ProcessDiagramLayout::noteArrow(const ProcessShape &shape, QRectF r, double f)
{
    const double w = R(0.55 * f);
    const double shift = shape.drawn() == ProcessShape::subprocess() ? R(0.5 * f) + 2 : 0;
    return {r.right() - 4 - w - shift, r.top() + 4, w, w};
}

std::optional<int> ProcessDiagramLayout::step(QPointF point) const
{
    for (int i = 0; i < int(m_nodes.size()); ++i)
        if (m_nodes[std::size_t(i)].frame.adjusted(-4, -4, 4, 4).contains(point))
            return i;
    return std::nullopt;
}

std::optional<QRectF> ProcessDiagramLayout::noteArrowRect(int index) const
{
    if (index < 0 || index >= int(m_diagram.steps.size()) || index >= int(m_layout.nodes.size())
        || !m_diagram.steps[std::size_t(index)].note)
        return std::nullopt;
    const QRectF q = noteArrow(m_diagram.steps[std::size_t(index)].shape, toRect(m_layout.nodes[std::size_t(index)]),
                               m_fontSize);
    return QRectF(q.x() * m_scale, q.y() * m_scale, q.width() * m_scale, q.height() * m_scale);
}

std::optional<int> ProcessDiagramLayout::noteStep(QPointF point, double slop) const
{
    for (int i = 0; i < int(m_diagram.steps.size()); ++i) {
        const std::optional<QRectF> q = noteArrowRect(i);
        if (q && q->adjusted(-slop, -slop, slop, slop).contains(point))
            return i;
    }
    return std::nullopt;
}

void ProcessDiagramLayout::drawIcon(const ProcessShape &shape, QRectF rect, std::optional<ProcessColor> color,
                                    bool filled, bool dark, QPainter &painter)
{
    QRectF box = rect.adjusted(1, 1, -1, -1);
    if (shape.isDiamond()) {
        const double w = std::min(box.height() * 1.5, box.width());
        box = QRectF(box.center().x() - w / 2, box.y(), w, box.height());
    }
    ProcessStep step;
    step.color = color;
    step.filled = filled;
    step.shape = shape;
    const Colors c = colors(step, dark);
    const double f = std::max(box.height() / 2.4, 5.0);
    const double lw = shape.drawn().isEnd() ? 2.25 : 1.25;
    Paths p = paths(shape, box, f, lw);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    p.outline.setFillRule(Qt::WindingFill);
    painter.fillPath(p.outline, c.fill);
    painter.strokePath(p.outline, QPen(c.stroke, lw, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    const QColor later = filled ? c.text : c.stroke;
    if (p.details)
        painter.strokePath(*p.details, QPen(later, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    if (shape.isGate())
        strokeMarker(painter, shape, box.center().x(), box.center().y(), 0.2 * box.height(), 1.5, later);
    painter.restore();
}

} // namespace tovra
