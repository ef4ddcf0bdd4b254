/*
 * Builds a small window-modal dialog that names the requested command, shows one fixed sentence
 * and offers Cancel. The button's rejection goes to QDialog::reject, and closing by any route
 * raises finished, where the one handler touches the session. The dialog keeps its own copy of the
 * request so that it can tell at that moment whether the session still holds the same one.
 */
#include "TovraNotes/Views/AssistantSheet.h"

#include "TovraNotes/Session/EditorSession.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

AssistantSheet::AssistantSheet(const AssistantRequest &request, EditorSession &session, QWidget *parent)
    : QDialog(parent), m_request(request), m_session(&session)
{
    setObjectName(QStringLiteral("assistantSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(commandTitle(request.command));
    auto *rows = new QVBoxLayout(this);
    auto *title = new QLabel(commandTitle(request.command), this);
    title->setObjectName(QStringLiteral("command"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    rows->addWidget(title);
    auto *message = new QLabel(QStringLiteral("The assistant isn't available on this device."), this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    rows->addWidget(message);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    rows->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Escape and the close box end here too. A newer request is left alone.
    connect(this, &QDialog::finished, this, [this] {
        // The session is held by a QPointer because it may be destroyed while the sheet is open.
        // Comparing first matters when a second command was asked for meanwhile: clearing without
        // the check would drop that request.
        if (m_session && m_session->assistantRequest() == m_request)
            m_session->setAssistantRequest(std::nullopt);
    });
}

QString AssistantSheet::commandTitle(AssistantCommand command)
{
    switch (command) {
    case AssistantCommand::summarize: return QStringLiteral("Summarize");
    case AssistantCommand::actionItems: return QStringLiteral("Find Action Items");
    case AssistantCommand::translate: return QStringLiteral("Translate");
    case AssistantCommand::title: return QStringLiteral("Suggest a Title");
    case AssistantCommand::writingTools: return QStringLiteral("Proofread and Rewrite");
    }
    // Reached only by a value outside the listed commands, which gives an empty title.
    return {};
}

} // namespace tovra
