// The named editing steps of the controller, and the swap of ink points between inline text
// and chunks that sealing makes without touching the undo history.
#include "TovraPaperEngine/PaperDocumentController.h"

#include "TovraFoundation/ID.h"

#include <algorithm>

namespace tovra {

// An empty list of operations is dropped here, which keeps a named step without effect out of the
// undo history. Callers can therefore pass on whatever a PaperOps builder returns.
void PaperDocumentController::commitOperations(const QString &name, std::vector<PaperOp> ops)
{
    if (ops.empty())
        return;
    commit(PaperStep(name, std::move(ops)));
}

void PaperDocumentController::add(const std::vector<PaperObject> &objects, const QString &page, const QString &name)
{
    // Has to come before pageNode(): taking in the whole document replaces the content, and a node
    // pointer fetched earlier would point into the old tree.
    complete();
    const DocNode *node = pageNode(page);
    if (!node)
        return;
    std::vector<DocNode> nodes;
    for (const PaperObject &o : objects)
        nodes.push_back(o.node());
    commit(PaperStep(name, {PaperOps::insertObjects(nodes, *node)}));
}

void PaperDocumentController::addStroke(const InkStroke &stroke, const QString &page)
{
    add({PaperObject(stroke)}, page, QStringLiteral("Draw"));
}

void PaperDocumentController::addStrokes(const std::vector<InkStroke> &strokes, const QString &page)
{
    std::vector<PaperObject> objects(strokes.begin(), strokes.end());
    add(objects, page, QStringLiteral("Draw"));
}

void PaperDocumentController::deleteObjects(const std::vector<QString> &ids, const QString &name)
{
    complete();
    commitOperations(name, PaperOps::deleteObjects(m_node, ids));
}

void PaperDocumentController::transform(const std::vector<QString> &ids, const QTransform &transform,
                                        const QString &name)
{
    complete();
    commitOperations(name, PaperOps::transformObjects(m_node, ids, PaperBounds::transform(transform)));
}

void PaperDocumentController::restyle(const std::vector<QString> &ids, const std::optional<QString> &color,
                                      std::optional<double> width, std::optional<double> opacity)
{
    complete();
    Attrs patch;
    // Only the values given enter the patch, so changing the width alone keeps colour and opacity
    // as they were.
    if (color)
        patch[QStringLiteral("color")] = JSONValue(*color);
    if (width)
        patch[QStringLiteral("width")] = JSONValue(*width);
    if (opacity)
        patch[QStringLiteral("opacity")] = JSONValue(*opacity);
    std::vector<QString> kept;
    // Ids of objects that are neither ink nor shape, and ids not found in the paper, are passed
    // over, so a mixed selection can be handed in whole.
    for (const QString &id : ids)
        if (const auto o = object(id); o && (o->ink() || o->shape()))
            kept.push_back(id);
    commitOperations(QStringLiteral("Style"), PaperOps::updateObjects(m_node, kept, patch));
}

void PaperDocumentController::arrange(const std::vector<QString> &ids, PaperOps::ZOrderChange change)
{
    complete();
    commitOperations(QStringLiteral("Arrange"), PaperOps::zOrder(m_node, ids, change));
}

void PaperDocumentController::group(const std::vector<QString> &ids, const std::optional<QString> &groupID)
{
    complete();
    commitOperations(groupID ? QStringLiteral("Group") : QStringLiteral("Ungroup"),
                     PaperOps::group(m_node, ids, groupID));
}

void PaperDocumentController::erase(const QString &page, const PaperOps::Erased &erased)
{
    complete();
    if (erased.empty())
        return;
    const DocNode *node = pageNode(page);
    if (!node)
        return;
    commitOperations(QStringLiteral("Erase"), PaperOps::erase(*node, erased));
}

void PaperDocumentController::revertToInk(const QString &shapeID, const QString &newID)
{
    complete();
    commitOperations(QStringLiteral("Revert to Ink"), PaperOps::revertToInk(m_node, shapeID, newID));
}

std::optional<PaperPage> PaperDocumentController::addPage(const std::optional<QString> &after,
                                                          const PaperNote::MakeID &makeID)
{
    complete();
    PaperPage fresh = PaperNote::newPage(m_paper, makeID ? makeID : PaperNote::MakeID([] { return ID::make(); }));
    // The page goes to the end unless `after` is found; an id that matches no page also gives the
    // end, with the size and template newPage() chose.
    std::int64_t index = std::int64_t(m_paper.pages.size());
    if (after) {
        for (std::size_t i = 0; i < m_paper.pages.size(); ++i) {
            const PaperPage &p = m_paper.pages[i];
            if (p.id != *after)
                continue;
            // With pages A, B, C and `after` naming A, the index is 0 + 1 = 1 and the new page
            // lands before B, with A's layout but none of its objects.
            index = std::int64_t(i) + 1;
            fresh.width = p.width;
            fresh.height = p.height;
            fresh.templateName = p.templateName;
            fresh.spacing = p.spacing;
            fresh.tint = p.tint;
            fresh.margin = p.margin;
            break;
        }
    }
    commit(PaperStep(QStringLiteral("Add Page"), {PaperOp::insertPage(index, fresh.node())}));
    return fresh;
}

void PaperDocumentController::deletePage(const QString &id)
{
    complete();
    // The last page stays, because a paper without pages raises LoadError when it is opened.
    if (m_paper.pages.size() <= 1 || !page(id))
        return;
    commit(PaperStep(QStringLiteral("Delete Page"), {PaperOp::deletePage(id)}));
}

void PaperDocumentController::movePage(const QString &id, std::int64_t to)
{
    complete();
    const auto it = std::find_if(m_paper.pages.begin(), m_paper.pages.end(),
                                 [&](const PaperPage &p) { return p.id == id; });
    if (it == m_paper.pages.end())
        return;
    const std::int64_t from = it - m_paper.pages.begin();
    // A target out of range moves to the nearest end: with three pages, 9 becomes 2 and -1 becomes
    // 0. A page already there gives no step.
    const std::int64_t target = std::clamp<std::int64_t>(to, 0, std::int64_t(m_paper.pages.size()) - 1);
    if (target == from)
        return;
    commit(PaperStep(QStringLiteral("Move Page"), {PaperOp::movePage(id, target)}));
}

void PaperDocumentController::updatePage(const QString &id, const QString &name,
                                         const std::function<void(PaperPage &)> &edit)
{
    complete();
    const PaperPage *current = page(id);
    if (!current)
        return;
    PaperPage before = *current;
    // Objects are cleared on both copies, so the comparison covers page attributes only and `edit`
    // has no way to change ink.
    before.objects.clear();
    PaperPage after = before;
    edit(after);
    // Put back whatever `edit` did to it, since the operation below finds the page by this id.
    after.id = id;
    after.objects.clear();
    const Attrs oldAttrs = before.node().attrs.value_or(Attrs());
    const Attrs newAttrs = after.node().attrs.value_or(Attrs());
    Attrs patch;
    for (const auto &[key, value] : newAttrs) {
        const auto it = oldAttrs.find(key);
        if (it == oldAttrs.end() || !(it->second == value))
            patch[key] = value;
    }
    // An attribute the edit dropped is named with a null value; leaving it out of the patch would
    // read as unchanged.
    for (const auto &[key, value] : oldAttrs)
        if (!newAttrs.count(key))
            patch[key] = JSONValue();
    if (patch.empty())
        return;
    commit(PaperStep(name, {PaperOp::updatePage(id, std::move(patch))}));
}

// Writes straight into the typed paper and its node instead of going through commit(), so neither
// the undo history nor the revision moves. Returns the number of strokes swapped.
int PaperDocumentController::replacePoints(const PointsReplacement &replacements)
{
    complete();
    if (replacements.empty() || m_paper.pages.empty())
        return 0;
    int count = 0;
    for (PaperPage &p : m_paper.pages) {
        bool changed = false;
        for (PaperObject &o : p.objects) {
            InkStroke *stroke = nullptr;
            QString key;
            // Ink is looked up by its own id, the ink kept inside a shape by the shape's id. Ink
            // without an id cannot be addressed and is passed over.
            if (InkStroke *ink = o.ink(); ink && ink->id) {
                stroke = ink;
                key = *ink->id;
            } else if (PaperShape *shape = o.shape(); shape && shape->sourceInk) {
                stroke = &*shape->sourceInk;
                key = shape->id;
            }
            if (!stroke)
                continue;
            // Points that changed since the caller took `expected` no longer match and stay as
            // they are, so a late replacement cannot bring back older ink.
            const auto it = replacements.find(key);
            if (it == replacements.end() || !(stroke->points == it->second.first))
                continue;
            stroke->points = it->second.second;
            changed = true;
            ++count;
        }
        if (!changed || !m_node.content)
            continue;
        // The saved form is rebuilt from the typed page to keep the two in step, once per changed
        // page; other pages keep their nodes.
        for (DocNode &child : *m_node.content)
            if (PaperOps::paperID(child) == p.id) {
                child = p.node();
                break;
            }
    }
    // Announced once, after the last page, so observers find both forms settled. Operations and
    // damage are empty because the points are only stored differently.
    if (count > 0)
        publish(Change{ChangeKind::representation, {}, {}, PaperDamage()});
    return count;
}

} // namespace tovra
