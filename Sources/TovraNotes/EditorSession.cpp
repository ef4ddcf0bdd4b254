/*
 * Keeps the user's place in an open note when its editor is reloaded with a merged save.
 * showRebased stores the place in the SavingController and asks for a reload; restoreRebasedView
 * later takes it back and applies it. The place lives in the controller, filed by note id, so it
 * outlasts the reload.
 */
#include "TovraNotes/EditorSession.h"

#include "TovraNotes/SavingController.h"
#include "TovraCore/DocumentSchema.h"

namespace tovra {

EditorSession::EditorSession(QString noteID, SavingController *saving, RebasableEditor *editor, QObject *parent)
    : QObject(parent), editor(editor), m_noteID(std::move(noteID)), m_saving(saving)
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
    SavingController *saving = m_saving.data();
    if (!editor || !saving)
        return;
    if (NoteAutosaver *autosaver = saving->existingAutosaver(m_noteID)) {
        // An autosaver with work pending means newer edits, which a reload would replace.
        if (!autosaver->isDiscarded() && !autosaver->isIdle())
            return;
    }
    // The editor must still show what was merged; invalid content or any difference leaves it
    // untouched.
    const DocumentValidationResult shown = DocumentSchema::validate(Blocks::build(editor->blocks()).json());
    if (!shown.isValid() || shown.document() != rebased.ours)
        return;
    saving->keepRebasedView(m_noteID, RebasedView(*editor));
    if (m_title != rebased.title)
        setTitle(rebased.title);
    saving->requestEditorReload(m_noteID);
}

bool EditorSession::restoreRebasedView()
{
    SavingController *saving = m_saving.data();
    if (!editor || !saving)
        return false;
    const std::optional<RebasedView> view = saving->takeRebasedView(m_noteID);
    if (!view)
        return false;
    view->restore(*editor);
    return true;
}

} // namespace tovra
