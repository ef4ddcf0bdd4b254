/*
 * Carries one sealed file to one person and reports how it ended. `start` either goes straight to
 * mail or asks `pick` for a way out, `run` then mails the file or copies it to a chosen place, and
 * both ways end in `finish`, which hands the outcome to the caller's `done`. Each step waits on a
 * future from the delivery services, so nothing here blocks; the desktop services at the top
 * answer those futures from a process, a dialog and a menu. A cancel and a failure both report
 * `notSent`, but a failure passes through `fail` first.
 */
#include "TovraNotes/Views/Sealed/SealedSharing.h"
#include "TovraEditor/FileDialogFolder.h"

#include "TovraPlatform/Continuation.h"
#include "TovraSeal/SealedNote.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QPromise>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

namespace tovra {

namespace {

// The promise is started before anyone sees it, because results and the finish are meant for a
// started one. It is shared so that several signal handlers can hold it and the first to fire can
// answer.
template <typename T>
std::shared_ptr<QPromise<T>> startedAnswer()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// Answers once; later answers are dropped.
template <typename T>
void answerOnce(const std::shared_ptr<QPromise<T>> &promise, T value)
{
    // Several signals can report the same outcome, for instance a chosen path and then the
    // dialog's end, so the first answer stands.
    if (promise->future().isFinished())
        return;
    promise->addResult(std::move(value));
    promise->finish();
}

// Every call returns its future at once and answers it later from the event loop, except `mail`
// without a program, whose future is already finished with false.
class DesktopDeliveryServices final : public SealedDeliveryServices {
public:
    bool mailAvailable() const override { return !program().isEmpty(); }

    QFuture<bool> mail(const QString &email, const QString &subject, const QString &body, const QString &file) override
    {
        auto promise = startedAnswer<bool>();
        const QString xdgEmail = program();
        if (xdgEmail.isEmpty()) {
            answerOnce(promise, false);
            return promise->future();
        }
        // Owned by the application rather than by a widget, so closing the sheet doesn't kill the
        // mail hand-over midway.
        auto *process = new QProcess(QCoreApplication::instance());
        process->setProgram(xdgEmail);
        // Arguments, never a shell; the address goes after --to, so nothing in it reads as an
        // option or as a mailto: address of its own (which could name further attachments).
        process->setArguments({QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                               body, QStringLiteral("--attach"), file, QStringLiteral("--to"), email});
        // With all three streams on the null device the child can't wait for input or fill a pipe
        // nobody reads.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        const auto answer = [promise, process](bool ok) {
            answerOnce(promise, ok);
            process->deleteLater();
        };
        QObject::connect(process, &QProcess::finished, process, [answer](int code, QProcess::ExitStatus status) {
            answer(status == QProcess::NormalExit && code == 0);
        });
        // A program that fails to start sends no `finished`, so that case is answered here. A
        // crash does send `finished`, with `CrashExit`, and the handler above answers false for
        // it.
        QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                answer(false);
        });
        process->start();
        return promise->future();
    }

    QFuture<std::optional<QString>> saveLocation(QWidget *anchor) override
    {
        auto promise = startedAnswer<std::optional<QString>>();
        auto *dialog = new QFileDialog(anchor ? anchor->window() : nullptr, QStringLiteral("Save Sealed Note"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(QStringLiteral("Sealed notes (*.tovraseal)"));
        dialog->setDefaultSuffix(QStringLiteral("tovraseal"));
        FileDialogFolder::follow(*dialog);
        dialog->selectFile(QString::fromLatin1(SealedNote::fileName));
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [promise](const QString &path) { answerOnce(promise, std::optional<QString>(path)); });
        // Fires after a choice as well as after a cancel. It relies on `fileSelected` coming
        // first: the path is then already the answer and this empty one is dropped.
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [promise] { answerOnce(promise, std::optional<QString>()); });
        dialog->open();
        return promise->future();
    }

    QFuture<std::optional<Service>> pick(QWidget *anchor, const std::vector<Service> &offered) override
    {
        auto promise = startedAnswer<std::optional<Service>>();
        auto *menu = new QMenu(anchor);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(QStringLiteral("sealedDelivery"));
        for (const Service service : offered) {
            QAction *action =
                menu->addAction(service == Service::mail ? QStringLiteral("Mail") : QStringLiteral("Save As\u2026"));
            QObject::connect(action, &QAction::triggered, menu,
                             [promise, service] { answerOnce(promise, std::optional<Service>(service)); });
        }
        // A chosen item is told after the menu hides: a close without one is known a turn later.
        QObject::connect(menu, &QMenu::aboutToHide, menu, [promise] {
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [promise] { answerOnce(promise, std::optional<Service>()); });
        });
        // The menu opens under the anchor's lower left corner: for a button 30 high, the point (0,
        // 30) in its own coordinates. Without an anchor it opens at the pointer.
        const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
        menu->popup(at);
        return promise->future();
    }

private:
    // Empty when nothing is found. The search runs on each call, so `mail` checks again even after
    // `mailAvailable` said yes.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); }
};

} // namespace

std::shared_ptr<SealedDeliveryServices> SealedDeliveryServices::desktop()
{
    return std::make_shared<DesktopDeliveryServices>();
}

SealedSharing::SealedSharing(QString file, std::optional<QString> email, bool byMail,
                             std::shared_ptr<SealedDeliveryServices> services, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_byMail(byMail), m_services(std::move(services))
{
    // An address of spaces alone counts as none, so the rest of the class need only test whether
    // `m_email` is set.
    if (email && !email->trimmed().isEmpty())
        m_email = email;
}

std::vector<SealedSharing::Service> SealedSharing::services() const
{
    std::vector<Service> out;
    if (m_email && m_services->mailAvailable())
        out.push_back(Service::mail);
    // Added without a condition, so the list is never empty and the menu has at least one item.
    out.push_back(Service::saveAs);
    return out;
}

void SealedSharing::start(QWidget *anchor, std::function<void(Delivery)> done)
{
    m_done = std::move(done);
    if (m_byMail && m_email && m_services->mailAvailable()) {
        run(Service::mail, anchor);
        return;
    }
    // The anchor can be deleted while the menu is open. `at` is then null, and the desktop's file
    // dialog opens without a parent.
    QPointer<QWidget> at(anchor);
    whenFinished(this, m_services->pick(anchor, services()), [this, at](QFuture<std::optional<Service>> picked) {
        const std::optional<Service> service =
            !picked.isCanceled() && picked.resultCount() > 0 ? resultOf(picked) : std::nullopt;
        // Closing the menu is a choice, not a failure, so `failed` isn't run.
        if (!service) {
            finish(Delivery::notSent);
            return;
        }
        run(*service, at);
    });
}

void SealedSharing::run(Service service, QWidget *anchor)
{
    if (service == Service::mail) {
        if (!m_email) {
            fail();
            return;
        }
        whenFinished(this, m_services->mail(*m_email, subject, messageText, m_file), [this](QFuture<bool> mailed) {
            // A cancelled future or one without a result has nothing to read, so both are tested
            // before `resultOf` and count as a failed mail.
            if (!mailed.isCanceled() && mailed.resultCount() > 0 && resultOf(mailed)) {
                // `handedOver`, not `sent`: the mail program has taken the file, but whether the
                // mail goes is up to the user there.
                finish(Delivery::handedOver);
                return;
            }
            fail();
        });
        return;
    }
    whenFinished(this, m_services->saveLocation(anchor), [this](QFuture<std::optional<QString>> chosen) {
        const std::optional<QString> target =
            !chosen.isCanceled() && chosen.resultCount() > 0 ? resultOf(chosen) : std::nullopt;
        if (!target) {
            finish(Delivery::notSent);
            return;
        }
        if (saveCopy(m_file, *target))
            finish(Delivery::sent);
        else
            fail();
    });
}

void SealedSharing::fail()
{
    // Runs before `finish`, so the failure is already recorded when `done` looks at the person.
    if (failed)
        failed();
    finish(Delivery::notSent);
}

void SealedSharing::finish(Delivery how)
{
    if (!m_done)
        return;
    // Moved out and cleared before the call, so a `done` that calls `finish` again finds nothing
    // to run. The local copy also keeps the function alive if `done` deletes this object; no
    // member is touched afterwards.
    const std::function<void(Delivery)> done = std::move(m_done);
    m_done = {};
    done(how);
}

bool SealedSharing::saveCopy(const QString &file, const QString &target)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    // A read that breaks off returns fewer bytes without an error of its own: 3000 read of a
    // 5000-byte file ends here, before the target is touched.
    if (bytes.size() != source.size())
        return false;
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly))
        return false;
    // `commit` runs only after a full write and puts the new file in place of the target. On a
    // short write the temporary file is dropped and an existing target keeps its content.
    return copy.write(bytes) == bytes.size() && copy.commit();
}

SharingButton::SharingButton(QWidget *parent) : QPushButton(parent)
{
    // Connected once for the button's life; `update` only swaps `m_press`, so repeated updates
    // don't stack up handlers. With no press set, a click does nothing.
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_press)
            m_press(this);
    });
}

void SharingButton::update(const QString &title, bool enabled, bool isDefault, std::function<void(QWidget *)> press)
{
    setText(title);
    setEnabled(enabled);
    setAutoDefault(isDefault);
    setDefault(isDefault);
    m_press = std::move(press);
}

} // namespace tovra
