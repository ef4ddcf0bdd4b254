// Recomputing a 1,000 x 100 table with 10,000 formulas (chains, ranges, aggregates), and
// rewriting its references after a row is inserted at the top. Synthetic numeric cells
// (a fixed-seed generator): formulas work on numbers, so the text corpus does not apply.
#include "BenchSupport.h"

#include "TovraFormulas/FormulaRecompute.h"
#include "TovraFormulas/FormulaRewrite.h"
#include "TovraFormulas/FormulaTable.h"

#include <ctime>
#include <random>

using namespace tovra;

namespace {

QString cell(int col, int row) { return FormulaAddress::columnName(col) + QString::number(row + 1); }

FormulaInput makeTable()
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(0, 999);
    FormulaInput rows(1000);
    for (int r = 0; r < 1000; ++r) {
        auto &row = rows[size_t(r)];
        row.resize(100);
        for (int c = 0; c < 90; ++c)
            row[size_t(c)].text = QString::number(value(rng));
        const QString R = QString::number(r + 1);
        auto f = [&](int c, QString text) { row[size_t(c)].formula = std::move(text); };
        f(90, r == 0 ? QStringLiteral("=A1*2") : QStringLiteral("=") + cell(90, r - 1) + QStringLiteral("+") + cell(89, r));
        f(91, QStringLiteral("=A%1+B%1*C%1-D%1/2").arg(R));
        f(92, QStringLiteral("=SUM(A%1:J%1)").arg(R));
        f(93, QStringLiteral("=AVERAGE(K%1:T%1)").arg(R));
        f(94, QStringLiteral("=MAX(A%1:CL%1)").arg(R));
        f(95, QStringLiteral("=ROUND(") + cell(90, r) + QStringLiteral("/3,2)"));
        f(96, QStringLiteral("=IF(") + cell(91, r) + QStringLiteral(">100,\"high\",\"low\")"));
        f(97, QStringLiteral("=SUM(A%1:A%2)").arg(std::max(1, r - 8)).arg(R));
        f(98, QStringLiteral("=COUNTIF(B%1:K%1,\">500\")").arg(R));
        f(99, QStringLiteral("=") + cell(92, r) + QStringLiteral("+") + cell(93, r) + QStringLiteral("*2"));
    }
    return rows;
}

// Median CPU time of this thread, which other processes on a busy machine disturb less
// than wall time.
template <typename F>
double medianCpuMillis(int runs, F &&fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        timespec a{};
        timespec b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        fn();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        times.push_back(double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The cheapest recompute of the same cells without our code: every value read as a number
// once, and each formula cell given the sum of ten numbers of its row as its shown text.
std::size_t plainRecompute(const FormulaInput &table)
{
    std::vector<QString> shown;
    std::vector<double> values(100);
    for (const auto &row : table) {
        for (std::size_t c = 0; c < row.size(); ++c)
            values[c] = row[c].text.toDouble();
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!row[c].formula)
                continue;
            double sum = 0;
            for (std::size_t k = 0; k < 10; ++k)
                sum += values[(c + k) % values.size()];
            shown.push_back(QString::number(sum));
        }
    }
    return shown.size();
}

// The cheapest rewrite: the table copied with every formula text made anew, and a row put in on top.
void plainRewrite(const FormulaInput &table)
{
    FormulaInput copy = table;
    for (auto &row : copy)
        for (auto &c : row)
            if (c.formula)
                c.formula = QString(c.formula->constData(), c.formula->size());
    copy.insert(copy.begin(), std::vector<FormulaCellInput>(100));
}

void reportWithFloor(const char *name, double value, double floor)
{
    bench::report(name, value, "ms");
    bench::report((std::string(name) + "_floor").c_str(), floor, "ms");
    bench::report((std::string(name) + "_ratio").c_str(), floor > 0 ? value / floor : 0, "x");
}

} // namespace

int main()
{
    const FormulaInput table = makeTable();
    const FormulaConventions &conventions = FormulaConventions::english();
    size_t results = 0;
    const double recompute = bench::medianMillis(7, [&] { results = Formulas::recompute(table, conventions).size(); });
    if (results != 10000)
        std::fprintf(stderr, "unexpected result count %zu\n", results);
    bench::report("recompute_1000x100_10000_formulas", recompute, "ms");
    const double recomputeCPU = medianCpuMillis(7, [&] { results = Formulas::recompute(table, conventions).size(); });
    std::size_t plainResults = 0;
    reportWithFloor("recompute_1000x100_10000_formulas_cpu", recomputeCPU,
                    medianCpuMillis(7, [&] { plainResults = plainRecompute(table); }));
    if (plainResults != results)
        std::fprintf(stderr, "the floor made %zu results\n", plainResults);

    const FormulaTableEdit edit = FormulaTableEdit::insertRows(0, 1);
    auto rewriteAll = [&] {
        FormulaInput copy = table;
        for (auto &row : copy)
            for (auto &c : row)
                if (c.formula)
                    c.formula = Formulas::rewrite(*c.formula, edit);
        copy.insert(copy.begin(), std::vector<FormulaCellInput>(100));
    };
    bench::report("rewrite_after_top_row_insert_10000_formulas", bench::medianMillis(7, rewriteAll), "ms");
    reportWithFloor("rewrite_after_top_row_insert_10000_formulas_cpu", medianCpuMillis(7, rewriteAll),
                    medianCpuMillis(7, [&] { plainRewrite(table); }));

    // The same work on the block model's table: cells carry inline runs, and the shown
    // values are written back into the cells.
    TableData data;
    for (const auto &row : table) {
        std::vector<TableCell> cells;
        for (const FormulaCellInput &c : row) {
            TableCell cell = TableCell::withText(c.text);
            cell.formula = c.formula;
            cells.push_back(std::move(cell));
        }
        data.rows.push_back(std::move(cells));
    }
    TableData computed;
    const double tableRecompute = bench::medianMillis(5, [&] { computed = TableFormulas::recomputingFormulas(data, conventions); });
    bench::report("table_recompute_1000x100_10000_formulas", tableRecompute, "ms");
    const double tableRewrite = bench::medianMillis(5, [&] {
        TableData rewritten = TableFormulas::rewritingFormulas(computed, edit);
        rewritten.rows.insert(rewritten.rows.begin(), std::vector<TableCell>(100));
    });
    bench::report("table_rewrite_after_top_row_insert_10000_formulas", tableRewrite, "ms");
    return 0;
}
