// The five pen profiles: default width and opacity, how pressure, speed and tilt shape the
// width, whether pressure fades the opacity, end caps and blending. Constants; any thread.
#pragma once

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

struct BrushProfile {
    enum class Cap { round, flat };
    enum class Blend { normal, multiply };

    QString name;
    double defaultWidth = 0;
    double opacity = 1;
    double pressureWidth = 0;
    double speedThin = 0;
    // Points per millisecond at which the full thinning is reached.
    double speedReference = 1.5;
    double tiltWiden = 0;
    // The opacity at zero pressure as a share of the full one; none leaves opacity alone.
    std::optional<double> pressureOpacityBase;
    Cap cap = Cap::round;
    Blend blend = Blend::normal;

    static const BrushProfile &fountain();
    static const BrushProfile &ballpoint();
    static const BrushProfile &pencil();
    static const BrushProfile &marker();
    static const BrushProfile &highlighter();
    static const std::vector<BrushProfile> &all();
    // Exact name; anything else is the ballpoint.
    static const BrushProfile &named(const QString &name);

    friend bool operator==(const BrushProfile &, const BrushProfile &) = default;
};

} // namespace tovra
