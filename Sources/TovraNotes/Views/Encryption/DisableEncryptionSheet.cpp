/*
 * Checks the typed passphrase on the shared pool, runs the migration back to a readable library
 * there, and ends in a restart or in a sheet that can be tried again. Control goes from disable()
 * through turnOff() and finish() to restart(), with the slow steps joined by continuations on the
 * main thread. disable() sets m_working, and a refused passphrase or a change that didn't take
 * effect clears it; while it is set, the field, both buttons and closing are locked. refresh()
 * draws the widgets from the members, so it has to follow a change to them.
 */
#include "TovraNotes/Views/Encryption/DisableEncryptionSheet.h"

#include "TovraCrypto/VaultKeyManager.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

// The host must be set, because turnOff() calls it without a check; a missing vault or store makes
// disable() return at once.
DisableEncryptionSheet::DisableEncryptionSheet(std::shared_ptr<EncryptionHost> host, std::shared_ptr<VaultStore> vault,
                                               NoteStore *store, QString dataDirectory, QString databasePath,
                                               std::shared_ptr<const FileCalls> files, QWidget *parent)
    : QDialog(parent), m_host(std::move(host)), m_vault(std::move(vault)), m_store(store),
      m_data(std::move(dataDirectory)), m_database(std::move(databasePath)), m_files(std::move(files))
{
    relaunch = [] { Relaunch::now(); };
    setObjectName(QStringLiteral("disableEncryption"));
    QVBoxLayout *column = VaultSheetParts::column(this, QStringLiteral("Turn Off Encryption"), 480, 300, 14);
    column->addWidget(VaultSheetParts::wrapped(
        QStringLiteral("Your notes and attachments will be stored readable on this computer again: anyone who can "
                       "read this computer's files, or a backup of them, can read your notes. The encrypted copy is "
                       "removed once the readable one is checked."),
        this));
    m_passphrase = VaultSheetParts::secureField(QStringLiteral("Vault passphrase"), QStringLiteral("passphrase"), this);
    column->addWidget(m_passphrase);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    m_errorLabel = VaultSheetParts::errorLine(this);
    column->addWidget(m_errorLabel);
    column->addStretch();
    auto *buttons = new QHBoxLayout;
    column->addLayout(buttons);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_turnOff = new QPushButton(QStringLiteral("Turn Off Encryption"), this);
    m_turnOff->setObjectName(QStringLiteral("turnOff"));
    // Destructive: never the default, so Return can't trigger it.
    for (QPushButton *b : {m_cancel, m_turnOff}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    showInTint(m_turnOff, TextTint::red);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_turnOff);
    connect(m_cancel, &QPushButton::clicked, this, &DisableEncryptionSheet::reject);
    connect(m_turnOff, &QPushButton::clicked, this, &DisableEncryptionSheet::disable);
    connect(m_passphrase, &QLineEdit::textChanged, this, &DisableEncryptionSheet::refresh);
    refresh();
}

DisableEncryptionSheet::~DisableEncryptionSheet() = default;

// Asked relative to the sheet, so the answer holds even when the sheet itself isn't on screen.
bool DisableEncryptionSheet::progressShown() const { return m_bar->isVisibleTo(this); }

void DisableEncryptionSheet::refresh()
{
    m_passphrase->setEnabled(!m_working);
    m_bar->setVisible(m_working);
    // The bar counts in thousandths: a fraction of 0.256 shows as 256.
    m_bar->setValue(int(m_progress * 1000));
    VaultSheetParts::show(m_errorLabel, m_error);
    m_cancel->setEnabled(!m_working);
    m_turnOff->setEnabled(!m_working && !m_passphrase->text().isEmpty());
    emit changed();
}

void DisableEncryptionSheet::reject()
{
    // Escape and closing wait while the check or the change runs.
    if (m_working)
        return;
    QDialog::reject();
}

void DisableEncryptionSheet::disable()
{
    if (!m_vault || !m_store || m_working || m_passphrase->text().isEmpty())
        return;
    m_working = true;
    m_progress = 0;
    m_error.reset();
    refresh();
    // The job gets its own copies, so it reads neither the sheet nor its widgets from a pool
    // thread.
    const VaultManifest manifest = m_vault->manifest();
    const QString passphrase = m_passphrase->text();
    whenFinished(this, workOnPool<bool>([manifest, passphrase] {
                     try {
                         // Only the passphrase: a recovery key doesn't turn encryption off.
                         VaultKeyManager::unlock(manifest, passphrase);
                         return true;
                     } catch (const AppError &) {
                         return false;
                     }
                 }),
                 [this](QFuture<bool> checked) {
                     // A future can finish without a result, as after an exception; that is tested
                     // first and counts as a refused passphrase.
                     if (checked.resultCount() == 0 || !resultOf(checked)) {
                         m_working = false;
                         m_error = QStringLiteral("That passphrase doesn't unlock these notes.");
                         refresh();
                         return;
                     }
                     // m_working stays set, so nothing can be pressed or closed between the check
                     // and the change.
                     turnOff();
                 });
}

void DisableEncryptionSheet::turnOff()
{
    m_host->setMaintenance(QStringLiteral("Decrypting your notes\u2026"));
    whenFinished(this, m_host->flushAll(), [this](QFuture<void>) {
        m_host->flushAllSynchronously();
        auto migration = std::make_shared<EncryptionMigration>(m_data, m_database, m_files);
        QPointer<DisableEncryptionSheet> sheet(this);
        // The migration runs on a pool thread, so the sheet is touched in a call queued to the
        // main thread. The application object receives that call, because the sheet may be gone by
        // then; the QPointer is tested there, on the thread that owns the sheet.
        EncryptionMigration::Progress progress = [sheet](double fraction, const QString &) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [sheet, fraction] {
                    if (!sheet)
                        return;
                    sheet->m_progress = fraction;
                    sheet->refresh();
                },
                Qt::QueuedConnection);
        };
        // Locals keep the sheet out of the job. The shared pointers hold the migration and the
        // vault until it ends, while the store is a bare pointer.
        NoteStore *store = m_store;
        std::shared_ptr<VaultStore> vault = m_vault;
        QFuture<void> done =
            workOnPool<void>([migration, store, vault, progress] { migration->disable(*store, *vault, progress); });
        whenFinished(this, done, [this](QFuture<void> finished) {
            bool failed = false;
            try {
                // Rethrows what the job threw. The log gets the error's kind or type name, not its
                // message.
                finished.waitForFinished();
            } catch (const VaultError &error) {
                qCWarning(logVault, "Turning encryption off failed: %s", kindName(error.kind()));
                failed = true;
            } catch (const std::exception &error) {
                qCWarning(logVault, "Turning encryption off failed: %s", typeid(error).name());
                failed = true;
            }
            finish(failed);
        });
    });
}

// A reported failure doesn't settle the outcome: cancelUncommitted() tells whether the switch had
// already happened. If it had, the sheet goes on as after a success; if not, editing comes back
// and the typed passphrase is still there for another try.
void DisableEncryptionSheet::finish(bool failed)
{
    if (!failed)
        return restart();
    whenFinished(this, VaultSheetParts::cancelUncommitted(m_data, m_database, m_files), [this](bool tookEffect) {
        if (tookEffect) {
            // The switch took effect: the folder holds no vault any more.
            restart();
            return;
        }
        m_host->setMaintenance(std::nullopt);
        m_working = false;
        m_error = QStringLiteral("Turning encryption off stopped before it was done. Your notes are still encrypted.");
        refresh();
    });
}

// Quick unlock goes first, as code after the relaunch may not get to run. Either function may be
// empty, and calling an empty one would throw.
void DisableEncryptionSheet::restart()
{
    if (quickUnlockOff)
        quickUnlockOff();
    if (relaunch)
        relaunch();
}

} // namespace tovra
