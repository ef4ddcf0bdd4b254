/*
 * Evaluates a table's formulas from the cells' texts, with three entry points that share one
 * routine and differ only in the scope they pass. The routine places the cells on a grid, compiles
 * each formula cell and turns the regions the formulas read into formula-to-formula dependencies.
 * A search for strongly connected components then starts from the formulas in scope and gives each
 * component its values after those it reads, so the evaluator's reader callback finds them ready.
 * Formulas on a cycle get the cycle error instead of being evaluated. One slot array leads the
 * reader from a placement to a formula's value or to a cached plain cell.
 */
#include "TovraFormulas/FormulaRecompute.h"

#include <algorithm>

namespace tovra {

FormulaValue Formulas::cellTextValue(const QString &text, const FormulaConventions &conventions)
{
    const QString trimmed = FormulaNumbers::trimCellText(text);
    if (trimmed.isEmpty())
        return FormulaValue::blank();
    if (const auto p = FormulaNumbers::parse(trimmed, conventions))
        return FormulaValue::numeric(p->value, p->style);
    return FormulaValue::makeText(trimmed);
}

// Never throws for a syntax error: parse reports one by exception, check by return value, and both
// end up in `error` with `node` left empty. Callers tell success by `node`.
CompiledFormula Formulas::compile(const QString &formula)
{
    CompiledFormula out;
    try {
        ParsedFormula parsed = parse(formula, FormulaDialect::canonical);
        if (auto e = check(parsed.node))
            out.error = *e;
        else
            out.node = std::move(parsed.node);
    } catch (const FormulaSyntaxError &e) {
        out.error = FormulaError(FormulaErrorCode::syntax, e.message);
    }
    return out;
}

namespace {

// Stops at a reference instead of descending into it, so a range gives one region rather than one
// per corner.
void collectRegions(const FormulaNode &node, std::vector<FormulaRegion> &out)
{
    if (node.isReference()) {
        out.push_back(*FormulaRegion::of(node));
        return;
    }
    for (const FormulaNode &c : node.children)
        collectRegions(c, out);
}

} // namespace

std::vector<FormulaRegion> Formulas::regions(const FormulaNode &node)
{
    std::vector<FormulaRegion> out;
    collectRegions(node, out);
    return out;
}

namespace {

// Which formulas a run evaluates: all of them, those a set of changed cells reaches, or one.
struct RecomputeScope {
    enum class Kind { all, affected, one } kind = Kind::all;
    // Borrowed from the caller for the length of the run, and read only for the affected kind; the
    // other kinds leave it null.
    const Formulas::FormulaCellPositions *changed = nullptr;
    std::pair<int, int> cell;
};

// The stages must run in this order: the slots of formula cells are needed to build dependencies,
// dependencies to find the roots, and all three before the reader is first called.
std::vector<FormulaCellResult> recomputeIn(const FormulaInput &rows, const FormulaConventions &conventions,
                                           const RecomputeScope &scope)
{
    const FormulaGrid grid(rows);
    const int cellCount = int(grid.cells.size());
    auto inputOf = [&](int p) -> const FormulaCellInput & {
        const auto &pl = grid.cells[size_t(p)];
        return rows[size_t(pl.row)][size_t(pl.index)];
    };
    // Per placement: a formula cell's position in formulaCells (>= 0); for a plain cell -1
    // until it is read, then -2 - its index in the plain-value cache.
    std::vector<int> slot(static_cast<size_t>(cellCount), -1);
    std::vector<int> formulaCells; // placement indexes
    for (int p = 0; p < cellCount; ++p)
        if (inputOf(p).formula) {
            slot[size_t(p)] = int(formulaCells.size());
            formulaCells.push_back(p);
        }
    // Past this point n is at least 1, so `read` below is empty exactly when the scope isn't the
    // affected kind.
    if (formulaCells.empty())
        return {};
    const int n = int(formulaCells.size());

    std::vector<CompiledFormula> compiled(static_cast<size_t>(n));
    for (int f = 0; f < n; ++f)
        compiled[size_t(f)] = Formulas::compile(*inputOf(formulaCells[size_t(f)]).formula);

    // Dependencies, as positions in formulaCells (ascending = placement order).
    std::vector<std::vector<int>> deps(static_cast<size_t>(n));
    std::vector<std::vector<FormulaRegion>> read(scope.kind == RecomputeScope::Kind::affected ? size_t(n) : 0);
    for (int f = 0; f < n; ++f) {
        if (!compiled[size_t(f)].node)
            continue;
        auto &d = deps[size_t(f)];
        for (FormulaRegion r : Formulas::regions(*compiled[size_t(f)].node)) {
            // Clipping to the grid keeps a region that reaches far below the table from costing
            // more than the table's own cells. A region that starts past the last row or column
            // ends up with r2 < r1 or c2 < c1 and counts as area 0.
            r.r2 = std::min(r.r2, grid.rows - 1);
            r.c2 = std::min(r.c2, grid.columns - 1);
            if (!read.empty())
                read[size_t(f)].push_back(r);
            const long long area = (r.r2 < r.r1 || r.c2 < r.c1) ? 0 : (long long)(r.r2 - r.r1 + 1) * (r.c2 - r.c1 + 1);
            if (area == 0)
                continue;
            // Takes the cheaper of two equivalent searches: walk the region's cells, or test each
            // formula's place against the region. With 3 formulas, a range of 10 cells is handled
            // by 3 tests, and a single cell by one lookup.
            if (area <= n) {
                grid.forEachIn(r, [&](int p) {
                    if (slot[size_t(p)] >= 0)
                        d.push_back(slot[size_t(p)]);
                });
            } else {
                for (int g = 0; g < n; ++g) {
                    const auto &pl = grid.cells[size_t(formulaCells[size_t(g)])];
                    if (r.contains(pl.gridRow, pl.gridCol))
                        d.push_back(g);
                }
            }
        }
        // Overlapping references such as A1:A3 and A2 yield the same formula twice. Sorting makes
        // the duplicates adjacent for removal, and the binary search for self-references in
        // `finish` needs the order.
        std::sort(d.begin(), d.end());
        d.erase(std::unique(d.begin(), d.end()), d.end());
    }

    // The formulas to evaluate, with everything they read.
    std::vector<int> roots;
    if (scope.kind == RecomputeScope::Kind::all) {
        roots.resize(size_t(n));
        for (int f = 0; f < n; ++f)
            roots[size_t(f)] = f;
    } else if (scope.kind == RecomputeScope::Kind::one) {
        const int p = grid.placementOf(scope.cell.first, scope.cell.second);
        // A position that holds no cell, or a plain cell, leaves no root, and the run returns an
        // empty result.
        if (p != FormulaGrid::empty && slot[size_t(p)] >= 0)
            roots.push_back(slot[size_t(p)]);
    } else {
        std::vector<char> reached(static_cast<size_t>(n), 0);
        std::vector<int> queue;
        // The `reached` flag lets each formula into the queue once, so repeated changed cells do
        // no harm and the walk ends even when formulas form a cycle.
        const auto reach = [&](int f) {
            if (!reached[size_t(f)]) {
                reached[size_t(f)] = 1;
                queue.push_back(f);
            }
        };
        for (const auto &[row, index] : *scope.changed) {
            const int p = grid.placementOf(row, index);
            if (p == FormulaGrid::empty)
                continue;
            // A changed formula cell is itself due for evaluation, whether or not another formula
            // reads it.
            if (slot[size_t(p)] >= 0)
                reach(slot[size_t(p)]);
            const auto &pl = grid.cells[size_t(p)];
            // Tests the recorded regions rather than `deps`, because a changed plain cell has no
            // formula position and so doesn't appear there.
            for (int f = 0; f < n; ++f)
                for (const FormulaRegion &r : read[size_t(f)])
                    if (r.contains(pl.gridRow, pl.gridCol)) {
                        reach(f);
                        break;
                    }
        }
        // What reads a reached formula is reached too.
        std::vector<std::vector<int>> readers(static_cast<size_t>(n));
        // Turns the dependency lists round: if formula 2 reads formula 0, readers[0] holds 2.
        for (int f = 0; f < n; ++f)
            for (int g : deps[size_t(f)])
                readers[size_t(g)].push_back(f);
        // The queue grows while it is walked, hence the index and the fresh size check; an
        // iterator could be invalidated by push_back.
        for (std::size_t k = 0; k < queue.size(); ++k)
            for (int f : readers[size_t(queue[k])])
                reach(f);
        roots = std::move(queue);
        std::sort(roots.begin(), roots.end());
    }
    if (roots.empty())
        return {};
    // Marks what is returned, as opposed to what is merely evaluated on the way. In the narrower
    // scopes a formula that a root reads gets a value but no result.
    std::vector<char> wanted(size_t(n), scope.kind == RecomputeScope::Kind::all ? 1 : 0);
    for (int f : roots)
        wanted[size_t(f)] = 1;

    // Values. Formula cells keep theirs by formula position; plain cells are read once
    // and cached in a compact form, since a large table has many more of them.
    struct Plain {
        double number = 0;
        FormulaStyleRef style;
        int text = -1; // index into texts
        FormulaValue::Kind kind = FormulaValue::Kind::blank;
    };
    std::vector<std::optional<FormulaValue>> formulaValues(static_cast<size_t>(n));
    // Plain cells give only blank, number or text, so the compact form needs no field for an
    // error.
    std::vector<Plain> plains;
    plains.reserve(size_t(cellCount - n)); // address space only; pages are touched as cells are read
    std::vector<QString> texts;
    const FormulaValue cycleError = FormulaValue::makeError(FormulaErrorCode::cycle);
    auto reader = [&](int p) -> FormulaValue {
        if (p < 0 || p >= cellCount)
            return FormulaValue::blank();
        // A reference, because the first read of a plain cell rewrites its slot. The values
        // written are -2 or lower, so they can't be mistaken for a formula position.
        int &s = slot[size_t(p)];
        if (s >= 0) {
            const auto &v = formulaValues[size_t(s)];
            // Components are finished in dependency order, so a formula read during evaluation
            // already has its value; the cycle error is the fallback for one that has none.
            return v ? *v : cycleError;
        }
        if (s == -1) {
            const FormulaCellInput &in = inputOf(p);
            FormulaValue v;
            // Rich cells skip number parsing: a rich "12" stays the text "12", while a plain "12"
            // becomes a number.
            if (in.rich) {
                const QString t = FormulaNumbers::trimCellText(in.text);
                v = t.isEmpty() ? FormulaValue::blank() : FormulaValue::makeText(t);
            } else {
                v = Formulas::cellTextValue(in.text, conventions);
            }
            Plain c{v.number, v.style, -1, v.kind};
            if (v.kind == FormulaValue::Kind::text) {
                c.text = int(texts.size());
                texts.push_back(v.text);
            }
            // The index must be taken before the push. The first cached cell gets -2 and the
            // fourth -5, which the lookup below turns back with -2 - (-5) = 3.
            s = -2 - int(plains.size());
            plains.push_back(c);
            return v;
        }
        const Plain &c = plains[size_t(-2 - s)];
        FormulaValue v;
        v.kind = c.kind;
        v.number = c.number;
        v.style = c.style;
        if (c.text >= 0)
            v.text = texts[size_t(c.text)];
        return v;
    };
    const FormulaEvaluator evaluator(conventions, grid, reader);

    auto finish = [&](const std::vector<int> &component) {
        const int first = component.front();
        const auto &d0 = deps[size_t(first)];
        // A component of one is still a cycle when the formula reads its own cell, as with
        // =SUM(A1:A5) placed in A3. A formula that only reads a member of a cycle is no part of
        // it: it is evaluated and meets the cycle error as an input value.
        const bool cyclic = component.size() > 1 || std::binary_search(d0.begin(), d0.end(), first);
        for (int f : component) {
            auto &slot = formulaValues[size_t(f)];
            if (cyclic)
                slot = cycleError;
            else if (!compiled[size_t(f)].node)
                slot = FormulaValue::makeError(compiled[size_t(f)].error);
            else
                slot = evaluator.evaluate(*compiled[size_t(f)].node);
        }
    };

    // Tarjan's strongly connected components, iteratively.
    constexpr int unvisited = -1;
    // `index` is the order of discovery and `low` the smallest index known to be reachable within
    // the open component. An explicit frame stack replaces recursion, so a long chain of formulas
    // can't exhaust the call stack.
    std::vector<int> index(static_cast<size_t>(n), unvisited);
    std::vector<int> low(static_cast<size_t>(n), 0);
    std::vector<char> onStack(static_cast<size_t>(n), 0);
    std::vector<int> stack;
    struct Frame {
        int v;
        size_t next;
    };
    std::vector<Frame> calls;
    int counter = 0;
    std::vector<int> component;
    for (int root : roots) {
        if (index[size_t(root)] != unvisited)
            continue;
        auto visit = [&](int v) {
            index[size_t(v)] = low[size_t(v)] = counter++;
            stack.push_back(v);
            onStack[size_t(v)] = 1;
            calls.push_back({v, 0});
        };
        visit(root);
        while (!calls.empty()) {
            Frame &top = calls.back();
            // Copied out because `visit` pushes to `calls` and may reallocate it; `top` must not
            // be used after that call.
            const int v = top.v;
            const auto &dv = deps[size_t(v)];
            if (top.next < dv.size()) {
                const int w = dv[top.next++];
                if (index[size_t(w)] == unvisited)
                    visit(w);
                else if (onStack[size_t(w)])
                    low[size_t(v)] = std::min(low[size_t(v)], index[size_t(w)]);
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) {
                const int u = calls.back().v;
                // Does what the return from a recursive call would do: the formula that led to v
                // inherits the lowest index v could reach.
                low[size_t(u)] = std::min(low[size_t(u)], low[size_t(v)]);
            }
            // Equality means v was the first of its component to be found, and the members lie
            // above it on the stack. If A1 and B1 read each other, they get indexes 0 and 1, B1's
            // low drops to 0, and both are popped when A1 is done.
            if (low[size_t(v)] == index[size_t(v)]) {
                component.clear();
                int w = 0;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[size_t(w)] = 0;
                    component.push_back(w);
                } while (w != v);
                finish(component);
            }
        }
    }

    std::vector<FormulaCellResult> out;
    out.reserve(static_cast<size_t>(n));
    // Walks formula positions rather than roots, which gives placement order whatever order the
    // search evaluated them in.
    for (int f = 0; f < n; ++f) {
        if (!wanted[size_t(f)])
            continue;
        const int p = formulaCells[size_t(f)];
        const auto &pl = grid.cells[size_t(p)];
        FormulaCellResult r;
        r.row = pl.row;
        r.index = pl.index;
        r.gridRow = pl.gridRow;
        r.gridCol = pl.gridCol;
        r.value = formulaValues[size_t(f)] ? *formulaValues[size_t(f)] : cycleError;
        r.display = Formulas::display(r.value, conventions);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

std::vector<FormulaCellResult> Formulas::recompute(const FormulaInput &rows, const FormulaConventions &conventions)
{
    return recomputeIn(rows, conventions, RecomputeScope{});
}

std::vector<FormulaCellResult> Formulas::recomputeAffected(const FormulaInput &rows,
                                                           const FormulaConventions &conventions,
                                                           const FormulaCellPositions &changed)
{
    return recomputeIn(rows, conventions, RecomputeScope{RecomputeScope::Kind::affected, &changed, {}});
}

std::optional<FormulaCellResult> Formulas::evaluateCell(const FormulaInput &rows, const FormulaConventions &conventions,
                                                        int row, int index)
{
    auto results = recomputeIn(rows, conventions, RecomputeScope{RecomputeScope::Kind::one, nullptr, {row, index}});
    if (results.empty())
        return std::nullopt;
    // Only the asked-for cell can be a root here, so there is at most one result, even though the
    // formulas it reads were evaluated too.
    return std::move(results.front());
}

} // namespace tovra
