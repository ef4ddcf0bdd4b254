// The text forms of a process diagram: the outline that follows the flow, the copied and
// spoken texts, the step list hints, and steps made from lines of text.
#include "TovraCore/DocumentSchema.h"
#include "TovraCore/ProcessDiagram.h"

namespace tovra {

namespace {

// Turns a diagram's flow edges into readable text and, the other way, splits lines of text into
// steps. outline() does the main work: it groups flowEdges() by source step, follows forward edges
// into chained lines and indents branches, while the caller supplies the function that names a
// step. flowText() and spokenText() differ in that function and in how they join the lines.
// flowHint() describes one step from the same edges, and stepsFromText() builds steps that hold
// nothing but text.
const QString arrow = QStringLiteral(" \u2192 ");

// A way to the same step counts as going back too, so a loop from step 2 to itself reads "back to
// 2".
QString backTo(const ProcessFlowEdge &e) { return e.from >= e.to ? QStringLiteral("back to ") : QString(); }

QString oneLine(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t;
}

} // namespace

// A step joins its predecessor's line only when that edge is its one forward way in; a step where
// branches meet is merely named there. With edges 0 to 1, 0 to 2 and 1 to 2, step 2 has two
// forward ways in, so both branches name it and it opens its own line later only if it has ways
// out.
std::vector<ProcessDiagram::OutlineLine>
ProcessDiagram::outline(const std::function<QString(const ProcessStep &, int)> &name) const
{
    const int count = int(steps.size());
    std::vector<std::vector<ProcessFlowEdge>> outgoing(count);
    std::vector<int> incomingForward(count, 0);
    for (const ProcessFlowEdge &e : flowEdges()) {
        outgoing[e.from].push_back(e);
        if (e.from < e.to)
            ++incomingForward[e.to];
    }
    // visited marks steps whose own ways out are written by walk; mentioned marks steps named as
    // the target of an edge that was not followed.
    std::vector<bool> visited(count, false), mentioned(count, false);
    std::vector<OutlineLine> lines;
    auto text = [&](int i) { return name(steps[i], i); };
    auto chains = [&](const ProcessFlowEdge &e) {
        return e.from < e.to && !visited[e.to] && incomingForward[e.to] == 1;
    };

    // Recursion only follows forward edges to unvisited steps, so its depth is below the step count.
    std::function<void(int, int, QString)> walk = [&](int i, int indent, QString line) {
        line += text(i);
        visited[i] = true;
        for (;;) {
            const auto &out = outgoing[i];
            if (out.size() == 1) {
                const ProcessFlowEdge &e = out[0];
                const QString separator = e.label ? QStringLiteral(" \u2014 ") + *e.label + arrow : arrow;
                if (chains(e)) {
                    line += separator + text(e.to);
                    visited[e.to] = true;
                    i = e.to;
                    continue;
                }
                line += separator + backTo(e) + text(e.to);
                mentioned[e.to] = true;
                lines.push_back({indent, line});
                return;
            }
            // The step's own line goes in before its branches, so a parent precedes its indented
            // children. Without ways out the loop below adds nothing.
            lines.push_back({indent, line});
            for (const ProcessFlowEdge &e : out) {
                const QString prefix = (e.label ? *e.label + QLatin1Char(' ') : QString()) + QStringLiteral("\u2192 ");
                if (chains(e)) {
                    walk(e.to, indent + 1, prefix);
                } else {
                    mentioned[e.to] = true;
                    lines.push_back({indent + 1, prefix + backTo(e) + text(e.to)});
                }
            }
            return;
        }
    };
    for (int i = 0; i < count; ++i) {
        // A step already named elsewhere that leads nowhere has nothing to add. A step that no
        // edge reaches still gets its line here.
        if (visited[i] || (mentioned[i] && outgoing[i].empty()))
            continue;
        walk(i, 0, QString());
    }
    return lines;
}

QString ProcessDiagram::flowText() const
{
    const auto lines = outline([](const ProcessStep &step, int i) {
        const QString t = oneLine(step.text);
        if (!t.isEmpty())
            return t;
        if (auto spoken = step.shape.spokenName())
            return *spoken;
        return QStringLiteral("Step %1").arg(i + 1);
    });
    QString text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k)
            text += QLatin1Char('\n');
        text += QString(lines[k].indent * 2, QLatin1Char(' ')) + lines[k].text;
    }
    return text;
}

QString ProcessDiagram::spokenName(const ProcessStep &step, int index)
{
    const QString t = oneLine(step.text);
    const auto s = step.shape.spokenName();
    // The shape's name is left out when the text already says the same, ignoring case, so it is
    // not spoken twice.
    if (s && !t.isEmpty() && t.toLower() != s->toLower())
        return *s + QStringLiteral(": ") + t;
    if (!t.isEmpty())
        return t;
    if (s)
        return *s;
    return QStringLiteral("Step %1").arg(index + 1);
}

QString ProcessDiagram::spokenText() const
{
    QString out;
    for (const OutlineLine &line : outline(&ProcessDiagram::spokenName)) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += line.text;
        const auto scalars = line.text.toUcs4();
        const char32_t last = scalars.isEmpty() ? 0 : scalars.back();
        // Each outline line is spoken as a sentence; one that ends in its own punctuation gets no
        // second mark.
        if (last != U'.' && last != U'?' && last != U'!' && last != U'\u2026')
            out += QLatin1Char('.');
    }
    return out;
}

QString ProcessDiagram::flowHint(int index) const
{
    std::vector<ProcessFlowEdge> out;
    for (const ProcessFlowEdge &e : flowEdges())
        if (e.from == index)
            out.push_back(e);
    // A dead end before the last step is marked; the last step closes the list anyway and gets no
    // hint.
    if (out.empty())
        return index + 1 < int(steps.size()) ? QStringLiteral(" (end)") : QString();
    if (out.size() == 1 && out[0].to == index + 1 && !out[0].label)
        return QString();
    QStringList parts;
    for (const ProcessFlowEdge &e : out)
        parts << (e.label ? *e.label + QLatin1Char(' ') : QString()) + QStringLiteral("\u2192 ") + backTo(e)
                     + QString::number(e.to + 1);
    return QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + QLatin1Char(')');
}

std::vector<ProcessStep> ProcessDiagram::stepsFromText(const QString &fromText)
{
    static const QString markers[] = {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("\u2022 "),
                                      QStringLiteral("+ ")};
    std::vector<ProcessStep> out;
    for (const QString &line : DocumentSchema::splitSeparators(fromText)) {
        QString split = line;
        split.replace(QChar(0x27F6), QChar(0x2192)).replace(QChar(0x2794), QChar(0x2192));
        for (const QString &arrowPart : split.split(QChar(0x2192))) {
            for (const QString &raw : arrowPart.split(QStringLiteral("->"))) {
                QString part = raw.trimmed();
                // Each marker is tried once, in the order of the list, so "- * Pack" loses both
                // marks and becomes "Pack".
                for (const QString &marker : markers)
                    if (part.startsWith(marker))
                        part = part.mid(marker.size()).trimmed();
                const qsizetype stop = [&] {
                    for (qsizetype k = 0; k < part.size(); ++k)
                        if (part[k] == QLatin1Char('.') || part[k] == QLatin1Char(')'))
                            return k;
                    return qsizetype(-1);
                }();
                // Numbering is dropped only when digits alone stand before the first "." or ")"
                // and a space follows: "12) Pack" has stop 2 and becomes "Pack", while "3.5
                // litres" stays whole.
                if (stop > 0 && stop + 1 < part.size() && part[stop + 1].isSpace()) {
                    bool numeric = true;
                    for (qsizetype k = 0; k < stop; ++k)
                        numeric = numeric && part[k].isDigit();
                    if (numeric)
                        part = part.mid(stop + 2).trimmed();
                }
                if (part.isEmpty())
                    continue;
                ProcessStep step;
                step.text = part;
                out.push_back(std::move(step));
                if (int(out.size()) == maxSteps)
                    return out;
            }
        }
    }
    return out;
}

} // namespace tovra
