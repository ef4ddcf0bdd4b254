// A process diagram as Mermaid flowchart text and back. The reader takes the subset the writer
// produces and a little more, all or nothing; our own "%% tovra" comments carry what Mermaid
// has no syntax for (step ids, exact shape names, note links).
#include "TovraCore/LinkPolicy.h"
#include "TovraCore/ProcessDiagram.h"

#include <QtCore/QHash>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovra {

namespace {

// Writes a diagram as flowchart lines and rebuilds one from such text. mermaid() emits the header,
// the nodes and edges, one style line per step and then the extra comments, naming steps s1, s2
// and so on. Reading goes through a MermaidReader: read() sorts the lines, statements() collects
// nodes and edges in order of first appearance, and style and comment properties wait in maps
// keyed by node name. Only when every line has been taken are shapes, ids, links and colours
// worked out, because they depend on the whole graph. The escapes in mermaidText() and the rules
// in decode() mirror each other and have to change together.
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isLower(char32_t c) { return c >= 'a' && c <= 'z'; }
// A hyphen is not a name character, so in "A-->B" the name ends where the arrow begins.
bool isNameChar(char32_t c)
{
    return isDigit(c) || isLower(c) || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

// Length of the run of `pred` characters from `at`.
template <typename Pred>
qsizetype runLength(QStringView s, qsizetype at, Pred pred)
{
    qsizetype k = at;
    while (k < s.size() && pred(char32_t(s[k].unicode())))
        ++k;
    return k - at;
}

// "#" at `at` would read as an entity: 1-7 digits or 2-6 lower-case letters, then ";". Every
// character that matters is ASCII, so the text is walked by UTF-16 units.
bool entityFollows(QStringView s, qsizetype at)
{
    // "#35;" has two digits and a semicolon and counts as an entity; "#12345678;" has eight digits
    // and does not.
    const qsizetype digits = runLength(s, at + 1, isDigit);
    if (digits >= 1 && digits <= 7 && at + 1 + digits < s.size() && s[at + 1 + digits] == u';')
        return true;
    const qsizetype letters = runLength(s, at + 1, isLower);
    return letters >= 2 && letters <= 6 && at + 1 + letters < s.size() && s[at + 1 + letters] == u';';
}

bool isB(QChar c) { return c == u'b' || c == u'B'; }
bool isR(QChar c) { return c == u'r' || c == u'R'; }

// Escapes just what the reader would otherwise take for something else, so ordinary text stays
// legible in the output. The result includes the surrounding quotes.
QString mermaidText(const QString &text)
{
    const QStringView s = text;
    QString out;
    out.reserve(text.size() + 8);
    out += QLatin1Char('"');
    // The reader strips a pair of backticks just inside the quotes. Encoding the first one breaks
    // the pair, so a text that really begins and ends with backticks comes back unchanged.
    const bool fenced = s.size() >= 2 && s.front() == u'`' && s.back() == u'`';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A "#" is escaped only where an entity would follow: "#1" stays as it is, while "#1;"
        // becomes "#35;1;". A "<" is escaped before "br" in either case, or the reader would turn
        // a typed "<br>" into a line feed.
        if (c == u'\n')
            out += QLatin1String("<br>");
        else if (c == u'"')
            out += QLatin1String("#quot;");
        else if (c == u'#' && entityFollows(s, i))
            out += QLatin1String("#35;");
        else if (c == u'<' && i + 2 < s.size() && isB(s[i + 1]) && isR(s[i + 2]))
            out += QLatin1String("#lt;");
        else if (i == 0 && fenced)
            out += QLatin1String("#96;");
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

std::pair<const char *, const char *> mermaidShape(const ProcessShape &shape)
{
    // The case numbers are positions in ProcessShape::known(), so a change to that list's order
    // has to be carried over here. Several shapes share one pair of brackets; the "shape="
    // attribute written by mermaid() is what tells them apart on reading. Unlisted positions and
    // -1 fall to the plain rectangle.
    switch (shape.knownIndex()) {
    case 1:
    case 2:
        return {"([", "])"};
    case 3:
    case 4:
    case 5:
    case 6:
        return {"{", "}"};
    case 7:
        return {"[[", "]]"};
    case 8:
        return {"[/", "/]"};
    case 10:
        return {"[(", ")]"};
    case 11:
        return {"(", ")"};
    default:
        return {"[", "]"};
    }
}

} // namespace

QString ProcessDiagram::mermaid() const
{
    const int count = int(steps.size());
    QStringList lines;
    lines << (direction == ProcessDirection::right ? QStringLiteral("flowchart LR") : QStringLiteral("flowchart TD"));
    const std::vector<ProcessFlowEdge> edges = flowEdges();
    auto arrowOf = [](const ProcessFlowEdge &e) {
        return e.label ? QStringLiteral(" -->|") + mermaidText(*e.label) + QStringLiteral("| ") : QStringLiteral(" --> ");
    };
    auto node = [&](int i) {
        const ProcessStep &step = steps[i];
        const ProcessShape drawn = step.shape.drawn();
        const auto [open, close] = mermaidShape(drawn);
        // A gate without text shows its marker instead. The reader clears a text equal to the
        // marker again, so the step comes back empty.
        const QString content = !step.text.isEmpty() ? step.text : drawn.gateMarker().value_or(QString());
        return QStringLiteral("s%1").arg(i + 1) + QLatin1String(open) + mermaidText(content) + QLatin1String(close);
    };
    // A plain chain fits on one line, as in s1["A"] --> s2["B"]. It has one edge fewer than nodes,
    // hence the bound check before each arrow.
    if (isLinear(count, edges)) {
        QString line = QStringLiteral("  ");
        for (int i = 0; i < count; ++i) {
            line += node(i);
            if (i < int(edges.size()))
                line += arrowOf(edges[i]);
        }
        lines << line;
    } else {
        // All nodes are declared before the first edge because the reader numbers them by first
        // appearance. Were the edges to come first, a jump from s1 to s3 would make s3 the second
        // step.
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("  ") + node(i);
        for (const ProcessFlowEdge &e : edges)
            lines << QStringLiteral("  s%1").arg(e.from + 1) + arrowOf(e) + QStringLiteral("s%1").arg(e.to + 1);
    }
    for (int i = 0; i < count; ++i) {
        const ProcessStep &step = steps[i];
        // A step without colour is drawn gray. The stroke carries the full colour whether filled
        // or not, and the reader identifies the colour by it.
        const ProcessColor c = step.color.value_or(ProcessColor::gray);
        QString line = QStringLiteral("  style s%1 fill:").arg(i + 1) + (step.filled ? hex(c) : tintHex(c))
                       + QStringLiteral(",stroke:") + hex(c);
        if (step.filled)
            line += QStringLiteral(",color:#FFFFFF");
        if (step.shape.isEnd())
            line += QStringLiteral(",stroke-width:3px");
        lines << line;
    }
    for (int i = 0; i < count; ++i) {
        const ProcessStep &step = steps[i];
        QStringList attributes;
        if (step.id)
            attributes << QStringLiteral("id=") + *step.id;
        // The raw name is written, not the drawn shape, so a name that is merely drawn as
        // "process" survives the round trip.
        if (step.shape.rawValue != QLatin1String("process"))
            attributes << QStringLiteral("shape=") + step.shape.rawValue;
        if (step.note)
            attributes << QStringLiteral("note=") + *step.note;
        // The reader splits attributes at blanks, so a value must not contain one. QString::arg()
        // has no escape for a doubled percent sign, so both signs stay in the output.
        if (!attributes.isEmpty())
            lines << QStringLiteral("  %% tovra s%1 ").arg(i + 1) + attributes.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

QString ProcessDiagram::mermaidBlock() const
{
    // mermaid() ends without a line feed, so one is added to put the closing fence on its own
    // line.
    return QStringLiteral("```mermaid\n") + mermaid() + QStringLiteral("\n```\n");
}

namespace {

using Scalars = QList<uint>;
using Properties = QHash<QString, QString>;

// Both bounds count Unicode scalars, not UTF-16 units, and the scalar at "to" is excluded.
QString fromScalars(const Scalars &s, qsizetype from, qsizetype to)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(s.constData()) + from, to - from);
}

// Strips spaces and tabs only. The result is a view into the argument's characters, which must
// outlive it; trimSpaces() gives an owned copy.
QStringView trimmedSpaces(QStringView text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && (text[a] == u' ' || text[a] == u'\t'))
        ++a;
    while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t'))
        --b;
    return text.mid(a, b - a);
}

QString trimSpaces(QStringView text) { return trimmedSpaces(text).toString(); }

// Holds the graph gathered from one text. read() does not clear the members first, so each text
// needs a fresh reader, as fromMermaid() provides.
class MermaidReader {
public:
    std::optional<ProcessDiagram> read(QStringView text);

    static QList<QStringView> lines(QStringView text);
    static std::optional<ProcessDirection> header(QStringView line);
    static std::optional<std::pair<QString, Properties>> tovraComment(QStringView line);
    static std::optional<std::pair<QString, Properties>> style(QStringView line);
    static QString decode(const QString &text);

private:
    struct Node {
        QString id;
        // Absent until the node appears with brackets. That differs from an empty text: a node
        // never given brackets takes its name as the step text, while one written with empty
        // quotes stays empty.
        std::optional<QString> text;
        std::optional<QString> syntax;
    };
    struct Edge {
        int from = 0;
        int to = 0;
        std::optional<QString> label;
    };

    bool statements(const Scalars &s);
    // The node's index, or -1 once there are more nodes than a diagram may hold.
    int touch(const QString &name);

    // The position in this list becomes the step index, and the edges refer to it, so entries are
    // only ever appended.
    std::vector<Node> nodes;
    QHash<QString, int> byID;
    std::vector<Edge> edges;
};

// Accepts LF, CR and CRLF, the last as a single break. The part after the final break is added
// even when empty; read() skips empty lines.
QList<QStringView> MermaidReader::lines(QStringView text)
{
    QList<QStringView> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            out << text.mid(start, i - start);
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    out << text.mid(start);
    return out;
}

// A diagram knows two directions, so RL is folded into right and BT into down. Apart from blanks
// and one semicolon nothing may follow the code: "graph TD;" passes, "graph TD; A" does not.
std::optional<ProcessDirection> MermaidReader::header(QStringView line)
{
    qsizetype p;
    if (line.startsWith(QLatin1String("flowchart")))
        p = 9;
    else if (line.startsWith(QLatin1String("graph")))
        p = 5;
    else
        return std::nullopt;
    if (p >= line.size() || (line[p] != u' ' && line[p] != u'\t'))
        return std::nullopt;
    while (p < line.size() && (line[p] == u' ' || line[p] == u'\t'))
        ++p;
    if (p + 2 > line.size())
        return std::nullopt;
    const QStringView code = line.mid(p, 2);
    std::optional<ProcessDirection> direction;
    if (code == QLatin1String("LR") || code == QLatin1String("RL"))
        direction = ProcessDirection::right;
    else if (code == QLatin1String("TD") || code == QLatin1String("TB") || code == QLatin1String("BT"))
        direction = ProcessDirection::down;
    else
        return std::nullopt;
    p += 2;
    while (p < line.size() && (line[p] == u' ' || line[p] == u'\t'))
        ++p;
    if (p < line.size() && line[p] == u';')
        ++p;
    return p == line.size() ? direction : std::nullopt;
}

// Takes "%% tovra", a node name and key=value pairs. One malformed pair drops the whole comment,
// but read() then treats it like any other comment and the diagram is still read.
std::optional<std::pair<QString, Properties>> MermaidReader::tovraComment(QStringView line)
{
    if (!line.startsWith(QLatin1String("%%")))
        return std::nullopt;
    qsizetype p = 2;
    while (p < line.size() && (line[p] == u' ' || line[p] == u'\t'))
        ++p;
    if (!line.mid(p).startsWith(QLatin1String("tovra")))
        return std::nullopt;
    p += 5;
    if (p >= line.size() || (line[p] != u' ' && line[p] != u'\t'))
        return std::nullopt;
    QStringList tokens;
    QString token;
    for (QChar c : line.mid(p)) {
        if (c == u' ' || c == u'\t') {
            if (!token.isEmpty())
                tokens << std::exchange(token, QString());
        } else {
            token += c;
        }
    }
    if (!token.isEmpty())
        tokens << token;
    if (tokens.isEmpty())
        return std::nullopt;
    for (QChar c : tokens[0])
        if (!isNameChar(c.unicode()))
            return std::nullopt;
    Properties attributes;
    for (qsizetype k = 1; k < tokens.size(); ++k) {
        const qsizetype eq = tokens[k].indexOf(QLatin1Char('='));
        // The test covers a missing "=", an empty key and an empty value. The split is at the
        // first "=", so a value may contain further ones.
        if (eq <= 0 || eq + 1 >= tokens[k].size())
            return std::nullopt;
        for (qsizetype j = 0; j < eq; ++j)
            if (!isLower(tokens[k][j].unicode()))
                return std::nullopt;
        attributes.insert(tokens[k].left(eq), tokens[k].mid(eq + 1));
    }
    return std::make_pair(tokens[0], attributes);
}

// An absent result means the line is not a style line, and read() tries it as a statement next.
// That keeps "style" usable as a node name: in "style --> B" no name follows the word, so the line
// is read as an edge.
std::optional<std::pair<QString, Properties>> MermaidReader::style(QStringView line)
{
    if (!line.startsWith(QLatin1String("style")) || line.size() < 6 || (line[5] != u' ' && line[5] != u'\t'))
        return std::nullopt;
    qsizetype p = 5;
    while (p < line.size() && (line[p] == u' ' || line[p] == u'\t'))
        ++p;
    const qsizetype nameStart = p;
    while (p < line.size() && isNameChar(line[p].unicode()))
        ++p;
    if (p == nameStart || p >= line.size() || (line[p] != u' ' && line[p] != u'\t'))
        return std::nullopt;
    const QString name = line.mid(nameStart, p - nameStart).toString();
    while (p < line.size() && (line[p] == u' ' || line[p] == u'\t'))
        ++p;
    QStringView list = line.mid(p);
    // One closing semicolon is accepted. Any other means several statements on the line, which
    // this function does not split.
    if (list.endsWith(u';'))
        list.chop(1);
    if (list.isEmpty() || list.contains(u';'))
        return std::nullopt;
    Properties properties;
    for (QStringView part : list.split(u',')) {
        // Parts without a property name before a colon are skipped, and the line still counts as a
        // style line.
        const qsizetype colon = part.indexOf(u':');
        if (part.isEmpty() || colon <= 0)
            continue;
        properties.insert(trimSpaces(part.left(colon)), trimSpaces(part.mid(colon + 1)));
    }
    return std::make_pair(name, properties);
}

QString MermaidReader::decode(const QString &text)
{
    // Both passes look only at ASCII characters, so they walk UTF-16 units.
    QString broken;
    // Line breaks are replaced before entities are decoded. In the opposite order an escaped
    // "#lt;br>" would first become "<br>" and then a line feed, losing the text that mermaidText()
    // protected.
    broken.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Matches "<br>", "<br/>" and "<BR />": blanks, an optional slash, then ">". Anything else
        // keeps its "<" as an ordinary character.
        if (text[i] == u'<' && i + 2 < text.size() && isB(text[i + 1]) && isR(text[i + 2])) {
            qsizetype k = i + 3;
            while (k < text.size() && (text[k] == u' ' || text[k] == u'\t'))
                ++k;
            if (k < text.size() && text[k] == u'/')
                ++k;
            if (k < text.size() && text[k] == u'>') {
                broken += QLatin1Char('\n');
                i = k;
                continue;
            }
        }
        broken += text[i];
    }
    static const std::pair<const char *, char32_t> entities[] = {{"quot", U'"'}, {"amp", U'&'},   {"lt", U'<'},
                                                                 {"gt", U'>'},   {"apos", U'\''}, {"nbsp", U'\u00A0'}};
    QString out;
    out.reserve(broken.size());
    for (qsizetype i = 0; i < broken.size(); ++i) {
        if (broken[i] == u'#') {
            const qsizetype digits = runLength(broken, i + 1, isDigit);
            if (digits >= 1 && digits <= 7 && i + 1 + digits < broken.size() && broken[i + 1 + digits] == u';') {
                char32_t value = 0;
                for (qsizetype k = i + 1; k <= i + digits; ++k)
                    value = value * 10 + (broken[k].unicode() - u'0');
                // Seven digits at most keep the value below ten million, well within 32 bits.
                // Zero, surrogates and numbers above the Unicode range are no characters, so such
                // an entity stays as typed.
                if (value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                    out += QStringView(QChar::fromUcs4(value));
                    // Moves to the semicolon, and the loop steps past it: for "#35;" at 0, i
                    // becomes 3. Decoded characters are not scanned again, so "#35;lt;" yields
                    // "#lt;" and not "<".
                    i += digits + 1;
                    continue;
                }
            }
            const qsizetype letters = runLength(broken, i + 1, isLower);
            if (letters >= 2 && letters <= 6 && i + 1 + letters < broken.size() && broken[i + 1 + letters] == u';') {
                const QStringView name = QStringView(broken).mid(i + 1, letters);
                bool known = false;
                for (const auto &[entity, value] : entities) {
                    if (name == QLatin1String(entity)) {
                        out += QStringView(QChar::fromUcs4(value));
                        known = true;
                        break;
                    }
                }
                if (known) {
                    i += letters + 1;
                    continue;
                }
            }
        }
        out += broken[i];
    }
    return out;
}

// Known names are looked up before the limit is checked, so a full diagram can still refer to its
// existing nodes; only a 101st distinct name fails.
int MermaidReader::touch(const QString &name)
{
    auto it = byID.constFind(name);
    if (it != byID.constEnd())
        return *it;
    if (int(nodes.size()) >= ProcessDiagram::maxSteps)
        return -1;
    nodes.push_back(Node{name, std::nullopt, std::nullopt});
    byID.insert(name, int(nodes.size()) - 1);
    return int(nodes.size()) - 1;
}

// Parses one line of statements separated by semicolons, each a node or a chain of nodes and
// arrows. Nodes and edges are added as they are met and not taken back on failure, so after false
// the reader's contents must be discarded, as read() does by giving up.
bool MermaidReader::statements(const Scalars &s)
{
    qsizetype p = 0;
    const qsizetype n = s.size();
    auto skip = [&] {
        while (p < n && isBlank(s[p]))
            ++p;
    };
    // The end check comes before each comparison, so this may be called with a position at or past
    // the end.
    auto startsAt = [&](qsizetype at, const char *literal) {
        for (qsizetype k = 0; literal[k]; ++k)
            if (at + k >= n || s[at + k] != char32_t(literal[k]))
                return false;
        return true;
    };
    auto find = [&](const char *literal, qsizetype from) -> qsizetype {
        for (qsizetype k = from; k < n; ++k)
            if (startsAt(k, literal))
                return k;
        return -1;
    };
    // Expects p just behind the opening mark and leaves it behind the closer that matched. An
    // absent result makes the whole line fail.
    auto readText = [&](std::initializer_list<const char *> closers) -> std::optional<QString> {
        if (p < n && s[p] == '"') {
            const qsizetype close = find("\"", p + 1);
            if (close < 0)
                return std::nullopt;
            qsizetype a = p + 1, b = close;
            // Removes the backticks of a Markdown string. At least two characters are required, so
            // a lone backtick remains as text.
            if (b - a > 1 && s[a] == '`' && s[b - 1] == '`') {
                ++a;
                --b;
            }
            QString text = fromScalars(s, a, b);
            p = close + 1;
            // A closer has to follow the quote directly; a blank between them makes the node
            // unreadable.
            for (const char *closer : closers) {
                if (startsAt(p, closer)) {
                    p += qsizetype(std::strlen(closer));
                    return decode(text);
                }
            }
            return std::nullopt;
        }
        // One scan for the first closer, so a line of many nodes stays linear.
        qsizetype best = -1;
        const char *bestCloser = nullptr;
        for (qsizetype k = p; k < n && best < 0; ++k) {
            for (const char *closer : closers) {
                if (startsAt(k, closer)) {
                    best = k;
                    bestCloser = closer;
                    break;
                }
            }
        }
        if (best < 0)
            return std::nullopt;
        const QString text = trimSpaces(fromScalars(s, p, best));
        // Unquoted text may not hold quotes, brackets or bars, since it would be unclear where it
        // ends. A[f(x)] is therefore refused, while A["f(x)"] is read.
        for (QChar c : text)
            if (QStringView(u"\"[](){}|").contains(c))
                return std::nullopt;
        p = best + qsizetype(std::strlen(bestCloser));
        return decode(text);
    };
    struct Syntax {
        const char *open;
        std::initializer_list<const char *> closers;
        const char *name;
    };
    // The first matching opener wins, so longer ones must stand before their own beginnings: "((("
    // before "((" before "(". With "[" moved up, "[[" would be read as a rectangle whose text
    // starts with a bracket.
    static const Syntax syntaxes[] = {
        {"(((", {")))"}, "circle"},         {"([", {"])"}, "stadium"},        {"((", {"))"}, "circle"},
        {"(", {")"}, "rounded"},            {"[[", {"]]"}, "subroutine"},     {"[(", {")]"}, "cylinder"},
        {"[/", {"/]", "\\]"}, "slant"},     {"[\\", {"\\]", "/]"}, "slant"},  {"[", {"]"}, "rect"},
        {"{{", {"}}"}, "hexagon"},          {"{", {"}"}, "rhombus"},          {">", {"]"}, "flag"},
    };
    auto readNode = [&]() -> int {
        skip();
        if (p >= n)
            return -1;
        const qsizetype start = p;
        while (p < n && isNameChar(s[p]))
            ++p;
        if (p == start)
            return -1;
        const int node = touch(fromScalars(s, start, p));
        if (node < 0)
            return -1;
        // Brackets are optional, so a bare name is a complete node. When a node is written with
        // brackets more than once, the last text and syntax stand.
        for (const Syntax &syntax : syntaxes) {
            if (!startsAt(p, syntax.open))
                continue;
            p += qsizetype(std::strlen(syntax.open));
            auto text = readText(syntax.closers);
            if (!text)
                return -1;
            nodes[node].text = *text;
            nodes[node].syntax = QString::fromLatin1(syntax.name);
            break;
        }
        return node;
    };
    for (;;) {
        int current = readNode();
        if (current < 0)
            return false;
        for (;;) {
            skip();
            if (p >= n || s[p] == ';')
                break;
            std::optional<QString> label;
            // Two arrow forms are read: "-->" with an optional label between bars, and "-- label
            // -->". Others, such as "---" or "-.->", fail the line.
            if (startsAt(p, "-->")) {
                p += 3;
                if (p < n && s[p] == '|') {
                    ++p;
                    label = readText({"|"});
                    if (!label)
                        return false;
                }
            } else if (startsAt(p, "-- ")) {
                p += 3;
                label = readText({" -->"});
                if (!label)
                    return false;
                label = trimSpaces(*label);
            } else {
                return false;
            }
            const int target = readNode();
            if (target < 0)
                return false;
            // An empty label means the same as none, so both forms give an unlabelled edge.
            if (label && label->isEmpty())
                label.reset();
            edges.push_back(Edge{current, target, label});
            // The target becomes the next source, so "A --> B --> C" yields the edges A to B and B
            // to C.
            current = target;
        }
        skip();
        if (p >= n)
            return true;
        // A semicolon may end the line, but two in a row fail, because readNode() finds no name
        // between them.
        ++p; // the ";"
        skip();
        if (p >= n)
            return true;
    }
}

std::optional<ProcessDiagram> MermaidReader::read(QStringView text)
{
    std::optional<ProcessDirection> direction;
    QHash<QString, Properties> comments, styles;
    static const Properties none;
    auto of = [](const QHash<QString, Properties> &map, const QString &name) -> const Properties & {
        auto it = map.constFind(name);
        return it == map.constEnd() ? none : *it;
    };
    // Comments may stand anywhere, even above the header, while the first other line with content
    // must be the header. A line that is neither style nor statement ends the reading: "subgraph
    // x" gives a node named "subgraph" followed by something that is no arrow.
    for (QStringView raw : lines(text)) {
        const QStringView line = trimmedSpaces(raw);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("%%"))) {
            if (auto comment = tovraComment(line))
                comments.insert(comment->first, comment->second);
            continue;
        }
        if (!direction) {
            direction = header(line);
            if (!direction)
                return std::nullopt;
            continue;
        }
        if (auto properties = style(line)) {
            // A second style line for the same node replaces the first one's properties as a whole
            // instead of merging with them. The comments above work the same way.
            styles.insert(properties->first, properties->second);
            continue;
        }
        if (!statements(line.toUcs4()))
            return std::nullopt;
    }
    if (!direction || nodes.empty())
        return std::nullopt;

    const int count = int(nodes.size());
    std::vector<std::vector<std::pair<int, std::optional<QString>>>> outgoing(count);
    std::vector<int> incoming(count, 0);
    for (const Edge &e : edges) {
        auto &pairs = outgoing[e.from];
        // Of several edges between the same two nodes the first is kept with its label. The later
        // ones do not count towards the link limit or the incoming edges.
        if (std::any_of(pairs.begin(), pairs.end(), [&](const auto &pair) { return pair.first == e.to; }))
            continue;
        // A label containing "<br>" fails here, since decoding has made it a line feed, which a
        // valid label cannot hold.
        if (e.label && !ProcessDiagram::isValidLabel(*e.label))
            return std::nullopt;
        pairs.emplace_back(e.to, e.label);
        if (int(pairs.size()) > ProcessDiagram::maxLinks)
            return std::nullopt;
        ++incoming[e.to];
    }

    std::vector<ProcessShape> shapes(count);
    for (int i = 0; i < count; ++i) {
        const Properties &comment = of(comments, nodes[i].id);
        auto shape = comment.constFind(QStringLiteral("shape"));
        if (shape != comment.constEnd()) {
            // The comment takes precedence over the brackets. A malformed name falls back to
            // "process" instead of failing, and a well-formed unknown name is kept.
            shapes[i] = ProcessShape::isValidName(*shape) ? ProcessShape(*shape) : ProcessShape::process();
            continue;
        }
        const QString syntax = nodes[i].syntax.value_or(QString());
        if (syntax == QLatin1String("rhombus"))
            shapes[i] = ProcessShape::decision();
        else if (syntax == QLatin1String("subroutine"))
            shapes[i] = ProcessShape::subprocess();
        else if (syntax == QLatin1String("cylinder"))
            shapes[i] = ProcessShape::database();
        else if (syntax == QLatin1String("slant"))
            shapes[i] = ProcessShape::inputOutput();
        else if (syntax == QLatin1String("stadium") || syntax == QLatin1String("circle"))
            shapes[i] = incoming[i] == 0        ? ProcessShape::start()
                        : outgoing[i].empty() ? ProcessShape::end()
                                              : ProcessShape::process();
    }

    std::vector<std::optional<QString>> ids(count);
    QSet<QString> used;
    // Ids from comments are collected for all nodes before idOf() makes up any, so an invented id
    // cannot collide with one that a later node brings along.
    for (int i = 0; i < count; ++i) {
        const QString id = of(comments, nodes[i].id).value(QStringLiteral("id"));
        if (ProcessDiagram::isValidID(id)) {
            ids[i] = id;
            used.insert(id);
        }
    }
    // Gives a link target its id, making one up on first use and storing it so that later links
    // agree. For the third node it tries the node's name, then "s3", then "s3_2", "s3_3" and so on
    // until one is free.
    auto idOf = [&](int target) {
        if (ids[target])
            return *ids[target];
        QString chosen;
        const QString position = QStringLiteral("s%1").arg(target + 1);
        for (const QString &candidate : {nodes[target].id, position}) {
            if (ProcessDiagram::isValidID(candidate) && !used.contains(candidate)) {
                chosen = candidate;
                break;
            }
        }
        for (int k = 2; chosen.isEmpty(); ++k) {
            const QString candidate = position + QStringLiteral("_%1").arg(k);
            if (!used.contains(candidate))
                chosen = candidate;
        }
        ids[target] = chosen;
        used.insert(chosen);
        return chosen;
    };

    std::vector<std::optional<std::vector<ProcessLink>>> links(count);
    for (int i = 0; i < count; ++i) {
        const auto &pairs = outgoing[i];
        // An end step gets no list of ways, whatever arrows the text draws from it.
        if (shapes[i].isEnd())
            continue;
        // A single unlabelled edge to the next step is what an absent list already means. With a
        // label it needs an explicit link, or the label would be lost.
        if (pairs.size() == 1 && pairs[0].first == i + 1 && !pairs[0].second)
            continue;
        if (pairs.empty()) {
            // An empty list stops the flow from running on into the next step. The last step has
            // no next one, so its list stays absent.
            if (i + 1 < count)
                links[i] = std::vector<ProcessLink>{};
            continue;
        }
        std::vector<ProcessLink> list;
        for (const auto &[target, label] : pairs)
            list.push_back(ProcessLink{idOf(target), label});
        links[i] = std::move(list);
    }

    ProcessDiagram diagram;
    diagram.direction = *direction;
    for (int i = 0; i < count; ++i) {
        ProcessStep step;
        step.text = nodes[i].text.value_or(nodes[i].id);
        if (auto marker = shapes[i].gateMarker(); marker && step.text == *marker)
            step.text.clear();
        const Properties &properties = of(styles, nodes[i].id);
        const QString stroke = properties.value(QStringLiteral("stroke")).toUpper();
        for (ProcessColor c : allProcessColors) {
            // The value was upper-cased to match hex(). A stroke outside the eight colours leaves
            // the step without colour and unfilled.
            if (stroke.isEmpty() || stroke != hex(c))
                continue;
            step.filled = properties.value(QStringLiteral("fill")).toUpper() == stroke;
            // The writer draws a step without colour as unfilled gray, so that combination is read
            // as no colour; only a filled gray is stored as gray.
            if (c != ProcessColor::gray || step.filled)
                step.color = c;
            break;
        }
        // Has to come after the loop that builds the links, because idOf() fills in ids for link
        // targets there. Steps that are no target and have no id comment stay without one.
        step.id = ids[i];
        step.shape = shapes[i];
        step.links = links[i];
        const QString note = of(comments, nodes[i].id).value(QStringLiteral("note"));
        // An unrecognised note link is dropped and the rest of the diagram kept.
        if (!note.isEmpty() && NoteLink::fromHref(note))
            step.note = note;
        diagram.steps.push_back(std::move(step));
    }
    return diagram;
}

} // namespace

std::optional<ProcessDiagram> ProcessDiagram::fromMermaid(QStringView text)
{
    MermaidReader reader;
    return reader.read(text);
}

} // namespace tovra
