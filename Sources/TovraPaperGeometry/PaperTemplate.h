// A page's background as geometry: its fill colour, the line sets of its template and the
// dots of a dot grid, in page points from the top-left corner, rounded to 0.01. Pure.
#pragma once

#include "TovraPaperModel/PaperModel.h"

#include <map>

namespace tovra {

struct PaperBackground {
    struct Lines {
        QString color;
        double width = 0;
        std::optional<double> opacity;
        // x1, y1, x2, y2 per segment.
        std::vector<double> segments;
        friend bool operator==(const Lines &, const Lines &) = default;
    };
    struct Dots {
        QString color;
        double r = 0;
        std::vector<double> centres;
        friend bool operator==(const Dots &, const Dots &) = default;
    };

    QString templateName;
    double spacing = 0;
    QString fill;
    std::vector<Lines> lines;
    std::optional<Dots> dots;

    // Never fails; an unknown template draws blank, an unknown tint white.
    explicit PaperBackground(const PaperPage &page);
    static QString tintColor(const std::optional<QString> &tint);
    static const std::map<QString, QString> &tints();
    static const std::map<QString, double> &defaultSpacing();

    static constexpr const char *ruledColor = "#B4CCE8";
    static constexpr double ruledWidth = 0.5;
    static constexpr const char *marginColor = "#E9A3A3";
    static constexpr double marginWidth = 0.75;
    static constexpr const char *gridColor = "#CDD5DE";
    static constexpr double gridWidth = 0.4;
    static constexpr const char *dotColor = "#9AA5B1";
    static constexpr double dotRadius = 0.85;
    static constexpr const char *engineeringPaper = "#FFF8F2";
    static constexpr const char *engineeringColor = "#F26B1D";
    static constexpr double minorWidth = 0.5, minorOpacity = 0.1;
    static constexpr double majorWidth = 0.75, majorOpacity = 0.18;
    static constexpr int majorEvery = 5;

    friend bool operator==(const PaperBackground &, const PaperBackground &) = default;
};

} // namespace tovra
