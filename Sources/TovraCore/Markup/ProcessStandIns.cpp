/*
 * Describes where the flow of a process diagram goes after a step, and gives fixed or forwarded
 * answers for the diagram's other text forms and its drawing.
 */
#include "TovraCore/Markup/ProcessStandIns.h"

#include <QtCore/QStringList>

namespace tovra::MarkupProcess {

QString flowHint(const ProcessDiagram &diagram, int index)
{
    const int count = int(diagram.steps.size());
    if (index < 0 || index >= count)
        return {};
    std::vector<ProcessFlowEdge> ways;
    for (const ProcessFlowEdge &edge : diagram.flowEdges())
        if (edge.from == index)
            ways.push_back(edge);
    if (ways.empty())
        return index == count - 1 ? QString() : QStringLiteral(" (end)");
    // Plain flow to the next step needs no hint. Otherwise the zero-based indices are written from
    // one: step 1 leading to 2, and by "yes" to 0, gives " (→ 3; yes → back to 1)". A step leading
    // to itself also counts as going back.
    if (ways.size() == 1 && !ways[0].label && ways[0].to == index + 1)
        return {};
    QStringList parts;
    for (const ProcessFlowEdge &way : ways) {
        QString part = way.label ? *way.label + QLatin1Char(' ') : QString();
        part += QStringLiteral("\u2192 ");
        if (way.to <= index)
            part += QStringLiteral("back to ");
        part += QString::number(way.to + 1);
        parts.append(part);
    }
    return QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + QLatin1Char(')');
}

QString mermaid(const ProcessDiagram &diagram) { return diagram.flowText(); }

std::pair<QString, bool> drawing(const ProcessDiagram &) { return {QString(), false}; }

std::optional<ProcessDiagram> readMermaid(const QString &) { return std::nullopt; }

} // namespace tovra::MarkupProcess
