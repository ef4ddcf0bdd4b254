// The sheet of an assistant command the editor asked for. The assistant itself isn't part of
// this build: the sheet names the command and offers only Cancel. Closing it any way clears
// the session's request. Main thread only.
#pragma once

#include "TovraEditor/AssistantCommand.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

namespace tovra {

class EditorSession;

class AssistantSheet : public QDialog {
    Q_OBJECT
public:
    AssistantSheet(const AssistantRequest &request, EditorSession &session, QWidget *parent);

    // The command as the AI menu names it, without an ellipsis.
    static QString commandTitle(AssistantCommand command);
    const AssistantRequest &request() const { return m_request; }

private:
    AssistantRequest m_request;
    QPointer<EditorSession> m_session;
};

} // namespace tovra
