/*
 * Drives a two-page dialog that replaces a library's keys in two stages. prepare() checks the
 * current passphrase and makes the new keys on the pool; rekey() then flushes the host,
 * re-encrypts the store on the pool and ends in the two callbacks. m_created switches between the
 * stages: it picks the page, the primary button's text and the method that button runs. m_working
 * marks a job in flight and holds off both buttons and closing. The widgets are derived from these
 * fields in refresh(), so a method changes the fields first and calls it afterwards.
 */
#include "TovraNotes/Views/Encryption/NewKeysSheet.h"

#include "TovraCrypto/VaultKeyManager.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultRekey.h"
#include "TovraVault/VaultStore.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

// Held through a shared pointer to const: the pool job that makes the keys, the sheet that shows
// them and the job that re-encrypts share one instance, which can't change between showing and
// use.
struct NewKeysSheet::Made {
    VaultKeyManager::Created created;
};

NewKeysSheet::NewKeysSheet(std::shared_ptr<EncryptionHost> host, std::shared_ptr<VaultStore> vault, NoteStore *store,
                           QWidget *parent)
    : QDialog(parent), m_host(std::move(host)), m_vault(std::move(vault)), m_store(store)
{
    // A default the owner can replace after construction, since it is read at the end of rekey().
    relaunch = [] { Relaunch::now(); };
    setObjectName(QStringLiteral("newKeys"));
    QVBoxLayout *column = VaultSheetParts::column(this, QStringLiteral("New Keys After a Compromise"), 600, 440);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    auto *ask = new QWidget(m_pages);
    auto *askColumn = new QVBoxLayout(ask);
    askColumn->setContentsMargins(0, 0, 0, 0);
    askColumn->setSpacing(12);
    askColumn->addWidget(VaultSheetParts::wrapped(
        QStringLiteral("If your passphrase, recovery key or this computer may have been compromised: everything is "
                       "encrypted again under new keys, with a new passphrase and recovery key. Copies made before "
                       "(backups) still open with the old ones; that can't be undone. Other computers that may have "
                       "your notes should be checked too."),
        ask));
    m_current = VaultSheetParts::secureField(QStringLiteral("Current passphrase"), QStringLiteral("current"), ask);
    m_passphrase = VaultSheetParts::secureField(QStringLiteral("New passphrase"), QStringLiteral("passphrase"), ask);
    m_confirmation = VaultSheetParts::secureField(QStringLiteral("Type it again"), QStringLiteral("confirmation"), ask);
    // Each keystroke re-evaluates the primary button, because its state depends on all three texts
    // together.
    for (QLineEdit *field : {m_current, m_passphrase, m_confirmation}) {
        askColumn->addWidget(field);
        connect(field, &QLineEdit::textChanged, this, &NewKeysSheet::refresh);
    }
    askColumn->addStretch();
    m_pages->addWidget(ask);
    m_keyPanel = new VaultSheetParts::KeyPanel(
        QStringLiteral("Your new recovery key. The old passphrase and recovery key stop working once you continue."),
        m_pages);
    m_pages->addWidget(m_keyPanel);
    connect(m_keyPanel->savedToggle(), &QCheckBox::toggled, this, &NewKeysSheet::refresh);

    m_errorLabel = VaultSheetParts::errorLine(this);
    column->addWidget(m_errorLabel);
    column->addStretch();
    auto *buttons = new QHBoxLayout;
    column->addLayout(buttons);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_primary);
    // Goes through reject(), so Cancel obeys the same wait as Escape.
    connect(m_cancel, &QPushButton::clicked, this, &NewKeysSheet::reject);
    // One button for both stages. The test is made at click time, so the first click prepares and,
    // once keys exist, the next one re-encrypts.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_created)
            rekey();
        else
            prepare();
    });
    // Gives the primary button its first text and disables it while the fields are empty.
    refresh();
}

NewKeysSheet::~NewKeysSheet() = default;

QCheckBox *NewKeysSheet::savedToggle() const { return m_keyPanel->savedToggle(); }

QString NewKeysSheet::shownKey() const
{
    return m_created ? m_created->created.recoveryKey.formatted() : QString();
}

void NewKeysSheet::refresh()
{
    // The indexes follow the order of addWidget() in the constructor: 0 asks for the passphrases,
    // 1 shows the key.
    m_pages->setCurrentIndex(m_created ? 1 : 0);
    VaultSheetParts::show(m_errorLabel, m_error);
    m_cancel->setEnabled(!m_working);
    if (m_created) {
        m_primary->setText(QStringLiteral("Re-encrypt Everything"));
        m_primary->setEnabled(savedToggle()->isChecked() && !m_working);
    } else {
        m_primary->setText(QStringLiteral("Continue"));
        // The two new texts must match exactly: "lantern" and "lantern " (a trailing space) keep
        // Continue disabled. prepare() relies on this state as its own check of the fields.
        m_primary->setEnabled(!m_working && !m_current->text().isEmpty() && !m_passphrase->text().isEmpty()
                              && m_passphrase->text() == m_confirmation->text());
    }
    emit changed();
}

void NewKeysSheet::reject()
{
    // Escape and closing wait while the keys are made or the library is re-encrypted.
    if (m_working)
        return;
    // rekey() tests this flag, so a closed sheet can't start the re-encryption.
    m_closed = true;
    QDialog::reject();
}

void NewKeysSheet::prepare()
{
    // The button's enabled state stands for the field checks, so a direct call to this public
    // method follows the same rules as a click.
    if (!m_vault || m_created || !m_primary->isEnabled())
        return;
    m_error.reset();
    const QString current = m_current->text();
    const QString passphrase = m_passphrase->text();
    try {
        // Checked before any work is queued: an overlong new passphrase is reported at once, with
        // the sheet still idle, and costs no key stretching.
        VaultKeyManager::checkPassphrase(passphrase);
    } catch (const VaultKeyManager::PassphraseError &) {
        m_error = QStringLiteral("That passphrase is too long (at most 4,096 bytes).");
        refresh();
        return;
    }
    // Set before refresh(), which then disables both buttons; reject() also refuses from here
    // until the callback clears it.
    m_working = true;
    refresh();
    // The job gets copies of the manifest, keys, texts and cost taken here on the main thread, and
    // so reads no member or widget from the pool.
    const VaultManifest manifest = m_vault->manifest();
    const VaultKeys keys = m_vault->keys();
    const Argon2Parameters cost = argon2;
    using Result = std::shared_ptr<const Made>;
    whenFinished(this, workOnPool<Result>([manifest, keys, current, passphrase, cost]() -> Result {
                     try {
                         // Only the passphrase: a recovery key is not accepted here.
                         VaultKeyManager::unlock(manifest, current);
                         // The result of unlock() is dropped: it is called for the exception that
                         // a wrong passphrase raises, which skips this step. newEpoch() builds on
                         // the keys of the vault already open, and what it makes stays in memory.
                         return std::make_shared<const Made>(
                             Made{VaultKeyManager::newEpoch(manifest, keys, passphrase, cost)});
                     } catch (const AppError &) {
                         return nullptr;
                     }
                 }),
                 [this](QFuture<Result> finished) {
                     // Cleared on success and failure alike, before refresh() works out the
                     // buttons; otherwise the sheet could be neither used nor closed.
                     m_working = false;
                     Result made;
                     try {
                         made = takeFinished(finished);
                     } catch (const std::exception &error) {
                         qCWarning(logVault, "Making the new keys failed: %s", typeid(error).name());
                     }
                     if (!made) {
                         m_error = QStringLiteral("That passphrase doesn't unlock these notes.");
                     } else {
                         // From here the same primary button leads to rekey(), and a further
                         // prepare() returns at its first test.
                         m_created = std::move(made);
                         m_keyPanel->setKey(m_created->created.recoveryKey.formatted(),
                                            m_created->created.recoveryKey.groupStrings());
                     }
                     refresh();
                 });
}

void NewKeysSheet::rekey()
{
    // The box is tested again because this method is public and can be called without the button
    // that depends on it.
    if (!m_vault || !m_store || !m_created || m_working || m_closed || !savedToggle()->isChecked())
        return;
    m_working = true;
    m_error.reset();
    // Stays set through both flushes and the job. In this class fail() alone takes it back; after
    // a success the restart follows with it still in place.
    m_host->setMaintenance(QStringLiteral("Encrypting your notes under new keys\u2026"));
    refresh();
    whenFinished(this, m_host->flushAll(), [this](QFuture<void>) {
        // A second, blocking flush directly before the job is queued, for what may have come in
        // while the first one ran. The re-encryption works from the store, so it has to start
        // after both.
        m_host->flushAllSynchronously();
        NoteStore *store = m_store;
        std::shared_ptr<VaultStore> vault = m_vault;
        std::shared_ptr<const Made> made = m_created;
        // The shared pointers copied into the job keep the vault and the new keys alive for as
        // long as it runs.
        whenFinished(this, workOnPool<void>([store, vault, made] { VaultRekey::rekey(*store, *vault, made->created); }),
                     [this](QFuture<void> finished) {
                         try {
                             // The future is already finished, so this doesn't block; it rethrows
                             // an exception the job ended with, which would otherwise pass for
                             // success.
                             finished.waitForFinished();
                         } catch (const VaultError &error) {
                             qCWarning(logVault, "Re-encrypting failed: %s", kindName(error.kind()));
                             fail();
                             return;
                         } catch (const std::exception &error) {
                             qCWarning(logVault, "Re-encrypting failed: %s", typeid(error).name());
                             fail();
                             return;
                         }
                         // Quick unlock goes first, since the restart may leave no chance to run
                         // anything after it. Both are tested because calling an empty
                         // std::function throws, and this one has no default here.
                         if (quickUnlockOff)
                             quickUnlockOff();
                         if (relaunch)
                             relaunch();
                     });
    });
}

// Returns the sheet to the key page rather than the start: m_created and the ticked box stay, so
// the primary button is enabled again and another click retries with the same new keys.
void NewKeysSheet::fail()
{
    m_host->setMaintenance(std::nullopt);
    m_working = false;
    m_error = QStringLiteral("Re-encrypting stopped before it was done. The old keys still work; nothing was lost.");
    refresh();
}

} // namespace tovra
