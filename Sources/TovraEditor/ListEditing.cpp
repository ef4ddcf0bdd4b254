/*
 * Turns paragraphs into list items and back, and moves items between levels. A paragraph's place
 * is its list context, a row of levels from outermost to innermost, each with a list ID that ties
 * the items of one list together. toggleList swaps, adds or joins levels, indent inserts one and
 * outdent erases one. The last two first widen the paragraphs to whole items with itemSubtree, so
 * nested content moves along. outdentListItems puts a question before outdent when a checkmark
 * would be lost, and checkmarkConfirmation builds the dialog for such a question. Each change is
 * one rewriteBlocks call.
 */
#include "TovraEditor/ListEditing.h"

#include "TovraEditor/StructureEditing.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tovra::ListEditing {

using namespace StructureEditing;

// Adds to the given paragraphs what belongs to their items: following paragraphs that are deeper
// than the first one, or equally deep and continuing an item. After a first paragraph at depth 1,
// followers at depth 2 and at depth 1 as a continuation are taken, and a new item at depth 1 ends
// the run. The given paragraphs themselves are not checked for depth, so indent and outdent test
// each one again. Nothing is returned when the first is in no list.
std::optional<Subtree> itemSubtree(const TovraTextView &view, const std::vector<Projection::Paragraph> &paragraphs)
{
    if (paragraphs.empty())
        return std::nullopt;
    const auto &first = blockOf(view, paragraphs.front())->list();
    if (!first)
        return std::nullopt;
    Subtree out{paragraphs, first->depth()};
    auto p = next(view, paragraphs.back());
    while (p) {
        const auto &list = blockOf(view, *p)->list();
        if (!list || !(list->depth() > out.baseDepth || (list->depth() == out.baseDepth && list->continuation)))
            break;
        out.paragraphs.push_back(*p);
        p = next(view, *p);
    }
    return out;
}

// Looks only at the paragraph directly before, and only at its outermost level. Reusing that
// level, ID included, lets toggleList continue the list above instead of starting another.
std::optional<ListLevel> previousLevel(const TovraTextView &view, const Projection::Paragraph &paragraph,
                                       ListKind kind)
{
    const auto before = previous(view, paragraph);
    if (!before)
        return std::nullopt;
    const auto &list = blockOf(view, *before)->list();
    if (list && !list->levels.empty() && list->levels.front().kind == kind)
        return list->levels.front();
    return std::nullopt;
}

void toggleList(TovraTextView &view, ListKind kind)
{
    const auto P = view.structure().paragraphs(view.selection().selectedRange());
    if (P.empty())
        return;
    // When the innermost level of each paragraph already has this kind, the command switches the
    // list off by moving the items one level out.
    if (std::all_of(P.begin(), P.end(), [&](const auto &p) {
            const auto &list = blockOf(view, p)->list();
            return list && !list->levels.empty() && list->levels.back().kind == kind;
        })) {
        outdent(view, P, QStringLiteral("Remove List"));
        return;
    }
    // Maps the ID of each list to be converted to its new level. One entry serves all items of
    // that list, so they stay together under the new ID, and the start number and numbering style
    // carry over. Levels without items, such as containers, are not converted.
    QHash<QString, ListLevel> replacements;
    for (const auto &p : P) {
        const auto &list = blockOf(view, p)->list();
        if (!list || list->levels.empty())
            continue;
        const ListLevel &inner = list->levels.back();
        if (inner.kind.hasItems() && inner.kind != kind && !replacements.contains(inner.listID))
            replacements.insert(inner.listID, ListLevel(kind, view.delegate().makeID(), inner.start, inner.orderedType));
    }
    const auto &firstList = blockOf(view, P.front())->list();
    // The level for selected paragraphs that are in no list yet. The first paragraph's own list
    // comes first, then the list just above the selection, and a new list is the last resort.
    ListLevel T = [&] {
        if (firstList && !firstList->levels.empty() && firstList->levels.front().kind == kind)
            return firstList->levels.front();
        if (auto level = previousLevel(view, P.front(), kind))
            return *level;
        return newLevel(view, kind);
    }();

    std::vector<Projection::Paragraph> touched;
    // A conversion reaches the whole list, not just the selected items, so the span grows to cover
    // each paragraph that has a replaced ID at some level. With one bullet selected out of five,
    // all five become numbered.
    qsizetype from = P.front().content.location;
    qsizetype to = P.back().full().end();
    if (!replacements.isEmpty())
        for (const auto &p : Projection::paragraphs(view.string(), TextRange(0, view.length()))) {
            if (p.full().length == 0)
                continue;
            const auto &list = blockOf(view, p)->list();
            if (list && std::any_of(list->levels.begin(), list->levels.end(),
                                    [&](const ListLevel &l) { return replacements.contains(l.listID); })) {
                from = std::min(from, p.content.location);
                to = std::max(to, p.full().end());
            }
        }
    if (to <= from)
        return;
    // The span may now take in paragraphs that were not selected. They are told apart by their
    // start, and change only if they belong to a converted list.
    QSet<qsizetype> selected;
    for (const auto &p : P)
        selected.insert(p.content.location);
    // One new level per container, so that several selected paragraphs in the same container
    // become items of one list and not a list each.
    QHash<QString, ListLevel> containerItems;
    const auto spanParagraphs = Projection::paragraphs(view.string(), TextRange(from, to - from));

    QString name = kind.tag() == ListKind::Tag::bullet    ? QStringLiteral("Bulleted List")
                   : kind.tag() == ListKind::Tag::ordered ? QStringLiteral("Numbered List")
                                                          : QStringLiteral("Checklist");
    view.rewriteBlocks(
        TextRange(from, to - from),
        [&](TextStorage &storage) {
            for (const auto &p : spanParagraphs) {
                if (p.full().length == 0)
                    continue;
                const auto b = blockOf(view, p);
                const auto &C = b->list();
                const bool isSelected = selected.contains(p.content.location);
                BlockAttribute::Pointer wanted;
                // Conversion is tested first and regardless of selection. Only the matching levels
                // are exchanged, so outer and deeper levels stay in place.
                if (C && std::any_of(C->levels.begin(), C->levels.end(),
                                     [&](const ListLevel &l) { return replacements.contains(l.listID); })) {
                    ListContext list = *C;
                    for (ListLevel &l : list.levels)
                        if (replacements.contains(l.listID))
                            l = *replacements.constFind(l.listID);
                    wanted = withList(*b, list);
                } else if (isSelected && C && !C->levels.empty() && C->levels.back().kind.isContainer()
                           && !b->kind().isAtom() && C->depth() <= maxLevelsForNesting
                           && !(C->levels.back().kind.isToggle() && isToggleTitle(view, p, C->levels.back().listID))) {
                    const QString id = C->levels.back().listID;
                    if (!containerItems.contains(id))
                        containerItems.insert(id, newLevel(view, kind));
                    ListContext list{C->levels, false, false};
                    list.levels.push_back(*containerItems.constFind(id));
                    wanted = std::make_shared<const BlockAttribute>(BlockKind::paragraph(), std::nullopt, false, list,
                                                                    b->textAlign());
                } else if (isSelected && !C && b->kind().isAtom()) {
                    // An atom keeps its own block and only gains the list context; the next case
                    // turns other blocks into plain paragraphs and keeps their alignment.
                    wanted = withList(*b, ListContext{{T}, true, false});
                } else if (isSelected && !C) {
                    wanted = std::make_shared<const BlockAttribute>(BlockKind::paragraph(), std::nullopt, false,
                                                                    ListContext{{T}, false, false}, b->textAlign());
                } else if (isSelected && C && !C->levels.empty() && C->levels.front().kind == kind
                           && C->levels.front().listID != T.listID) {
                    ListContext list = *C;
                    list.levels.front() = T;
                    wanted = withList(*b, list);
                }
                if (wanted && !wanted->equals(*b))
                    setBlock(view, storage, p.full(), wanted);
            }
        },
        name);
}

void indent(TovraTextView &view, const std::vector<Projection::Paragraph> &paragraphs)
{
    const auto subtree = itemSubtree(view, paragraphs);
    if (!subtree || subtree->paragraphs.empty())
        return;
    const std::size_t d = subtree->baseDepth;
    const Projection::Paragraph &F = subtree->paragraphs.front();
    const auto before = previous(view, F);
    const auto &fList = blockOf(view, F)->list();
    // An item can only go under something before it. Testing for depth 0 here also keeps the index
    // d - 1 below from wrapping around.
    if (!before || !fList || d == 0)
        return;
    const auto &pList = blockOf(view, *before)->list();
    // The paragraph before must be in the same list at this depth, so the first item of a list
    // can't be indented.
    if (!pList || pList->depth() < d || pList->levels[d - 1].listID != fList->levels[d - 1].listID)
        return;
    if (d >= maxIndentDepth)
        return;
    // If the paragraph before is already nested deeper, its next level is joined; otherwise a new
    // list of the item's present kind begins. With d = 1, an item [A] after [A, B] becomes [A, B],
    // and its child [A, C] becomes [A, B, C].
    const ListLevel N = pList->depth() > d ? pList->levels[d] : newLevel(view, fList->levels[d - 1].kind);
    view.rewriteBlocks(
        span(subtree->paragraphs),
        [&](TextStorage &storage) {
            for (const auto &p : subtree->paragraphs) {
                const auto b = blockOf(view, p);
                if (!b->list() || b->list()->depth() < d)
                    continue;
                ListContext list = *b->list();
                list.levels.insert(list.levels.begin() + qsizetype(d), N);
                setBlock(view, storage, p.full(), withList(*b, list));
            }
        },
        QStringLiteral("Indent"));
}

// Erases the level at the first paragraph's depth from the whole subtree. With d = 2, [A, B]
// becomes [A] and a child [A, B, C] becomes [A, C], so the child keeps its own list.
void outdent(TovraTextView &view, const std::vector<Projection::Paragraph> &paragraphs, const QString &actionName)
{
    const auto subtree = itemSubtree(view, paragraphs);
    if (!subtree || subtree->paragraphs.empty())
        return;
    const std::size_t d = subtree->baseDepth;
    if (d == 0)
        return;
    view.rewriteBlocks(
        span(subtree->paragraphs),
        [&](TextStorage &storage) {
            bool first = true;
            for (const auto &p : subtree->paragraphs) {
                const auto b = blockOf(view, p);
                // Cleared before the depth test, so that a skipped first paragraph doesn't pass
                // its role on to the next one.
                const bool isFirst = std::exchange(first, false);
                if (!b->list() || b->list()->depth() < d)
                    continue;
                ListContext list = *b->list();
                list.levels.erase(list.levels.begin() + qsizetype(d - 1));
                std::optional<ListContext> result;
                if (!list.levels.empty()) {
                    // A continuation that is moved out on its own has to become an item of the
                    // outer list. Later continuations keep their flag and so stay with the item
                    // before them.
                    if (list.depth() < d && isFirst)
                        list.continuation = false;
                    result = list;
                }
                // With no level left the result is empty and the paragraph leaves the list
                // altogether.
                setBlock(view, storage, p.full(), withList(*b, result));
            }
        },
        actionName);
}

// Returns the text of the first checked item that outdent would take out of its checklist. Only
// items at the base depth count, since deeper ones keep their innermost level. At [task, task] the
// outer level is still a checklist and nothing is reported; [task] alone or a task inside a bullet
// is.
std::optional<QString> checkedItemLeavingChecklist(const TovraTextView &view,
                                                   const std::vector<Projection::Paragraph> &paragraphs)
{
    const auto subtree = itemSubtree(view, paragraphs);
    if (!subtree)
        return std::nullopt;
    const std::size_t d = subtree->baseDepth;
    const auto isTask = [](const ListLevel &l) { return l.kind.tag() == ListKind::Tag::task; };
    for (const auto &p : subtree->paragraphs) {
        const auto &list = blockOf(view, p)->list();
        if (!list || list->depth() != d || d == 0 || !list->startsItem() || !list->checked)
            continue;
        if (isTask(list->levels[d - 1]) && (d == 1 || !isTask(list->levels[d - 2])))
            return view.string().mid(p.content.location, p.content.length);
    }
    return std::nullopt;
}

void outdentListItems(TovraTextView &view)
{
    const auto P = view.structure().paragraphs(view.selection().selectedRange());
    const auto text = checkedItemLeavingChecklist(view, P);
    if (!text) {
        outdent(view, P, QStringLiteral("Outdent"));
        return;
    }
    const TextRange remembered = view.selection().selectedRange();
    // The answer may come much later. The revision shows whether the text was edited in between,
    // in which case the remembered range could point at other paragraphs and the move is dropped
    // with a beep.
    const quint64 edits = view.textStorage().revision();
    view.delegate().confirmCheckmarkLoss(text->trimmed(), [&view, remembered, edits] {
        if (view.textStorage().revision() != edits) {
            if (view.host())
                view.host()->beep();
            return;
        }
        // The paragraphs are looked up afresh from the remembered range, not from the selection,
        // which may have moved without an edit.
        outdent(view, view.structure().paragraphs(remembered), QStringLiteral("Outdent"));
    });
}

// The returned function can be called long after this one, so it holds the parent weakly and does
// nothing once the parent is gone. In that case the move does not happen either.
std::function<void(const QString &, std::function<void()>)> checkmarkConfirmation(QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    return [owner](const QString &text, std::function<void()> proceed) {
        if (!owner)
            return;
        const QString question = QStringLiteral("Move \u201C") + text + QStringLiteral("\u201D out of the checklist?");
        auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("TovraNotes"), question,
                                    QMessageBox::NoButton, owner);
        // The item's own text, shown as typed even where it looks like markup.
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(
            QStringLiteral("It will lose its checkmark. Its text and anything inside it move as they are."));
        QPushButton *move = box->addButton(QStringLiteral("Move"), QMessageBox::AcceptRole);
        QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(move);
        box->setEscapeButton(cancel);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Only the Move button goes on; Cancel and Escape just close the box. The parent is the
        // context of the connection, so a destroyed parent gets no callback.
        QObject::connect(box, &QMessageBox::finished, owner, [box, move, proceed = std::move(proceed)] {
            if (box->clickedButton() == move)
                proceed();
        });
        // Doesn't wait for an answer, which is why the rest of the work is passed in as a
        // callback.
        box->open();
    };
}

} // namespace tovra::ListEditing
