// Text boxes and sticky notes of a paper editor: opening one, making a new one where the user
// clicks, and writing the edited paragraphs back when editing ends.
#include "TovraPaperEditor/PaperEditor.h"

#include "TovraFoundation/ID.h"
#include "TovraPaperEngine/PaperRenderer.h"

namespace tovra {

namespace {

// The content a new box starts with, so the editor has one paragraph to type into.
DocNode emptyParagraph() { return DocNode(QStringLiteral("paragraph")); }

// Each paragraph is tested alone, so the breaks between empty ones don't count as text.
bool isEmpty(const std::vector<DocNode> &paragraphs)
{
    // An empty list counts as empty too. Each paragraph is wrapped in a throwaway box because
    // plainText() takes a box.
    for (const DocNode &p : paragraphs) {
        const PaperTextBox probe(QString(), 0, 0, 1, {p});
        if (!PaperRenderer::plainText(probe).isEmpty())
            return false;
    }
    return true;
}

} // namespace

void PaperEditor::beginTextEditing(const PaperTextBox &box, const QString &page)
{
    if (!m_isEditable)
        return;
    clearSelection();
    setEditingText(EditingText{page, box, false});
}

void PaperEditor::editSelectedText()
{
    if (!m_isEditable || m_selection.size() != 1 || !m_selectionPage)
        return;
    const std::vector<PaperObject> objects = selectedObjects();
    if (objects.size() != 1 || !objects.front().text())
        return;
    // Taken before clearSelection(), because the page belongs to the selection being cleared.
    const QString page = *m_selectionPage;
    clearSelection();
    setEditingText(EditingText{page, *objects.front().text(), false});
}

void PaperEditor::newTextBox(QPointF point, const QString &pageID, const std::optional<QString> &sticky)
{
    const PaperPage *p = page(pageID);
    if (!m_isEditable || !p)
        return;
    const double width = sticky ? 180 : 220;
    // Keeps the box inside the page's left and right edges: on a page 600 wide, a click at x = 500
    // puts a 220-wide text box at 380. On a page narrower than the box, x becomes 0.
    PaperTextBox box(ID::make(), std::min(std::max(p->width - width, 0.0), std::max(point.x(), 0.0)),
                     std::max(point.y() - 12, 0.0), width, {emptyParagraph()});
    if (sticky) {
        box.height = 140;
        box.sticky = sticky;
    }
    // Nothing is in the document yet. The last field marks the box as new, and endTextEditing()
    // adds it only if it holds text.
    setEditingText(EditingText{pageID, box, true});
}

void PaperEditor::endTextEditing()
{
    if (!m_editingText)
        return;
    // A copy, since setEditingText(std::nullopt) below ends the session it is read from.
    const EditingText editing = *m_editingText;
    // The provider is asked while the session is still open, then dropped so that it can't serve
    // the next one. Without a provider the paragraphs count as unchanged.
    const std::vector<DocNode> paragraphs = textProvider ? textProvider() : editing.box.paragraphs;
    textProvider = nullptr;
    setEditingText(std::nullopt);
    const bool empty = isEmpty(paragraphs);
    const QString &id = editing.box.id;
    if (editing.isNew) {
        if (empty)
            return;
        PaperTextBox box = editing.box;
        box.paragraphs = paragraphs;
        const QString name = box.sticky ? QStringLiteral("Add Sticky Note") : QStringLiteral("Add Text Box");
        if (attempt([&] { controller().add({PaperObject(box)}, editing.pageID, name); }))
            setSelection({id}, editing.pageID);
        return;
    }
    // An existing text box left without text is deleted; a sticky note stays, and its emptied
    // content is committed below.
    if (empty && !editing.box.sticky) {
        attempt([&] { controller().deleteObjects({id}, QStringLiteral("Delete")); });
        return;
    }
    // Unchanged paragraphs commit no step. The update carries the content attribute alone.
    if (paragraphs != editing.box.paragraphs) {
        JSONValue::Array content;
        for (const DocNode &p : paragraphs)
            content.push_back(p.json());
        Attrs after;
        after.insert_or_assign(QStringLiteral("content"), JSONValue(std::move(content)));
        attempt([&] { controller().commit(PaperStep(QStringLiteral("Typing"), {PaperOp::update(id, after)})); });
    }
    setSelection({id}, editing.pageID);
}

} // namespace tovra
