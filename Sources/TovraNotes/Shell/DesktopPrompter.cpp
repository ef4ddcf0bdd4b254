#include "TovraNotes/Shell/DesktopPrompter.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace tovra {

bool DialogPrompter::askAboutExport(const ExportQuestion &question)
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
    box.setDefaultButton(go);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == go;
}

ClipboardPasteboard::ClipboardPasteboard(QClipboard *clipboard) : m_clipboard(clipboard) {}

void ClipboardPasteboard::setMimeData(QMimeData *data)
{
    std::unique_ptr<QMimeData> owned(data);
    if (m_clipboard)
        m_clipboard->setMimeData(owned.release());
}

} // namespace tovra
