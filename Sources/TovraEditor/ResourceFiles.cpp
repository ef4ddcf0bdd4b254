// Attachments as files: attaching chosen files, saving a copy of one, opening one in the
// desktop's program for it.
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/FileDialogFolder.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::ResourceEditing {

namespace {

// While this is null, fileDialogs() answers with its own built-in object. The pointer is borrowed,
// so an installed object has to outlive its use here or be replaced through setFileDialogs()
// before it is destroyed.
ResourceFileDialogs *installedResourceDialogs = nullptr;

// A view without a host, or with a host that is no widget, gives null; showDialog() then runs the
// dialog application-modal.
QWidget *resourceDialogWindow(const TovraTextView &view)
{
    auto *widget = dynamic_cast<QWidget *>(view.host());
    return widget ? widget->window() : nullptr;
}

// The readable copy of the selected picture or file card, once the provider has made it.
QFuture<std::optional<QString>> selectedResourceFile(const TovraTextView &view)
{
    // No selected attachment, no provider, a kind that is no resource or one without an id all
    // give a future that is already finished with none, so callers have a single path to handle.
    const auto selected = selectedResource(view);
    ResourceProvider *source = provider(view);
    if (!selected || !source || !selected->block->kind().isResource())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    const auto id = selected->block->kind().resourceID();
    return id ? source->readableFile(*id) : QtFuture::makeReadyFuture(std::optional<QString>());
}

// The file, or none when the copy couldn't be made.
std::optional<QString> madeFile(QFuture<std::optional<QString>> made)
{
    // A future can finish without a result, and taking the result can throw what the work threw.
    // Both become none here, so the callers' continuations never see an exception.
    try {
        return made.resultCount() > 0 ? resultOf(made) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Turns an errno value into the sentence shown under an error's headline: "Permission denied"
// becomes "Permission denied.", and a text already ending in a full stop keeps just the one.
QString errnoSentence(int error)
{
    QString sentence = QString::fromLocal8Bit(std::strerror(error));
    if (!sentence.endsWith(QLatin1Char('.')))
        sentence += QLatin1Char('.');
    return sentence;
}

// One write may take fewer bytes than asked: of 65536 bytes, a write that takes 40000 leaves 25536
// for the next round. A write interrupted by a signal is tried again. On false, errno still holds
// the cause, which saveCopy() reads straight away.
bool writeAllToCopy(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

void showDialog(QDialog *dialog, QWidget *window)
{
    // The dialog deletes itself once closed, so callers set it up and connect its signals before
    // this call and don't touch it afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (window && window->isVisible()) {
        dialog->setWindowModality(Qt::WindowModal);
        // open() returns at once and the answer comes later through the dialog's signals, while
        // exec() in the other branch returns only after the dialog has closed. Callers can't
        // assume either order.
        dialog->open();
    } else {
        dialog->exec();
    }
}

void ResourceFileDialogs::chooseFilesToAttach(QWidget *window, std::function<void(const QStringList &)> done)
{
    auto *dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("attachFileDialog"));
    FileDialogFolder::follow(*dialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    // Cancelling emits no such signal, so `done` is then never called. The dialog is the
    // connection's context, which ends the connection along with it.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList &files) { done(files); });
    showDialog(dialog, window);
}

void ResourceFileDialogs::chooseSaveDestination(QWidget *window, const QString &suggestedName,
                                                std::function<void(const QString &)> done)
{
    auto *dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("saveAttachmentDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    FileDialogFolder::follow(*dialog);
    // Only preselects the name; the user may change it, so the accepted path needn't end in
    // `suggestedName`.
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString &file) { done(file); });
    showDialog(dialog, window);
}

bool ResourceFileDialogs::openFile(const QString &path, std::function<void(const QString &)> failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // The opener's exit status is the only word of a file no program takes ("no method
    // available"). The process is let go, not owned: a program it waits for outlives a quit.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    // Nobody reads the opener's output, so it is dropped rather than collected in this process.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Shared end of both signals below. None stands for an opener that crashed or never started;
    // it equals no number, so it falls through to the general sentence.
    auto ended = [process, failed](std::optional<int> code) {
        process->deleteLater();
        if (code == 0)
            return;
        // xdg-open: 3 when no program is set for the kind of file, 4 when the one tried failed.
        failed(code == 3 || code == 4 ? QStringLiteral("No program on this computer opens this kind of file.")
                                      : QStringLiteral("The desktop's opener stopped with an error."));
    };
    // After a crash the exit code means nothing, so it is passed on as none.
    QObject::connect(process, &QProcess::finished, process, [ended](int code, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit ? std::optional(code) : std::nullopt);
    });
    // A process that fails to start never emits finished, so this is its only report. Other errors
    // are ignored here because a crash also emits finished, and `ended` would otherwise run twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(std::nullopt);
    });
    process->start();
    // True says only that a start was attempted. A failed start or a bad exit status reaches the
    // caller through `failed`.
    return true;
}

void ResourceFileDialogs::showOpenError(QWidget *window, const QString &name, const QString &sentence)
{
    const QString text = QStringLiteral("Couldn't open \u201C%1\u201D.").arg(name);
    auto *box = new QMessageBox(QMessageBox::Warning, text, text, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("openAttachmentFailed"));
    box->setInformativeText(sentence);
    showDialog(box, window);
}

void ResourceFileDialogs::showSaveError(QWidget *window, const QString &sentence)
{
    const QString text = QStringLiteral("Couldn't save the attachment.");
    auto *box = new QMessageBox(QMessageBox::Warning, text, text, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("saveAttachmentFailed"));
    box->setInformativeText(sentence);
    showDialog(box, window);
}

ResourceFileDialogs &fileDialogs()
{
    static ResourceFileDialogs standard;
    return installedResourceDialogs ? *installedResourceDialogs : standard;
}

void setFileDialogs(ResourceFileDialogs *dialogs) { installedResourceDialogs = dialogs; }

void openSelectedResource(TovraTextView &view)
{
    // The host is the widget showing the view; once it is gone the view may be too.
    QPointer<QObject> alive = dynamic_cast<QObject *>(view.host());
    // Tells a view that never had a host from one whose host has been destroyed since: `alive` is
    // null in both cases, but only the second must stop the continuation.
    const bool hosted = alive;
    whenFinished(QCoreApplication::instance(), selectedResourceFile(view),
                 [&view, alive, hosted](QFuture<std::optional<QString>> made) {
                     // Has to come before any use of `view`, which is captured by reference and
                     // may have gone while the copy was being made.
                     if (hosted && !alive)
                         return;
                     const std::optional<QString> file = madeFile(made);
                     QPointer<QWidget> window = resourceDialogWindow(view);
                     const bool inWindow = window;
                     // The opener may answer long after this continuation has ended, so the lambda
                     // holds the window and the file name but not the view. Dereferencing `file`
                     // is fine because openFile() is reached only when there is one.
                     const auto failed = [window, inWindow, file](const QString &sentence) {
                         // A window that existed and has since closed takes its error message with
                         // it; without a window from the start, the message is still shown.
                         if (inWindow && !window)
                             return;
                         fileDialogs().showOpenError(window, QFileInfo(*file).fileName(), sentence);
                     };
                     if (!file || !fileDialogs().openFile(*file, failed))
                         EditorCommands::beep(view);
                 });
}

void attachFile(TovraTextView &view)
{
    // Checked before the dialog opens, so that the user isn't asked for files that couldn't be
    // inserted.
    if (!view.isEditable() || !provider(view))
        return;
    // The host is the widget showing the view; once it is gone the view may be too.
    QPointer<QObject> alive = dynamic_cast<QObject *>(view.host());
    const bool hosted = alive;
    fileDialogs().chooseFilesToAttach(resourceDialogWindow(view), [&view, alive, hosted](const QStringList &files) {
        if ((hosted && !alive) || files.isEmpty())
            return;
        std::vector<IncomingResource> items;
        // The items keep the order of the chosen files, and go over in one call so that they form
        // a single edit.
        for (const QString &f : files)
            items.push_back(IncomingResource::file(f));
        ingestAndInsert(view, items, QStringLiteral("Attach File"));
    });
}

namespace {
// Asks where to save a copy of the readable file `source`, then copies it there.
void saveCopyAs(TovraTextView &view, const QString &source);
} // namespace

void saveResourceAs(TovraTextView &view)
{
    QPointer<QObject> alive = dynamic_cast<QObject *>(view.host());
    const bool hosted = alive;
    whenFinished(QCoreApplication::instance(), selectedResourceFile(view),
                 [&view, alive, hosted](QFuture<std::optional<QString>> made) {
                     const std::optional<QString> file = madeFile(made);
                     // The host is checked before saveCopyAs() looks up the window through the
                     // view.
                     if (!file || (hosted && !alive))
                         return;
                     saveCopyAs(view, *file);
                 });
}

namespace {
void saveCopyAs(TovraTextView &view, const QString &source)
{
    QWidget *window = resourceDialogWindow(view);
    QPointer<QWidget> parent = window;
    // From here on only the source path and a guarded window pointer are held, so the copy and its
    // error report don't depend on the view.
    fileDialogs().chooseSaveDestination(window, QFileInfo(source).fileName(), [source, parent](const QString &to) {
        if (to.isEmpty())
            return;
        // The copy may be large and the folder a slow or network one: on a thread of its own.
        QFuture<std::optional<QString>> copying =
            SharedPool::asyncBy(SharedPool::postAlone, [source, to] { return saveCopy(source, to); });
        // The application object is the context, so the result is still handled after the window
        // has closed; `parent` is then null and the error appears without a parent.
        whenFinished(QCoreApplication::instance(), copying, [parent](QFuture<std::optional<QString>> copied) {
            std::optional<QString> error;
            try {
                error = resultOf(copied);
            } catch (const std::exception &) {
                error = QStringLiteral("The copy couldn't be made.");
            }
            if (error)
                fileDialogs().showSaveError(parent, *error);
        });
    });
}

} // namespace

std::optional<QString> saveCopy(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    struct stat sourceInfo {};
    struct stat destinationInfo {};
    if (::stat(from.constData(), &sourceInfo) != 0)
        return errnoSentence(errno);
    // Comparing device and inode also recognises the same file through a symbolic link, a hard
    // link or another spelling of the path. A destination that can't be looked up, usually because
    // it doesn't exist yet, just goes on to the copy.
    if (::stat(to.constData(), &destinationInfo) == 0 && destinationInfo.st_dev == sourceInfo.st_dev
        && destinationInfo.st_ino == sourceInfo.st_ino)
        return std::nullopt;

    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errnoSentence(errno);
    // The copy is made beside the destination so that the rename stays on one file system.
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    QByteArray temporary;
    int out = -1;
    // Saving to /tmp/scan.pdf in process 4211 first tries /tmp/.scan.pdf.4211-0.part, then the
    // same name with -1 and so on, up to 100 names. Only a name already taken leads to another
    // try; a different error, such as a folder without write permission, ends the loop.
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temporary = QFile::encodeName(QStringLiteral("%1/.%2.%3-%4.part")
                                          .arg(folder, target.fileName())
                                          .arg(::getpid())
                                          .arg(attempt));
        // O_EXCL makes the open fail on an existing name, so a file or link already there is never
        // written through.
        out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        // Kept before the close, which may overwrite errno.
        const int error = errno;
        ::close(in);
        return errnoSentence(error);
    }
    int error = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Both a failed read and a failed write leave their cause in errno, and nothing runs in
        // between that could change it. Zero bytes mean the end of the source.
        if (n < 0 || (n > 0 && !writeAllToCopy(out, buffer, std::size_t(n)))) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
    }
    // The data has to reach the disk before the rename, or a crash could leave the destination's
    // name on an incomplete file.
    if (!error && ::fsync(out) != 0)
        error = errno;
    // Some file systems report a failed write only at close, so its result counts too; an earlier
    // error keeps precedence.
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    // The rename replaces the destination in one step and is the first thing to touch it, which is
    // why every earlier failure leaves it as it was.
    if (!error && ::rename(temporary.constData(), to.constData()) != 0)
        error = errno;
    // The cause is already in `error`, so removing the temporary file can't disturb the sentence
    // returned.
    if (error) {
        ::unlink(temporary.constData());
        return errnoSentence(error);
    }
    return std::nullopt;
}

} // namespace tovra::ResourceEditing
