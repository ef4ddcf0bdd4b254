// The stroke being drawn: the real pen samples so far, the predicted ones running ahead, and
// the area to repaint. Its wet-ink outline is built from points quantised as the finished
// stroke's will be. A plain value owned by the ink gesture; main thread.
#pragma once

#include "TovraPaperGeometry/InkOutline.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>

namespace tovra {

class LiveStroke {
public:
    struct Sample {
        QPointF location;
        double timestamp = 0; // seconds
        std::optional<double> pressure;
        std::optional<double> altitude;
        std::optional<double> azimuth;
    };

    LiveStroke(QString brush, QString color, double width, std::optional<double> opacity, InkChannels channels);

    void add(const std::vector<Sample> &samples, const std::vector<Sample> &predicted = {});
    void update(std::ptrdiff_t index, std::optional<double> pressure, std::optional<double> altitude,
                std::optional<double> azimuth);
    std::vector<InkCodec::DevicePoint> displayed() const;
    std::optional<InkOutline> outline() const;
    QRectF takeDirtyRect();

    // None without real samples. Throws InkCodec::CodecError. A stroke of more samples than a
    // stored stroke may hold comes back as several strokes sharing their joining samples; the
    // pieces past the first take ids from `makeID`.
    std::vector<InkStroke> finish(const std::optional<QString> &id,
                                  const std::function<QString()> &makeID = {}) const;

    const QString &brush() const { return m_brush; }
    const QString &color() const { return m_color; }
    const std::vector<InkCodec::DevicePoint> &samples() const { return m_samples; }
    const std::vector<InkCodec::DevicePoint> &predicted() const { return m_predicted; }
    std::optional<double> newestTimestamp() const { return m_newest; }

    // The outline of any device points; none for none or points that don't quantise.
    static std::optional<InkOutline> outline(const std::vector<InkCodec::DevicePoint> &points, InkChannels channels,
                                             const QString &brush, double width, std::optional<double> opacity);

private:
    InkCodec::DevicePoint devicePoint(const Sample &sample) const;
    void dirty(const InkCodec::DevicePoint &point);
    InkStroke strokeOf(const std::vector<InkCodec::DevicePoint> &points, const std::optional<QString> &id) const;

    QString m_brush;
    QString m_color;
    double m_width;
    std::optional<double> m_opacity;
    InkChannels m_channels;
    std::vector<InkCodec::DevicePoint> m_samples;
    std::vector<InkCodec::DevicePoint> m_predicted;
    std::optional<double> m_newest;
    QRectF m_dirty;
    std::optional<double> m_start;
};

} // namespace tovra
