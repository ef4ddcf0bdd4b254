/*
 * Offers the high-risk mode, shows its state and turns it off, leaving the work itself to
 * HighRiskModel. The Labs rows store a feature flag and open the setup sheet; the security
 * sections show the mode's controls and open the turn-off sheet. Each widget keeps its display in
 * one refresh() that derives everything from stored or member state, so handlers change the state
 * first and then call it. Slow work comes back as a future, and its continuation updates the
 * widget. The actions that reach outside are std::function members filled in by the constructors,
 * so a caller can replace them before use.
 */
#include "TovraNotes/Views/HighRisk/HighRiskViews.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/HighRisk/HighRiskGateView.h"
#include "TovraNotes/Views/HighRisk/HighRiskViewParts.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSecurityMode/KeychainSecretStore.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

using HighRiskViewParts::busy;
using HighRiskViewParts::section;
using HighRiskViewParts::text;

// Puts the label at the left and the value at the right edge, with the stretch between them taking
// up the spare width. The layout reparents the value to the row, so a value created with another
// parent still ends up owned by the row.
QWidget *labelled(const QString &label, QWidget *value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(label, row));
    line->addStretch();
    line->addWidget(value);
    return row;
}

} // namespace

namespace HighRiskDefaults {

// Turning on and turning off both get their store here, so they address the same keychain service
// name. Each call makes a new store object; what the two share is the service, not the object.
std::shared_ptr<SecretStore> secrets()
{
    return std::make_shared<KeychainSecretStore>(KeychainNames::service(QStringLiteral("app.tovranotes.hrsm")));
}

// Takes the request by value, sets these four fields over whatever they held and leaves the rest
// as the caller filled them in.
HighRiskModel::Enabling completed(HighRiskModel::Enabling request)
{
    request.secrets = secrets();
    request.requirePassword = true;
    request.leftovers = ReadableLeftovers::system();
    request.accountDefaults = std::make_shared<QSettings>();
    return request;
}

HighRiskModel::TurningOff turningOff(const QString &credential)
{
    HighRiskModel::TurningOff request;
    request.credential = credential;
    request.secrets = secrets();
    request.calendarKeychain = std::make_shared<KeychainVault>(CalendarKeychain::service());
    return request;
}

} // namespace HighRiskDefaults

// --- The Labs rows ---

bool HighRiskLabsRows::shows(AppModel *model)
{
    // The null check has to come first, since the later terms dereference the model. A missing
    // model gives false, as does any one of a high-risk role, an open vault session or an
    // encrypted store.
    return model && !model->presentation().highRisk() && !model->vault() && !model->store().isEncrypted();
}

QString HighRiskLabsRows::footer()
{
    return QStringLiteral("High-Risk Security Mode: your notes open only with a long PIN or passcode, and a second one "
                          "opens other notes instead. On: it can be set up here. High-Risk Security Mode is a preview. "
                          "It hasn't yet been reviewed by an independent cryptographer or tested against a forensic "
                          "examiner, so don't rely on it where your safety depends on it.");
}

HighRiskLabsRows::HighRiskLabsRows(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("highRiskLabs"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_toggle = new QCheckBox(QStringLiteral("High-Risk Security Mode"), this);
    m_toggle->setObjectName(QStringLiteral("highRiskSecurityMode"));
    m_setUp = new QPushButton(QStringLiteral("Set Up High-Risk Security Mode\u2026"), this);
    m_setUp->setObjectName(QStringLiteral("setUpHighRisk"));
    column->addWidget(m_toggle);
    column->addWidget(m_setUp, 0, Qt::AlignLeft);
    // The click is written to the settings first; refresh() then reads the flag back, so the box
    // and the button show the flag's resulting value and not just the click.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        QSettings defaults;
        FeatureFlags::set(FeatureFlag::highRiskSecurityModeV070, on, defaults);
        refresh();
    });
    connect(m_setUp, &QPushButton::clicked, this, &HighRiskLabsRows::openSetup);
    refresh();
}

void HighRiskLabsRows::refresh()
{
    const QSettings defaults;
    const bool on = FeatureFlags::isEnabled(FeatureFlag::highRiskSecurityModeV070, FeatureFlags::processEnvironment(),
                                            defaults);
    // setChecked() would emit toggled, and the handler for that writes the flag and calls
    // refresh() again. Blocking the signals keeps a refresh from storing anything.
    const QSignalBlocker quiet(m_toggle);
    m_toggle->setChecked(on);
    m_setUp->setVisible(on);
}

void HighRiskLabsRows::openSetup()
{
    // The sheet deletes itself on closing, which sets the QPointer to null, so the next call
    // builds a new one. While one is still open, a second click only shows and raises it, keeping
    // what was typed.
    if (!m_sheet) {
        m_sheet = new HighRiskSetupSheet(m_model, window());
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_sheet->show();
    m_sheet->raise();
}

// --- The turn-off sheet ---

HighRiskTurnOffSheet::HighRiskTurnOffSheet(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("highRiskTurnOff"));
    setWindowTitle(QStringLiteral("Turn Off High-Risk Security Mode"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 280);
    QPointer<AppModel> weak(&model);
    // The action holds the model weakly because it is a copyable public member that could be
    // called after the model is gone. In that case it returns an already finished future with a
    // failure text, so turnOff() handles it like any other failed attempt.
    turnOffAction = [weak](const QString &credential) {
        if (!weak)
            return QtFuture::makeReadyFuture(HighRiskSetupOutcome{QStringLiteral("High-Risk Security Mode couldn't be turned off. Nothing was changed.")});
        return HighRiskModel::turnOff(*weak, HighRiskDefaults::turningOff(credential));
    };
    relaunch = [] { Relaunch::now(); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Turn Off High-Risk Security Mode"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(text(QStringLiteral("Your notes become readable on this computer again, as they were before, and "
                                          "open without a PIN or passcode. The notes the second PIN or passcode opens "
                                          "are deleted."),
                           this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("credential"));
    m_field->setEchoMode(QLineEdit::Password);
    // The wording follows the kind of credential the library was set up with, read once when the
    // sheet is built.
    m_field->setPlaceholderText(HighRiskModel::credentialKind(model) == CredentialKind::numeric
                                    ? QStringLiteral("Private PIN")
                                    : QStringLiteral("Private passcode"));
    credentialEntry(m_field);
    column->addWidget(m_field);
    m_busy = busy(this);
    column->addWidget(m_busy);
    m_failure = text(QString(), this);
    m_failure->setObjectName(QStringLiteral("failure"));
    showInTint(m_failure, TextTint::red);
    column->addWidget(m_failure);
    column->addStretch();
    auto *row = new QHBoxLayout();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_turnOff = new QPushButton(QStringLiteral("Turn Off High-Risk Security Mode"), this);
    m_turnOff->setObjectName(QStringLiteral("turnOff"));
    // Push buttons in a QDialog are auto-default, so Enter in the field could press one of them.
    // With it off for both, neither is pressed that way.
    m_turnOff->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel);
    row->addStretch();
    row->addWidget(m_turnOff);
    column->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &HighRiskTurnOffSheet::reject);
    connect(m_turnOff, &QPushButton::clicked, this, &HighRiskTurnOffSheet::turnOff);
    connect(m_field, &QLineEdit::textChanged, this, &HighRiskTurnOffSheet::refresh);
    // Needs the widgets above to exist. It gives the sheet its first state: bar and failure
    // hidden, and the turn-off button disabled because the field is empty.
    refresh();
}

// isVisible() also depends on the parents, so this returns an empty string while the sheet itself
// isn't on screen, even if the label holds a text.
QString HighRiskTurnOffSheet::failure() const
{
    return m_failure->isVisible() ? m_failure->text() : QString();
}

// Works out every control from m_working and the two texts. While work runs, only the bar is
// active; otherwise the failure shows if it has a text, and the turn-off button needs a non-empty
// field.
void HighRiskTurnOffSheet::refresh()
{
    m_field->setEnabled(!m_working);
    m_busy->setVisible(m_working);
    m_failure->setVisible(!m_working && !m_failure->text().isEmpty());
    m_cancel->setEnabled(!m_working);
    m_turnOff->setEnabled(!m_working && !m_field->text().isEmpty());
}

// Cancel, Escape and the window's close button all end up here. Ignoring them during work keeps
// the sheet, and with it the place where the result is reported, open until the future finishes.
void HighRiskTurnOffSheet::reject()
{
    if (m_working)
        return;
    QDialog::reject();
}

void HighRiskTurnOffSheet::turnOff()
{
    // The button is disabled in both cases, but this method is public and can be called without
    // it.
    if (m_working || m_field->text().isEmpty())
        return;
    // Set before the field is cleared: clear() emits textChanged, which runs refresh(), and that
    // must already see the working state.
    m_working = true;
    m_failure->clear();
    // Copied out first, because the field is emptied before the work starts. After a failure the
    // user has to type the credential again.
    const QString credential = m_field->text();
    m_field->clear();
    refresh();
    whenFinished(this, turnOffAction(credential), [this](QFuture<HighRiskSetupOutcome> finished) {
        const HighRiskSetupOutcome outcome = resultOf(finished);
        if (outcome.succeeded()) {
            // m_working stays true on success, so the sheet can't be cancelled or submitted again
            // before the restart takes effect.
            relaunch();
            return;
        }
        m_working = false;
        // The text is set after m_working is cleared and before refresh(), which shows the label
        // only when no work runs and the text isn't empty.
        m_failure->setText(*outcome.failure);
        refresh();
    });
}

// --- Privacy & Security inside the mode ---

HighRiskSecuritySections::HighRiskSecuritySections(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("highRiskSecurity"));
    // The default question runs a modal box and returns true only if Allow Exports was clicked.
    // Cancel and Escape both leave another button as the clicked one, so they count as no.
    askExports = [this] {
        // The question is the alert's own text, not only its window's title, which many desktops don't show.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("TovraNotes"),
                        QStringLiteral("Allow exports from these notes?"), QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("allowExportsAlert"));
        box.setInformativeText(
            QStringLiteral("An export, a file opened in another app or a copy pasted elsewhere is a "
                           "readable copy: anyone who has it can read it. TovraNotes warns you each time, "
                           "and copies stay on this computer's clipboard for two minutes."));
        QPushButton *allow = box.addButton(QStringLiteral("Allow Exports"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == allow;
    };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    QVBoxLayout *rows = nullptr;
    section(QStringLiteral("Encryption"), column, rows);
    auto *on = new QLabel(QStringLiteral("On"), this);
    showInTint(on, TextTint::green);
    rows->addWidget(labelled(QStringLiteral("Encrypt my notes"), on, this));
    // Without a vault session there is nothing to lock and the button is left out. The session is
    // held weakly because it may end while this widget still exists; a click then does nothing.
    if (VaultSession *session = model.vault()) {
        auto *lock = new QPushButton(QStringLiteral("Lock Now"), this);
        lock->setObjectName(QStringLiteral("lockNow"));
        QPointer<VaultSession> weak(session);
        connect(lock, &QPushButton::clicked, this, [weak] {
            if (weak)
                weak->lock(QStringLiteral("settings"));
        });
        rows->addWidget(lock, 0, Qt::AlignLeft);
    }
    rows->addWidget(text(QStringLiteral("These notes are encrypted on this computer and kept on this computer only."),
                         this, true, true));

    // In any other role the block is skipped and m_exports stays null, which refresh() and users
    // of exportsSwitch() have to allow for.
    if (model.presentation().highRisk() == HighRiskRole::privateVault) {
        auto *mode = new QGroupBox(this);
        mode->setObjectName(QStringLiteral("highRiskMode"));
        auto *modeRows = new QVBoxLayout(mode);
        column->addWidget(mode);
        modeRows->addWidget(labelled(QStringLiteral("High-Risk Security Mode"), new QLabel(QStringLiteral("On"), mode), mode));
        if (model.presentation().highRiskDestructionArmed()) {
            // Picks the noun for the row: a numeric credential gives "Second PIN", any other kind
            // "Second Passcode".
            const bool numeric = HighRiskModel::credentialKind(model) == CredentialKind::numeric;
            QWidget *armed = labelled(QStringLiteral("Second ") + (numeric ? QStringLiteral("PIN") : QStringLiteral("Passcode")),
                                      new QLabel(QStringLiteral("Destroys these notes"), mode), mode);
            armed->setObjectName(QStringLiteral("destruction"));
            modeRows->addWidget(armed);
        }
        m_exports = new QCheckBox(QStringLiteral("Allow Exports"), mode);
        m_exports->setObjectName(QStringLiteral("allowExports"));
        modeRows->addWidget(m_exports);
        auto *turnOff = new QPushButton(QStringLiteral("Turn Off\u2026"), mode);
        turnOff->setObjectName(QStringLiteral("turnOff"));
        showInTint(turnOff, TextTint::red);
        modeRows->addWidget(turnOff, 0, Qt::AlignLeft);
        modeRows->addWidget(text(QStringLiteral("These notes open only with your private PIN or passcode on this "
                                                "computer. They don't sync, and there is no quick unlock. With exports "
                                                "off, TovraNotes makes no exports, and what you copy or drag from a "
                                                "note stays in TovraNotes; Share, Look Up, Translate and web search "
                                                "are off in notes. The system's own fields (a title, Search) work as "
                                                "in any app."),
                                 mode, true, true));
        // Turning exports off is stored without a question; turning them on needs a yes first.
        // Either way refresh() runs when the write has finished, so the switch ends on the stored
        // value even if that didn't change.
        connect(m_exports, &QCheckBox::toggled, this, [this](bool wanted) {
            QPointer<AppModel> model(&m_model);
            if (!wanted) {
                whenFinished(this, HighRiskModel::setExportsAllowed(m_model, false), [this] { refresh(); });
                return;
            }
            // The switch shows the stored value until the question is answered yes.
            refresh();
            // An empty askExports counts as no, so exports are never allowed without an answer.
            if (askExports && askExports())
                whenFinished(this, HighRiskModel::setExportsAllowed(m_model, true), [this] { refresh(); });
        });
        connect(turnOff, &QPushButton::clicked, this, &HighRiskSecuritySections::openTurnOff);
        // Follows changes to the setting made elsewhere. The connection is kept in m_outside so
        // that the destructor can cut it.
        m_outside += connect(&model.presentation(), &PresentationController::exportsAllowedChanged, this,
                &HighRiskSecuritySections::refresh);
    }
    column->addStretch();
    refresh();
}

void HighRiskSecuritySections::refresh()
{
    if (!m_exports)
        return;
    // Without the blocker, showing the stored value would fire toggled and so start another write
    // or ask the question again.
    const QSignalBlocker quiet(m_exports);
    m_exports->setChecked(m_model.presentation().exportsAllowed());
}

// The old sheet is deleted through the event loop, not at once, so this is fine even if a signal
// from that sheet led here. m_sheet points to the new one straight away.
void HighRiskSecuritySections::openTurnOff()
{
    // A fresh sheet each time: no credential or failure carried over.
    if (m_sheet)
        m_sheet->deleteLater();
    m_sheet = new HighRiskTurnOffSheet(m_model, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->show();
}

// Cuts the links to the model's objects while this object is still whole. QObject would drop them
// only in its own destructor, after the members here are gone.
HighRiskSecuritySections::~HighRiskSecuritySections() { m_outside.cut(); }

} // namespace tovra
