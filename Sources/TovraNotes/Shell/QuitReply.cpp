#include "TovraNotes/Shell/QuitReply.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tovra {

QuitReply::Choice QuitReply::ask(bool locking, QWidget *parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Critical);
    if (!locking) {
        box.setText(QStringLiteral("Some changes couldn't be saved."));
        box.setInformativeText(QStringLiteral("If you quit now, your most recent edits will be lost."));
        QPushButton *stay = box.addButton(QStringLiteral("Don't Quit"), QMessageBox::RejectRole);
        QPushButton *quit = box.addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
        box.setDefaultButton(stay);
        box.setEscapeButton(stay);
        box.exec();
        return box.clickedButton() == quit ? Choice::proceed : Choice::cancel;
    }
    box.setText(QStringLiteral("Your latest changes couldn't be saved"));
    box.setInformativeText(QStringLiteral("TovraNotes couldn't write them to disk before locking (is it full?). "
                                          "Free up some space and try again, or lock without them."));
    QPushButton *retry = box.addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
    QPushButton *drop = box.addButton(QStringLiteral("Lock Without Them"), QMessageBox::DestructiveRole);
    box.setDefaultButton(retry);
    // Dismissing the alert must never throw edits away.
    box.setEscapeButton(retry);
    box.exec();
    return box.clickedButton() == drop ? Choice::proceed : Choice::retry;
}

bool shouldTerminate(AppModel *model, const std::function<QuitReply::Choice(bool)> &ask)
{
    if (!model)
        return true;
    VaultSession *session = model->vault();
    if (session)
        session->endPairing(false);
    const bool locking = session && session->locking();
    // A formula or task title still being typed, in any open note, is written before the last save.
    EditorSession::commitTypingInEveryEditor();
    for (;;) {
        if (model->saving().flushAllSynchronously()) {
            try {
                model->store().workingCopies().flushWorkingCopySynchronously();
                model->stopBackgroundJobs();
                return true;
            } catch (const std::exception &error) {
                // Not shown in its own words: the same question covers it, which keeps the user safer
                // than stopping here on an error of another module.
                qCCritical(logSave, "Couldn't write the working copy before quitting: %s", error.what());
            }
        }
        switch (ask(locking)) {
        case QuitReply::Choice::retry:
            continue;
        case QuitReply::Choice::proceed:
            model->stopBackgroundJobs();
            return true;
        case QuitReply::Choice::cancel:
            return false;
        }
    }
}

} // namespace tovra
