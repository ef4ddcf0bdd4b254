// A process diagram block's value: ordered steps with shapes, colours, ways to other steps
// and a drawing direction, with the validity rules and the normalisation every stored diagram
// goes through, its text forms (ProcessDiagramText.cpp) and its Mermaid text both ways
// (ProcessMermaid.cpp). Plain values and pure functions; callable from any thread.
#pragma once

#include <QtCore/QString>

#include <QtCore/QSet>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

enum class ProcessDirection : std::uint8_t { right, down };
QString rawValue(ProcessDirection direction);

enum class ProcessColor : std::uint8_t { blue, teal, green, yellow, orange, red, purple, gray };
QString rawValue(ProcessColor color);
// Exact match of the eight raw names.
std::optional<ProcessColor> processColorNamed(QStringView raw);
// The raw name capitalised ("Blue").
QString title(ProcessColor color);
// The full colour and the light tint, "#" and six upper-case hex digits.
QString hex(ProcessColor color);
QString tintHex(ProcessColor color);
inline constexpr ProcessColor allProcessColors[] = {ProcessColor::blue,   ProcessColor::teal, ProcessColor::green,
                                                    ProcessColor::yellow, ProcessColor::orange, ProcessColor::red,
                                                    ProcessColor::purple, ProcessColor::gray};

// A step shape held by its name; any name can be held, unknown ones draw as "process".
struct ProcessShape {
    QString rawValue = QStringLiteral("process");

    ProcessShape() = default;
    explicit ProcessShape(QString name) : rawValue(std::move(name)) {}
    static ProcessShape process() { return ProcessShape(); }
    static ProcessShape start() { return ProcessShape(QStringLiteral("start")); }
    static ProcessShape end() { return ProcessShape(QStringLiteral("end")); }
    static ProcessShape decision() { return ProcessShape(QStringLiteral("decision")); }
    static ProcessShape parallelGate() { return ProcessShape(QStringLiteral("parallelGate")); }
    static ProcessShape exclusiveGate() { return ProcessShape(QStringLiteral("exclusiveGate")); }
    static ProcessShape inclusiveGate() { return ProcessShape(QStringLiteral("inclusiveGate")); }
    static ProcessShape subprocess() { return ProcessShape(QStringLiteral("subprocess")); }
    static ProcessShape inputOutput() { return ProcessShape(QStringLiteral("inputOutput")); }
    static ProcessShape document() { return ProcessShape(QStringLiteral("document")); }
    static ProcessShape database() { return ProcessShape(QStringLiteral("database")); }
    static ProcessShape delay() { return ProcessShape(QStringLiteral("delay")); }
    // The twelve drawn shapes in picker order.
    static const std::vector<ProcessShape> &known();

    // One of the twelve shapes this version draws.
    bool isKnown() const;
    // Position in `known()`, or -1 for a name this version does not draw.
    int knownIndex() const;
    // The shape as drawn: itself when known, else "process".
    ProcessShape drawn() const;
    bool isDiamond() const;
    bool isGate() const;
    bool isEnd() const { return rawValue == QLatin1String("end"); }
    // The spoken name of the drawn shape; absent for the plain step.
    std::optional<QString> spokenName() const;
    // "Step" for the plain step, else the spoken name.
    QString title() const;
    // "+", "×" or "○" for the three gates.
    std::optional<QString> gateMarker() const;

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

    // An id, a shape other than "process", a list of ways or a note.
    bool usesSchema15() const;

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

    // Three empty blue steps going right: the start of a new diagram block.
    static ProcessDiagram starter();
    // Six random characters of [a-z0-9] not in `avoiding`.
    static QString newStepID(const QSet<QString> &avoiding);
    // Every step with a valid, unique id; existing valid ids are kept.
    ProcessDiagram withStepIDs() const;
    // The ways out of step `from` as the editor shows them, the implicit one included.
    std::vector<ProcessLink> ways(int from) const;
    // The edges are exactly the chain 0 -> 1 -> ... -> count - 1.
    static bool isLinear(int count, const std::vector<ProcessFlowEdge> &edges);
    // Down, or a step that needs the newer stored form.
    bool usesSchema15() const;

    // Text forms (ProcessDiagramText.cpp).
    struct OutlineLine {
        int indent = 0;
        QString text{};
        friend bool operator==(const OutlineLine &, const OutlineLine &) = default;
    };
    std::vector<OutlineLine> outline(const std::function<QString(const ProcessStep &, int)> &name) const;
    static QString spokenName(const ProcessStep &step, int index);
    QString spokenText() const;
    // Where step `index` goes, for a numbered step list: " (→ 3; no → back to 1)".
    QString flowHint(int index) const;
    // Steps from selected lines: arrows split, list markers and numbering dropped, first 100.
    static std::vector<ProcessStep> stepsFromText(const QString &text);

    // Mermaid flowchart text (ProcessMermaid.cpp).
    QString mermaid() const;
    QString mermaidBlock() const;
    // All or nothing; the diagram is not normalised.
    static std::optional<ProcessDiagram> fromMermaid(QStringView text);

    friend bool operator==(const ProcessDiagram &, const ProcessDiagram &) = default;
};

void PrintTo(const ProcessDiagram &diagram, std::ostream *os);

} // namespace tovra
