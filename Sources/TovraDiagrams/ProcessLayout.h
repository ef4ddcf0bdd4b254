// Geometry of a process diagram: one rectangle per step, one polyline per way with an optional
// label rectangle, and the drawing's size. Plain chains going right flow into rows; every other
// diagram is layered along the flow, ordered against crossings, and its ways are routed through
// channels between layers, with ways back drawn as loops around the outside. Callers measure
// text themselves and hand the sizes in. Pure and deterministic; callable from any thread.
#pragma once

#include "TovraCore/ProcessDiagram.h"

#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

struct ProcessLayout {
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size &, const Size &) = default;
    };
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point &, const Point &) = default;
    };
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Rect &, const Rect &) = default;
    };
    // A way to lay out between shape indexes, with the size of its label box.
    struct EdgeInput {
        int from = 0;
        int to = 0;
        std::optional<Size> label{};
        friend bool operator==(const EdgeInput &, const EdgeInput &) = default;
    };
    struct Options {
        ProcessDirection direction = ProcessDirection::right;
        double width = 680;
        double fontSize = 14;
        friend bool operator==(const Options &, const Options &) = default;
    };
    // A laid-out way; the arrow head belongs at the last point. An input naming a step out of
    // range gives an edge without points or label.
    struct Edge {
        int from = 0;
        int to = 0;
        std::vector<Point> points{};
        std::optional<Rect> label{};
        bool back = false;
        friend bool operator==(const Edge &, const Edge &) = default;
    };
    enum class Mode { rows, layers };
    static QString rawValue(Mode mode);
    static std::optional<Mode> mode(QStringView raw);

    struct Result {
        ProcessDirection direction = ProcessDirection::right;
        Mode mode = Mode::rows;
        double width = 0;
        double height = 0;
        std::vector<Rect> nodes{};
        std::vector<Edge> edges{};
        friend bool operator==(const Result &, const Result &) = default;
    };

    static constexpr double inset = 2;
    static constexpr double gap = 34;
    static constexpr double gapDown = 30;
    static constexpr double rowGap = 30;
    static constexpr double nodeGap = 20;
    static constexpr double trackPitch = 10;
    static constexpr double straight = 2;
    static constexpr double lanePitch = 12;
    static constexpr double labelPad = 4;
    static constexpr double labelGap = 2;
    static constexpr double arrow = 6;

    // floor(v + 0.5).
    static double round(double v);
    struct Padding {
        double x = 0;
        double y = 0;
    };
    static Padding padding(double fontSize);
    static double labelWidth(double fontSize);
    // The label box for a measured label text size.
    static Size labelSize(Size measured);
    static double skew(double fontSize);
    static double wave(double fontSize);
    static double lid(double fontSize);
    // Where ways attach inside a drawn shape's box.
    struct Insets {
        double left = 0;
        double right = 0;
        double top = 0;
        double bottom = 0;
    };
    static Insets insets(const ProcessShape &shape, double fontSize);

    // Given a step index and the text width offered to it, the step's box.
    using BoxFunction = std::function<Size(int, double)>;
    struct Laid {
        Result result;
        std::vector<double> widths;
        std::vector<Size> sizes;
    };
    static Laid layout(const std::vector<ProcessShape> &shapes, const std::vector<EdgeInput> &edges,
                       const Options &options, const std::optional<std::vector<double>> &words, const BoxFunction &box);
    static Result layout(const std::vector<Size> &sizes, const std::vector<ProcessShape> &shapes,
                         const std::vector<EdgeInput> &edges, const Options &options);

    static Size nodeSize(const ProcessShape &shape, Size text, double fontSize, bool hasText,
                         std::optional<double> textWidth);
    static std::vector<double> textWidths(const std::vector<ProcessShape> &shapes, const std::vector<EdgeInput> &edges,
                                          const Options &options, const std::optional<std::vector<double>> &words);
    // Split at space, line feed and tab; empty pieces dropped.
    static QStringList words(const QString &text);

    // Makes room for labels sticking out and keeps the inset around the drawing.
    static Result fit(Result result);
    // Drops repeated points and merges straight runs; the ends survive.
    static std::vector<Point> simplify(const std::vector<Point> &points);

    // The rows mode: a plain chain going right.
    static bool isRows(int count, const std::vector<EdgeInput> &edges, ProcessDirection direction);
    static Result rows(const std::vector<Size> &sizes, const std::vector<ProcessShape> &shapes,
                       const std::vector<EdgeInput> &edges, const Options &options);

    // Cycles broken by a depth-first search; layers by the longest path.
    struct Acyclic {
        std::vector<int> layer;
        std::vector<bool> back;
    };
    static Acyclic acyclic(int count, const std::vector<EdgeInput> &edges);
    static Result layers(const std::vector<Size> &sizes, const std::vector<ProcessShape> &shapes,
                         const std::vector<EdgeInput> &edges, const Options &options, ProcessDirection direction);
};

} // namespace tovra
