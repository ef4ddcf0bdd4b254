#include "TovraNotes/Shell/DesktopPrompter.h"
#include "TovraEditor/FileDialogFolder.h"

#include "TovraNotes/Views/FileDialogText.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QFileSystemModel>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <memory>

namespace tovra {

namespace {

// Qt's own dialog takes files or folders, not both: where both may be chosen, the highlighted
// items are taken as they are, folders among them too (several folders, or folders and files),
// instead of the first folder being opened. A folder is opened by a double click.
class FilesOrFoldersDialog : public QFileDialog {
public:
    FilesOrFoldersDialog(QWidget *parent, const QString &caption, bool takeFolders)
        : QFileDialog(parent, caption), m_takeFolders(takeFolders)
    {
    }
    QStringList chosen() const { return m_chosen.isEmpty() ? selectedFiles() : m_chosen; }

    // Qt titles the button "Open" while a folder is highlighted, as its accept would open it,
    // and leaves folders out of the name field; here the folders are taken, so the button keeps
    // its own title and the field names them with the files.
    void takeFoldersToo(const QString &title)
    {
        auto *buttons = findChild<QDialogButtonBox *>();
        auto *list = findChild<QAbstractItemView *>(QStringLiteral("listView"));
        auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!buttons || !list || !list->selectionModel() || !name)
            return;
        const auto retitle = [buttons, title] {
            for (QAbstractButton *button : buttons->buttons())
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole && button->text() != title)
                    button->setText(title);
        };
        const auto nameAll = [this, list, name] {
            QStringList names;
            bool folder = false;
            const QString here = directory().absolutePath();
            for (const QModelIndex &row : list->selectionModel()->selectedRows()) {
                const QFileInfo info(row.data(QFileSystemModel::FilePathRole).toString());
                if (info.absolutePath() != here) // a row of the folder left behind
                    continue;
                names << row.data().toString();
                folder = folder || info.isDir();
            }
            if (!folder || name->hasFocus())
                return;
            if (names.size() > 1)
                for (QString &n : names)
                    n = u'"' + n + u'"';
            m_named = names.join(u' ');
            name->setText(m_named);
        };
        // After Qt's own handlers, which were connected first.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, nameAll);
        // Names of the folder left behind would be looked for in the one opened.
        connect(this, &QFileDialog::directoryEntered, this, [this, name] {
            if (!m_named.isEmpty() && name->text() == m_named)
                name->clear();
            m_named.clear();
        });
        if (!title.isEmpty()) {
            connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, retitle);
            connect(name, &QLineEdit::textChanged, this, retitle);
        }
    }

    void accept() override
    {
        // The folder shown is never one of the items chosen in it.
        const QString here = directory().absolutePath();
        QStringList picked = selectedFiles();
        picked.removeIf([&](const QString &path) { return QFileInfo(path).absoluteFilePath() == here; });
        const auto isFolder = [](const QString &path) { return QFileInfo(path).isDir(); };
        const auto exists = [](const QString &path) { return QFileInfo::exists(path); };
        if (m_takeFolders && std::any_of(picked.begin(), picked.end(), isFolder)
            && std::all_of(picked.begin(), picked.end(), exists)) {
            m_chosen = picked;
            emit filesSelected(m_chosen); // as Qt's own accept says what was chosen
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }

private:
    bool m_takeFolders;
    QStringList m_chosen;
    QString m_named; // what the name field was given with folders
};

// A save panel's short title: what its sentence does.
QString saveTitle(const QString &message)
{
    return message.startsWith(QLatin1String("Export ")) ? QStringLiteral("Export") : QStringLiteral("Save");
}

} // namespace

std::vector<QString> DialogPrompter::choose(const OpenPanel &panel)
{
    const bool both = panel.files && panel.folders;
    FilesOrFoldersDialog dialog(QApplication::activeWindow(), panel.message, both);
    dialog.setObjectName(QStringLiteral("openPanel"));
    FileDialogFolder::follow(dialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog, both);
    if (!panel.files) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    dialog.setOption(QFileDialog::ReadOnly, !panel.createFolders);
    if (!panel.filters.isEmpty())
        dialog.setNameFilters(panel.filters);
    dialog.setLabelText(QFileDialog::Accept, panel.button);
    setFileDialogText(dialog, panel.message, panel.button.isEmpty() ? QStringLiteral("Open") : panel.button);
    if (both)
        dialog.takeFoldersToo(panel.button);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList picked = dialog.chosen();
    return std::vector<QString>(picked.begin(), picked.end());
}

std::unique_ptr<QFileDialog> DialogPrompter::savePanel(const SavePanel &panel, QWidget *parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, panel.message);
    dialog->setObjectName(QStringLiteral("savePanel"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    FileDialogFolder::follow(*dialog);
    if (!panel.filters.isEmpty())
        dialog->setNameFilters(panel.filters);
    if (!panel.suffix.isEmpty())
        dialog->setDefaultSuffix(panel.suffix);
    dialog->selectFile(panel.proposedName);
    const QString title = panel.button.isEmpty() ? saveTitle(panel.message) : panel.button;
    if (!panel.button.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, panel.button);
    if (!panel.option) {
        setFileDialogText(*dialog, panel.message, title);
        return dialog;
    }
    // The option sits under the file list, so the panel can't be the platform's own.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    setFileDialogText(*dialog, panel.message, title);
    auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
    auto *accessory = new QWidget(dialog.get());
    auto *rows = new QVBoxLayout(accessory);
    rows->setContentsMargins(16, 8, 16, 8);
    auto *box = new QCheckBox(panel.option->title, accessory);
    box->setObjectName(QStringLiteral("saveOption"));
    box->setChecked(panel.option->checked);
    auto *note = new QLabel(panel.option->note, accessory);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setFixedWidth(380);
    note->setMinimumHeight(note->heightForWidth(380));
    note->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(box, 0, Qt::AlignLeft);
    rows->addWidget(note, 0, Qt::AlignLeft);
    if (grid)
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

QString DialogPrompter::savedPath(const QFileDialog &dialog, const SavePanel &panel)
{
    const QStringList picked = dialog.selectedFiles();
    if (picked.isEmpty())
        return {};
    const QString path = picked.front();
    if (panel.suffix.isEmpty())
        return path;
    // The extensions the panel's filters name ("*.html *.htm"), and its own.
    QStringList endings{QLatin1Char('.') + panel.suffix};
    static const QRegularExpression pattern(QStringLiteral(R"(\*(\.[^\s()*]+))"));
    for (const QString &filter : panel.filters) {
        for (auto match = pattern.globalMatch(filter); match.hasNext();)
            endings.append(match.next().captured(1));
    }
    for (const QString &ending : endings) {
        if (path.endsWith(ending, Qt::CaseInsensitive))
            return path;
    }
    return path + QLatin1Char('.') + panel.suffix;
}

std::optional<QString> DialogPrompter::chooseSaveLocation(const SavePanel &panel)
{
    const std::optional<SaveChoice> choice = chooseSaveLocationWithOption(panel);
    return choice ? std::optional<QString>(choice->path) : std::nullopt;
}

bool DialogPrompter::mayReplace(const QFileDialog &dialog, const QString &path)
{
    const QStringList picked = dialog.selectedFiles();
    if (picked.isEmpty() || picked.front() == path || !QFileInfo::exists(path))
        return true;
    const QFileInfo file(path);
    QMessageBox question(QMessageBox::Warning, QString(),
                         QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(file.fileName()),
                         QMessageBox::NoButton, dialog.parentWidget());
    question.setObjectName(QStringLiteral("replaceQuestion"));
    question.setInformativeText(QStringLiteral("A file with the same name already exists in \u201C%1\u201D. "
                                               "Replacing it will overwrite its current contents.")
                                    .arg(file.dir().dirName()));
    QPushButton *replace = question.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    question.setDefaultButton(question.addButton(QMessageBox::Cancel));
    question.exec();
    return question.clickedButton() == replace;
}

std::optional<SaveChoice> DialogPrompter::chooseSaveLocationWithOption(const SavePanel &panel)
{
    const std::unique_ptr<QFileDialog> dialog = savePanel(panel, QApplication::activeWindow());
    // The dialog asked about replacing the name as typed; a name given its extension here is
    // asked about again, and a Cancel goes back to the panel as the dialog's own question does.
    for (;;) {
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return std::nullopt;
        const QString path = savedPath(*dialog, panel);
        if (!mayReplace(*dialog, path))
            continue;
        const auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("saveOption"));
        return SaveChoice{path, box && box->isChecked()};
    }
}

bool DialogPrompter::print(QPrinter &printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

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
