// Stand-ins for the process diagram's text forms and drawing, which the process diagram code
// will provide; the markup writers and readers call only these, so each is one swap.
#pragma once

#include "TovraCore/ProcessDiagram.h"

#include <optional>
#include <utility>

namespace tovra::MarkupProcess {

// Stand-in for the diagram's flow hint of a step: " (end)", " (→ 3; yes back to 1)" or empty.
QString flowHint(const ProcessDiagram &diagram, int index);
// Stand-in for the diagram's Mermaid text: the flow outline for now.
QString mermaid(const ProcessDiagram &diagram);
// Stand-in for the diagram's SVG drawing and whether it is tall: empty, not tall.
std::pair<QString, bool> drawing(const ProcessDiagram &diagram);
// Stand-in for the Mermaid reader: reads nothing, so a "mermaid" fence stays code.
std::optional<ProcessDiagram> readMermaid(const QString &text);

} // namespace tovra::MarkupProcess
