/*
 * Builds the setup dialog once, then keeps it in step with one HighRiskSetupForm. Handlers write
 * an edit into m_form and call refresh(), which derives texts, visibility and enabled states from
 * the form; edits to the sample notes skip that, as nothing else on the sheet depends on them.
 * Turning on and the device check run as futures, and the form's working and checking flags keep
 * the two from overlapping and the dialog from being dismissed meanwhile. A successful setup ends
 * in a relaunch, a failed one returns to the dialog with the credentials emptied.
 */
#include "TovraNotes/Views/HighRisk/HighRiskSetupSheet.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/HighRisk/HighRiskGateView.h"
#include "TovraNotes/Views/HighRisk/HighRiskViewParts.h"
#include "TovraNotes/Views/HighRisk/HighRiskViews.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SystemTpm.h"
#include "TovraSecurityMode/CredentialGenerator.h"
#include "TovraSecurityMode/DeviceCheck.h"
#include "TovraSecurityMode/KeychainSecretStore.h"
#include "TovraStore/NoteStore.h"
#include "TovraText/FieldText.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QSettings>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

using HighRiskViewParts::busy;
using HighRiskViewParts::section;
using HighRiskViewParts::text;

// Starts empty; the caller or refresh() gives it its text, and refresh() decides when it is
// visible.
QLabel *problem(QWidget *parent)
{
    QLabel *label = text(QString(), parent, false, true);
    showInTint(label, TextTint::red);
    return label;
}

// Asks the model for its cloud copies on each call, so the footers follow the present state rather
// than the list taken when the sheet was built.
QString names(AppModel &model)
{
    return HighRisk::names(HighRiskModel::cloudCopies(model));
}

int sampleCount()
{
    // bounded(3) gives 0, 1 or 2, so a draw has 3, 4 or 5 notes. The count varies so that it isn't
    // the same on each setup.
    return 3 + int(QRandomGenerator::system()->bounded(3));
}

} // namespace

// Chooses between two descriptions of who can copy the device keys. The false case also serves
// while it isn't known yet whether there is a TPM, so the sheet shows the weaker protection until
// a look finds one.
QString HighRiskSetupSheet::keyHolderText(bool tpm)
{
    return tpm ? QStringLiteral("The device keys of both sets of notes are made in this computer's TPM and never leave "
                                "it: a copy of the disk can't try credentials elsewhere. Programs running as you can "
                                "still use them here while your keyring is unlocked, one try at a time.")
               : QStringLiteral("This computer has no TPM TovraNotes may use, so the device keys are software keys in "
                                "your keyring: whoever has the disk and your keyring's password, or any program "
                                "running as you, can copy them and try credentials elsewhere.");
}

// Builds the sections from top to bottom, mostly with empty labels, and leaves the wording to the
// refresh() at the end. Each section() call gets `rows` anew, and the widgets added after it go
// into that section, so moving a section means moving its whole block.
HighRiskSetupSheet::HighRiskSetupSheet(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("highRiskSetup"));
    setWindowTitle(QStringLiteral("Set Up High-Risk Security Mode"));
    setWindowModality(Qt::WindowModal);
    resize(600, 760);
    // Looked up once: this list decides both whether the cloud section is built and whether
    // ready() asks for a choice. If the two disagreed, the form could wait for a choice that has
    // no buttons.
    m_copies = HighRiskModel::cloudCopies(model);
    m_form.hasCloudCopies = !m_copies.empty();
    // Drawn even though the box starts unticked, so the rows are there as soon as it is ticked.
    // take() hands the notes over only if addsSamples is on.
    m_form.samples = HighRiskSamples::draw(sampleCount());
    // The function kept in `enable` may be called after the model is gone. The weak pointer turns
    // that case into an ordinary failed outcome, which turnOn() shows like any other failure.
    QPointer<AppModel> weak(&model);
    enable = [weak](HighRiskModel::Enabling request) {
        if (!weak)
            return QtFuture::makeReadyFuture(HighRiskSetupOutcome{QStringLiteral("High-Risk Security Mode couldn't be set up. Nothing was changed.")});
        return HighRiskModel::enable(*weak, HighRiskDefaults::completed(std::move(request)));
    };
    // check() and turnOn() reach the device check and the restart only through these function
    // members, so either can be replaced without changing the methods that call them.
    deviceCheck = [] { return HRSMDeviceCheck::runOnThisDevice(100).text(); };
    relaunch = [] { Relaunch::now(); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Long texts wrap to the sheet's width rather than widen it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    QVBoxLayout *rows = nullptr;

    // What it does
    section(QStringLiteral("What it does"), column, rows);
    QLabel *preview = text(QStringLiteral("High-Risk Security Mode is a preview. It hasn't yet been reviewed by an "
                                          "independent cryptographer or tested against a forensic examiner, so don't "
                                          "rely on it where your safety depends on it."),
                           body);
    QFont medium = preview->font();
    medium.setWeight(QFont::Medium);
    preview->setFont(medium);
    rows->addWidget(preview);
    QLabel *explains = text(QString(), body);
    explains->setObjectName(QStringLiteral("explains"));
    rows->addWidget(explains);
    QLabel *limits = text(QString(), body, true);
    limits->setObjectName(QStringLiteral("limits"));
    rows->addWidget(limits);
    // These labels are also found by object name in refresh(), which sets their text whenever the
    // noun may have changed.
    m_nouned << explains << limits;

    // Both use
    QGroupBox *kinds = section(QStringLiteral("Both use"), column, rows);
    m_kinds = new QButtonGroup(kinds);
    auto *passcode = new QRadioButton(
        QStringLiteral("Passcode (%1 or more characters)").arg(CredentialPolicy::minimumCharacters), kinds);
    auto *pin = new QRadioButton(QStringLiteral("PIN (%1 or more digits)").arg(CredentialPolicy::minimumDigits), kinds);
    passcode->setObjectName(QStringLiteral("kindPasscode"));
    pin->setObjectName(QStringLiteral("kindPIN"));
    // The button ids are the enum's own values. The click handler casts an id back to a
    // CredentialKind, and refresh() finds the button to check by the same number, so both
    // directions depend on this.
    m_kinds->addButton(passcode, int(CredentialKind::alphanumeric));
    m_kinds->addButton(pin, int(CredentialKind::numeric));
    rows->addWidget(passcode);
    rows->addWidget(pin);
    QLabel *kindFooter = text(QString(), body, true, true);
    kindFooter->setObjectName(QStringLiteral("kindFooter"));
    rows->addWidget(kindFooter);
    m_nouned << kindFooter;
    // idClicked comes from a user's click, not from setChecked(), so refresh() can check the
    // current button without getting back into setKind(), which would otherwise be asked to clear
    // the credentials.
    connect(m_kinds, &QButtonGroup::idClicked, this, [this](int id) {
        m_form.setKind(CredentialKind(id));
        refresh();
    });

    // Adding the box to this layout gives it `body` as parent, which is why credentialSection()
    // can make it without one.
    column->addWidget(credentialSection(true));
    column->addWidget(credentialSection(false));

    // Destruction
    QGroupBox *destruction = section(QString(), column, rows);
    destruction->setObjectName(QStringLiteral("destruction"));
    m_destroys = new QCheckBox(QStringLiteral("Destroys My Notes"), destruction);
    m_destroys->setObjectName(QStringLiteral("destroys"));
    m_understandsDestruction = new QCheckBox(destruction);
    m_understandsDestruction->setObjectName(QStringLiteral("understandsDestruction"));
    m_destructionFooter = text(QString(), body, true, true);
    rows->addWidget(m_destroys);
    // A check box doesn't wrap its text: the long acknowledgement is a label beside an empty box.
    m_understandsDestructionText = text(QString(), destruction);
    // The box and its label sit in one widget so that a single setVisible() in refresh() hides
    // both while destruction is off.
    m_understandsDestructionRow = new QWidget(destruction);
    auto *destructionLine = new QHBoxLayout(m_understandsDestructionRow);
    destructionLine->setContentsMargins(0, 0, 0, 0);
    destructionLine->addWidget(m_understandsDestruction, 0, Qt::AlignTop);
    destructionLine->addWidget(m_understandsDestructionText, 1);
    rows->addWidget(m_understandsDestructionRow);
    rows->addWidget(m_destructionFooter);
    // Ticking this only reveals the acknowledgement and changes the wording; ready() then also
    // waits for understandsDestruction. Unticking leaves that acknowledgement as it was, and
    // ready() ignores it.
    connect(m_destroys, &QCheckBox::toggled, this, [this](bool on) {
        m_form.destroys = on;
        refresh();
    });
    connect(m_understandsDestruction, &QCheckBox::toggled, this, [this](bool on) {
        m_form.understandsDestruction = on;
        refresh();
    });

    // The other notes
    section(QStringLiteral("The other notes"), column, rows);
    m_addsSamples = new QCheckBox(QStringLiteral("Start them with a few ordinary notes"), body);
    m_addsSamples->setObjectName(QStringLiteral("addsSamples"));
    rows->addWidget(m_addsSamples);
    // Holds the note rows and their two buttons together, so the whole block appears and
    // disappears with the check box above it.
    m_samples = new QWidget(body);
    auto *sampleColumn = new QVBoxLayout(m_samples);
    sampleColumn->setContentsMargins(0, 0, 0, 0);
    // A layout of its own for the rows lets rebuildSamples() empty it completely without touching
    // the buttons below.
    m_sampleRows = new QVBoxLayout();
    sampleColumn->addLayout(m_sampleRows);
    auto *sampleButtons = new QHBoxLayout();
    auto *others = new QPushButton(QStringLiteral("Other Notes"), m_samples);
    auto *removeAll = new QPushButton(QStringLiteral("Remove All"), m_samples);
    sampleButtons->addWidget(others);
    sampleButtons->addWidget(removeAll);
    sampleButtons->addStretch();
    sampleColumn->addLayout(sampleButtons);
    rows->addWidget(m_samples);
    m_samplesFooter = text(QString(), body, true, true);
    rows->addWidget(m_samplesFooter);
    connect(m_addsSamples, &QCheckBox::toggled, this, [this](bool on) {
        m_form.addsSamples = on;
        refresh();
    });
    // A new draw replaces the notes, edits included, so the rows must be rebuilt at once: the old
    // ones carry ids that may no longer be in the form.
    connect(others, &QPushButton::clicked, this, [this] {
        m_form.samples = HighRiskSamples::draw(sampleCount());
        rebuildSamples();
    });
    // Goes through the check box so that its toggled handler updates the form and the view. The
    // notes themselves stay in m_form.samples, so ticking the box again brings back the same ones
    // with their edits.
    connect(removeAll, &QPushButton::clicked, this, [this] { m_addsSamples->setChecked(false); });
    rebuildSamples();

    // The cloud copy
    if (!m_copies.empty()) {
        // The section is made only when there is a copy to decide about; m_cloudFooter is set here
        // and tested in refresh() for that reason.
        const QString places = names(model);
        QGroupBox *cloud = section(QStringLiteral("Your notes' copy at %1").arg(places), column, rows);
        m_cloud = new QButtonGroup(cloud);
        auto *remove = new QRadioButton(QStringLiteral("Delete it from %1").arg(places), cloud);
        auto *keep = new QRadioButton(QStringLiteral("Keep it there, readable"), cloud);
        remove->setObjectName(QStringLiteral("cloudDelete"));
        keep->setObjectName(QStringLiteral("cloudKeep"));
        m_cloud->addButton(remove, int(CloudCopyChoice::remove));
        m_cloud->addButton(keep, int(CloudCopyChoice::keep));
        rows->addWidget(remove);
        rows->addWidget(keep);
        m_cloudFooter = text(QString(), body, true, true);
        rows->addWidget(m_cloudFooter);
        rows->addWidget(text(HighRisk::leavingFooter(m_copies), body, true, true));
        // Neither button is checked at the start and refresh() doesn't check one, so cloudCopy
        // stays empty, and ready() false, until the user has chosen.
        connect(m_cloud, &QButtonGroup::idClicked, this, [this](int id) {
            m_form.cloudCopy = CloudCopyChoice(id);
            refresh();
        });
    }

    // I understand
    section(QStringLiteral("I understand"), column, rows);
    // From here to the end of the constructor this array hides the names() function above. Its
    // order, loss, copies, sync, must match `fields` below and the two arrays at the end of
    // refresh(), since all four are indexed alike.
    const char *names[] = {"understandsLoss", "understandsCopies", "understandsSync"};
    bool HighRiskSetupForm::*fields[] = {&HighRiskSetupForm::understandsLoss, &HighRiskSetupForm::understandsCopies,
                                         &HighRiskSetupForm::understandsSync};
    for (int i = 0; i < 3; ++i) {
        m_understands[i] = new QCheckBox(body);
        m_understands[i]->setObjectName(QString::fromLatin1(names[i]));
        rows->addWidget(m_understands[i]);
        // The member pointer is captured by value because `fields` and the loop variable are gone
        // by the time a box is toggled. One handler then serves all three flags.
        connect(m_understands[i], &QCheckBox::toggled, this, [this, field = fields[i]](bool on) {
            m_form.*field = on;
            refresh();
        });
    }
    rows->addWidget(text(QStringLiteral("Your TovraNotes account stays signed in, but isn't asked for anything while "
                                        "this mode is on, except to send or open a sealed note (the account's service "
                                        "then sees who it's to or from). TovraNotes no longer shows where your notes "
                                        "were kept. Your calendars' sign-ins move into your private notes: they work "
                                        "there only."),
                         body, true, true));

    m_failure = text(QString(), body);
    m_failure->setObjectName(QStringLiteral("failure"));
    showInTint(m_failure, TextTint::red);
    column->addWidget(m_failure);

    // Device check
    section(QStringLiteral("Device check"), column, rows);
    // Whether the TPM is known to be there: asked without waiting, told again when a look ends.
    const auto tpmKnown = [] { return SystemTpm::instance().known().value_or(nullptr) != nullptr; };
    QLabel *holder = text(keyHolderText(tpmKnown()), body, true, true);
    holder->setObjectName(QStringLiteral("keyHolder"));
    // The label is the connection's context as well as its target: the TPM object isn't owned by
    // this sheet, and the connection has to end when the label is deleted.
    connect(&SystemTpm::instance(), &SystemTpm::looked, holder,
            [holder, tpmKnown] { holder->setText(keyHolderText(tpmKnown())); });
    rows->addWidget(holder);
    auto *checkRow = new QHBoxLayout();
    m_checkButton = new QPushButton(body);
    m_checkButton->setObjectName(QStringLiteral("checkDevice"));
    m_checkBusy = busy(body);
    m_copyReport = new QPushButton(QStringLiteral("Copy Report"), body);
    checkRow->addWidget(m_checkButton);
    checkRow->addWidget(m_checkBusy);
    checkRow->addStretch();
    checkRow->addWidget(m_copyReport);
    rows->addLayout(checkRow);
    m_report = text(QString(), body, false, true);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(m_report);
    rows->addWidget(text(QStringLiteral("Makes a throwaway setup with this computer's keyring, apart from your notes "
                                        "and keys, unlocks it normally and then with destruction, and reports what the "
                                        "keyring shows before and after each, then removes all of it. Nothing of your "
                                        "notes or of High-Risk Security Mode is read or changed. Takes about half a "
                                        "minute."),
                         body, true, true));
    connect(m_checkButton, &QPushButton::clicked, this, &HighRiskSetupSheet::check);
    // The button is hidden while there is no report, and the test keeps the handler from reading
    // an empty optional all the same.
    connect(m_copyReport, &QPushButton::clicked, this, [this] {
        if (m_form.checkReport)
            QGuiApplication::clipboard()->setText(*m_form.checkReport);
    });
    column->addStretch();
    // Given to the scroll area once its layout is filled; the stretch factor below gives the area
    // all spare height, so the bar stays at the bottom and doesn't scroll away.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The bottom bar
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 16, 16, 16);
    m_working = busy(bar);
    m_bottomText = text(QString(), bar, true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    m_turnOn = new QPushButton(QStringLiteral("Turn On High-Risk Security Mode"), bar);
    m_turnOn->setObjectName(QStringLiteral("turnOn"));
    // Enter in a credential field presses this button. While the form isn't ready the button is
    // disabled, so Enter then turns nothing on.
    m_turnOn->setDefault(true);
    barRow->addWidget(m_working);
    barRow->addWidget(m_bottomText, 1);
    barRow->addWidget(m_cancel);
    barRow->addWidget(m_turnOn);
    outer->addWidget(bar);
    connect(m_cancel, &QPushButton::clicked, this, &HighRiskSetupSheet::reject);
    connect(m_turnOn, &QPushButton::clicked, this, &HighRiskSetupSheet::turnOn);
    // Has to come last: it uses the widgets of every section, looks some up by name and fills the
    // labels left empty above.
    refresh();
}

// Makes the private section or the second one with the same widgets and handlers; isPrimary picks
// the names, the fixed footer and which half of the form the handlers write to.
QWidget *HighRiskSetupSheet::credentialSection(bool isPrimary)
{
    auto *box = new QGroupBox();
    box->setObjectName(isPrimary ? QStringLiteral("primarySection") : QStringLiteral("alternativeSection"));
    auto *rows = new QVBoxLayout(box);
    // Index 0 is the private credential and 1 the second. refresh() walks the array with the same
    // mapping, so swapping them here would show one credential's text in the other's field.
    Section &s = m_sections[isPrimary ? 0 : 1];
    s.title = new QLabel(box);
    QFont bold = s.title->font();
    bold.setWeight(QFont::DemiBold);
    s.title->setFont(bold);
    s.credential = new QLineEdit(box);
    s.credential->setObjectName(isPrimary ? QStringLiteral("primary") : QStringLiteral("alternative"));
    s.again = new QLineEdit(box);
    s.again->setObjectName(isPrimary ? QStringLiteral("primaryAgain") : QStringLiteral("alternativeAgain"));
    s.again->setPlaceholderText(QStringLiteral("Again"));
    for (QLineEdit *field : {s.credential, s.again}) {
        field->setEchoMode(QLineEdit::Password);
        credentialEntry(field);
    }
    s.shown = new QLabel(box);
    s.shown->setObjectName(QStringLiteral("shown"));
    QFont shown = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Larger than the surrounding text, as it has to be read and learned: a 10-point system font
    // becomes 14 points.
    shown.setPointSizeF(shown.pointSizeF() * 1.4);
    s.shown->setFont(shown);
    s.hint = text(QString(), box, true, true);
    s.random = new QPushButton(box);
    s.random->setObjectName(QStringLiteral("random"));
    s.problems = problem(box);
    s.problems->setObjectName(QStringLiteral("problems"));
    s.mismatch = problem(box);
    // The wording never changes, so it is set once here and refresh() only shows or hides it.
    s.mismatch->setText(QStringLiteral("The two don't match."));
    rows->addWidget(s.title);
    rows->addWidget(s.credential);
    rows->addWidget(s.again);
    rows->addWidget(s.shown);
    rows->addWidget(s.hint);
    rows->addWidget(s.random, 0, Qt::AlignLeft);
    rows->addWidget(s.problems);
    rows->addWidget(s.mismatch);
    rows->addWidget(text(isPrimary ? QStringLiteral("Opens your notes. Forget it, and they can't be opened by anyone, "
                                                    "TovraNotes included.")
                                   : QStringLiteral("Opens the other notes. It must be clearly different from the "
                                                    "private one."),
                         box, true, true));
    // textChanged also fires when refresh() itself sets the text. The m_updating test lets only
    // the user's edits through to the form.
    connect(s.credential, &QLineEdit::textChanged, this, [this, isPrimary](const QString &value) {
        if (m_updating)
            return;
        m_form.setCredential(isPrimary, value);
        refresh();
    });
    connect(s.again, &QLineEdit::textChanged, this, [this, isPrimary](const QString &value) {
        if (m_updating)
            return;
        m_form.setRepetition(isPrimary, value);
        refresh();
    });
    // If the generator throws, useRandom() leaves the form alone and the refresh shows the same
    // fields as before. Otherwise the new credential appears in its field and below it, with the
    // repetition empty.
    connect(s.random, &QPushButton::clicked, this, [this, isPrimary] {
        m_form.useRandom(isPrimary, [](CredentialKind kind, const std::optional<QString> &other) {
            return CredentialGenerator::random(kind, other);
        });
        refresh();
    });
    return box;
}

// Throws away the rows and makes one for each note in the form. Needed whenever m_form.samples is
// replaced, not when a note is edited, so the field being typed in isn't destroyed.
void HighRiskSetupSheet::rebuildSamples()
{
    // takeAt() hands the item over to the caller, and a layout item doesn't own its widget, so
    // both are deleted. Deleting the row's widget takes its fields and their connections with it.
    while (QLayoutItem *item = m_sampleRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const HighRiskSamples::Note &note : m_form.samples) {
        auto *row = new QWidget(m_samples);
        auto *stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        auto *title = new QLineEdit(note.title, row);
        title->setPlaceholderText(QStringLiteral("Title"));
        auto *body = new QPlainTextEdit(note.text, row);
        body->setPlaceholderText(QStringLiteral("Text"));
        body->setForegroundRole(QPalette::PlaceholderText);
        const int line = body->fontMetrics().lineSpacing();
        // Room for two to five lines plus 12 pixels. With a line spacing of 16, a text of one line
        // gets 2 * 16 + 12 = 44, three lines get 60 and ten lines get 92. Set once from the first
        // text: the box doesn't grow while typing.
        body->setFixedHeight(std::clamp(int(note.text.count(QLatin1Char('\n'))) + 1, 2, 5) * line + 12);
        stack->addWidget(title);
        stack->addWidget(body);
        m_sampleRows->addWidget(row);
        // The handlers keep the id instead of a pointer to the note, because a new draw replaces
        // the vector's contents and would leave a pointer dangling. An id that isn't found changes
        // nothing.
        const QUuid id = note.id;
        const auto edit = [this, id](const std::function<void(HighRiskSamples::Note &)> &change) {
            for (HighRiskSamples::Note &n : m_form.samples)
                if (n.id == id)
                    change(n);
        };
        connect(title, &QLineEdit::textChanged, this,
                [edit](const QString &value) { edit([&](HighRiskSamples::Note &n) { n.title = value; }); });
        // `body` is the sender itself, so it exists whenever this runs. The signal carries no
        // text, which is why the document is read here.
        connect(body, &QPlainTextEdit::textChanged, this,
                [edit, body] { edit([&](HighRiskSamples::Note &n) { n.text = fieldLines(*body->document()); }); });
    }
}

// Writes the whole form into the widgets, whichever part of it changed. It never changes the form,
// so it can be called after any edit. The constructor must have finished building the widgets
// first.
void HighRiskSetupSheet::refresh()
{
    const QString noun = m_form.noun();
    const bool numeric = m_form.kind == CredentialKind::numeric;
    // Set for the whole method, because setText() below fires textChanged and the handlers would
    // otherwise call refresh() from inside itself. There must be no return between here and the
    // reset at the end, or later typing would be ignored.
    m_updating = true;
    m_kinds->button(int(m_form.kind))->setChecked(true);
    // The four findChild() calls in this method rely on the object names given in the constructor:
    // a name changed in one place alone gives a null pointer here. arg() replaces each %1 in the
    // text, so one call makes both "Two PINs" and "Your private PIN".
    findChild<QLabel *>(QStringLiteral("explains"))
        ->setText(QStringLiteral("Two %1s open two separate, encrypted sets of notes. Your private %1 opens your notes. "
                                 "A second %1 opens other notes instead, ordinary ones you can edit. Both use the same "
                                 "window, and nothing there shows which one was typed. Quick unlock is never used.")
                      .arg(noun));
    findChild<QLabel *>(QStringLiteral("limits"))
        ->setText(QStringLiteral("It doesn't make you safe from everything: someone who knows TovraNotes can tell this "
                                 "mode is on from its %1 window, may take the other notes for a decoy (more so if they "
                                 "look unused), and can demand both %1s or see what an unlocked computer shows. Copies "
                                 "made before (backups, other devices, exports) stay as they are.")
                      .arg(noun));
    findChild<QLabel *>(QStringLiteral("kindFooter"))
        ->setText(QStringLiteral("Use a random one: a %1 you think of yourself is far easier to guess. Someone who can "
                                 "run their own software on this computer while it's unlocked can try guesses much "
                                 "faster than this window allows, starting with dates, numbers from your life, words "
                                 "and patterns. A random passcode is stronger than a random PIN.")
                      .arg(noun));
    for (int i = 0; i < 2; ++i) {
        Section &s = m_sections[i];
        const bool isPrimary = i == 0;
        const QString &value = isPrimary ? m_form.primary : m_form.alternative;
        const QString &again = isPrimary ? m_form.primaryAgain : m_form.alternativeAgain;
        const std::optional<QString> &shown = isPrimary ? m_form.shownPrimary : m_form.shownAlternative;
        // Gives "Private PIN" or "Second passcode", for example, and the placeholder and
        // accessible name reuse it so that the three can't differ.
        s.title->setText((isPrimary ? QStringLiteral("Private ") : QStringLiteral("Second ")) + noun);
        s.credential->setPlaceholderText(s.title->text());
        s.credential->setAccessibleName(s.title->text());
        // The text is set only if it differs. setText() moves the cursor to the end and drops the
        // undo history, so setting it after each keystroke would make editing in the middle of a
        // credential impossible.
        if (s.credential->text() != value)
            s.credential->setText(value);
        if (s.again->text() != again)
            s.again->setText(again);
        // A generated credential is shown only while it is still the one in the field. The random
        // button takes the opposite state, so it returns once the credential has been typed back
        // or changed.
        const bool showing = shown && *shown == value;
        s.shown->setVisible(showing);
        s.hint->setVisible(showing);
        s.random->setVisible(!showing);
        if (showing) {
            // The label shows the form made for reading, while the repetition is compared with the
            // plain value. The hint therefore says what to type: digits only for a PIN, the
            // hyphens too for a passcode.
            s.shown->setText(CredentialGenerator::readable(*shown, m_form.kind));
            s.hint->setText(numeric ? QStringLiteral("Learn it now, then type it again above, digits only. It isn't "
                                                     "shown again.")
                                    : QStringLiteral("Learn it now, then type it again above, hyphens included. It "
                                                     "isn't shown again."));
        }
        s.random->setText(numeric ? QStringLiteral("Use a Random PIN") : QStringLiteral("Use a Random Passcode"));
        QStringList lines;
        // Both lists are rebuilt on each pass, since an edit to the private credential can also
        // change what is wrong with the second.
        for (CredentialProblem p : isPrimary ? m_form.primaryProblems() : m_form.alternativeProblems())
            lines << explanation(p);
        s.problems->setText(lines.join(QLatin1Char('\n')));
        s.problems->setVisible(!lines.isEmpty());
        // An empty repetition isn't reported as a mismatch, though ready() still refuses it. With
        // "abcd" above, the message appears at "a" and goes at "abcd".
        s.mismatch->setVisible(!again.isEmpty() && again != value);
        s.credential->setEnabled(!m_form.working);
        s.again->setEnabled(!m_form.working);
    }
    findChild<QGroupBox *>(QStringLiteral("destruction"))->setTitle(QStringLiteral("The second ") + noun);
    // The toggled handlers have no m_updating test. They need none: a click has already put its
    // value into the form, so setChecked() finds the box in that state and fires nothing.
    m_destroys->setChecked(m_form.destroys);
    m_understandsDestructionRow->setVisible(m_form.destroys);
    m_understandsDestruction->setChecked(m_form.understandsDestruction);
    m_understandsDestructionText->setText(QStringLiteral("Typing the second %1 makes my notes unreadable on this computer, "
                                                     "though not from a copy of it made before, and it can't be undone.")
                                          .arg(noun));
    // The box itself has no text, so a screen reader would have nothing to say for it without
    // this.
    m_understandsDestruction->setAccessibleName(m_understandsDestructionText->text());
    m_destructionFooter->setText(
        m_form.destroys
            ? QStringLiteral("The second %1 first destroys the keys to your notes on this computer, then opens the "
                             "other notes. Copies made before survive it: backups, other devices, exports and any copy "
                             "of this computer's disk made earlier. With one of those, this computer and your private "
                             "%1 can still open your notes. Someone examining this computer may be able to tell it "
                             "happened, and destruction hasn't been reviewed by an independent cryptographer or tested "
                             "against forensic tools. After that, this mode can't be turned off on this computer, "
                             "because turning it off needs your private notes.")
                  .arg(noun)
            : QStringLiteral("The second %1 never opens your notes, and never deletes them.").arg(noun));
    m_addsSamples->setChecked(m_form.addsSamples);
    m_samples->setVisible(m_form.addsSamples);
    m_samplesFooter->setText(m_form.addsSamples
                                 ? QStringLiteral("Change them so they're yours: they're drawn from examples that come "
                                                  "with TovraNotes, which anyone can look at. Notes that are used look "
                                                  "more ordinary than notes that aren't.")
                                 : QStringLiteral("They start empty. Add notes of your own to them after, so they look "
                                                  "used."));
    if (m_cloudFooter) {
        const QString places = names(m_model);
        // Three cases: no choice yet, keep, and delete. The optional is tested before it is read,
        // so the order of the conditions matters.
        m_cloudFooter->setText(
            !m_form.cloudCopy ? QStringLiteral("Your notes as they are now are readable there, to anyone who gets into "
                                               "that account.")
            : *m_form.cloudCopy == CloudCopyChoice::keep
                ? QStringLiteral("Your notes stay readable there as they are now, to anyone who gets into your %1 "
                                 "account. Your changes from now on don't go there.")
                      .arg(places)
                : QStringLiteral("TovraNotes first brings in what your other devices sent there, then deletes your "
                                 "notes there before turning this on; if either fails, nothing is turned on. %1 may "
                                 "keep deleted files in its trash and version history for a while: empty them there "
                                 "too. Other devices that sync these notes keep their own copy and can put it back: "
                                 "stop syncing on them first.")
                      .arg(places));
    }
    // In the same order as the constructor's arrays. Only the first text depends on the noun, but
    // all three are set here, as the boxes are made without any.
    const QString understands[] = {QStringLiteral("Without the private %1, my notes are gone for good").arg(noun),
                                   QStringLiteral("Backups and copies made before stay as they are"),
                                   QStringLiteral("My notes stop syncing to other devices")};
    const bool values[] = {m_form.understandsLoss, m_form.understandsCopies, m_form.understandsSync};
    for (int i = 0; i < 3; ++i) {
        m_understands[i]->setText(understands[i]);
        m_understands[i]->setChecked(values[i]);
    }
    m_failure->setText(m_form.failure.value_or(QString()));
    m_failure->setVisible(bool(m_form.failure));
    m_checkButton->setText(m_form.checking ? QStringLiteral("Checking\u2026") : QStringLiteral("Check This Computer"));
    m_checkButton->setEnabled(!m_form.checking && !m_form.working);
    m_checkBusy->setVisible(m_form.checking);
    m_copyReport->setVisible(bool(m_form.checkReport));
    m_report->setText(m_form.checkReport.value_or(QString()));
    m_report->setVisible(bool(m_form.checkReport));
    m_working->setVisible(m_form.working);
    m_bottomText->setText(m_form.working
                              ? QStringLiteral("Turning on\u2026")
                              : QStringLiteral("TovraNotes then starts again at the %1 window.").arg(noun));
    // The same condition as in reject(), so the button never looks usable when a click would do
    // nothing.
    m_cancel->setEnabled(!m_form.working && !m_form.checking);
    m_turnOn->setEnabled(m_form.canTurnOn());
    m_updating = false;
}

// Cancel, Escape and the window's close button all come through here, so this one test covers each
// way of dismissing the dialog.
void HighRiskSetupSheet::reject()
{
    // Neither a running setup nor a device check may be walked away from.
    if (m_form.working || m_form.checking)
        return;
    QDialog::reject();
}

// Starts the setup with the credentials taken out of the form. On failure the message is shown and
// both credentials must be entered again, while the kind, the acknowledgements and the sample
// notes are kept.
void HighRiskSetupSheet::turnOn()
{
    // Tested again here so that the rule doesn't rest on the button's enabled state alone.
    if (!m_form.canTurnOn())
        return;
    m_form.working = true;
    m_form.failure.reset();
    // Comes before refresh() so that the refresh empties the visible fields too, before the work
    // has begun. After it ready() is false, so the request can't be made a second time from the
    // same form.
    HighRiskModel::Enabling request = m_form.take();
    refresh();
    whenFinished(this, enable(std::move(request)), [this](QFuture<HighRiskSetupOutcome> finished) {
        const HighRiskSetupOutcome outcome = resultOf(finished);
        if (outcome.succeeded()) {
            // Stays working until the process ends.
            relaunch();
            return;
        }
        m_form.failure = outcome.failure;
        // Reset only on this path. Without it the sheet would stay locked after a failure, with
        // Cancel and the fields disabled.
        m_form.working = false;
        refresh();
    });
}

// Runs the device check and shows its report. It refuses to start during a setup, and canTurnOn()
// is false during a check, so the two don't use the keyring at the same time from this sheet.
void HighRiskSetupSheet::check()
{
    if (m_form.checking || m_form.working)
        return;
    m_form.checking = true;
    // The old report goes before the new check starts, so an earlier result can't be taken for the
    // current one.
    m_form.checkReport.reset();
    refresh();
    // Copied so that the work carries its own function and doesn't reach into the sheet while it
    // runs.
    std::function<QString()> run = deviceCheck;
    // Half a minute of keyring and TPM answers: on the pool it would hold the only thread one core has.
    whenFinished(this, workAlone<QString>([run] { return run(); }), [this](QFuture<QString> finished) {
        // An exception from the check becomes a line in the report. It must not get past this
        // point, because the reset of `checking` below is what enables Cancel and the check button
        // again.
        try {
            m_form.checkReport = takeFinished(finished);
        } catch (const std::exception &) {
            m_form.checkReport = QStringLiteral("The check stopped before it was done.");
        }
        m_form.checking = false;
        refresh();
    });
}

} // namespace tovra
