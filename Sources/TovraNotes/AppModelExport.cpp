// Asking before a readable copy of notes leaves the application.
#include "TovraNotes/AppModel.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tovra {

// Puts a modal question to the user before notes become readable outside the application, and
// reports whether the copy may go ahead. confirmReadableCopy picks the kind of question from the
// high-risk role, the export setting and whether the library is encrypted; ask turns a kind into a
// message box. With exports off the box only informs, so the answer is false whatever is clicked.
bool AppModel::ask(const ExportQuestion &question)
{
    QMessageBox box(QApplication::activeWindow());
    if (question.kind == ExportQuestion::Kind::exportsOff) {
        box.setText(QStringLiteral("Exports are off for these notes"));
        box.setInformativeText(QStringLiteral(
            "Nothing leaves TovraNotes from here: no exports, copies to other apps, dragging out or sharing. To allow "
            "them, turn on Allow Exports in Settings \u203A Privacy & Security."));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
        return false;
    }
    if (question.kind == ExportQuestion::Kind::readableCopy) {
        box.setText(QStringLiteral("This makes a readable copy"));
        box.setInformativeText(QStringLiteral(
            "Your notes are encrypted, but exports, backups made this way and printouts are readable files: anyone who "
            "can open them can read them. Continue?"));
    } else {
        box.setText(question.action + QStringLiteral(" makes a readable copy"));
        box.setInformativeText(QStringLiteral(
            "Anyone who can open it can read it, and it stays wherever it goes. TovraNotes asks each time."));
    }
    QPushButton *go = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return continues, while Escape or closing the box counts as Cancel and gives false.
    box.setDefaultButton(go);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == go;
}

bool AppModel::confirmReadableCopy(const QString &action)
{
    // Tested before the remembered agreement, so a private vault asks on every call and never
    // reads or sets that flag.
    if (highRisk == HighRiskRole::privateVault) {
        if (exportsAllowed)
            return askAboutExport({ExportQuestion::Kind::warning, action});
        askAboutExport({ExportQuestion::Kind::exportsOff, {}});
        return false;
    }
    // Skips the question when neither encryptedLibrary nor m_vault is set, or when the user has
    // already agreed.
    if ((!encryptedLibrary && !m_vault) || m_agreedToReadableCopies)
        return true;
    if (!askAboutExport({ExportQuestion::Kind::readableCopy, {}}))
        return false;
    // Reached only after a yes; a refusal leaves the flag unset, so the next call asks again.
    m_agreedToReadableCopies = true;
    return true;
}

} // namespace tovra
