#include "TovraNotes/EditorSession.h"

#include "TovraNotes/AppModel.h"
#include "TovraCore/DocumentSchema.h"

namespace tovra {

EditorSession::EditorSession(QString noteID, AppModel *model, RebasableEditor *editor, QObject *parent)
    : QObject(parent), editor(editor), m_noteID(std::move(noteID)), m_model(model)
{
}

void EditorSession::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
}

void EditorSession::showRebased(const EditorSave::Rebased &rebased)
{
    AppModel *model = m_model.data();
    if (!editor || !model)
        return;
    if (NoteAutosaver *autosaver = model->existingAutosaver(m_noteID)) {
        if (!autosaver->isDiscarded() && !autosaver->isIdle())
            return;
    }
    const DocumentValidationResult shown = DocumentSchema::validate(Blocks::build(editor->blocks()).json());
    if (!shown.isValid() || shown.document() != rebased.ours)
        return;
    model->rebasedViews[m_noteID] = RebasedView(*editor);
    if (m_title != rebased.title)
        setTitle(rebased.title);
    model->requestEditorReload(m_noteID);
}

bool EditorSession::restoreRebasedView()
{
    AppModel *model = m_model.data();
    if (!editor || !model)
        return false;
    auto kept = model->rebasedViews.find(m_noteID);
    if (kept == model->rebasedViews.end())
        return false;
    const RebasedView view = kept->second;
    model->rebasedViews.erase(kept);
    view.restore(*editor);
    return true;
}

} // namespace tovra
