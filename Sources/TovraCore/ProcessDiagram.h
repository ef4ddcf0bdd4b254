// A process diagram block's value: ordered steps with shapes, colours, ways to other steps
// and a drawing direction, with the validity rules and the normalisation every stored diagram
// goes through. Plain values and pure functions; callable from any thread.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <vector>

namespace tovra {

enum class ProcessDirection : std::uint8_t { right, down };
QString rawValue(ProcessDirection direction);

enum class ProcessColor : std::uint8_t { blue, teal, green, yellow, orange, red, purple, gray };
QString rawValue(ProcessColor color);
// Exact match of the eight raw names.
std::optional<ProcessColor> processColorNamed(QStringView raw);

// A step shape held by its name; any name can be held, unknown ones draw as "process".
struct ProcessShape {
    QString rawValue = QStringLiteral("process");

    ProcessShape() = default;
    explicit ProcessShape(QString name) : rawValue(std::move(name)) {}
    static ProcessShape process() { return ProcessShape(); }

    // One of the twelve shapes this version draws.
    bool isKnown() const;
    // The spoken name of the drawn shape; absent for the plain step.
    std::optional<QString> spokenName() const;

    // 1 to 32 scalars: a lowercase ASCII letter, then ASCII letters or digits.
    static bool isValidName(QStringView name);

    friend bool operator==(const ProcessShape &, const ProcessShape &) = default;
};

// A way from one step to another, by the target's step id.
struct ProcessLink {
    QString to{};
    std::optional<QString> label{};

    friend bool operator==(const ProcessLink &, const ProcessLink &) = default;
};

struct ProcessStep {
    QString text{};
    std::optional<ProcessColor> color{};
    bool filled = false;
    std::optional<QString> id{};
    ProcessShape shape{};
    // Absent: the flow goes on to the next step. Empty: no way out.
    std::optional<std::vector<ProcessLink>> links{};
    // A note link ("tovranotes://note/...").
    std::optional<QString> note{};

    friend bool operator==(const ProcessStep &, const ProcessStep &) = default;
};

// One edge of the flow between step indexes; implicit edges go on to the next step.
struct ProcessFlowEdge {
    int from = 0;
    int to = 0;
    std::optional<QString> label{};
    bool implicit = false;

    friend bool operator==(const ProcessFlowEdge &, const ProcessFlowEdge &) = default;
};

struct ProcessDiagram {
    std::vector<ProcessStep> steps{};
    ProcessDirection direction = ProcessDirection::right;

    static constexpr int maxSteps = 100;
    static constexpr int maxLinks = 8;
    static constexpr int maxLabelLength = 80;

    // 1 to 32 UTF-8 bytes, each an ASCII letter, digit, "-" or "_".
    static bool isValidID(QStringView id);
    // 1 to 80 UTF-16 units without control characters or line separators.
    static bool isValidLabel(QStringView label);
    // Forbidden characters become spaces, cut at 80 units; empty gives absent.
    static std::optional<QString> sanitizedLabel(const std::optional<QString> &label);

    // Fitted to the stored form's rules; never fails, direction, texts and colours unchanged.
    ProcessDiagram normalized() const;
    // The step texts joined by line feeds.
    QString plainText() const;
    // Every edge of the flow, implicit and explicit, in step order.
    std::vector<ProcessFlowEdge> flowEdges() const;
    // The diagram as an indented outline following the flow, two spaces per level.
    QString flowText() const;

    friend bool operator==(const ProcessDiagram &, const ProcessDiagram &) = default;
};

void PrintTo(const ProcessDiagram &diagram, std::ostream *os);

} // namespace tovra
