// The byte form of stroke points: channel sets, quantised integer columns, the delta,
// zigzag and varint point bytes, their canonical base64 text ("pts") and the ink chunk
// file that holds many strokes' point bytes. Stateless; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tovra {

// Which optional per-point channels a stroke carries: time, pressure, tilt (two values).
class InkChannels {
public:
    // The time-only set "t", a stroke's default.
    InkChannels() = default;
    // Only "", "t", "p", "a", "tp", "ta", "pa", "tpa"; absent for any other text.
    static std::optional<InkChannels> fromRaw(QStringView raw);
    // The eight sets in their canonical order.
    static const std::array<InkChannels, 8> &all();
    static InkChannels none() { return InkChannels(0); }
    static InkChannels time() { return InkChannels(timeBit); }
    static InkChannels every() { return InkChannels(timeBit | pressureBit | tiltBit); }

    QString rawValue() const;
    bool hasTime() const { return m_bits & timeBit; }
    bool hasPressure() const { return m_bits & pressureBit; }
    bool hasTilt() const { return m_bits & tiltBit; }
    int valuesPerPoint() const { return 2 + (hasTime() ? 1 : 0) + (hasPressure() ? 1 : 0) + (hasTilt() ? 2 : 0); }

    friend bool operator==(InkChannels a, InkChannels b) { return a.m_bits == b.m_bits; }
    friend bool operator!=(InkChannels a, InkChannels b) { return a.m_bits != b.m_bits; }

private:
    static constexpr std::uint8_t timeBit = 1, pressureBit = 2, tiltBit = 4;
    explicit InkChannels(std::uint8_t bits) : m_bits(bits) {}
    std::uint8_t m_bits = timeBit;
};

void PrintTo(InkChannels channels, std::ostream *os);

struct InkCodec {
    static constexpr int unitsPerPoint = 20;
    static constexpr std::int64_t valueLimit = 1073741823;
    static constexpr int maxChunkEntries = 100000;
    static constexpr const char *chunkMIMEType = "application/x-tovranotes-ink";
    static const QByteArray &chunkMagic();
    static const QByteArray &alphabet();
    // Byte to its base64 value, -1 outside the alphabet.
    static const std::array<std::int8_t, 256> &lookup();

    class CodecError : public AppError {
    public:
        explicit CodecError(const QString &message) : AppError(message.toStdString()), m_message(message) {}
        const QString &message() const { return m_message; }

    private:
        QString m_message;
    };

    // One input sample: page points, milliseconds, pressure 0-1, angles in radians.
    struct DevicePoint {
        double x = 0;
        double y = 0;
        std::optional<double> t;
        std::optional<double> pressure;
        std::optional<double> altitude;
        std::optional<double> azimuth;

        DevicePoint(double x = 0, double y = 0, std::optional<double> t = {}, std::optional<double> pressure = {},
                    std::optional<double> altitude = {}, std::optional<double> azimuth = {})
            : x(x), y(y), t(t), pressure(pressure), altitude(altitude), azimuth(azimuth)
        {
        }
        friend bool operator==(const DevicePoint &, const DevicePoint &) = default;
    };

    // One stroke's quantised points as columns; every present column holds count() values.
    struct Points {
        InkChannels channels;
        std::vector<std::int32_t> x, y;
        std::optional<std::vector<std::int32_t>> t, p, alt, az;

        Points() = default;
        // Zero-filled columns for the channel set.
        Points(InkChannels channels, std::size_t count);
        std::size_t count() const { return x.size(); }
        // The present columns in byte order: x, y, t, p, alt, az.
        std::vector<const std::vector<std::int32_t> *> columns() const;
        std::vector<std::vector<std::int32_t> *> columns();
        friend bool operator==(const Points &, const Points &) = default;
    };

    // Throws CodecError naming the first value that is not finite or out of range.
    static Points quantize(const std::vector<DevicePoint> &samples, InkChannels channels);
    static std::vector<DevicePoint> devicePoints(const Points &points);

    // Throws CodecError: "channels do not match ch", "value out of range".
    static QByteArray encode(const Points &points);
    // Throws CodecError. Allocates nothing for a count the bytes cannot hold.
    static Points decode(const QByteArray &bytes, std::int64_t count, InkChannels channels);
    // The checks of decode without building columns; x and y against coordinateLimit.
    static bool isValid(const QByteArray &bytes, std::int64_t count, InkChannels channels,
                        std::int64_t coordinateLimit);

    static QString encodeBase64(const QByteArray &bytes);
    // Only the canonical base64 text of some bytes decodes; anything else gives nothing.
    static std::optional<QByteArray> decodeBase64(QStringView text);
    static QString encodeBase64(const Points &points);
    static Points decodeBase64(QStringView text, std::int64_t count, InkChannels channels);

    // Throws CodecError "too many entries" above maxChunkEntries.
    static QByteArray encodeChunk(const std::vector<QByteArray> &entries);
    static std::vector<QByteArray> decodeChunk(const QByteArray &bytes);

    // One shortest-form varint of at most 32 bits at `start`: the value and the index after it.
    static std::optional<std::pair<std::uint32_t, qsizetype>> readVarint(const QByteArray &bytes, qsizetype start);
    static void appendVarint(QByteArray &out, std::uint32_t value);
};

void PrintTo(const InkCodec::Points &points, std::ostream *os);

} // namespace tovra
