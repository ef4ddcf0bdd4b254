// The editor session of the note detail shown last, held weakly: where new tasks, version
// checkpoints, copied link titles and revealed tasks go. One per library model. Main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

namespace tovra {

class EditorSession;

class ActiveEditor {
public:
    EditorSession *session() const;
    void setSession(EditorSession *session);
    // The session when it shows that note; none otherwise.
    EditorSession *showing(const QString &noteID) const;

private:
    QPointer<EditorSession> m_session;
};

} // namespace tovra
