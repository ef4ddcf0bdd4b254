#include "TovraEditor/ContainerEditing.h"

#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/StructureEditing.h"

namespace tovra::ContainerEditing {

using namespace StructureEditing;

namespace {

bool sameFamily(const ListKind &a, const ListKind &b)
{
    return a.isContainer() && a.tag() == b.tag();
}

// The list once its level at `index` is gone: a paragraph left inside an item continues it.
std::optional<ListContext> without(const ListContext &list, std::size_t index)
{
    ListContext out = list;
    const bool innermost = index + 1 == list.levels.size();
    out.levels.erase(out.levels.begin() + qsizetype(index));
    if (out.levels.empty())
        return std::nullopt;
    if (innermost)
        out.continuation = out.levels.back().kind.hasItems();
    return out;
}

// The innermost level of the family, searching outwards.
std::optional<std::size_t> innermostOf(const ListContext &list, const ListKind &kind)
{
    for (std::size_t i = list.levels.size(); i-- > 0;)
        if (sameFamily(list.levels[i].kind, kind))
            return i;
    return std::nullopt;
}

bool hasLevel(const BlockAttribute &b, const QString &id)
{
    if (!b.list())
        return false;
    const auto &levels = b.list()->levels;
    return std::any_of(levels.begin(), levels.end(), [&](const ListLevel &l) { return l.listID == id; });
}

// Every paragraph of the text carrying one of the containers gets `change` of its list, as one step.
void rewriteCarrying(TovraTextView &view, const QSet<QString> &identifiers, const QString &actionName,
                     const std::function<std::optional<ListContext>(ListContext)> &change)
{
    std::vector<Projection::Paragraph> affected;
    for (const auto &p : Projection::paragraphs(view.string(), TextRange(0, view.length()))) {
        if (p.full().length == 0)
            continue;
        const auto b = blockOf(view, p);
        if (std::any_of(identifiers.begin(), identifiers.end(), [&](const QString &id) { return hasLevel(*b, id); }))
            affected.push_back(p);
    }
    const TextRange range = span(affected);
    if (range.isEmpty())
        return;
    view.rewriteBlocks(
        range,
        [&](TextStorage &storage) {
            for (const auto &p : affected) {
                const auto b = blockOf(view, p);
                setBlock(view, storage, p.full(), withList(*b, change(*b->list())));
            }
        },
        actionName);
}

} // namespace

bool isChecklistItem(const TovraTextView &view, const Projection::Paragraph &paragraph)
{
    const auto &list = blockOf(view, paragraph)->list();
    return list && list->startsItem() && list->levels.back().kind.tag() == ListKind::Tag::task;
}

void setChecked(TovraTextView &view, bool checked, const std::vector<Projection::Paragraph> &items)
{
    const TextRange range = span(items);
    if (range.isEmpty())
        return;
    view.rewriteBlocks(
        range,
        [&](TextStorage &storage) {
            for (const auto &p : items) {
                const auto b = blockOf(view, p);
                ListContext list = *b->list();
                list.checked = checked;
                setBlock(view, storage, p.full(), withList(*b, list));
            }
        },
        checked ? QStringLiteral("Check") : QStringLiteral("Uncheck"));
}

void toggleChecked(TovraTextView &view)
{
    std::vector<Projection::Paragraph> items;
    for (const auto &p : view.structure().paragraphs(view.selection().selectedRange()))
        if (isChecklistItem(view, p))
            items.push_back(p);
    if (items.empty()) {
        if (view.host())
            view.host()->beep();
        return;
    }
    const bool anyOpen =
        std::any_of(items.begin(), items.end(), [&](const auto &p) { return !blockOf(view, p)->list()->checked; });
    setChecked(view, anyOpen, items);
}

void toggleContainer(TovraTextView &view, ListKind kind, const QString &actionName)
{
    const auto P = view.structure().paragraphs(view.selection().selectedRange());
    const TextRange range = span(P);
    if (P.empty() || range.isEmpty())
        return;
    const bool add = std::any_of(P.begin(), P.end(), [&](const auto &p) {
        const auto &list = blockOf(view, p)->list();
        return !list || !innermostOf(*list, kind);
    });
    if (add) {
        const ListLevel level = newLevel(view, kind);
        view.rewriteBlocks(
            range,
            [&](TextStorage &storage) {
                for (const auto &p : P) {
                    const auto b = blockOf(view, p);
                    ListContext list = b->list().value_or(ListContext{});
                    list.levels.insert(list.levels.begin(), level);
                    setBlock(view, storage, p.full(), withList(*b, list));
                }
            },
            actionName);
        return;
    }
    if (kind.tag() == ListKind::Tag::callout) {
        QSet<QString> retype;
        bool other = false;
        for (const auto &p : P) {
            const auto &list = *blockOf(view, p)->list();
            const ListLevel &l = list.levels[*innermostOf(list, kind)];
            retype.insert(l.listID);
            other = other || l.kind.tone() != kind.tone();
        }
        if (other) {
            retypeContainers(view, retype, kind, actionName);
            return;
        }
    }
    view.rewriteBlocks(
        range,
        [&](TextStorage &storage) {
            for (const auto &p : P) {
                const auto b = blockOf(view, p);
                setBlock(view, storage, p.full(), withList(*b, without(*b->list(), *innermostOf(*b->list(), kind))));
            }
        },
        QStringLiteral("Remove ") + actionName);
}

void toggleCallout(TovraTextView &view, const std::optional<QString> &tone)
{
    const auto named = tone ? calloutToneNamed(*tone) : std::nullopt;
    toggleContainer(view, ListKind::callout(named.value_or(CalloutTone::info)), QStringLiteral("Callout"));
}

void retypeContainers(TovraTextView &view, const QSet<QString> &identifiers, ListKind kind, const QString &actionName)
{
    rewriteCarrying(view, identifiers, actionName, [&](ListContext list) -> std::optional<ListContext> {
        for (ListLevel &l : list.levels)
            if (identifiers.contains(l.listID))
                l.kind = kind;
        return list;
    });
}

bool startsContainer(const TovraTextView &view, const Projection::Paragraph &paragraph)
{
    const auto &list = blockOf(view, paragraph)->list();
    if (!list || list->levels.empty() || !list->levels.back().kind.isContainer())
        return false;
    const auto before = previous(view, paragraph);
    return !before || !hasLevel(*blockOf(view, *before), list->levels.back().listID);
}

void leaveContainer(TovraTextView &view, const Projection::Paragraph &paragraph)
{
    const auto b = blockOf(view, paragraph);
    const auto &list = b->list();
    if (!list || list->levels.empty() || !list->levels.back().kind.isContainer())
        return;
    const auto left = withList(*b, without(*list, list->levels.size() - 1));
    view.rewriteBlocks(
        paragraph.full(), [&](TextStorage &storage) { setBlock(view, storage, paragraph.full(), left); },
        TextUndo::typingName);
}

void unwrapToggle(TovraTextView &view, const QString &identifier)
{
    rewriteCarrying(view, {identifier}, QStringLiteral("Remove Toggle"), [&](const ListContext &list) {
        const auto at = std::find_if(list.levels.begin(), list.levels.end(),
                                     [&](const ListLevel &l) { return l.listID == identifier; });
        return without(list, std::size_t(at - list.levels.begin()));
    });
}

bool convertRuleToDivider(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty())
        return false;
    const Projection::Paragraph A = view.structure().paragraph(sel.location);
    const auto X = blockOf(view, A);
    if (sel.location != A.content.end() || !X->kind().isParagraph())
        return false;
    const QString text = view.string().mid(A.content.location, A.content.length);
    if (text != QLatin1String("---") && text != QLatin1String("***") && text != QLatin1String("___"))
        return false;
    BlockAttribute::Changes divider;
    divider.kind = BlockKind::divider();
    AttributedText built = blockText(view, QStringLiteral("\uFFFC\n"), X->with(divider));
    std::optional<ListContext> list = X->list();
    if (list)
        list->continuation = true;
    built.append(blockText(view, QStringLiteral("\n"), plainBlock(list)));
    view.replaceStructure(A.full(), built, QStringLiteral("Divider"), TextRange(A.content.location + 2, 0));
    return true;
}

void insertDivider(TovraTextView &view)
{
    ResourceEditing::insertResources(view, {BlockKind::divider()}, QStringLiteral("Divider"));
}

bool handleCheckboxClick(TovraTextView &view, QPointF point)
{
    if (!view.host())
        return false;
    const auto at = view.host()->checkboxAt(point, 4);
    if (!at)
        return false;
    const Projection::Paragraph p = view.structure().paragraph(*at);
    if (!isChecklistItem(view, p))
        return false;
    setChecked(view, !blockOf(view, p)->list()->checked, {p});
    return true;
}

} // namespace tovra::ContainerEditing
