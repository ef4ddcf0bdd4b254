/*
 * Runs a three-page dialog that swaps the recovery key of an open vault. make() checks the
 * passphrase and builds a new manifest and key on the pool, show() takes the result back on the
 * main thread, and commit() writes the manifest to the vault. m_pending and m_done give the stage
 * (asking, key shown, finished), and refresh() derives page, buttons and default button from them.
 * Until commit() succeeds the vault's stored manifest is unchanged, so closing earlier just drops
 * the pending pair.
 */
#include "TovraNotes/Views/Encryption/NewRecoveryKeySheet.h"

#include "TovraCrypto/VaultKeyManager.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraVault/VaultStore.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

// The manifest and the key made for it travel together, so the key the user saved is the one the
// stored manifest accepts.
struct NewRecoveryKeySheet::Pending {
    VaultManifest manifest;
    RecoveryKey key;
};

namespace {
// Used as indexes into m_pages; the order must match the addWidget() calls in the constructor.
enum Page { askingPage, keyPage, donePage };
}

NewRecoveryKeySheet::NewRecoveryKeySheet(std::shared_ptr<VaultStore> vault, QWidget *parent)
    : QDialog(parent), m_vault(std::move(vault))
{
    setObjectName(QStringLiteral("newRecoveryKey"));
    QVBoxLayout *column = VaultSheetParts::column(this, QStringLiteral("New Recovery Key"), 600, 420);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    auto *ask = new QWidget(m_pages);
    auto *askColumn = new QVBoxLayout(ask);
    askColumn->setContentsMargins(0, 0, 0, 0);
    askColumn->setSpacing(12);
    askColumn->addWidget(
        VaultSheetParts::wrapped(QStringLiteral("Enter your vault passphrase to make a new recovery key."), ask));
    m_current = VaultSheetParts::secureField(QStringLiteral("Vault passphrase"), QStringLiteral("passphrase"), ask);
    askColumn->addWidget(m_current);
    askColumn->addStretch();
    m_pages->addWidget(ask);

    m_keyPanel = new VaultSheetParts::KeyPanel(
        QStringLiteral("Save the new recovery key. It replaces the old one when you click Use New Key."), m_pages);
    m_saved = m_keyPanel->savedToggle();
    m_pages->addWidget(m_keyPanel);

    m_pages->addWidget(VaultSheetParts::wrapped(
        QStringLiteral("The new recovery key is in use; the old one no longer opens this vault (copies of the vault "
                       "made before, such as backups, still open with it)."),
        m_pages));

    m_errorLabel = VaultSheetParts::errorLine(this);
    column->addWidget(m_errorLabel);
    QHBoxLayout *buttons = VaultSheetParts::buttonRow(column);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_continue = new QPushButton(QStringLiteral("Continue"), this);
    m_use = new QPushButton(QStringLiteral("Use New Key"), this);
    m_doneButton = new QPushButton(QStringLiteral("Done"), this);
    // All four buttons share one row, and refresh() shows those of the current stage: Cancel with
    // Continue, Cancel with Use New Key, or Done alone.
    for (QPushButton *b : {m_cancel, m_continue, m_use, m_doneButton})
        buttons->addWidget(b);
    connect(m_cancel, &QPushButton::clicked, this, &NewRecoveryKeySheet::reject);
    connect(m_continue, &QPushButton::clicked, this, &NewRecoveryKeySheet::make);
    connect(m_use, &QPushButton::clicked, this, &NewRecoveryKeySheet::commit);
    connect(m_doneButton, &QPushButton::clicked, this, &NewRecoveryKeySheet::accept);
    connect(m_current, &QLineEdit::textChanged, this, &NewRecoveryKeySheet::refresh);
    connect(m_saved, &QCheckBox::toggled, this, &NewRecoveryKeySheet::refresh);
    refresh();
}

NewRecoveryKeySheet::~NewRecoveryKeySheet() = default;

QString NewRecoveryKeySheet::pendingKey() const { return m_pending ? m_pending->key.formatted() : QString(); }

// m_done is tested first because commit() clears m_pending: by the pending key alone, a finished
// sheet would look like one that hasn't begun and give Continue.
QPushButton *NewRecoveryKeySheet::primaryButton() const
{
    if (m_done)
        return m_doneButton;
    return m_pending ? m_use : m_continue;
}

void NewRecoveryKeySheet::refresh()
{
    // Same order as in primaryButton(). After a successful commit() m_done is true and m_pending
    // null, which gives donePage, not askingPage.
    m_pages->setCurrentIndex(m_done ? donePage : m_pending ? keyPage : askingPage);
    VaultSheetParts::show(m_errorLabel, m_error);
    m_cancel->setVisible(!m_done);
    m_continue->setVisible(!m_done && !m_pending);
    m_use->setVisible(!m_done && m_pending);
    m_doneButton->setVisible(m_done);
    m_continue->setEnabled(!m_current->text().isEmpty() && !m_working);
    // Depends on the box alone; the button is visible just while a key is pending, and commit()
    // checks the rest.
    m_use->setEnabled(m_saved->isChecked());
    VaultSheetParts::makeDefault(this, primaryButton());
    emit changed();
}

void NewRecoveryKeySheet::make()
{
    // One key per sheet: once a key is pending this returns, so the key on screen can't be
    // exchanged for another behind the user's back.
    if (!m_vault || m_pending || m_working || m_current->text().isEmpty())
        return;
    m_error.reset();
    m_working = true;
    refresh();
    // Copies for the job, taken on the main thread, so the pool touches neither the vault nor the
    // field.
    const VaultManifest manifest = m_vault->manifest();
    const VaultKeys keys = m_vault->keys();
    const QString passphrase = m_current->text();
    using Result = std::shared_ptr<const Pending>;
    whenFinished(this, workOnPool<Result>([manifest, keys, passphrase]() -> Result {
                     try {
                         // Only the passphrase: a recovery key typed here is not tried as one.
                         VaultKeyManager::unlock(manifest, passphrase);
                         // Reached only if unlock() above didn't throw. The rotation returns a
                         // changed manifest instead of writing one, which leaves the storing to
                         // commit().
                         VaultKeyManager::RotatedRecovery rotated = VaultKeyManager::rotateRecoveryKey(manifest, keys);
                         return std::make_shared<const Pending>(
                             Pending{std::move(rotated.manifest), std::move(rotated.recoveryKey)});
                     } catch (const AppError &) {
                         return nullptr;
                     }
                 }),
                 [this](QFuture<Result> finished) {
                     // Stays null if taking the result throws, so show() has a single failure case
                     // to handle.
                     Result made;
                     try {
                         made = takeFinished(finished);
                     } catch (const std::exception &error) {
                         qCWarning(logVault, "Making the new recovery key failed: %s", typeid(error).name());
                     }
                     show(made);
                 });
}

// The end of make() for success and failure. Unlike a sheet that refuses to close while busy, this
// one can be cancelled during the job, so a result may arrive after closing and is then discarded.
void NewRecoveryKeySheet::show(std::shared_ptr<const Pending> pending)
{
    m_working = false;
    // A closed sheet's key is gone for good: nothing is stored without Use New Key.
    if (m_closed)
        return;
    if (!pending) {
        m_error = QStringLiteral("That passphrase doesn't unlock these notes.");
        refresh();
        return;
    }
    // Set before refresh(), which turns to the key page because of it; the panel is filled first
    // so that page appears with its key.
    m_pending = std::move(pending);
    m_keyPanel->setKey(m_pending->key.formatted(), m_pending->key.groupStrings());
    refresh();
}

void NewRecoveryKeySheet::commit()
{
    // Repeats the conditions behind the button because the method is public; m_closed keeps a
    // cancelled sheet from storing its key after all.
    if (!m_vault || !m_pending || !m_saved->isChecked() || m_done || m_closed)
        return;
    m_error.reset();
    try {
        m_vault->replaceManifest(m_pending->manifest);
        // Reached only when replaceManifest() returned. If it throws, m_done stays false and
        // m_pending is kept, so the same key stays on screen and Use New Key can be clicked again.
        m_done = true;
        // The sheet gives up its hold on the key once it is stored; pendingKey() is empty from
        // here on.
        m_pending.reset();
    } catch (const std::exception &error) {
        qCWarning(logVault, "Storing the new recovery key failed: %s", typeid(error).name());
        m_error = QStringLiteral("The new key couldn't be saved. The old one still works.");
    }
    refresh();
}

void NewRecoveryKeySheet::reject()
{
    // Marks a cancelled sheet for show() and commit(). After a finished change there is nothing
    // left to discard, so closing that way isn't counted as a cancel.
    if (!m_done)
        m_closed = true;
    QDialog::reject();
}

} // namespace tovra
