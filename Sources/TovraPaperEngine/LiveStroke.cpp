/*
 * Collects pen samples into a stroke that can be drawn while it grows and stored when it ends.
 * add() turns samples into device points and widens the dirty area; outline() then shapes the real
 * and predicted points together, and takeDirtyRect() hands over what to repaint. update() fills in
 * pen values that arrive after their sample. finish() encodes the real samples alone, so
 * predictions never reach the stored stroke.
 */
#include "TovraPaperEngine/LiveStroke.h"

#include "TovraFoundation/ID.h"
#include "TovraCore/PaperRules.h"

#include <algorithm>

namespace tovra {

LiveStroke::LiveStroke(QString brush, QString color, double width, std::optional<double> opacity,
                       InkChannels channels)
    : m_brush(std::move(brush)), m_color(std::move(color)), m_width(width), m_opacity(opacity), m_channels(channels)
{
}

InkCodec::DevicePoint LiveStroke::devicePoint(const Sample &sample) const
{
    // Milliseconds since the first real sample: a start of 10 s and a sample at 10.25 s give 250.
    // Predictions that arrive before any real sample get 0.
    const double t = m_start ? (sample.timestamp - *m_start) * 1000 : 0;
    return InkCodec::DevicePoint(sample.location.x(), sample.location.y(), t, sample.pressure, sample.altitude,
                                 sample.azimuth);
}

void LiveStroke::dirty(const InkCodec::DevicePoint &point)
{
    // Half as much again as the width on each side, plus one: a width of 4 marks a square of 14
    // around the point.
    const double pad = m_width * 1.5 + 1;
    const QRectF square(point.x - pad, point.y - pad, 2 * pad, 2 * pad);
    m_dirty = m_dirty.isNull() ? square : m_dirty.united(square);
}

void LiveStroke::add(const std::vector<Sample> &samples, const std::vector<Sample> &predicted)
{
    // Must come before the conversion below, since devicePoint() measures time from it.
    if (!m_start && !samples.empty())
        m_start = samples.front().timestamp;
    for (const Sample &sample : samples) {
        m_samples.push_back(devicePoint(sample));
        dirty(m_samples.back());
    }
    if (!samples.empty())
        m_newest = samples.back().timestamp;
    // The old predictions are marked before they go, or their ink would stay on screen where the
    // new ones don't pass. A call without predictions clears them too.
    for (const InkCodec::DevicePoint &old : m_predicted)
        dirty(old);
    m_predicted.clear();
    for (const Sample &sample : predicted) {
        m_predicted.push_back(devicePoint(sample));
        dirty(m_predicted.back());
    }
}

// The index counts real samples from the stroke's start; one out of range is ignored. An empty
// value leaves the sample's own in place, and the position never changes, so marking the area
// around the same point is enough.
void LiveStroke::update(std::ptrdiff_t index, std::optional<double> pressure, std::optional<double> altitude,
                        std::optional<double> azimuth)
{
    if (index < 0 || index >= std::ptrdiff_t(m_samples.size()))
        return;
    InkCodec::DevicePoint &point = m_samples[std::size_t(index)];
    if (pressure)
        point.pressure = pressure;
    if (altitude)
        point.altitude = altitude;
    if (azimuth)
        point.azimuth = azimuth;
    dirty(point);
}

std::vector<InkCodec::DevicePoint> LiveStroke::displayed() const
{
    std::vector<InkCodec::DevicePoint> all = m_samples;
    all.insert(all.end(), m_predicted.begin(), m_predicted.end());
    return all;
}

std::optional<InkOutline> LiveStroke::outline(const std::vector<InkCodec::DevicePoint> &points, InkChannels channels,
                                              const QString &brush, double width, std::optional<double> opacity)
{
    if (points.empty())
        return std::nullopt;
    try {
        return InkOutline(InkCodec::quantize(points, channels), brush, width, opacity);
    } catch (const InkCodec::CodecError &) {
        // A stroke that can't be quantised simply isn't drawn; finish() lets the same error
        // through to its caller.
        return std::nullopt;
    }
}

std::optional<InkOutline> LiveStroke::outline() const
{
    return outline(displayed(), m_channels, m_brush, m_width, m_opacity);
}

// Taking the area also resets it, so each call covers just what changed since the last.
QRectF LiveStroke::takeDirtyRect() { return std::exchange(m_dirty, QRectF()); }

// Needs at least one point, as the box below dereferences the smallest and largest; finish() sees
// to that.
InkStroke LiveStroke::strokeOf(const std::vector<InkCodec::DevicePoint> &points, const std::optional<QString> &id) const
{
    const InkCodec::Points q = InkCodec::quantize(points, m_channels);
    const QByteArray bytes = InkCodec::encode(q);
    const auto [minX, maxX] = std::minmax_element(q.x.begin(), q.x.end());
    const auto [minY, maxY] = std::minmax_element(q.y.begin(), q.y.end());
    const double scale = InkCodec::unitsPerPoint;
    // Left, top, width and height of the quantised points, without the ink's own width. Converting
    // to double before subtracting keeps the extent clear of integer overflow.
    std::vector<double> box{*minX / scale, *minY / scale, (double(*maxX) - *minX) / scale,
                            (double(*maxY) - *minY) / scale};
    InkStroke stroke(id, m_brush, m_color, m_width, std::move(box), std::int64_t(q.count()), m_channels,
                     InkStroke::Inline{InkCodec::encodeBase64(bytes)});
    stroke.opacity = m_opacity;
    return stroke;
}

std::vector<InkStroke> LiveStroke::finish(const std::optional<QString> &id, const std::function<QString()> &makeID) const
{
    if (m_samples.empty())
        return {};
    const std::size_t limit = std::size_t(PaperRules::maxInkPoints);
    if (m_samples.size() <= limit)
        return {strokeOf(m_samples, id)};
    // Pieces of at most `limit` samples, each starting at the previous one's last sample.
    std::vector<InkStroke> pieces;
    // With a limit of 5, 12 samples give pieces 0-4, 4-8 and 8-11. Stepping by limit - 1 repeats
    // the joining sample, so the line shows no gap. The limit must be at least 2 for the loop to
    // advance.
    for (std::size_t start = 0; start + 1 < m_samples.size(); start += limit - 1) {
        const std::size_t end = std::min(start + limit, m_samples.size());
        std::vector<InkCodec::DevicePoint> part(m_samples.begin() + std::ptrdiff_t(start),
                                                m_samples.begin() + std::ptrdiff_t(end));
        // The first piece keeps the given id, even none; later ones need fresh ids to stay
        // distinct.
        std::optional<QString> pieceID = pieces.empty() ? id : std::optional<QString>(makeID ? makeID() : ID::make());
        pieces.push_back(strokeOf(part, pieceID));
        if (end == m_samples.size())
            break;
    }
    return pieces;
}

} // namespace tovra
