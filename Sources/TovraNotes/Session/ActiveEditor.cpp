#include "TovraNotes/Session/ActiveEditor.h"

#include "TovraNotes/Session/EditorSession.h"

namespace tovra {

EditorSession *ActiveEditor::session() const
{
    return m_session.data();
}

void ActiveEditor::setSession(EditorSession *session)
{
    m_session = session;
}

EditorSession *ActiveEditor::showing(const QString &noteID) const
{
    EditorSession *session = m_session.data();
    return session && session->noteID() == noteID ? session : nullptr;
}

} // namespace tovra
