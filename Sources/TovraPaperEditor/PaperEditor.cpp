#include "TovraPaperEditor/PaperEditor.h"

#include "TovraFoundation/ID.h"
#include "TovraPaperFragment/PaperFragment.h"
#include "TovraPaperEditor/PaperImageCache.h"
#include "TovraPaperEditor/PaperTools.h"
#include "TovraPaperEngine/PaperUndoManager.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

namespace tovra {

PaperEditor::PaperEditor(std::shared_ptr<PaperSession> session, PaperToolState &tools, bool isEditable,
                         ResourceProvider *resources, std::shared_ptr<PaperImageCache> images, QObject *parent)
    : PaperEditorHandle(parent), m_session(std::move(session)), m_tools(tools), m_isEditable(isEditable),
      m_resources(resources), m_images(images ? std::move(images) : std::make_shared<PaperImageCache>())
{
    beep = [] {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::beep();
    };
    if (!pages().empty())
        m_currentPageID = pages().front().id;
    QPointer<PaperEditor> self(this);
    m_observer = controller().addObserver([self](const PaperDocumentController::Change &change) {
        if (self)
            self->changed(change);
    });
    m_session->onDamage = [self](const PaperDamage &damage) {
        if (self)
            self->damaged(damage);
    };
    connect(&m_session->autosave(), &PaperAutosave::lastErrorChanged, this, &PaperEditorHandle::autosaveErrorChanged);
    m_session->autosave().onSaved = [self](const EditorSave &save) {
        if (self)
            self->saved(save);
    };
}

PaperEditor::~PaperEditor()
{
    if (m_observer)
        controller().removeObserver(*m_observer);
}

std::optional<QString> PaperEditor::autosaveError() const { return m_session->autosave().lastError(); }

PaperGeometryContext PaperEditor::geometry() const { return m_session->ink()->geometryContext(); }

void PaperEditor::refuse()
{
    if (beep)
        beep();
}

void PaperEditor::awaitPage(const QString &page)
{
    if (!controller().isPending(page))
        return;
    try {
        controller().complete();
    } catch (const PaperOps::OpError &) {
        // Logged; the page stays without its objects and edits are refused.
    }
}

bool PaperEditor::attempt(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const PaperOps::OpError &) {
        refuse();
        return false;
    }
}

double PaperEditor::pageLength(double screenPoints) const { return screenPoints / std::max(m_zoom, zoomMin); }

void PaperEditor::changed(const PaperDocumentController::Change &change)
{
    ++m_revision;
    emit revisionChanged();
    if (!page(m_currentPageID))
        setCurrentPageID(pages().empty() ? QString() : pages().front().id);
    if (!m_selection.empty()) {
        QSet<QString> present;
        if (m_selectionPage)
            if (const PaperPage *p = page(*m_selectionPage))
                for (const PaperObject &o : p->objects)
                    present.insert(o.id());
        std::vector<QString> kept;
        for (const QString &id : m_selection)
            if (present.contains(id))
                kept.push_back(id);
        if (kept.size() != m_selection.size())
            setSelection(kept, kept.empty() ? std::nullopt : m_selectionPage);
    }
    if (change.kind == PaperDocumentController::ChangeKind::remote
        || change.kind == PaperDocumentController::ChangeKind::merged)
        dropGesture();
    loadImages();
}

void PaperEditor::setEditingText(std::optional<EditingText> text)
{
    if (m_editingText == text)
        return;
    m_editingText = std::move(text);
    emit editingTextChanged();
    if (onTextEditingChanged)
        onTextEditingChanged();
}

void PaperEditor::setPreview(std::optional<PaperShape> preview)
{
    if (m_preview == preview)
        return;
    m_preview = std::move(preview);
    emit previewChanged();
}

void PaperEditor::setGesture(std::optional<Gesture> gesture)
{
    m_gesture = std::move(gesture);
    emit gestureChanged();
}

void PaperEditor::gestureRedraw()
{
    if (onGestureChanged)
        onGestureChanged();
}

void PaperEditor::dropGesture()
{
    setGesture(std::nullopt);
    setPreview(std::nullopt);
    gestureRedraw();
}

void PaperEditor::undo()
{
    if (!m_isEditable) {
        refuse();
        return;
    }
    endTextEditing();
    dropGesture();
    controller().undo();
}

void PaperEditor::redo()
{
    if (!m_isEditable) {
        refuse();
        return;
    }
    endTextEditing();
    dropGesture();
    controller().redo();
}

PaperObject PaperEditor::renewed(const PaperObject &object, std::map<QString, QString> &groups)
{
    return PaperFragment::renewed(object, groups, [] { return ID::make(); });
}

std::vector<double> PaperEditor::flatten(const std::vector<QPointF> &points)
{
    std::vector<double> flat;
    flat.reserve(points.size() * 2);
    for (const QPointF &p : points) {
        flat.push_back(p.x());
        flat.push_back(p.y());
    }
    return flat;
}

} // namespace tovra
