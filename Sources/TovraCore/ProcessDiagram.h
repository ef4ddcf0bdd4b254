// The process diagram values that stored "processDiagram" and "processStep" nodes hold,
// with the identifier and shape-name rules the document schema checks. Plain values;
// any thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace tovra {

enum class ProcessDirection { right, down };

// The eight step colours, in their order.
enum class ProcessColor { blue, teal, green, yellow, orange, red, purple, gray };

QString rawValue(ProcessDirection direction);
std::optional<ProcessDirection> processDirection(QStringView raw);
QString rawValue(ProcessColor color);
// Exactly the eight raw names, case-sensitive; any other text gives no colour.
std::optional<ProcessColor> processColor(QStringView raw);
// The raw names in colour order.
const QStringList &processColorNames();

// A step shape held as its raw name; any text can be held, so newer shapes survive.
struct ProcessShape {
    QString rawValue = QStringLiteral("process");

    ProcessShape() = default;
    explicit ProcessShape(QString raw) : rawValue(std::move(raw)) {}
    static ProcessShape process() { return ProcessShape(); }
    static ProcessShape end() { return ProcessShape(QStringLiteral("end")); }

    // 1 to 32 characters: a lowercase ASCII letter, then ASCII letters or digits.
    static bool isValidName(QStringView text);

    friend bool operator==(const ProcessShape &, const ProcessShape &) = default;
};

struct ProcessLink {
    QString to; // the id of the target step
    std::optional<QString> label;

    friend bool operator==(const ProcessLink &, const ProcessLink &) = default;
};

struct ProcessStep {
    QString text;
    std::optional<ProcessColor> color;
    bool filled = false;
    std::optional<QString> id;
    ProcessShape shape;
    // Absent: the flow goes on to the next step; empty: no way out.
    std::optional<std::vector<ProcessLink>> links;
    std::optional<QString> note; // a note link

    friend bool operator==(const ProcessStep &, const ProcessStep &) = default;
};

struct ProcessDiagram {
    std::vector<ProcessStep> steps;
    ProcessDirection direction = ProcessDirection::right;

    // 1 to 32 UTF-8 bytes, each an ASCII letter, digit, "_" or "-".
    static bool isValidID(QStringView text);
    // The step texts in order, one line feed between each.
    QString plainText() const;

    friend bool operator==(const ProcessDiagram &, const ProcessDiagram &) = default;
};

} // namespace tovra
