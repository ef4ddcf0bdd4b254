#include "TovraCore/ProcessDiagram.h"

#include "TovraCore/LinkPolicy.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <functional>

#include <ostream>

namespace tovra {

namespace {
constexpr const char *colorNames[] = {"blue", "teal", "green", "yellow", "orange", "red", "purple", "gray"};

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isForbidden(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }
} // namespace

QString rawValue(ProcessDirection direction)
{
    return direction == ProcessDirection::down ? QStringLiteral("down") : QStringLiteral("right");
}

QString rawValue(ProcessColor color) { return QString::fromLatin1(colorNames[int(color)]); }

std::optional<ProcessColor> processColorNamed(QStringView raw)
{
    for (int i = 0; i < 8; ++i)
        if (raw == QLatin1String(colorNames[i]))
            return ProcessColor(i);
    return std::nullopt;
}

bool ProcessShape::isValidName(QStringView name)
{
    const auto scalars = name.toUcs4();
    if (scalars.isEmpty() || scalars.size() > 32)
        return false;
    if (!(scalars[0] >= 'a' && scalars[0] <= 'z'))
        return false;
    for (qsizetype i = 1; i < scalars.size(); ++i)
        if (!isAsciiLetter(scalars[i]) && !isAsciiDigit(scalars[i]))
            return false;
    return true;
}

namespace {
struct ShapeInfo {
    const char *raw;
    const char *spoken; // null for the plain step
};
constexpr ShapeInfo knownShapes[] = {
    {"process", nullptr},
    {"start", "Start"},
    {"end", "End"},
    {"decision", "Decision"},
    {"parallelGate", "All paths"},
    {"exclusiveGate", "One path"},
    {"inclusiveGate", "Some paths"},
    {"subprocess", "Sub-process"},
    {"inputOutput", "Input or output"},
    {"document", "Document"},
    {"database", "Data store"},
    {"delay", "Wait"},
};
} // namespace

bool ProcessShape::isKnown() const
{
    for (const ShapeInfo &s : knownShapes)
        if (rawValue == QLatin1String(s.raw))
            return true;
    return false;
}

std::optional<QString> ProcessShape::spokenName() const
{
    for (const ShapeInfo &s : knownShapes)
        if (rawValue == QLatin1String(s.raw))
            return s.spoken ? std::optional<QString>(QString::fromUtf8(s.spoken)) : std::nullopt;
    return std::nullopt;
}

bool ProcessDiagram::isValidID(QStringView id)
{
    // All-ASCII, so UTF-16 units and UTF-8 bytes count the same.
    if (id.isEmpty() || id.size() > 32)
        return false;
    for (QChar ch : id) {
        const char16_t c = ch.unicode();
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

bool ProcessDiagram::isValidLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > maxLabelLength)
        return false;
    for (char32_t c : label.toUcs4())
        if (isForbidden(c))
            return false;
    return true;
}

std::optional<QString> ProcessDiagram::sanitizedLabel(const std::optional<QString> &label)
{
    if (!label)
        return std::nullopt;
    QString out;
    qsizetype length = 0;
    for (char32_t c : label->toUcs4()) {
        if (isForbidden(c))
            c = U' ';
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        if (length + units > maxLabelLength)
            break;
        length += units;
        out += QString::fromUcs4(&c, 1);
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

ProcessDiagram ProcessDiagram::normalized() const
{
    ProcessDiagram out;
    out.direction = direction;
    const std::size_t count = std::min<std::size_t>(steps.size(), maxSteps);
    out.steps.assign(steps.begin(), steps.begin() + count);
    if (out.steps.empty())
        out.steps.push_back(ProcessStep{});

    QSet<QString> known;
    for (ProcessStep &step : out.steps) {
        if (step.id && isValidID(*step.id) && !known.contains(*step.id))
            known.insert(*step.id);
        else
            step.id.reset();
    }
    for (ProcessStep &step : out.steps) {
        if (!ProcessShape::isValidName(step.shape.rawValue))
            step.shape = ProcessShape::process();
        if (step.note && !NoteLink::fromHref(*step.note))
            step.note.reset();
        if (step.shape.rawValue == QLatin1String("end")) {
            step.links.reset();
        } else if (step.links) {
            std::vector<ProcessLink> kept;
            QSet<QString> targets;
            for (const ProcessLink &link : *step.links) {
                if (int(kept.size()) >= maxLinks)
                    break;
                if (!known.contains(link.to) || targets.contains(link.to))
                    continue;
                targets.insert(link.to);
                kept.push_back(ProcessLink{link.to, sanitizedLabel(link.label)});
            }
            step.links = std::move(kept);
        }
    }
    return out;
}

QString ProcessDiagram::plainText() const
{
    QString out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        out += steps[i].text;
    }
    return out;
}

std::vector<ProcessFlowEdge> ProcessDiagram::flowEdges() const
{
    QHash<QString, int> index;
    for (int i = 0; i < int(steps.size()); ++i)
        if (steps[i].id && !index.contains(*steps[i].id))
            index.insert(*steps[i].id, i);
    std::vector<ProcessFlowEdge> edges;
    const int count = int(steps.size());
    for (int i = 0; i < count; ++i) {
        const ProcessStep &step = steps[i];
        if (step.links) {
            for (const ProcessLink &link : *step.links) {
                auto it = index.constFind(link.to);
                if (it != index.constEnd())
                    edges.push_back(ProcessFlowEdge{i, *it, link.label, false});
            }
        } else if (step.shape.rawValue != QLatin1String("end") && i + 1 < count) {
            edges.push_back(ProcessFlowEdge{i, i + 1, std::nullopt, true});
        }
    }
    return edges;
}

QString ProcessDiagram::flowText() const
{
    const int count = int(steps.size());
    auto stepText = [this](int i) {
        QString t = steps[i].text;
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!t.isEmpty())
            return t;
        if (auto spoken = steps[i].shape.spokenName())
            return *spoken;
        return QStringLiteral("Step %1").arg(i + 1);
    };
    std::vector<std::vector<ProcessFlowEdge>> outgoing(count);
    std::vector<int> incomingForward(count, 0);
    for (const ProcessFlowEdge &e : flowEdges()) {
        outgoing[e.from].push_back(e);
        if (e.from < e.to)
            ++incomingForward[e.to];
    }
    std::vector<bool> visited(count, false), mentioned(count, false);
    std::vector<std::pair<int, QString>> lines;
    const QString arrow = QStringLiteral(" \u2192 ");
    auto chains = [&](const ProcessFlowEdge &e) {
        return e.from < e.to && !visited[e.to] && incomingForward[e.to] == 1;
    };

    std::function<void(int, int, QString)> walk = [&](int i, int indent, QString line) {
        line += stepText(i);
        visited[i] = true;
        for (;;) {
            const auto &out = outgoing[i];
            if (out.size() == 1) {
                const ProcessFlowEdge &e = out[0];
                const QString separator = e.label ? QStringLiteral(" \u2014 ") + *e.label + arrow : arrow;
                if (chains(e)) {
                    line += separator + stepText(e.to);
                    visited[e.to] = true;
                    i = e.to;
                    continue;
                }
                line += separator + (e.from >= e.to ? QStringLiteral("back to ") : QString()) + stepText(e.to);
                mentioned[e.to] = true;
                lines.emplace_back(indent, line);
                return;
            }
            lines.emplace_back(indent, line);
            for (const ProcessFlowEdge &e : out) {
                const QString prefix = (e.label ? *e.label + QLatin1Char(' ') : QString()) + QStringLiteral("\u2192 ");
                if (chains(e)) {
                    walk(e.to, indent + 1, prefix);
                } else {
                    mentioned[e.to] = true;
                    lines.emplace_back(indent + 1, prefix + (e.from >= e.to ? QStringLiteral("back to ") : QString())
                                                       + stepText(e.to));
                }
            }
            return;
        }
    };
    for (int i = 0; i < count; ++i) {
        if (visited[i] || (mentioned[i] && outgoing[i].empty()))
            continue;
        walk(i, 0, QString());
    }
    QString text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k)
            text += QLatin1Char('\n');
        text += QString(lines[k].first * 2, QLatin1Char(' ')) + lines[k].second;
    }
    return text;
}

void PrintTo(const ProcessDiagram &diagram, std::ostream *os)
{
    *os << "process(" << rawValue(diagram.direction).toStdString() << ";";
    for (const ProcessStep &s : diagram.steps) {
        *os << " [" << s.text.toStdString();
        if (s.color)
            *os << " color=" << rawValue(*s.color).toStdString();
        if (s.filled)
            *os << " filled";
        if (s.id)
            *os << " id=" << s.id->toStdString();
        if (s.shape.rawValue != QLatin1String("process"))
            *os << " shape=" << s.shape.rawValue.toStdString();
        if (s.links) {
            *os << " links=(";
            for (const ProcessLink &l : *s.links)
                *os << l.to.toStdString() << (l.label ? ":" + l.label->toStdString() : std::string()) << " ";
            *os << ")";
        }
        if (s.note)
            *os << " note=" << s.note->toStdString();
        *os << "]";
    }
    *os << ")";
}

} // namespace tovra
