/*
 * Turns tab-separated clipboard text into a grid of fields, builds a new table from a grid or
 * writes one into an existing table, and turns a table back into such text. Both table() and
 * range() go through fields(), which unifies the line ends before parse() splits the text, because
 * the splitter knows only the line feed. A grid from range() has the form pasting() takes.
 * Splitting goes by grapheme clusters, so a tab, quote or line feed counts only when it is a whole
 * character by itself. No state is kept between calls.
 */
#include "TovraCore/TabularText.h"

#include "TovraCore/Blocks.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace tovra::TabularText {

namespace {

// Walks a text by user-perceived characters with one character of look-ahead.
class Clusters {
public:
    explicit Clusters(const QString &text) : m_text(text), m_finder(QTextBoundaryFinder::Grapheme, text) {}

    bool atEnd() const { return m_start >= m_text.size(); }
    QStringView current()
    {
        return QStringView(m_text).mid(m_start, end() - m_start);
    }
    // The finder only moves forward, so end() has to settle the current character before the
    // following boundary is asked for. That boundary is stored for advance(), since the finder
    // will not give it again. At the last character the result is empty, which matches no
    // delimiter.
    QStringView next()
    {
        const qsizetype e = end();
        if (e >= m_text.size())
            return {};
        if (m_nextEnd < 0) {
            m_nextEnd = m_finder.toNextBoundary();
            if (m_nextEnd < 0)
                m_nextEnd = m_text.size();
        }
        return QStringView(m_text).mid(e, m_nextEnd - e);
    }
    void advance()
    {
        m_start = end();
        // Takes over the boundary next() has already found; if it was not called, the -1 makes
        // end() ask the finder.
        m_end = m_nextEnd;
        m_nextEnd = -1;
    }

private:
    qsizetype end()
    {
        if (m_end < 0) {
            m_end = m_finder.toNextBoundary();
            if (m_end < 0)
                m_end = m_text.size();
        }
        return m_end;
    }

    // Held by reference, so the text must outlive the walker.
    const QString &m_text;
    QTextBoundaryFinder m_finder;
    qsizetype m_start = 0;
    // For both ends, -1 means not yet asked of the finder.
    qsizetype m_end = -1;
    qsizetype m_nextEnd = -1;
};

// Empty parts add no run but keep their break: "a", two line feeds and "b" give run, break, break,
// run. An empty field gives no runs at all.
std::vector<Inline> paragraph(const QString &field)
{
    std::vector<Inline> runs;
    const QStringList parts = field.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            runs.push_back(Inline::hardBreak());
        if (!parts[i].isEmpty())
            runs.push_back(Inline::run(parts[i]));
    }
    return runs;
}

// A character that is exactly the one code unit (a quote with a combining mark is not a quote).
bool is(QStringView character, char16_t unit)
{
    return character.size() == 1 && character.front() == unit;
}

// Wider than the row ends parse() knows. A text without tabs whose only break is one of the others
// stays a single field, and range() then refuses it for its total.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Only empty fields count as blank; a field holding a space is content.
bool rowIsBlank(const QStringList &row)
{
    return std::all_of(row.begin(), row.end(), [](const QString &f) { return f.isEmpty(); });
}

TableCell newCell(bool header, std::vector<Inline> paragraphRuns, std::optional<TextAlignment> alignment)
{
    std::vector<std::optional<TextAlignment>> alignments;
    if (alignment)
        alignments.push_back(alignment);
    return TableCell(header, 1, 1, std::nullopt, {std::move(paragraphRuns)}, std::move(alignments));
}

} // namespace

// The text a, tab, "b""c" gives one row with the fields a and b"c. A quoted section that is not
// closed runs to the end of the text, taking in tabs and line feeds.
Grid parse(const QString &text)
{
    Grid rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    bool atFieldStart = true;
    for (Clusters c(text); !c.atEnd(); c.advance()) {
        const QStringView ch = c.current();
        if (inQuotes) {
            if (is(ch, u'"')) {
                // This advance consumes the first quote of a pair and the loop's own step the
                // second. A quote followed by anything else, or by the end of the text, closes the
                // section; what follows still joins the same field.
                if (is(c.next(), u'"')) {
                    field += QLatin1Char('"');
                    c.advance();
                } else {
                    inQuotes = false;
                }
            } else {
                field += ch;
            }
            continue;
        }
        // Further into a field a quote is ordinary text, so 5" stays as it is.
        if (is(ch, u'"') && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
        } else if (is(ch, u'\t')) {
            row.append(field);
            field.clear();
            atFieldStart = true;
        } else if (is(ch, u'\n')) {
            row.append(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            atFieldStart = true;
        } else {
            field += ch;
            atFieldStart = false;
        }
    }
    // A final line feed leaves both empty and adds no row. After a final tab the row already holds
    // a field, so the empty last one is still added.
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.push_back(row);
    }
    return rows;
}

std::optional<Grid> fields(const QString &text)
{
    if (text.size() > maxTextLength)
        return std::nullopt;
    QString unified = text;
    // Pairs go first; replacing single carriage returns before them would turn each pair into two
    // row ends. Left alone, a pair is one grapheme cluster and parse() would take it as field
    // text.
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Grid grid = parse(unified);
    // Done before the row limit is tested, so trailing blank rows do not count towards it. Blank
    // rows further up keep their place.
    while (!grid.empty() && rowIsBlank(grid.back()))
        grid.pop_back();
    if (grid.empty() || qsizetype(grid.size()) > maxRows)
        return std::nullopt;
    return grid;
}

TableCell cell(const QString &text, bool header)
{
    return newCell(header, paragraph(text), std::nullopt);
}

std::optional<TableData> table(const QString &text, bool fromSpreadsheet)
{
    if (!fromSpreadsheet && !text.contains(QLatin1Char('\t')))
        return std::nullopt;
    const auto grid = fields(text);
    if (!grid)
        return std::nullopt;
    // The grid from fields() has at least one row, and parse() puts at least one field into each,
    // so front() is valid here and in the first-column test below.
    const qsizetype columns = grid->front().size();
    for (const QStringList &row : *grid)
        if (row.size() != columns)
            return std::nullopt;
    if (columns > maxColumns)
        return std::nullopt;
    const qsizetype rows = qsizetype(grid->size());
    if (fromSpreadsheet ? rows * columns < 2 : (rows < 2 || columns < 2))
        return std::nullopt;
    if (std::all_of(grid->begin(), grid->end(), [](const QStringList &r) { return r.front().isEmpty(); }))
        return std::nullopt;
    TableData out;
    out.rows.reserve(grid->size());
    for (const QStringList &row : *grid) {
        std::vector<TableCell> cells;
        cells.reserve(row.size());
        for (const QString &f : row)
            cells.push_back(cell(f, false));
        out.rows.push_back(std::move(cells));
    }
    return out;
}

std::optional<Grid> range(const QString &text, bool fromSpreadsheet)
{
    if (!text.contains(QLatin1Char('\t'))) {
        // Without a tab, only spreadsheet content with a line break goes on, such as a copied
        // column of two values.
        if (!fromSpreadsheet || std::none_of(text.begin(), text.end(), isLineBreak))
            return std::nullopt;
    }
    auto grid = fields(text);
    if (!grid)
        return std::nullopt;
    // Rows may differ in length here, unlike in table(), so the fields are summed row by row.
    qsizetype total = 0;
    for (const QStringList &row : *grid)
        total += row.size();
    if (total < 2)
        return std::nullopt;
    return grid;
}

bool fromSpreadsheet(const QStringList &types, const std::optional<QString> &html,
                     const std::optional<QByteArray> &rtf)
{
    // Both marker lists must stay in lower case, because they are compared with lowered text.
    static const char *const typeMarkers[] = {"com.apple.iwork", "excel", "openoffice", "libreoffice",
                                              "spreadsheet"};
    static const char *const htmlMarkers[] = {"google-sheets-html-origin", "urn:schemas-microsoft-com:office:excel",
                                              "content=excel.sheet", "content=\"excel.sheet"};
    bool origin = false;
    for (const QString &type : types) {
        const QString lower = type.toLower();
        for (const char *m : typeMarkers)
            origin = origin || lower.contains(QLatin1String(m));
    }
    QString htmlLower;
    if (html)
        htmlLower = html->left(htmlPrefix).toLower();
    if (!origin && html) {
        for (const char *m : htmlMarkers)
            origin = origin || htmlLower.contains(QLatin1String(m));
    }
    // Origin alone is not enough: the content must also show a table tag in the HTML or a table
    // row in the RTF, each within its searched prefix.
    if (!origin)
        return false;
    if (html && htmlLower.contains(QLatin1String("<table")))
        return true;
    return rtf && rtf->left(rtfPrefix).contains(QByteArrayLiteral("\\trowd"));
}

QString text(const TableData &table)
{
    QString out;
    for (const auto &row : table.rows) {
        QStringList fieldsOfRow;
        for (const TableCell &c : row) {
            QString f = c.plainText();
            // Keeps each table row on one line; parsing the text again gives spaces where the line
            // feeds were.
            f.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (f.contains(QLatin1Char('\t')) || f.contains(QLatin1Char('"'))) {
                // Doubling comes before wrapping, or the outer quotes would be doubled too. The
                // cell a "b" becomes "a ""b""", which parse() reads back unchanged.
                f.replace(QLatin1String("\""), QLatin1String("\"\""));
                f = QLatin1Char('"') + f + QLatin1Char('"');
            }
            fieldsOfRow.append(f);
            for (std::int64_t k = 1; k < c.colspan; ++k)
                fieldsOfRow.append(QString());
        }
        out += fieldsOfRow.join(QLatin1Char('\t'));
        out += QLatin1Char('\n');
    }
    if (table.rows.empty())
        out += QLatin1Char('\n');
    return out;
}

std::optional<TableData> pasting(const TableData &table, const Grid &grid, qsizetype row, qsizetype column)
{
    // With merged cells, a cell's index in its row need not be its column, so the indexing below
    // could hit the wrong cell.
    for (const auto &r : table.rows)
        for (const TableCell &c : r)
            if (c.colspan >= 2 || c.rowspan >= 2)
                return std::nullopt;
    if (row < 0 || column < 0)
        return std::nullopt;
    qsizetype longest = 0;
    for (const QStringList &r : grid)
        longest = std::max(longest, r.size());
    // R and C are the least size to grow to and also the bound for writing; a larger table is not
    // cut down. Two fields pasted at column 2 of a three-column table give C = 4.
    const qsizetype R = std::min<qsizetype>(row + qsizetype(grid.size()), maxRows);
    const qsizetype C = std::min<qsizetype>(maxColumns, std::max<qsizetype>(table.columnCount(), column + longest));

    TableData out = table;
    while (qsizetype(out.rows.size()) < R)
        out.rows.emplace_back();
    for (auto &r : out.rows) {
        // Judged before padding, so a row made only of header cells is extended with header cells.
        // A newly added row is still empty and gets plain ones.
        const bool headerRow = !r.empty() && std::all_of(r.begin(), r.end(), [](const TableCell &c) { return c.header; });
        while (qsizetype(r.size()) < C)
            r.push_back(newCell(headerRow, {}, std::nullopt));
    }
    for (qsizetype i = 0; i < qsizetype(grid.size()); ++i) {
        const qsizetype targetRow = row + i;
        if (targetRow >= R)
            break;
        for (qsizetype j = 0; j < grid[i].size(); ++j) {
            const qsizetype targetColumn = column + j;
            if (targetColumn >= C)
                break;
            TableCell &old = out.rows[targetRow][targetColumn];
            // The header flag and first alignment are read from the old cell before the assignment
            // replaces it, so pasted text keeps them while the old content goes.
            old = newCell(old.header, paragraph(grid[i][j]), old.alignment(0));
        }
    }
    return out;
}

} // namespace tovra::TabularText
