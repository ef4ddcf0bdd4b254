#include "TovraNotes/Views/Encryption/ChangePassphraseSheet.h"

#include "TovraCrypto/RecoveryKey.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraVault/VaultStore.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// True when `secret` opens `manifest` as its passphrase or as a recovery key. Any failure of
// the check counts as not opening it.
bool opens(const VaultManifest &manifest, const QString &secret)
{
    try {
        VaultKeyManager::unlock(manifest, secret);
        return true;
    } catch (const AppError &) {
    }
    try {
        VaultKeyManager::unlock(manifest, RecoveryKey::parsing(secret), Instant::now());
        return true;
    } catch (const AppError &) {
        return false;
    }
}

} // namespace

ChangePassphraseSheet::ChangePassphraseSheet(std::shared_ptr<VaultStore> vault, QWidget *parent)
    : QDialog(parent), m_vault(std::move(vault))
{
    setObjectName(QStringLiteral("changePassphrase"));
    QVBoxLayout *column = VaultSheetParts::column(this, QStringLiteral("Change Vault Passphrase"), 460, 300);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    auto *fields = new QWidget(m_pages);
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(12);
    m_current = VaultSheetParts::secureField(QStringLiteral("Current passphrase or recovery key"),
                                             QStringLiteral("current"), fields);
    m_passphrase = VaultSheetParts::secureField(QStringLiteral("New passphrase"), QStringLiteral("passphrase"), fields);
    m_confirmation = VaultSheetParts::secureField(QStringLiteral("Type it again"), QStringLiteral("confirmation"), fields);
    m_mismatch = new QLabel(QStringLiteral("The two don't match."), fields);
    showInTint(m_mismatch, TextTint::orange);
    for (QWidget *w : {static_cast<QWidget *>(m_current), static_cast<QWidget *>(m_passphrase),
                       static_cast<QWidget *>(m_confirmation), static_cast<QWidget *>(m_mismatch)})
        fieldColumn->addWidget(w);
    fieldColumn->addStretch();
    m_pages->addWidget(fields);
    m_pages->addWidget(VaultSheetParts::wrapped(
        QStringLiteral("Your notes now unlock with the new passphrase. Copies of the vault made before (backups) still "
                       "open with the old one."),
        m_pages));

    m_errorLabel = VaultSheetParts::errorLine(this);
    column->addWidget(m_errorLabel);
    QHBoxLayout *buttons = VaultSheetParts::buttonRow(column);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_change = new QPushButton(this);
    m_change->setObjectName(QStringLiteral("change"));
    m_doneButton = new QPushButton(QStringLiteral("Done"), this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_change);
    buttons->addWidget(m_doneButton);
    connect(m_cancel, &QPushButton::clicked, this, &ChangePassphraseSheet::reject);
    connect(m_change, &QPushButton::clicked, this, &ChangePassphraseSheet::change);
    connect(m_doneButton, &QPushButton::clicked, this, &ChangePassphraseSheet::accept);
    for (QLineEdit *field : {m_current, m_passphrase, m_confirmation})
        connect(field, &QLineEdit::textChanged, this, &ChangePassphraseSheet::refresh);
    refresh();
}

ChangePassphraseSheet::~ChangePassphraseSheet() = default;

bool ChangePassphraseSheet::mismatchShown() const
{
    return !m_confirmation->text().isEmpty() && m_confirmation->text() != m_passphrase->text();
}

bool ChangePassphraseSheet::canChange() const
{
    return !m_done && !m_working && !m_current->text().isEmpty() && !m_passphrase->text().isEmpty()
        && m_passphrase->text() == m_confirmation->text();
}

void ChangePassphraseSheet::refresh()
{
    m_pages->setCurrentIndex(m_done ? 1 : 0);
    m_mismatch->setVisible(mismatchShown());
    VaultSheetParts::show(m_errorLabel, m_error);
    m_cancel->setVisible(!m_done);
    m_change->setVisible(!m_done);
    m_doneButton->setVisible(m_done);
    m_change->setText(m_working ? QStringLiteral("Changing\u2026") : QStringLiteral("Change Passphrase"));
    m_change->setEnabled(canChange());
    QPushButton *primary = m_done ? m_doneButton : m_change;
    primary->setAutoDefault(true);
    VaultSheetParts::makeDefault(this, primary);
    emit changed();
}

void ChangePassphraseSheet::change()
{
    if (!m_vault || !canChange())
        return;
    m_error.reset();
    const QString current = m_current->text();
    const QString passphrase = m_passphrase->text();
    try {
        VaultKeyManager::checkPassphrase(passphrase);
    } catch (const VaultKeyManager::PassphraseError &) {
        m_error = QStringLiteral("That passphrase is too long (at most 4,096 bytes).");
        refresh();
        return;
    }
    m_working = true;
    refresh();
    const VaultManifest manifest = m_vault->manifest();
    const VaultKeys keys = m_vault->keys();
    const Argon2Parameters cost = argon2;
    using Result = std::shared_ptr<const VaultManifest>;
    whenFinished(this, workOnPool<Result>([manifest, keys, current, passphrase, cost]() -> Result {
                     if (!opens(manifest, current))
                         return nullptr;
                     try {
                         // The session's own keys, not the check's, make the new slot.
                         return std::make_shared<const VaultManifest>(
                             VaultKeyManager::changePassphrase(manifest, keys, passphrase, cost));
                     } catch (const AppError &) {
                         return nullptr;
                     }
                 }),
                 [this](QFuture<Result> finished) {
                     Result made;
                     try {
                         made = takeFinished(finished);
                     } catch (const std::exception &error) {
                         qCWarning(logVault, "Making the new passphrase slot failed: %s", typeid(error).name());
                     }
                     finish(made);
                 });
}

void ChangePassphraseSheet::finish(const std::shared_ptr<const VaultManifest> &manifest)
{
    m_working = false;
    // Cancelled meanwhile: the old passphrase stays in force, as Cancel said.
    if (m_closed)
        return;
    if (!manifest) {
        m_error = QStringLiteral("That isn't this vault's passphrase or recovery key.");
    } else {
        try {
            m_vault->replaceManifest(*manifest);
            m_done = true;
        } catch (const std::exception &error) {
            qCWarning(logVault, "Storing the new passphrase slot failed: %s", typeid(error).name());
            m_error = QStringLiteral("The new passphrase couldn't be saved. The old one still works.");
        }
    }
    refresh();
}

void ChangePassphraseSheet::reject()
{
    if (!m_done)
        m_closed = true;
    QDialog::reject();
}

} // namespace tovra
