// Small steps and diagrams for the process diagram editor's model and widget tests.
#pragma once

#include "TovraCore/ProcessDiagram.h"

#include <optional>
#include <vector>

namespace tovra::testing {

inline const QString linkedNoteHref = QStringLiteral("tovranotes://note/0f8fad5b-d9cb-469f-a165-70867728950e");

inline ProcessStep step(const QString &text, std::optional<QString> id = std::nullopt,
                        ProcessShape shape = ProcessShape::process())
{
    ProcessStep s;
    s.text = text;
    s.id = std::move(id);
    s.shape = std::move(shape);
    return s;
}

inline ProcessStep step(const QString &text, ProcessShape shape) { return step(text, std::nullopt, std::move(shape)); }

inline ProcessDiagram diagramOf(std::vector<ProcessStep> steps)
{
    ProcessDiagram d;
    d.steps = std::move(steps);
    return d;
}

} // namespace tovra::testing
