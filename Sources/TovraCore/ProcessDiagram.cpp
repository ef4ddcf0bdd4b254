/*
 * Holds the rules of process diagrams: names and colours, repair of stored data, and the arrows
 * between steps. A step either lists its links or, without a list, leads on to the next step
 * unless it is an end; an empty list therefore differs from an absent one and means no way out.
 * Links name their target by step identifier, so identifiers are settled before links are judged.
 * Repair and identifier assignment work on copies and leave the diagram itself unchanged.
 */
#include "TovraCore/ProcessDiagram.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraPlatform/SecureRandom.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <ostream>

namespace tovra {

namespace {
// Indexed by the numeric value of ProcessColor, as are the two hex tables below. All three must
// keep the same order and length as the enumerators.
constexpr const char *colorNames[] = {"blue", "teal", "green", "yellow", "orange", "red", "purple", "gray"};

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Control characters (C0, delete and C1) and the Unicode line and paragraph separators, so a label
// stays on one line.
bool isForbidden(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }
} // namespace

QString rawValue(ProcessDirection direction)
{
    return direction == ProcessDirection::down ? QStringLiteral("down") : QStringLiteral("right");
}

QString rawValue(ProcessColor color) { return QString::fromLatin1(colorNames[int(color)]); }

std::optional<ProcessColor> processColorNamed(QStringView raw)
{
    // The comparison is exact, so "Blue" is not found. The bound 8 must follow the length of
    // colorNames.
    for (int i = 0; i < 8; ++i)
        if (raw == QLatin1String(colorNames[i]))
            return ProcessColor(i);
    return std::nullopt;
}

QString title(ProcessColor color)
{
    QString t = rawValue(color);
    t[0] = t[0].toUpper();
    return t;
}

QString hex(ProcessColor color)
{
    static constexpr const char *values[] = {"#3B82C4", "#2A9D8F", "#3E9B4F", "#D4A017",
                                             "#E07B24", "#D64545", "#8E5CC2", "#7A7F87"};
    return QString::fromLatin1(values[int(color)]);
}

QString tintHex(ProcessColor color)
{
    static constexpr const char *values[] = {"#E8F2FB", "#E3F4F2", "#E6F4E8", "#FDF6DD",
                                             "#FDEEDF", "#FBE7E7", "#F1E9F9", "#F0F1F3"};
    return QString::fromLatin1(values[int(color)]);
}

// Tests only the spelling, not whether the shape is known: "myShape2" passes, "Start" fails for
// its capital. This lets unknown names survive normalized().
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
// Positions matter: isDiamond(), isGate() and gateMarker() compare against fixed indexes (decision
// 3, the gates 4 to 6). Inserting or moving a row before those means changing the numbers there
// too.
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

const std::vector<ProcessShape> &ProcessShape::known()
{
    // Built once on first use, in table order; the returned reference stays valid for the rest of
    // the program.
    static const std::vector<ProcessShape> shapes = [] {
        std::vector<ProcessShape> out;
        for (const ShapeInfo &s : knownShapes)
            out.emplace_back(QString::fromLatin1(s.raw));
        return out;
    }();
    return shapes;
}

int ProcessShape::knownIndex() const
{
    for (int i = 0; i < int(std::size(knownShapes)); ++i)
        if (rawValue == QLatin1String(knownShapes[i].raw))
            return i;
    return -1;
}

bool ProcessShape::isKnown() const { return knownIndex() >= 0; }

// An unknown shape is shown as a plain step, while its own name stays in the step untouched.
ProcessShape ProcessShape::drawn() const { return isKnown() ? *this : process(); }

// Indexes into knownShapes: decision and the three gates.
bool ProcessShape::isDiamond() const
{
    const int k = knownIndex();
    return k >= 3 && k <= 6;
}

bool ProcessShape::isGate() const
{
    const int k = knownIndex();
    return k >= 4 && k <= 6;
}

// Absent both for unknown shapes and for the plain step, and title() turns either case into
// "Step".
std::optional<QString> ProcessShape::spokenName() const
{
    const int k = knownIndex();
    if (k < 0 || !knownShapes[k].spoken)
        return std::nullopt;
    return QString::fromUtf8(knownShapes[k].spoken);
}

QString ProcessShape::title() const
{
    if (auto spoken = spokenName())
        return *spoken;
    return QStringLiteral("Step");
}

std::optional<QString> ProcessShape::gateMarker() const
{
    switch (knownIndex()) {
    case 4:
        return QStringLiteral("+");
    case 5:
        return QStringLiteral("\u00D7");
    case 6:
        return QStringLiteral("\u25CB");
    default:
        return std::nullopt;
    }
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
    // The length counts UTF-16 units, as sanitizedLabel() does, so a character beyond U+FFFF takes
    // two. The loop below goes by whole code points.
    if (label.isEmpty() || label.size() > maxLabelLength)
        return false;
    for (char32_t c : label.toUcs4())
        if (isForbidden(c))
            return false;
    return true;
}

// Produces a label that isValidLabel() accepts, or none. Forbidden characters become spaces one
// for one, and the text is cut at the limit.
std::optional<QString> ProcessDiagram::sanitizedLabel(const std::optional<QString> &label)
{
    if (!label)
        return std::nullopt;
    QString out;
    qsizetype length = 0;
    for (char32_t c : label->toUcs4()) {
        if (isForbidden(c))
            c = U' ';
        // A character that needs a surrogate pair is taken whole or not at all: with one unit
        // left, an emoji ends the label one short of the limit instead of leaving half a pair.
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

// Gives a diagram with 1 to maxSteps steps, unique valid identifiers, and links that reach
// existing steps.
ProcessDiagram ProcessDiagram::normalized() const
{
    ProcessDiagram out;
    out.direction = direction;
    const std::size_t count = std::min<std::size_t>(steps.size(), maxSteps);
    out.steps.assign(steps.begin(), steps.begin() + count);
    if (out.steps.empty())
        out.steps.push_back(ProcessStep{});

    // This pass has to finish before any link is checked, because a link may point to a later
    // step. Of two steps with the same identifier the first keeps it and the other loses its own.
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
            // An end has no ways out, so even valid links are dropped.
            step.links.reset();
        } else if (step.links) {
            std::vector<ProcessLink> kept;
            QSet<QString> targets;
            for (const ProcessLink &link : *step.links) {
                // The limit counts links kept, not links read, so invalid or repeated ones take no
                // place from later good ones.
                if (int(kept.size()) >= maxLinks)
                    break;
                if (!known.contains(link.to) || targets.contains(link.to))
                    continue;
                targets.insert(link.to);
                kept.push_back(ProcessLink{link.to, sanitizedLabel(link.label)});
            }
            // When every link was dropped, the list stays present but empty. Resetting it would
            // bring back the implied arrow to the next step.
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

// Resolves the arrows to step indexes, marking the implied ones with true. Three steps with no
// links and no end give 0 to 1 and 1 to 2; if the first links to the third's identifier, its edge
// becomes 0 to 2. Links to unknown identifiers are skipped.
std::vector<ProcessFlowEdge> ProcessDiagram::flowEdges() const
{
    QHash<QString, int> index;
    // The first holder of a repeated identifier wins, matching normalized().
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

// Presence is what counts for the optional fields, so an empty list of links is enough.
bool ProcessStep::usesSchema15() const
{
    return id || shape.rawValue != QLatin1String("process") || links || note;
}

bool ProcessDiagram::usesSchema15() const
{
    if (direction == ProcessDirection::down)
        return true;
    for (const ProcessStep &step : steps)
        if (step.usesSchema15())
            return true;
    return false;
}

ProcessDiagram ProcessDiagram::starter()
{
    ProcessStep step;
    step.color = ProcessColor::blue;
    return ProcessDiagram{{step, step, step}, ProcessDirection::right};
}

// Draws until an identifier is free. Six places of 36 characters give 36^6, about 2.18 billion, so
// repeats are rare. The 36 leaves out the terminating null of the alphabet.
QString ProcessDiagram::newStepID(const QSet<QString> &avoiding)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        QString id(6, QLatin1Char('a'));
        for (QChar &c : id)
            c = QLatin1Char(alphabet[SecureRandom::uniform(36)]);
        if (!avoiding.contains(id))
            return id;
    }
}

// Keeps the first valid use of each identifier and replaces missing, invalid or repeated ones.
// Links are not rewritten, so a link to a repeated identifier still means the step that kept it.
ProcessDiagram ProcessDiagram::withStepIDs() const
{
    ProcessDiagram out = *this;
    QSet<QString> used;
    // Marking comes before drawing, so that a new identifier cannot collide with a valid one
    // further down the list.
    std::vector<bool> marked(out.steps.size(), false);
    for (std::size_t i = 0; i < out.steps.size(); ++i) {
        const auto &id = out.steps[i].id;
        if (id && isValidID(*id) && !used.contains(*id))
            used.insert(*id);
        else
            marked[i] = true;
    }
    for (std::size_t i = 0; i < out.steps.size(); ++i) {
        if (!marked[i])
            continue;
        const QString id = newStepID(used);
        used.insert(id);
        out.steps[i].id = id;
    }
    return out;
}

// Like flowEdges() for one step, but as links: explicit ones come back unfiltered, even if their
// target does not exist. The implied way needs an identifier on the next step, since a link has
// nothing else to name it by.
std::vector<ProcessLink> ProcessDiagram::ways(int from) const
{
    if (from < 0 || from >= int(steps.size()))
        return {};
    const ProcessStep &step = steps[from];
    if (step.links)
        return *step.links;
    if (step.shape.isEnd() || from + 1 >= int(steps.size()) || !steps[from + 1].id)
        return {};
    return {ProcessLink{*steps[from + 1].id, std::nullopt}};
}

// True only for the plain chain in step order. For 3 steps the edges must be exactly 0 to 1, then
// 1 to 2; the same edges in another order fail.
bool ProcessDiagram::isLinear(int count, const std::vector<ProcessFlowEdge> &edges)
{
    if (count == 0)
        return edges.empty();
    if (int(edges.size()) != count - 1)
        return false;
    for (int k = 0; k < int(edges.size()); ++k)
        if (edges[k].from != k || edges[k].to != k + 1)
            return false;
    return true;
}

// Readable form in the signature GoogleTest looks for when it prints a value. Fields at their
// plain value are left out.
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
