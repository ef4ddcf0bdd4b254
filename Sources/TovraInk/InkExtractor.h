// Lifts a handwritten signature off a straightened photo of paper: estimates the paper's
// brightness, separates ink with an automatic threshold, removes dust and renders the ink
// in one flat colour on transparency; also the picture transform for dark appearance.
// Integer arithmetic throughout (except the Otsu score), so results are the same on every
// machine. Pure; every call may run on any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraInk/RGBAImage.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace tovra {

class InkError : public AppError {
public:
    enum class Failure { noInk, allInk, lowContrast };
    explicit InkError(Failure failure) : m_failure(failure) {}
    Failure failure() const { return m_failure; }
    const char *what() const noexcept override { return text(m_failure); }

    static const char *text(Failure failure);
    static std::optional<Failure> fromText(const QString &text);

private:
    Failure m_failure;
};

struct InkExtractor {
    using Plane = std::vector<std::uint8_t>;
    using Histogram = std::array<qint64, 256>;

    struct Parameters {
        static constexpr qint64 maxWorkingSide = 2000;
        static constexpr qint64 maxOutputWidth = 1600;
        static constexpr qint64 noiseFloor = 24;
        static constexpr qint64 minThreshold = 32;
        static constexpr qint64 minInkStrength = 56;
        static constexpr qint64 maxInkPerMille = 450;
        static constexpr qint64 minPaperLuminance = 48;
        static constexpr qint64 haloRadius = 2;
        static constexpr qint64 minAlpha = 8;
    };

    struct InkColor {
        std::uint8_t r = 0, g = 0, b = 0;
        friend bool operator==(const InkColor &, const InkColor &) = default;
        JSONValue toJSON() const;
        static std::optional<InkColor> fromJSON(const JSONValue &value);
    };

    struct Analysis {
        qint64 width = 0;
        qint64 height = 0;
        qint64 scale = 1;
        Plane alpha; // width x height opacities, rows from the top
        qint64 threshold = 0;
        qint64 inkStrength = 0;
        InkColor inkColor;
        friend bool operator==(const Analysis &, const Analysis &) = default;
    };

    // Photo pixels, origin top-left.
    struct PixelRect {
        qint64 x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const PixelRect &, const PixelRect &) = default;
        JSONValue toJSON() const;
        static std::optional<PixelRect> fromJSON(const JSONValue &value);
    };

    struct ExtractedInk {
        RGBAImage image;
        InkColor inkColor;
        PixelRect crop;
        QByteArray png() const;
        friend bool operator==(const ExtractedInk &, const ExtractedInk &) = default;
    };

    // The photo averaged over d x d blocks (transparent parts as white) to at most 2000 a side.
    struct Working {
        qint64 width = 0, height = 0, scale = 1;
        Plane r, g, b;
    };

    static constexpr const char *darkAppearanceFilter = "invert(1) hue-rotate(180deg)";

    // Throws InkError.
    static Analysis analyze(const RGBAImage &photo);
    // Throws InkError.
    static ExtractedInk extract(const RGBAImage &photo);
    // REQUIRES: an analysis with at least one opaque pixel, made from `photo`.
    static ExtractedInk render(const Analysis &analysis, const RGBAImage &photo);
    static RGBAImage darkAppearanceVariant(const RGBAImage &image);

    static Working downscale(const RGBAImage &photo);
    static Histogram histogram(const Plane &plane);
    static int percentile(const Histogram &histogram, qint64 total, int percent);
    static int otsu(const Histogram &histogram, int from);
    static Plane filter2D(const Plane &plane, qint64 width, qint64 height, qint64 radius, bool max);
    static Plane blur2D(const Plane &plane, qint64 width, qint64 height, qint64 radius);
    static void removeSpecks(Plane &mask, qint64 width, qint64 height, qint64 minArea);
    // Area-averaging resample, rounding to nearest.
    static Plane resize(const Plane &plane, qint64 width, qint64 height, qint64 newWidth, qint64 newHeight);
};

} // namespace tovra
