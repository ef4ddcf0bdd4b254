/*
 * Builds a two-page dialog and drives its work as a chain of main-thread callbacks and pool jobs.
 * Pressing Encrypt goes to join(), which tests the typed secret on the pool; only a result with
 * keys goes on to encrypt(), which quiets the host and runs the migration, and finish() either
 * restarts the application or puts the host back. m_working spans the whole chain: it picks the
 * page, hides the buttons and blocks both closing and a second start. State changes are made on
 * the members first and shown by refresh(), so a change without that call stays invisible.
 */
#include "TovraNotes/Views/Encryption/JoinEncryptionSheet.h"

#include "TovraCrypto/RecoveryKey.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

// What a successful check hands to the migration. It travels as a shared pointer to const, where
// null means the check gave no keys.
struct JoinEncryptionSheet::Joined {
    VaultManifest manifest;
    VaultKeys keys;
};

namespace {

QLabel *joinSecondary(const QString &text, QWidget *parent)
{
    QLabel *label = VaultSheetParts::wrapped(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The keys `secret` opens `manifest` with, as its passphrase first and then as a recovery key.
std::optional<VaultKeys> keysFor(const VaultManifest &manifest, const QString &secret)
{
    // Each attempt ends in an AppError when the secret doesn't fit. The first is swallowed so that
    // the same text can be tried as a recovery key; only the second gives nullopt. Exceptions of
    // other types pass through to the caller.
    try {
        return VaultKeyManager::unlock(manifest, secret);
    } catch (const AppError &) {
    }
    try {
        return VaultKeyManager::unlock(manifest, RecoveryKey::parsing(secret), Instant::now());
    } catch (const AppError &) {
        return std::nullopt;
    }
}

} // namespace

JoinEncryptionSheet::JoinEncryptionSheet(std::shared_ptr<EncryptionHost> host, Elsewhere elsewhere,
                                         QString dataDirectory, QString databasePath,
                                         std::shared_ptr<const FileCalls> files, QWidget *parent)
    : QDialog(parent), m_host(std::move(host)), m_elsewhere(std::move(elsewhere)), m_data(std::move(dataDirectory)),
      m_database(std::move(databasePath)), m_files(std::move(files))
{
    relaunch = [] { Relaunch::now(); };
    setObjectName(QStringLiteral("joinEncryption"));
    QVBoxLayout *column = VaultSheetParts::column(this, QStringLiteral("Join Your Encrypted Notes"), 520, 340, 14);
    // The order of adding matters: refresh() selects the pages by index, the form as 0 and the
    // progress page as 1.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    auto *form = new QWidget(m_pages);
    auto *formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(14);
    formColumn->addWidget(VaultSheetParts::wrapped(
        QStringLiteral("The notes you sync were encrypted on another computer. Enter the vault passphrase (or the "
                       "recovery key) chosen there: this computer's copy of the notes is encrypted with the same keys, "
                       "TovraNotes restarts and asks for the passphrase, then syncing continues."),
        form));
    m_secret = VaultSheetParts::secureField(QStringLiteral("Passphrase or recovery key"), QStringLiteral("secret"), form);
    formColumn->addWidget(m_secret);
    formColumn->addWidget(joinSecondary(QStringLiteral("Notes changed on this computer since it last synced come back as "
                                                   "conflicting copies if they were changed elsewhere too; nothing is "
                                                   "dropped."),
                                    form));
    formColumn->addStretch();
    m_pages->addWidget(form);

    auto *working = new QWidget(m_pages);
    auto *workingColumn = new QVBoxLayout(working);
    workingColumn->setContentsMargins(0, 0, 0, 0);
    workingColumn->setSpacing(14);
    m_bar = new QProgressBar(working);
    // Thousandths, because the bar takes whole numbers while progress arrives as a fraction.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_progressLabel = joinSecondary(QString(), working);
    workingColumn->addWidget(m_bar);
    workingColumn->addWidget(m_progressLabel);
    workingColumn->addWidget(joinSecondary(
        QStringLiteral("Editing is paused until it's done. Don't quit TovraNotes; if it stops, nothing is lost."),
        working));
    workingColumn->addStretch();
    m_pages->addWidget(working);

    m_errorLabel = VaultSheetParts::errorLine(this);
    column->addWidget(m_errorLabel);
    column->addStretch();
    m_buttons = new QWidget(this);
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_buttons);
    m_encrypt = new QPushButton(QStringLiteral("Encrypt This Computer"), m_buttons);
    m_encrypt->setObjectName(QStringLiteral("encrypt"));
    // As the default button it is also pressed by Enter in the secret field.
    m_encrypt->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(m_encrypt);
    column->addWidget(m_buttons);
    connect(cancel, &QPushButton::clicked, this, &JoinEncryptionSheet::reject);
    connect(m_encrypt, &QPushButton::clicked, this, &JoinEncryptionSheet::join);
    connect(m_secret, &QLineEdit::textChanged, this, &JoinEncryptionSheet::refresh);
    // Must come last, since refresh() uses the widgets made above without checking them for null.
    refresh();
}

JoinEncryptionSheet::~JoinEncryptionSheet() = default;

// Asks relative to the sheet, so the answer is right even while the sheet itself isn't on screen.
bool JoinEncryptionSheet::buttonsShown() const { return m_buttons->isVisibleTo(this); }

void JoinEncryptionSheet::refresh()
{
    m_pages->setCurrentIndex(m_working ? 1 : 0);
    // A fraction of 0.25 sets 250 of 1000; the conversion cuts off, so 0.9996 still shows 999.
    m_bar->setValue(int(m_progress * 1000));
    m_progressLabel->setText(m_progressText);
    VaultSheetParts::show(m_errorLabel, m_error);
    m_buttons->setVisible(!m_working);
    m_encrypt->setEnabled(!m_secret->text().isEmpty());
    emit changed();
}

void JoinEncryptionSheet::reject()
{
    // While checking and encrypting the sheet stays.
    if (m_working)
        return;
    // Escape and the window's close button arrive here as well, so the return above holds the
    // sheet open against them too.
    QDialog::reject();
}

void JoinEncryptionSheet::join()
{
    if (m_working || m_secret->text().isEmpty())
        return;
    // Read before any state changes: without a manifest the form stays as it was.
    const std::optional<VaultManifest> manifest = m_elsewhere ? m_elsewhere() : std::nullopt;
    if (!manifest)
        return;
    m_working = true;
    m_error.reset();
    m_progressText = QStringLiteral("Checking the passphrase\u2026");
    refresh();
    // Copied here because widgets may only be touched on the main thread; the pool job gets the
    // text and its own copy of the manifest.
    const QString secret = m_secret->text();
    using Result = std::shared_ptr<const Joined>;
    whenFinished(this, workOnPool<Result>([manifest = *manifest, secret]() -> Result {
                     std::optional<VaultKeys> keys = keysFor(manifest, secret);
                     if (!keys)
                         return nullptr;
                     try {
                         // This computer's vault: the same keys and slots under a generation of its own.
                         return std::make_shared<const Joined>(
                             Joined{VaultKeyManager::newGeneration(manifest, *keys), *keys});
                     } catch (const AppError &) {
                         return nullptr;
                     }
                 }),
                 [this](QFuture<Result> finished) {
                     Result joined;
                     try {
                         joined = takeFinished(finished);
                     } catch (const std::exception &error) {
                         qCWarning(logVault, "Checking the joined library's secret failed: %s", typeid(error).name());
                     }
                     // Nothing has been asked of the host at this point, so going back to the form
                     // needs no resume, only the flag cleared and the error shown.
                     if (!joined) {
                         m_working = false;
                         m_error = QStringLiteral("That isn't the passphrase or recovery key of those notes.");
                         refresh();
                         return;
                     }
                     encrypt(std::move(joined));
                 });
}

void JoinEncryptionSheet::encrypt(std::shared_ptr<const Joined> joined)
{
    // The order counts: maintenance is announced first, then changes are flushed, once
    // asynchronously and once synchronously, then the host is paused, and only then does the
    // migration start. Each step waits for the one before it.
    m_host->setMaintenance(QStringLiteral("Encrypting your notes\u2026"));
    whenFinished(this, m_host->flushAll(), [this, joined](QFuture<void>) {
        m_host->flushAllSynchronously();
        whenFinished(this, m_host->pause(), [this, joined](QFuture<void>) {
            auto migration = std::make_shared<EncryptionMigration>(m_data, m_database, m_files);
            // The progress callback may outlive the sheet. It therefore posts to the application
            // object, and the guarded pointer is tested only inside the posted call, on the main
            // thread where the sheet is destroyed.
            QPointer<JoinEncryptionSheet> sheet(this);
            EncryptionMigration::Progress progress = [sheet](double fraction, const QString &text) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [sheet, fraction, text] {
                        if (!sheet)
                            return;
                        sheet->m_progress = fraction;
                        sheet->m_progressText = text;
                        sheet->refresh();
                    },
                    Qt::QueuedConnection);
            };
            // Captures shared pointers and the callback but not the sheet, so the migration and
            // its keys live until the job ends even if the sheet goes first.
            QFuture<void> done = workOnPool<void>(
                [migration, joined, progress] { migration->enable(joined->manifest, joined->keys, progress); });
            whenFinished(this, done, [this](QFuture<void> finished) {
                finish(VaultSheetParts::encryptingFailure(finished, "Joining the encrypted library"));
            });
        });
    });
}

// Takes nullopt as success. m_working stays true on the paths that restart, which keeps the
// buttons hidden until then.
void JoinEncryptionSheet::finish(const std::optional<QString> &failure)
{
    if (!failure) {
        m_progressText = QStringLiteral("Done. TovraNotes is restarting\u2026");
        refresh();
        // Leaves 600 ms for the final text to be seen before the restart.
        QTimer::singleShot(600, this, [this] {
            if (relaunch)
                relaunch();
        });
        return;
    }
    // A reported failure doesn't settle whether the change was committed, so that is asked before
    // the host is resumed.
    whenFinished(this, VaultSheetParts::cancelUncommitted(m_data, m_database, m_files), [this, failure](bool tookEffect) {
        if (tookEffect) {
            // The change took effect after all: the library is encrypted now.
            if (relaunch)
                relaunch();
            return;
        }
        // Undoes encrypt() in reverse: the host resumes first and maintenance is lifted only
        // afterwards. The typed secret is still in the field for another try.
        whenFinished(this, m_host->resume(), [this, failure](QFuture<void>) {
            m_host->setMaintenance(std::nullopt);
            m_working = false;
            m_error = failure;
            refresh();
        });
    });
}

} // namespace tovra
