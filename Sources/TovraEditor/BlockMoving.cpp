/*
 * Finds what moves together with a paragraph, where it may land, and carries out the move as one
 * text replacement. The search works on a table with one row per paragraph, walking rows and
 * comparing list IDs level by level. A row index passes through unitRoot and moveUnit to become a
 * MoveUnit; siblingUnit with sameLevelTarget, or moveTargets with closest, then gives a
 * MoveTarget, and performMove applies it. Units and targets hold character offsets, so they must
 * come from a table of the current text and be used before the next edit. Depth 0 means a whole
 * block or top-level list, and depths from 1 up name a list level.
 */
#include "TovraEditor/BlockMoving.h"

#include "TovraEditor/BlockHandle.h"
#include "TovraEditor/EditorAccessibility.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QUndoStack>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra {

namespace {

std::size_t moveDepth(const MoveParagraph &p) { return p.block->depth(); }

// Levels count from 1, so n = 2 reads levels[1]. Null means no list, n = 0, or a list shallower
// than n. Otherwise the pointer leads into the block's own levels and must not outlive them.
const ListLevel *moveLevel(const MoveParagraph &p, std::size_t n)
{
    const auto &list = p.block->list();
    return list && n >= 1 && list->levels.size() >= n ? &list->levels[n - 1] : nullptr;
}

bool moveStartsItem(const MoveParagraph &p) { return p.block->list() && p.block->list()->startsItem(); }

// False when the paragraph has no level n, which is what stops the walks over a list at a plain
// block or a shallower item.
bool sameListAt(const MoveParagraph &p, std::size_t n, const QString &id)
{
    const ListLevel *l = moveLevel(p, n);
    return l && l->listID == id;
}

// Both rows are included: rows covering 0 to 5 and 5 to 9 give location 0 and length 9.
TextRange moveSpan(const BlockMoving::Table &t, std::size_t first, std::size_t last)
{
    return TextRange(t[first].full.location, t[last].full.end() - t[first].full.location);
}

void moveBeep(const TovraTextView &view)
{
    if (view.host())
        view.host()->beep();
}

// The unit of the current command: the open handle menu's, else the one at the selection's start.
std::optional<MoveUnit> currentMoveUnit(const TovraTextView &view, const BlockMoving::Table &table)
{
    if (auto menu = BlockHandle::menuUnit(view))
        return menu;
    return BlockMoving::unitAt(view.selection().selectedRange().location, table);
}

// Limits only a new level opened under the paragraph above; joining a level that already exists is
// held to maxDepth alone.
constexpr std::size_t maxItemDepth = 16;
// Applies to the unit's deepest paragraph after landing, not just to its root.
constexpr std::size_t maxDepth = 32;

const std::vector<ListLevel> &levelsOf(const MoveParagraph *p)
{
    // Static, so the reference returned for a missing paragraph or a plain block stays valid after
    // the call.
    static const std::vector<ListLevel> none;
    return p && p->block->list() ? p->block->list()->levels : none;
}

// The candidates at one boundary for a unit of paragraphs first...last (see moveTargets).
std::vector<MoveTarget> boundaryTargets(const TovraTextView &view, const MoveUnit &unit, std::size_t first,
                                        std::size_t last, std::optional<std::size_t> aboveIndex,
                                        const MoveParagraph *below, qsizetype boundary,
                                        const BlockMoving::Table &table)
{
    const std::size_t D = unit.depth;
    const std::vector<ListLevel> &A = levelsOf(aboveIndex ? &table[*aboveIndex] : nullptr);
    const std::size_t a = A.size();
    const auto &belowList = below ? below->block->list() : std::optional<ListContext>();
    std::size_t minimum = 1;
    bool newTopLevel = true;
    bool inside = false;
    // Looks for the deepest level that spans the boundary: the paragraph below shares its list and
    // is either deeper, a continuation, or in the same container. Landing at that level or higher
    // would split it, so only deeper levels remain. With a level 1 item above and its level 2
    // child below, minimum becomes 2. A depth 0 unit has no place here at all.
    for (std::size_t k = a; k >= 1 && !inside; --k) {
        if (belowList && belowList->depth() >= k && belowList->levels[k - 1].listID == A[k - 1].listID
            && (belowList->depth() != k || !belowList->startsItem() || A[k - 1].kind.isContainer())) {
            inside = true;
            if (D == 0)
                return {};
            minimum = k + 1;
            newTopLevel = false;
        }
    }
    if (!inside) {
        // Apart means no top-level list runs across the boundary. Two neighbouring items of one
        // list are not apart, so a whole block cannot land between them and no new top-level list
        // may start there.
        const bool apart = !belowList || A.empty() || A.front().listID != belowList->levels.front().listID;
        if (D == 0)
            return apart ? std::vector<MoveTarget>{MoveTarget{boundary, 0, {}, std::nullopt}} : std::vector<MoveTarget>{};
        newTopLevel = apart;
    }

    // Depth 0 has returned on both paths above, so D is at least 1 from here on.
    const MoveParagraph &root = table[first];
    const ListLevel *rootLevel = moveLevel(root, D);
    const ListLevel own = rootLevel ? *rootLevel : ListLevel(ListKind::bullet(), view.delegate().makeID());
    std::size_t deepest = 0;
    for (std::size_t k = first; k <= last; ++k)
        deepest = std::max(deepest, moveDepth(table[k]));
    // How many levels the unit reaches below its root. A level 1 item with a level 3 descendant
    // gives x = 2, so landing at depth k needs k + 2 to stay within maxDepth.
    const std::size_t x = deepest > D ? deepest - D : 0;
    const auto holdsOwn = [&](std::size_t k) {
        return k < table.size() && moveDepth(table[k]) >= D && sameListAt(table[k], D, own.listID);
    };
    // Sole means that neither neighbouring row belongs to the unit's own list. The unit can then
    // take its list ID along to a new place; otherwise the ID stays with the items left behind,
    // and a newly opened list gets a fresh one and counts from 1.
    const bool sole = !(first > 0 && holdsOwn(first - 1)) && !holdsOwn(last + 1);
    ListLevel moved = own;
    if (!sole) {
        moved.listID = view.delegate().makeID();
        moved.start = 1;
    }

    std::vector<MoveTarget> found;
    // First choice: become an item just ahead of the one below, taking over all of its levels.
    if (belowList && belowList->startsItem() && belowList->depth() + x <= maxDepth)
        found.push_back(MoveTarget{boundary, belowList->depth(), belowList->levels, std::nullopt});
    // Second choice: become the first child of the item above. This is skipped when the paragraph
    // below is already nested under that same list, because a new list would then cut in ahead of
    // the existing children.
    if (!A.empty() && A.back().kind.hasItems() && a + 1 <= maxItemDepth && a + 1 + x <= maxDepth
        && !(belowList && belowList->depth() > a && belowList->levels[a - 1].listID == A.back().listID)) {
        // The paragraph above may be a continuation, so walk back to the row that starts its item.
        // The loop stops at row 0 without testing it, hence the list check below before a parent
        // is recorded.
        std::size_t k = *aboveIndex;
        while (k >= 1
               && !(moveDepth(table[k]) == a && moveStartsItem(table[k])
                    && table[k].block->list()->levels.back().listID == A.back().listID))
            --k;
        std::optional<qsizetype> parent;
        const auto &candidate = table[k].block->list();
        if (candidate && !candidate->levels.empty() && candidate->levels.back().listID == A.back().listID)
            parent = table[k].full.location;
        std::vector<ListLevel> prefix = A;
        prefix.push_back(moved);
        found.push_back(MoveTarget{boundary, a + 1, std::move(prefix), parent});
    }
    // Remaining choices: carry on one of the lists open above, from the innermost outwards. With
    // plain bullets, a level 3 item above and a level 1 item of the same list below, the result is
    // depths 4 (child), 3, 2 and 1, where 1 was already added from the paragraph below.
    for (std::size_t k = a; k >= minimum && k >= 1; --k) {
        if (!A[k - 1].kind.hasItems() || k + x > maxDepth)
            continue;
        // A target with a parent opens a new list, so it never counts as a duplicate of joining an
        // existing one.
        const bool taken = std::any_of(found.begin(), found.end(), [&](const MoveTarget &t) {
            return t.depth == k && !t.parent && !t.prefix.empty() && t.prefix.back().listID == A[k - 1].listID;
        });
        if (!taken)
            found.push_back(MoveTarget{boundary, k, std::vector<ListLevel>(A.begin(), A.begin() + std::ptrdiff_t(k)),
                                       std::nullopt});
    }
    if (newTopLevel && std::none_of(found.begin(), found.end(), [](const MoveTarget &t) { return t.depth == 1; }))
        found.push_back(MoveTarget{boundary, 1, {moved}, std::nullopt});
    // Stable, so targets of equal depth keep the order in which they were added, and closest can
    // fall back on that order.
    std::stable_sort(found.begin(), found.end(), [](const MoveTarget &l, const MoveTarget &r) { return l.depth > r.depth; });
    return found;
}

// Swaps the first unitDepth levels of each list paragraph for the target's prefix and keeps the
// levels beneath. Moving a level 2 item to depth 1 turns its level 3 child into level 2. Only
// attributes change, never the length, and performMove computes offsets on that basis. With depth
// 0 on either side the copy stays as it is.
void relevelCopy(AttributedText &copy, std::size_t unitDepth, const MoveTarget &target)
{
    if (target.depth < 1 || unitDepth < 1)
        return;
    bool first = true;
    for (const auto &p : Projection::paragraphs(copy.string(), TextRange(0, copy.length()))) {
        if (p.full().isEmpty())
            break;
        const auto b = Projection::blockAttribute(copy, p.content.location);
        if (!b->list() || b->depth() < unitDepth)
            continue;
        ListContext list = *b->list();
        // Read before the levels are replaced, since afterwards this slot may describe the
        // target's list.
        const bool wasTask = list.levels[unitDepth - 1].kind.tag() == ListKind::Tag::task;
        std::vector<ListLevel> levels = target.prefix;
        levels.insert(levels.end(), list.levels.begin() + std::ptrdiff_t(unitDepth), list.levels.end());
        list.levels = std::move(levels);
        // The root must start an item where it lands, even if it was a continuation. Its checkmark
        // survives only when both the old and the new level are task lists.
        if (first) {
            list.continuation = false;
            list.checked = list.checked && wasTask && !target.prefix.empty()
                && target.prefix.back().kind.tag() == ListKind::Tag::task;
            first = false;
        } else if (list.levels.size() == target.depth) {
            // Other paragraphs that end up at the root's own depth belong to the root's item, so
            // they carry no checkmark of their own.
            list.checked = false;
        }
        BlockAttribute::Changes changes;
        changes.list = std::optional<ListContext>(list);
        copy.addAttribute(AttributeKey::Block, AttributeValue(b->with(changes)), p.full());
    }
}

} // namespace

BlockMoving::Table BlockMoving::paragraphs(const TovraTextView &view)
{
    if (const Table *cached = BlockHandle::cachedParagraphs(view))
        return *cached;
    return scanParagraphs(view);
}

BlockMoving::Table BlockMoving::scanParagraphs(const TovraTextView &view)
{
    Table table;
    const AttributedText &text = view.textStorage().text();
    if (text.length() == 0)
        return table;
    for (const auto &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
        // Rows are never empty, so a unit's last row can be found from the character before its
        // end.
        if (p.full().isEmpty())
            break;
        const bool hidden = view.textStorage().isHidden(p.content.location);
        table.push_back(MoveParagraph{p.full(), Projection::blockAttribute(text, p.content.location), hidden});
    }
    return table;
}

// Finds the last row starting at or before the location. With rows at 0, 5 and 9, location 7 gives
// row 1. A location past the end gives the last row and one before the first gives row 0, so
// callers that need an exact start must compare it themselves.
std::optional<std::size_t> BlockMoving::paragraphIndex(qsizetype location, const Table &table)
{
    if (table.empty())
        return std::nullopt;
    const auto after = std::upper_bound(table.begin(), table.end(), location,
                                        [](qsizetype l, const MoveParagraph &p) { return l < p.full.location; });
    return after == table.begin() ? 0 : std::size_t(after - table.begin()) - 1;
}

// Goes outwards from the innermost level to the first one that has items, then back to the row
// that starts that item. A paragraph in a container nested in an item therefore leads to the item.
// If no level has items, the root is the first row of the top-level run and is flagged as a
// container.
BlockMoving::Root BlockMoving::unitRoot(std::size_t i, const Table &table)
{
    const MoveParagraph &p = table[i];
    if (!p.block->list())
        return {i, false};
    const auto &levels = p.block->list()->levels;
    for (std::size_t n = levels.size(); n >= 1; --n) {
        if (!levels[n - 1].kind.hasItems())
            continue;
        if (moveStartsItem(p) && moveDepth(p) == n)
            return {i, false};
        const QString id = levels[n - 1].listID;
        for (std::size_t k = i; k-- > 0;) {
            const MoveParagraph &q = table[k];
            if (!q.block->list() || moveDepth(q) < n || !sameListAt(q, n, id))
                break;
            if (moveDepth(q) == n && moveStartsItem(q))
                return {k, false};
        }
        // No starting row was found in this list, so the paragraph stands as its own root and
        // moveUnit decides what can be made of it.
        return {i, false};
    }
    const QString top = levels.front().listID;
    std::size_t k = i;
    while (k > 0 && sameListAt(table[k - 1], 1, top))
        --k;
    return {k, true};
}

std::optional<MoveUnit> BlockMoving::moveUnit(std::size_t r, const Table &table, bool container)
{
    if (r >= table.size())
        return std::nullopt;
    const MoveParagraph &root = table[r];
    if (!container && moveStartsItem(root)) {
        const std::size_t d = moveDepth(root);
        const QString id = moveLevel(root, d)->listID;
        std::size_t last = r;
        // Deeper rows and continuations at the same depth belong to the item; the next item at
        // that depth ends it. For a level 1 item, its continuation, a level 2 child and another
        // level 1 item, the unit is the first three rows.
        for (std::size_t k = r + 1; k < table.size(); ++k) {
            const MoveParagraph &q = table[k];
            if (!q.block->list() || moveDepth(q) < d || !sameListAt(q, d, id))
                break;
            if (moveDepth(q) == d && !q.block->list()->continuation)
                break;
            last = k;
        }
        return MoveUnit{moveSpan(table, r, last), d};
    }
    if (root.block->list()) {
        const QString top = root.block->list()->levels.front().listID;
        // A whole list or container is built only from its first row; starting further in would
        // give a partial range.
        if (r > 0 && sameListAt(table[r - 1], 1, top))
            return std::nullopt;
        std::size_t last = r;
        while (last + 1 < table.size() && sameListAt(table[last + 1], 1, top))
            ++last;
        return MoveUnit{moveSpan(table, r, last), 0};
    }
    std::size_t last = r;
    // The hidden rows right after a collapsed heading travel with it, so the section is not left
    // behind without its heading.
    if (root.block->isHeading() && root.block->collapsed())
        while (last + 1 < table.size() && table[last + 1].hidden)
            ++last;
    return MoveUnit{moveSpan(table, r, last), 0};
}

// Widens a list row in both directions to the full run sharing its level 1 list, whichever row it
// starts from. Plain blocks go through moveUnit, which adds a collapsed heading's section.
std::optional<MoveUnit> BlockMoving::topLevelUnit(std::size_t i, const Table &table)
{
    if (i >= table.size())
        return std::nullopt;
    if (!table[i].block->list())
        return moveUnit(i, table, false);
    const QString top = table[i].block->list()->levels.front().listID;
    std::size_t first = i;
    std::size_t last = i;
    while (first > 0 && sameListAt(table[first - 1], 1, top))
        --first;
    while (last + 1 < table.size() && sameListAt(table[last + 1], 1, top))
        ++last;
    return MoveUnit{moveSpan(table, first, last), 0};
}

// Finds where the top-level unit before row r begins. Hidden rows are stepped over, so with a
// collapsed heading at row 2 hiding rows 3 and 4, r = 5 gives 2. A list row is then followed back
// to the first row of its list.
std::size_t BlockMoving::topLevelRoot(std::size_t r, const Table &table)
{
    if (r <= 1)
        return 0;
    std::size_t v = r - 1;
    while (v >= 1 && table[v].hidden)
        --v;
    if (v < 1)
        return 0;
    if (!table[v].block->list())
        return v;
    const QString top = table[v].block->list()->levels.front().listID;
    while (v > 0 && sameListAt(table[v - 1], 1, top))
        --v;
    return v;
}

std::optional<MoveUnit> BlockMoving::unitAt(qsizetype location, const Table &table)
{
    const auto index = paragraphIndex(location, table);
    if (!index)
        return std::nullopt;
    const Root root = unitRoot(*index, table);
    return moveUnit(root.index, table, root.container);
}

std::optional<MoveUnit> BlockMoving::siblingUnit(const MoveUnit &unit, int offset, const Table &table,
                                                 qsizetype textLength)
{
    const auto found = paragraphIndex(unit.range.location, table);
    // The unit must start exactly on a row; one measured against different text gets no sibling.
    if (!found || table[*found].full.location != unit.range.location)
        return std::nullopt;
    const std::size_t i = *found;
    const std::size_t d = unit.depth;
    const ListLevel *own = d >= 1 ? moveLevel(table[i], d) : nullptr;
    if (d >= 1 && !own)
        return std::nullopt;
    if (offset <= 0) {
        if (i == 0)
            return std::nullopt;
        if (d == 0)
            return topLevelUnit(topLevelRoot(i, table), table);
        // Steps back over the previous item's children and continuations to the row that starts
        // it. Meeting a shallower row or another list first means the unit is already the first
        // item there.
        for (std::size_t k = i; k-- > 0;) {
            const MoveParagraph &q = table[k];
            if (!q.block->list() || moveDepth(q) < d || !sameListAt(q, d, own->listID))
                return std::nullopt;
            if (moveDepth(q) == d && moveStartsItem(q))
                return moveUnit(k, table, false);
        }
        return std::nullopt;
    }
    const qsizetype e = unit.range.end();
    if (e >= textLength)
        return std::nullopt;
    const auto j = paragraphIndex(e, table);
    // The next sibling has to begin exactly where the unit ends.
    if (!j || table[*j].full.location != e)
        return std::nullopt;
    if (d == 0)
        return topLevelUnit(*j, table);
    const MoveParagraph &q = table[*j];
    // Whatever follows an item's subtree is its sibling only if it starts an item at the same
    // depth in the same list; a shallower item or another list means the unit is the last one.
    if (moveDepth(q) != d || !moveStartsItem(q) || !sameListAt(q, d, own->listID))
        return std::nullopt;
    return moveUnit(*j, table, false);
}

std::vector<MoveTarget> BlockMoving::moveTargets(const TovraTextView &view, const MoveUnit &unit, qsizetype at,
                                                 const Table &table)
{
    if (unit.range.isEmpty() || table.empty())
        return {};
    const qsizetype s = unit.range.location;
    const qsizetype e = unit.range.end();
    const std::size_t first = *paragraphIndex(s, table);
    const std::size_t last = *paragraphIndex(e - 1, table);
    if (at < s || at > e) {
        std::size_t b = *paragraphIndex(at, table);
        // Rounds up to the next paragraph start. With rows at 0, 5 and 9, location 7 gives
        // boundary 9, while 5 stays at 5. Past the last row there is no paragraph below, and the
        // boundary is the text length.
        if (table[b].full.location < at)
            ++b;
        const MoveParagraph *below = b < table.size() ? &table[b] : nullptr;
        return boundaryTargets(view, unit, first, last, b > 0 ? std::optional(b - 1) : std::nullopt, below,
                               below ? below->full.location : view.length(), table);
    }
    // Over the unit itself, both edges included, the neighbours are the rows around it, as if it
    // had been lifted out.
    const MoveParagraph *below = last + 1 < table.size() ? &table[last + 1] : nullptr;
    auto found = boundaryTargets(view, unit, first, last, first > 0 ? std::optional(first - 1) : std::nullopt, below,
                                 s, table);
    const auto &rootLevels = levelsOf(&table[first]);
    if (unit.depth > 0 && rootLevels.size() >= unit.depth) {
        // The unit's present levels replace every other candidate of the same depth, so choosing
        // its own depth here leaves its list unchanged.
        std::erase_if(found, [&](const MoveTarget &t) { return t.depth == unit.depth; });
        found.push_back(MoveTarget{s, unit.depth,
                                   std::vector<ListLevel>(rootLevels.begin(), rootLevels.begin() + std::ptrdiff_t(unit.depth)),
                                   std::nullopt});
        std::stable_sort(found.begin(), found.end(), [](const MoveTarget &l, const MoveTarget &r) { return l.depth > r.depth; });
    }
    return found;
}

std::optional<MoveTarget> BlockMoving::closest(const std::vector<MoveTarget> &targets, std::size_t wanted,
                                               const std::optional<ListKind> &kind)
{
    if (targets.empty())
        return std::nullopt;
    // Depths are unsigned, so the smaller is always taken from the larger to keep the difference
    // from wrapping.
    const auto distance = [wanted](const MoveTarget &t) { return t.depth > wanted ? t.depth - wanted : wanted - t.depth; };
    const auto matches = [&kind](const MoveTarget &t) {
        return kind ? !t.prefix.empty() && t.prefix.back().kind.tag() == kind->tag() : t.prefix.empty();
    };
    const MoveTarget *best = &targets.front();
    for (const MoveTarget &c : targets) {
        if (&c == best)
            continue;
        // Distance decides first, then kind, then depth. For a wanted depth of 2, targets at 3 and
        // 1 tie; if only the one at 1 matches the kind it wins, otherwise 3 does.
        if (distance(c) != distance(*best)) {
            if (distance(c) < distance(*best))
                best = &c;
            continue;
        }
        if (matches(c) != matches(*best)) {
            if (matches(c))
                best = &c;
            continue;
        }
        if (c.depth > best->depth)
            best = &c;
    }
    return *best;
}

MoveTarget BlockMoving::sameLevelTarget(const TovraTextView &view, const MoveUnit &unit, qsizetype boundary)
{
    MoveTarget target{boundary, unit.depth, {}, std::nullopt};
    // At depth 0 the prefix stays empty, which matches a target that does no releveling.
    if (const auto &list = Projection::blockAttribute(view.textStorage().text(), unit.range.location)->list())
        target.prefix.assign(list->levels.begin(),
                             list->levels.begin() + std::ptrdiff_t(std::min(unit.depth, list->levels.size())));
    return target;
}

bool BlockMoving::performMove(TovraTextView &view, const MoveUnit &unit, const MoveTarget &target,
                              const std::optional<QString> &actionName)
{
    const qsizetype s = unit.range.location;
    const qsizetype e = unit.range.end();
    const qsizetype b = target.boundary;
    // A boundary strictly inside the unit is refused, while either edge is allowed because the
    // unit may change level in place.
    if (!view.isEditable() || view.selection().hasMarkedText() || view.length() < e || (s < b && b < e) || b < 0
        || b > view.length())
        return false;
    const AttributedText &text = view.textStorage().text();
    const AttributedText original = text.attributedSubstring(unit.range);
    AttributedText copy = original;
    relevelCopy(copy, unit.depth, target);
    // At its own edge with nothing relevelled the text would come out identical, so no undo step
    // is made.
    if ((b == s || b == e) && copy == original)
        return false;

    TextRange replaced;
    AttributedText replacement;
    qsizetype n = 0;
    // One replacement covers the unit and the text it passes. Moving 10 to 15 down to boundary 30
    // rewrites 10 to 30 as the old 15 to 30 followed by the copy, so the unit starts at n = 30 - 5
    // = 25. Moving it up to 4 rewrites 4 to 15 with the copy first, and n = 4.
    if (s < b) {
        replaced = TextRange(s, b - s);
        replacement = text.attributedSubstring(TextRange(e, b - e));
        replacement.append(copy);
        n = b - (e - s);
    } else {
        replaced = TextRange(b, e - b);
        replacement = copy;
        replacement.append(text.attributedSubstring(TextRange(b, s - b)));
        n = b;
    }
    const TextRange before = view.selection().selectedRange();
    // A selection that starts in the unit keeps its offset: in the move from 10 to 25, location 12
    // becomes 27. Any other selection becomes a caret at the unit's new start.
    const TextRange after = before.location >= s && before.location < e
        ? TextRange(n + (before.location - s), before.length)
        : TextRange(n, 0);

    TextUndo &undo = view.undoManager();
    undo.breakCoalescing();
    view.pipeline().markStructural();
    auto moving = view.pipeline().movingBlocks();
    // Asked before the undo callbacks are registered and the text is replaced, so a refusal leaves
    // both untouched.
    if (!view.shouldChangeText(replaced, replacement.string()))
        return false;
    // The selection comes back once the text stands again (the replay selects what it
    // restored first): the one before the move on undo, the one after it on redo.
    QPointer<QUndoStack> stack = undo.stack();
    TovraTextView *movedView = &view;
    const auto selectLater = [movedView, stack](TextRange range, bool clamp) {
        if (!QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [movedView, stack, range, clamp] {
                // The call is queued and may run after the undo stack is gone; the QPointer is
                // then null and the view is not touched.
                if (!stack)
                    return;
                const qsizetype last = std::max<qsizetype>(movedView->length() - 1, 0);
                // Undo fits the old selection into the current text: with last = 19, location 18
                // and length 5 become 18 and 1. Redo sets its range only if it fits whole, and
                // otherwise leaves the selection alone.
                if (clamp) {
                    const qsizetype start = std::clamp<qsizetype>(range.location, 0, last);
                    movedView->selection().setSelectedRange(TextRange(start, std::min(range.length, last - start)));
                } else if (range.end() <= last) {
                    movedView->selection().setSelectedRange(range);
                }
            },
            Qt::QueuedConnection);
    };
    undo.registerCustom(
        QString(), [selectLater, before] { selectLater(before, true); },
        [selectLater, after] { selectLater(after, false); });
    view.pipeline().takeInserted();
    view.replaceCharacters(replaced, replacement);
    view.didChangeText();
    const QString name = actionName.value_or(unit.depth >= 1 ? QStringLiteral("Move Item") : QStringLiteral("Move Block"));
    // If the landing place is folded, it is opened before the selection and scrolling below go
    // there.
    if (view.structure().isFolded(n))
        Folding::reveal(view, n, name);
    undo.setActionName(name);
    undo.breakCoalescing();
    // Measured again because the text has been replaced, and revealing a fold comes before this
    // too.
    const qsizetype last = std::max<qsizetype>(view.length() - 1, 0);
    const qsizetype start = std::clamp<qsizetype>(after.location, 0, last);
    view.selection().setSelectedRange(TextRange(start, std::min(after.length, last - start)));
    if (view.host())
        view.host()->scrollRangeToVisible(TextRange(std::min(n, last), 0));
    // The cast gives null when there is no host or the host is not a widget. The announcement is
    // worked out from the text after the move.
    EditorAccessibility::announce(dynamic_cast<QWidget *>(view.host()), announcement(view, n));
    return true;
}

// Looks only at the unit's first paragraph and mirrors the rule relevelCopy applies to it, so a
// caller can ask before moving. A target at depth 0 relevels nothing and so loses nothing.
bool BlockMoving::moveLosesCheckmark(const TovraTextView &view, const MoveUnit &unit, const MoveTarget &target)
{
    if (target.depth == 0)
        return false;
    const auto root = Projection::blockAttribute(view.textStorage().text(), unit.range.location);
    if (!root->list() || !root->list()->startsItem() || !root->list()->checked)
        return false;
    return target.prefix.empty() || target.prefix.back().kind.tag() != ListKind::Tag::task;
}

bool BlockMoving::moveCurrentUnit(TovraTextView &view, int offset, bool toEnd)
{
    // The same table serves to find both the unit and its siblings, so their offsets agree.
    const Table table = paragraphs(view);
    const auto unit = view.isEditable() ? currentMoveUnit(view, table) : std::nullopt;
    if (!unit) {
        moveBeep(view);
        return false;
    }
    return moveBySiblings(view, *unit, offset, toEnd, table);
}

bool BlockMoving::moveBySiblings(TovraTextView &view, const MoveUnit &unit, int offset, bool toEnd, const Table &table)
{
    auto sibling = view.isEditable() ? siblingUnit(unit, offset, table, view.length()) : std::nullopt;
    if (!sibling) {
        moveBeep(view);
        return false;
    }
    // Hops from sibling to sibling in the unchanged table until there is none left. Moving B to
    // the bottom of A, B, C, D goes to C, then D, and lands after D in a single move.
    while (toEnd)
        if (auto further = siblingUnit(*sibling, offset, table, view.length()))
            sibling = further;
        else
            break;
    // Going up, the unit lands before the sibling; going down, after it.
    const MoveTarget target = sameLevelTarget(view, unit, offset < 0 ? sibling->range.location : sibling->range.end());
    const QString name = toEnd ? (offset < 0 ? QStringLiteral("Move to Top") : QStringLiteral("Move to Bottom"))
                               : (offset < 0 ? QStringLiteral("Move Up") : QStringLiteral("Move Down"));
    return performMove(view, unit, target, name);
}

bool BlockMoving::canMoveCurrentUnit(const TovraTextView &view, int offset)
{
    // The same conditions make performMove refuse, so a command is not offered during text
    // composition.
    if (!view.isEditable() || view.selection().hasMarkedText())
        return false;
    const Table table = paragraphs(view);
    const auto unit = currentMoveUnit(view, table);
    return unit && siblingUnit(*unit, offset, table, view.length());
}

// Counts the items at the same depth with the same innermost list ID over the whole table, and
// takes the count reached at the given location as the position. The third of five items at level
// 2 gives "Moved to item 3 of 5, level 2". A location that does not start an item gives plain
// "Moved".
QString BlockMoving::announcement(const TovraTextView &view, qsizetype location)
{
    const auto block = Projection::blockAttribute(view.textStorage().text(), location);
    if (block->list() && !block->list()->levels.empty()) {
        const std::size_t d = block->depth();
        const QString id = block->list()->levels.back().listID;
        int count = 0;
        int position = 0;
        for (const MoveParagraph &p : paragraphs(view)) {
            if (moveDepth(p) != d || !moveStartsItem(p) || p.block->list()->levels.back().listID != id)
                continue;
            ++count;
            if (p.full.location == location)
                position = count;
        }
        if (position > 0) {
            QString message = QStringLiteral("Moved to item %1 of %2").arg(position).arg(count);
            if (d >= 2)
                message += QStringLiteral(", level %1").arg(d);
            return message;
        }
    }
    return QStringLiteral("Moved");
}

} // namespace tovra
