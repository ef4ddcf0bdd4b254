// Straightens a four-cornered region of a photo into an upright picture: a check of the
// corners, an output size from their edges, a square-to-quad projective mapping and
// bilinear sampling. Pure; every call may run on any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraInk/RGBAImage.h"

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tovra {

class CropError : public AppError {
public:
    enum class Failure { degenerate, notConvex, size };
    explicit CropError(Failure failure) : m_failure(failure) {}
    Failure failure() const { return m_failure; }
    const char *what() const noexcept override;

private:
    Failure m_failure;
};

struct PerspectiveCrop {
    // Source pixels, origin top-left, y downward.
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point &, const Point &) = default;
        JSONValue toJSON() const;
        static std::optional<Point> fromJSON(const JSONValue &value);
    };
    // Clockwise on screen; each corner becomes the same corner of the output.
    struct Quad {
        Point topLeft, topRight, bottomRight, bottomLeft;
        friend bool operator==(const Quad &, const Quad &) = default;
        JSONValue toJSON() const;
        static std::optional<Quad> fromJSON(const JSONValue &value);
    };
    struct Mapping {
        double a, b, c, d, e, f, g, h;
        Point operator()(double u, double v) const
        {
            const double w = g * u + h * v + 1;
            return {(a * u + b * v + c) / w, (d * u + e * v + f) / w};
        }
    };

    static constexpr qint64 maxSide = 4096;
    static constexpr double maxCoordinate = 10000000;

    // Throws CropError.
    static RGBAImage crop(const RGBAImage &image, const Quad &quad, std::optional<qint64> width = std::nullopt,
                          std::optional<qint64> height = std::nullopt);
    // Throws CropError (degenerate or notConvex).
    static void check(const Quad &quad);
    static std::pair<qint64, qint64> straightenedSize(const Quad &quad);
    // Throws CropError (degenerate).
    static Mapping squareToQuad(const Quad &quad);
};

} // namespace tovra
