#include "TovraEditor/BlockMoving.h"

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

const ListLevel *moveLevel(const MoveParagraph &p, std::size_t n)
{
    const auto &list = p.block->list();
    return list && n >= 1 && list->levels.size() >= n ? &list->levels[n - 1] : nullptr;
}

bool moveStartsItem(const MoveParagraph &p) { return p.block->list() && p.block->list()->startsItem(); }

bool sameListAt(const MoveParagraph &p, std::size_t n, const QString &id)
{
    const ListLevel *l = moveLevel(p, n);
    return l && l->listID == id;
}

TextRange moveSpan(const BlockMoving::Table &t, std::size_t first, std::size_t last)
{
    return TextRange(t[first].full.location, t[last].full.end() - t[first].full.location);
}

void moveBeep(const TovraTextView &view)
{
    if (view.host())
        view.host()->beep();
}

// The unit of the current command: the one at the selection's start.
std::optional<MoveUnit> currentMoveUnit(const TovraTextView &view, const BlockMoving::Table &table)
{
    return BlockMoving::unitAt(view.selection().selectedRange().location, table);
}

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
        const bool wasTask = list.levels[unitDepth - 1].kind.tag() == ListKind::Tag::task;
        std::vector<ListLevel> levels = target.prefix;
        levels.insert(levels.end(), list.levels.begin() + std::ptrdiff_t(unitDepth), list.levels.end());
        list.levels = std::move(levels);
        if (first) {
            list.continuation = false;
            list.checked = list.checked && wasTask && !target.prefix.empty()
                && target.prefix.back().kind.tag() == ListKind::Tag::task;
            first = false;
        } else if (list.levels.size() == target.depth) {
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
    Table table;
    const AttributedText &text = view.textStorage().text();
    if (text.length() == 0)
        return table;
    for (const auto &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
        if (p.full().isEmpty())
            break;
        const bool hidden = p.content.location < text.length() && text.attribute(AttributeKey::Hidden, p.content.location);
        table.push_back(MoveParagraph{p.full(), Projection::blockAttribute(text, p.content.location), hidden});
    }
    return table;
}

std::optional<std::size_t> BlockMoving::paragraphIndex(qsizetype location, const Table &table)
{
    if (table.empty())
        return std::nullopt;
    const auto after = std::upper_bound(table.begin(), table.end(), location,
                                        [](qsizetype l, const MoveParagraph &p) { return l < p.full.location; });
    return after == table.begin() ? 0 : std::size_t(after - table.begin()) - 1;
}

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
        if (r > 0 && sameListAt(table[r - 1], 1, top))
            return std::nullopt;
        std::size_t last = r;
        while (last + 1 < table.size() && sameListAt(table[last + 1], 1, top))
            ++last;
        return MoveUnit{moveSpan(table, r, last), 0};
    }
    std::size_t last = r;
    if (root.block->isHeading() && root.block->collapsed())
        while (last + 1 < table.size() && table[last + 1].hidden)
            ++last;
    return MoveUnit{moveSpan(table, r, last), 0};
}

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
    if (!j || table[*j].full.location != e)
        return std::nullopt;
    if (d == 0)
        return topLevelUnit(*j, table);
    const MoveParagraph &q = table[*j];
    if (moveDepth(q) != d || !moveStartsItem(q) || !sameListAt(q, d, own->listID))
        return std::nullopt;
    return moveUnit(*j, table, false);
}

bool BlockMoving::performMove(TovraTextView &view, const MoveUnit &unit, const MoveTarget &target,
                              const std::optional<QString> &actionName)
{
    const qsizetype s = unit.range.location;
    const qsizetype e = unit.range.end();
    const qsizetype b = target.boundary;
    if (!view.isEditable() || view.selection().hasMarkedText() || view.length() < e || (s < b && b < e) || b < 0
        || b > view.length())
        return false;
    const AttributedText &text = view.textStorage().text();
    const AttributedText original = text.attributedSubstring(unit.range);
    AttributedText copy = original;
    relevelCopy(copy, unit.depth, target);
    if ((b == s || b == e) && copy == original)
        return false;

    TextRange replaced;
    AttributedText replacement;
    qsizetype n = 0;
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
    const TextRange after = before.location >= s && before.location < e
        ? TextRange(n + (before.location - s), before.length)
        : TextRange(n, 0);

    TextUndo &undo = view.undoManager();
    undo.breakCoalescing();
    view.pipeline().markStructural();
    auto moving = view.pipeline().movingBlocks();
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
                if (!stack)
                    return;
                const qsizetype last = std::max<qsizetype>(movedView->length() - 1, 0);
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
    if (view.structure().isFolded(n))
        Folding::reveal(view, n, name);
    undo.setActionName(name);
    undo.breakCoalescing();
    const qsizetype last = std::max<qsizetype>(view.length() - 1, 0);
    const qsizetype start = std::clamp<qsizetype>(after.location, 0, last);
    view.selection().setSelectedRange(TextRange(start, std::min(after.length, last - start)));
    if (view.host())
        view.host()->scrollRangeToVisible(TextRange(std::min(n, last), 0));
    EditorAccessibility::announce(dynamic_cast<QWidget *>(view.host()), announcement(view, n));
    return true;
}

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
    const Table table = paragraphs(view);
    const auto unit = view.isEditable() ? currentMoveUnit(view, table) : std::nullopt;
    auto sibling = unit ? siblingUnit(*unit, offset, table, view.length()) : std::nullopt;
    if (!sibling) {
        moveBeep(view);
        return false;
    }
    while (toEnd)
        if (auto further = siblingUnit(*sibling, offset, table, view.length()))
            sibling = further;
        else
            break;
    MoveTarget target;
    target.boundary = offset < 0 ? sibling->range.location : sibling->range.end();
    target.depth = unit->depth;
    if (const auto &list = Projection::blockAttribute(view.textStorage().text(), unit->range.location)->list())
        target.prefix.assign(list->levels.begin(),
                             list->levels.begin() + std::ptrdiff_t(std::min(unit->depth, list->levels.size())));
    const QString name = toEnd ? (offset < 0 ? QStringLiteral("Move to Top") : QStringLiteral("Move to Bottom"))
                               : (offset < 0 ? QStringLiteral("Move Up") : QStringLiteral("Move Down"));
    return performMove(view, *unit, target, name);
}

bool BlockMoving::canMoveCurrentUnit(const TovraTextView &view, int offset)
{
    if (!view.isEditable() || view.selection().hasMarkedText())
        return false;
    const Table table = paragraphs(view);
    const auto unit = currentMoveUnit(view, table);
    return unit && siblingUnit(*unit, offset, table, view.length());
}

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
