#include "TovraCore/Blocks.h"
#include "TovraCore/TabularText.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using TabularText::Grid;

// Each cell's plain text, rows joined by "|", cells by ",".
QString shape(const TableData &table)
{
    QStringList rows;
    for (const auto &row : table.rows) {
        QStringList cells;
        for (const TableCell &c : row)
            cells << c.plainText();
        rows << cells.join(',');
    }
    return rows.join('|');
}

TEST(TabularText, TablesFromText)
{
    const QString wide = QStringList(QList<QString>(101, "x")).join('\t') + "\n" +
                         QStringList(QList<QString>(101, "y")).join('\t');
    QString thousand, thousandAndOne;
    for (int i = 0; i < 1000; ++i)
        thousand += "a\tb\n";
    thousandAndOne = thousand + "a\tb\n";
    struct Case {
        const char *name;
        QString text;
        bool spreadsheet;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"2x2", "a\tb\nc\td", false, "a,b|c,d"},
        {"CR LF", "a\tb\r\nc\td\r\n", false, "a,b|c,d"},
        {"lone CR", "a\tb\rc\td", false, "a,b|c,d"},
        {"final LF adds no row", "a\tb\nc\td\n", false, "a,b|c,d"},
        {"one row", "a\tb", false, std::nullopt},
        {"one row from a spreadsheet", "a\tb", true, "a,b"},
        {"no tab", "a\nb", false, std::nullopt},
        {"no tab from a spreadsheet", "a\nb", true, "a|b"},
        {"single value from a spreadsheet", "a", true, std::nullopt},
        {"ragged rows", "a\tb\nc\td\te", false, std::nullopt},
        {"101 columns", wide, false, std::nullopt},
        {"empty line in the middle", "a\tb\n\nc\td", false, std::nullopt},
        {"empty lines at the end", "a\tb\nc\td\n\n\n\t\n", false, "a,b|c,d"},
        {"every first field empty", "\tb\n\td", false, std::nullopt},
        {"quoted tab and line feed", "\"x\ty\nz\"\tb\nc\td", false, "x\ty\nz,b|c,d"},
        {"doubled quotes", "\"x\"\"y\"\tb\nc\td", false, "x\"y,b|c,d"},
        {"quote inside a field", "a\"b\tc\nd\te", false, "a\"b,c|d,e"},
        {"text after a closing quote", "\"x\"y\tb\nc\td", false, "xy,b|c,d"},
        {"quote with a combining mark is a character", QStringLiteral("\"\u0301x\tb\nc\td"), false,
         QStringLiteral("\"\u0301x,b|c,d")},
        {"unclosed quote runs to the end", "a\t\"b\nc\td", false, std::nullopt},
        {"1000 rows", thousand + "\n\n", false, QString()},
        {"1001 rows", thousandAndOne, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = TabularText::table(c.text, c.spreadsheet);
        ASSERT_EQ(table.has_value(), c.expected.has_value());
        if (table && !c.expected->isEmpty()) {
            EXPECT_EQ(shape(*table), *c.expected);
        }
    }
    EXPECT_EQ(TabularText::table(thousand, false)->rows.size(), 1000u);
}

TEST(TabularText, CellsFromFields)
{
    const auto table = *TabularText::table("\"a\nb\"\t\nc\td", false);
    const TableCell &first = table.rows[0][0];
    EXPECT_EQ(first.paragraphs.size(), 1u);
    EXPECT_EQ(first.paragraphs[0], (std::vector<Inline>{Inline::run("a"), Inline::hardBreak(), Inline::run("b")}));
    EXPECT_FALSE(first.header);
    EXPECT_EQ(first.colspan, 1);
    EXPECT_FALSE(first.formula);
    EXPECT_EQ(table.rows[0][1].paragraphs[0], std::vector<Inline>{});
    EXPECT_EQ(TabularText::cell("x\n\ny", true).paragraphs[0],
              (std::vector<Inline>{Inline::run("x"), Inline::hardBreak(), Inline::hardBreak(), Inline::run("y")}));
    EXPECT_TRUE(TabularText::cell("", true).header);
}

TEST(TabularText, RangesForPasting)
{
    struct Case {
        const char *name;
        QString text;
        bool spreadsheet;
        std::optional<Grid> expected;
    };
    const Case cases[] = {
        {"single value", "a", false, std::nullopt},
        {"single value from a spreadsheet", "a", true, std::nullopt},
        {"two lines from a spreadsheet", "a\nb", true, Grid{{"a"}, {"b"}}},
        {"two lines, not a spreadsheet", "a\nb", false, std::nullopt},
        {"ragged rows", "a\tb\nc", false, Grid{{"a", "b"}, {"c"}}},
        {"one tab", "a\t", false, Grid{{"a", ""}}},
        {"line separator only", QStringLiteral("a\u2028b"), true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TabularText::range(c.text, c.spreadsheet), c.expected);
    }
    EXPECT_EQ(TabularText::parse(""), Grid{});
    EXPECT_EQ(TabularText::parse("a\t\n"), (Grid{{"a", ""}}));
    EXPECT_EQ(TabularText::fields(QString(TabularText::maxTextLength + 1, 'a')), std::nullopt);
}

TEST(TabularText, SpreadsheetOrigin)
{
    const QString table = "<html><body><table><tr><td>1</td></tr></table>";
    struct Case {
        const char *name;
        QStringList types;
        std::optional<QString> html;
        std::optional<QByteArray> rtf;
        bool expected;
    };
    const Case cases[] = {
        {"excel type with an HTML table", {"com.microsoft.EXCEL.xls"}, table, std::nullopt, true},
        {"excel type without table", {"com.microsoft.Excel.xls"}, "<p>x</p>", QByteArray("{\\rtf1 x}"), false},
        {"excel type with RTF rows", {"org.LibreOffice.x"}, std::nullopt, QByteArray("{\\rtf1\\trowd\\cell}"), true},
        {"sheets marker in HTML", {"public.html"}, "<meta google-sheets-html-origin>" + table, std::nullopt, true},
        {"office marker in HTML", {}, "<html xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" + table,
         std::nullopt, true},
        {"quoted generator marker", {}, "<meta content=\"Excel.Sheet\">" + table, std::nullopt, true},
        {"plain HTML table", {"public.html"}, table, std::nullopt, false},
        {"marker past the prefix", {}, QString(TabularText::htmlPrefix, ' ') + "google-sheets-html-origin" + table,
         std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TabularText::fromSpreadsheet(c.types, c.html, c.rtf), c.expected);
    }
}

TEST(TabularText, TableAsText)
{
    TableCell spanned = TableCell::withText("wide");
    spanned.colspan = 3;
    TableCell twoLines = TableCell::withText("x");
    twoLines.paragraphs.push_back({Inline::run("y")});
    const TableData table({{TableCell::withText("a\tb"), TableCell::withText("say \"hi\""), twoLines},
                           {spanned},
                           {TableCell::withText(""), TableCell::withText("z")}});
    EXPECT_EQ(TabularText::text(table), "\"a\tb\"\t\"say \"\"hi\"\"\"\tx y\nwide\t\t\n\tz\n");
    // Reading the text back gives the same cell texts.
    const auto back = TabularText::range(TabularText::text(table), false);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0], (QStringList{"a\tb", "say \"hi\"", "x y"}));
}

TEST(TabularText, PastingIntoTables)
{
    TableData base = TableData::empty(2, 2); // first row is a header row
    TableCell &target = base.rows[1][1];
    target.formula = "=1+1";
    target.alignments = {TextAlignment::center};
    target.header = true;

    const auto pasted = TabularText::pasting(base, Grid{{"p", "q"}, {"r", "s"}}, 1, 1);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(shape(*pasted), ",,|,p,q|,r,s");
    const TableCell &cell = pasted->rows[1][1];
    EXPECT_FALSE(cell.formula);
    EXPECT_TRUE(cell.header);
    EXPECT_EQ(cell.alignment(0), TextAlignment::center);
    EXPECT_TRUE(pasted->rows[0][2].header);   // a header row widened gets header cells
    EXPECT_FALSE(pasted->rows[1][2].header);  // a mixed row gets plain cells
    EXPECT_FALSE(pasted->rows[2][0].header);  // new rows are plain

    TableData merged = TableData::empty(2, 2);
    merged.rows[0][0].colspan = 2;
    merged.rows[0].pop_back();
    EXPECT_EQ(TabularText::pasting(merged, Grid{{"x"}}, 0, 0), std::nullopt);
    EXPECT_EQ(TabularText::pasting(base, Grid{{"x"}}, -1, 0), std::nullopt);
    EXPECT_EQ(TabularText::pasting(base, Grid{{"x"}}, 0, -1), std::nullopt);

    const auto edge = TabularText::pasting(base, Grid{{"a", "b", "c"}, {"d"}}, 999, 98);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->rows.size(), 1000u);
    EXPECT_EQ(edge->rows[999].size(), 100u);
    EXPECT_EQ(edge->rows[999][98].plainText(), "a");
    EXPECT_EQ(edge->rows[999][99].plainText(), "b");

    const auto grown = TabularText::pasting(base, Grid{}, 5, 0);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->rows.size(), 5u);
    EXPECT_EQ(grown->rows[4].size(), 2u);
}

} // namespace
} // namespace tovra
