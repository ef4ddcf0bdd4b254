/*
 * Builds the encryption settings pane as one scrollable body that is thrown away and rebuilt
 * whenever a fact it shows changes. Whether a session was passed to the constructor decides
 * between the two bodies: without one the pane offers turning encryption on, joining or restoring;
 * with one it offers the vault's actions and the device settings. The pane changes no encryption
 * itself: its buttons call the given actions or lock the session, while the device section writes
 * the settings and switches quick unlock through the session. Storage facts arrive as a compared
 * snapshot and note counts through the list's signal, so a rebuild happens only on a real
 * difference. Quick unlock is asynchronous, and its switch stays disabled until the key store has
 * answered.
 */
#include "TovraNotes/Views/Settings/SecuritySettingsView.h"

#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SecretService.h"
#include "TovraStorage/SyncService.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraSync/StorageProvider.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <array>

namespace tovra {

namespace {
// The one table behind both sheet() and rawValue(), searched from the top. A sheet added to the
// enum without a row here would turn into an empty string one way and be unknown the other way.
constexpr std::array<std::pair<SecuritySettingsView::Sheet, const char *>, 7> rawValues{{
    {SecuritySettingsView::Sheet::enable, "enable"},
    {SecuritySettingsView::Sheet::join, "join"},
    {SecuritySettingsView::Sheet::disable, "disable"},
    {SecuritySettingsView::Sheet::passphrase, "passphrase"},
    {SecuritySettingsView::Sheet::recovery, "recovery"},
    {SecuritySettingsView::Sheet::rekey, "rekey"},
    {SecuritySettingsView::Sheet::pair, "pair"},
}};

// The parent owns the label. Wrapping matters because the pane never scrolls sideways: a long text
// has to grow in height instead.
QLabel *text(const QString &words, QWidget *parent, bool secondary = true)
{
    auto *label = new QLabel(words, parent);
    label->setWordWrap(true);
    // A palette role rather than a fixed colour, so the dimmed text follows a change of palette.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The object name is the key button() searches by, so it has to stay the same even when the title
// is reworded.
QPushButton *named(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    return button;
}

// Hands back two things: the box as the result and its layout through `rows`, which callers pass
// in as null. The box owns the layout, so neither needs deleting.
QGroupBox *section(const QString &header, QWidget *parent, QVBoxLayout *&rows)
{
    auto *box = new QGroupBox(header, parent);
    rows = new QVBoxLayout(box);
    return box;
}

// The "Encryption" section's footer, the same whether the library is encrypted or not.
void encryptionFooter(QWidget *box, QVBoxLayout *rows)
{
    QLabel *footer = text(QStringLiteral("AES-256-GCM with random keys; your passphrase is stretched with Argon2id. This "
                                         "protects stored files and backups of them. It doesn't protect against "
                                         "malware or someone using this computer while your notes are unlocked."),
                          box);
    footer->setObjectName(QStringLiteral("encryptionFooter"));
    rows->addWidget(footer);
}
} // namespace

// The match is exact and case-sensitive: "rekey" gives Sheet::rekey, while "Rekey" or an empty
// string gives nothing.
std::optional<SecuritySettingsView::Sheet> SecuritySettingsView::sheet(const QString &raw)
{
    for (const auto &[sheet, value] : rawValues)
        if (raw == QLatin1String(value))
            return sheet;
    return std::nullopt;
}

QString SecuritySettingsView::rawValue(Sheet sheet)
{
    for (const auto &[known, value] : rawValues)
        if (known == sheet)
            return QString::fromLatin1(value);
    return {};
}

// The list and the session are borrowed, not owned, and have to outlive the pane's use of them. A
// null session selects the unencrypted body for as long as the pane exists, since the pointer is
// never reassigned.
SecuritySettingsView::SecuritySettingsView(NoteListController &list, VaultSession *session, Actions actions,
                                           Storage storage, QWidget *parent)
    : QWidget(parent), m_list(list), m_session(session), m_actions(std::move(actions)), m_storage(std::move(storage))
{
    setObjectName(QStringLiteral("securitySettings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The pane keeps its size; its sections keep the height their wrapped texts need and scroll.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("securityScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, which is what makes the labels wrap instead of running
    // past the edge.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll);
    // Has to be set before build(), because buildOff() reads it to decide on the restore button.
    m_empty = libraryEmpty();
    build();
    // Notes added (or loaded) while the pane is open take the restore away; emptying the trash
    // brings it back.
    m_outside += connect(&m_list, &NoteListController::countsChanged, this, [this] {
        // Only crossing between empty and not empty matters: going from 3 notes to 4 changes
        // nothing here, while going from 0 to 1 rebuilds the pane.
        const bool empty = libraryEmpty();
        if (empty == m_empty)
            return;
        m_empty = empty;
        // The encrypted body has no restore button, so with a session the flag is noted and the
        // body stays as it is.
        if (!m_session)
            build();
    });
}

// The trash counts as content: no notes but two in the trash is not an empty library.
bool SecuritySettingsView::libraryEmpty() const
{
    const NoteCounts &counts = m_list.counts();
    return counts.all == 0 && counts.trash == 0;
}

void SecuritySettingsView::build()
{
    // Taking the widget out first gives its ownership back to the pane. Otherwise setWidget()
    // below would delete the old body at once, possibly while one of its buttons is still
    // delivering the click that led here.
    if (m_body) {
        // Unparented at once so the old buttons can't be found; deleted once their signals are done.
        m_scroll->takeWidget();
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(20, 20, 20, 20);
    // The session pointer is the only switch between the two bodies; buildOn() and buildDevice()
    // dereference it without checking again.
    if (m_session)
        buildOn();
    else
        buildOff();
    column->addStretch();
    // The scroll area now owns the body; m_body is a plain pointer to it, used to fill it and to
    // take it out at the next build.
    m_scroll->setWidget(m_body);
}

// Takes a snapshot that can be compared and kept without the service. With a secondary copy
// configured but syncing off, hasCopies is true and syncing false, so buildOn() disables new keys,
// turning off and adding a phone alike.
SecuritySettingsView::Storage SecuritySettingsView::storageOf(const SyncService &sync)
{
    Storage storage;
    storage.syncing = sync.isSyncing();
    const std::optional<StorageConfiguration> configuration = sync.configuration();
    storage.hasCopies = storage.syncing || (configuration && configuration->secondary);
    // Without a primary kind the place stays empty, and the texts that name it fall back to
    // general words.
    if (const std::optional<StorageProviderKind> kind = sync.primaryKind())
        storage.place = StorageProviderKinds::title(*kind);
    // Kept after the library stopped syncing there, where joining would lead nowhere.
    storage.encryptedElsewhere = storage.syncing && sync.encryptedElsewhere() != nullptr;
    return storage;
}

// The comparison does more than save work: a rebuild replaces the device section too, and with it
// an error it is showing or a wait for the keyring.
void SecuritySettingsView::setStorage(Storage storage)
{
    if (storage == m_storage)
        return;
    m_storage = std::move(storage);
    build();
}

// The lambda keeps a reference to the service, which therefore has to live as long as these
// connections. Each call connects afresh, so one call per pane is enough.
void SecuritySettingsView::follow(const SyncService &sync)
{
    const auto reread = [this, &sync] { setStorage(storageOf(sync)); };
    m_outside += connect(&sync, &SyncService::setupChanged, this, reread);
    m_outside += connect(&sync, &SyncService::isSyncingChanged, this, reread);
    m_outside += connect(&sync, &SyncService::encryptedElsewhereChanged, this, reread);
    // Catches up with whatever changed before the connections existed; if the constructor was
    // given the same facts, nothing is redrawn.
    reread();
}

// Searches all descendants, so the nesting of boxes doesn't matter. The result is null when the
// current body lacks that button, such as "lockNow" without a session, and a pointer found earlier
// must not be kept across a rebuild.
QPushButton *SecuritySettingsView::button(const QString &name) const
{
    return findChild<QPushButton *>(name);
}

// Reads m_storage and m_empty as they are now; nothing in this body updates itself later, so a
// change in either needs a new build().
void SecuritySettingsView::buildOff()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(QStringLiteral("Encryption"), m_body, rows);
    auto *state = new QFormLayout;
    state->addRow(QStringLiteral("Encrypt my notes"), text(QStringLiteral("Off"), box));
    rows->addLayout(state);
    rows->addWidget(text(QStringLiteral("Your notes, their titles, tags, notebooks, tasks, attachments and search index "
                                        "are encrypted on this computer before they are written, with a passphrase "
                                        "only you know. Nobody can read them without it or your recovery key, not "
                                        "even with your computer's password."),
                         box));
    if (m_storage.syncing)
        rows->addWidget(text(QStringLiteral("Your notes sync through %1. Its copy is replaced by an encrypted one at the "
                                            "next sync; its version history may keep earlier readable versions for a "
                                            "while. Other computers syncing these notes need the passphrase once.")
                                 .arg(m_storage.place.value_or(QStringLiteral("a cloud service"))),
                             box));
    // A library another computer encrypted at the same place is joined, never encrypted anew.
    const bool joining = m_storage.encryptedElsewhere;
    if (joining)
        rows->addWidget(text(QStringLiteral("Your notes at %1 were encrypted on another computer. Enter its passphrase "
                                            "to encrypt this computer's copy too and keep syncing.")
                                 .arg(m_storage.place.value_or(QStringLiteral("the provider"))),
                             box, false));
    QPushButton *turnOn = joining ? named(QStringLiteral("Join Encrypted Notes\u2026"), QStringLiteral("join"), box)
                                  : named(QStringLiteral("Turn On Encryption\u2026"), QStringLiteral("enable"), box);
    rows->addWidget(turnOn, 0, Qt::AlignLeft);
    // `joining` is captured by value, so the sheet that opens matches the title the button was
    // given. The check on the action is needed because calling an empty std::function throws.
    connect(turnOn, &QPushButton::clicked, this, [this, joining] {
        if (m_actions.open)
            m_actions.open(joining ? Sheet::join : Sheet::enable);
    });
    // Only an empty library (no notes, an empty trash) takes in a backup.
    if (m_empty) {
        QPushButton *restore = named(QStringLiteral("Restore Encrypted Backup\u2026"), QStringLiteral("restore"), box);
        rows->addWidget(restore, 0, Qt::AlignLeft);
        connect(restore, &QPushButton::clicked, this, [this] {
            if (m_actions.restoreBackup)
                m_actions.restoreBackup();
        });
    }
    encryptionFooter(box, rows);
    m_body->layout()->addWidget(box);
}

// Every button is present in every build; those that the storage rules out are disabled and
// explained by a text, not left out.
void SecuritySettingsView::buildOn()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(QStringLiteral("Encryption"), m_body, rows);
    auto *state = new QFormLayout;
    QLabel *on = text(QStringLiteral("On"), box, false);
    showInTint(on, TextTint::green);
    state->addRow(QStringLiteral("Encrypt my notes"), on);
    state->addRow(QStringLiteral("Vault"), text(QStringLiteral("Unlocked on this computer"), box, false));
    rows->addLayout(state);
    auto *buttons = new QHBoxLayout;
    QPushButton *lockNow = named(QStringLiteral("Lock Now"), QStringLiteral("lockNow"), box);
    buttons->addWidget(lockNow);
    connect(lockNow, &QPushButton::clicked, this, [this] { m_session->lock(QStringLiteral("settings")); });
    // The inner lambda copies the sheet and captures the pane, so the connection keeps working
    // after this local helper is gone.
    auto later = [this](QPushButton *button, Sheet sheet) {
        connect(button, &QPushButton::clicked, this, [this, sheet] {
            if (m_actions.open)
                m_actions.open(sheet);
        });
    };
    QPushButton *passphrase = named(QStringLiteral("Change Passphrase\u2026"), QStringLiteral("passphrase"), box);
    QPushButton *recovery = named(QStringLiteral("New Recovery Key\u2026"), QStringLiteral("recovery"), box);
    later(passphrase, Sheet::passphrase);
    later(recovery, Sheet::recovery);
    buttons->addWidget(passphrase);
    buttons->addWidget(recovery);
    buttons->addStretch();
    rows->addLayout(buttons);
    auto *devices = new QFormLayout;
    QPushButton *pair = named(QStringLiteral("Add iPhone or iPad\u2026"), QStringLiteral("pair"), box);
    // The phone joins through the storage place, so only a syncing library can add one.
    pair->setEnabled(m_storage.syncing);
    later(pair, Sheet::pair);
    devices->addRow(QStringLiteral("iPhone or iPad"), pair);
    rows->addLayout(devices);
    if (!m_storage.syncing)
        rows->addWidget(text(QStringLiteral("To add an iPhone or iPad, sync your notes through Dropbox or Box first "
                                            "(Settings \u203A Storage & Sync): it joins from there."),
                             box));
    encryptionFooter(box, rows);
    m_body->layout()->addWidget(box);

    QVBoxLayout *whileRows = nullptr;
    QGroupBox *whileBox = section(QStringLiteral("While encrypted"), m_body, whileRows);
    whileRows->addWidget(text(
        QStringLiteral("While your notes are encrypted, TovraNotes doesn't recognize text in images and PDFs added "
                       "since, make thumbnails, take web clips, show task titles in notifications or offer Writing "
                       "Tools; exports and other apps' copies of attachments are readable files, and TovraNotes says "
                       "so first."),
        whileBox));
    // Explains why the two buttons below are disabled; it depends on the same fact as their
    // setEnabled() calls, and the two have to stay in step.
    if (m_storage.hasCopies)
        whileRows->addWidget(text(QStringLiteral("Your notes have encrypted copies at a cloud service. To make new keys "
                                                 "or turn encryption off, first keep them on This Computer only "
                                                 "(Settings \u203A Storage & Sync: Change Storage, and remove a "
                                                 "redundant copy); afterwards, sync again into a new, empty folder and "
                                                 "remove the old one at the provider."),
                                  whileBox));
    QPushButton *rekey = named(QStringLiteral("New Keys After a Compromise\u2026"), QStringLiteral("rekey"), whileBox);
    QPushButton *disable = named(QStringLiteral("Turn Off Encryption\u2026"), QStringLiteral("disable"), whileBox);
    // Copies elsewhere would keep the old keys or turn readable behind the user's back.
    rekey->setEnabled(!m_storage.hasCopies);
    disable->setEnabled(!m_storage.hasCopies);
    later(rekey, Sheet::rekey);
    later(disable, Sheet::disable);
    whileRows->addWidget(rekey, 0, Qt::AlignLeft);
    whileRows->addWidget(disable, 0, Qt::AlignLeft);
    m_body->layout()->addWidget(whileBox);
    buildDevice();
}

// Needs a session, so it is called from buildOn() only. The section is created anew each time and
// reads its state back from the session and its settings.
void SecuritySettingsView::buildDevice()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(QStringLiteral("This Computer"), m_body, rows);
    rows->addWidget(new DeviceSection(*m_session, box));
    rows->addWidget(text(QStringLiteral("Your notes also lock when this computer sleeps or its screen locks. A shared "
                                        "computer never keeps a way to unlock: everyone who uses it must type the "
                                        "passphrase, because sharing a login also shares its keyring. Quick unlock "
                                        "keeps the key in the desktop's keyring: while you're logged in, programs you "
                                        "run can read it; turning it off deletes it."),
                         box));
    m_body->layout()->addWidget(box);
}

// Built once, on first use. The minutes become the picker's item data and are what gets stored, so
// titles can be reworded freely. Zero is a real choice here, not a mark for "no delay".
const std::vector<DeviceSection::Choice> &DeviceSection::choices()
{
    static const std::vector<Choice> list{
        {0, QStringLiteral("When TovraNotes isn't in use")},
        {1, QStringLiteral("After 1 minute")},
        {5, QStringLiteral("After 5 minutes")},
        {15, QStringLiteral("After 15 minutes")},
        {30, QStringLiteral("After 30 minutes")},
        {60, QStringLiteral("After 1 hour")},
        {240, QStringLiteral("After 4 hours")},
    };
    return list;
}

// Filling the picker and loading the stored values both emit change signals. The controls are
// connected only afterwards, so showing the settings doesn't write them back.
DeviceSection::DeviceSection(VaultSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("deviceSection"));
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    m_shared = new QCheckBox(QStringLiteral("This is a shared computer"), this);
    m_minutes = new QComboBox(this);
    for (const Choice &choice : choices())
        m_minutes->addItem(choice.title, choice.minutes);
    m_quick = new QCheckBox(QStringLiteral("Unlock with your login password"), this);
    m_error = new QLabel(this);
    showInTint(m_error, TextTint::red);
    m_error->setWordWrap(true);
    m_error->hide();
    form->addRow(m_shared);
    form->addRow(QStringLiteral("Lock"), m_minutes);
    form->addRow(m_quick);
    form->addRow(m_error);
    load();
    connect(m_shared, &QCheckBox::toggled, this, &DeviceSection::sharedChanged);
    connect(m_minutes, &QComboBox::currentIndexChanged, this, &DeviceSection::minutesChanged);
    connect(m_quick, &QCheckBox::toggled, this, &DeviceSection::quickChanged);
    m_outside += connect(&m_session, &VaultSession::quickUnlockChanged, this, &DeviceSection::showAvailability);
}

// For 15 minutes findData() gives index 3. For a stored 10 it gives -1, which clears the picker,
// and minutesChanged() ignores that index, so the 10 stays stored.
void DeviceSection::selectMinutes(int minutes)
{
    const int index = m_minutes->findData(minutes);
    // A stored delay that isn't a choice keeps working; the picker shows none.
    m_minutes->setCurrentIndex(index);
}

void DeviceSection::load()
{
    // Only minutesChanged() looks at this flag; it keeps a delay that is merely being shown from
    // being stored and announced.
    m_loading = true;
    QSettings &defaults = m_session.defaults();
    // A high-risk session shows as shared whatever the setting says, and the setting itself is
    // left untouched.
    m_shared->setChecked(m_session.highRisk() || defaults.value(QLatin1String(VaultDefaults::sharedDevice), false).toBool());
    // For a high-risk session the key store isn't asked at all. The quick unlock switch still
    // stays disabled, because the shared box was checked just above.
    m_availabilityKnown = m_session.highRisk();
    // The first call shows the state before any answer: with availability unknown, the switch is
    // disabled and no reason is shown.
    showAvailability();
    if (!m_availabilityKnown)
        whenFinished(this, m_session.quickUnlockUnavailable(), [this](const std::optional<QString> &why) {
            m_availabilityKnown = true;
            m_unavailable = why;
            showAvailability();
        });
    // A high-risk session always shows 5 minutes here, whatever delay is stored.
    selectMinutes(m_session.highRisk() ? 5 : VaultPreferences::autoLockMinutes(defaults));
    m_loading = false;
}

// Brings the quick unlock switch and the error label in line with the session. It runs on loading,
// when the key store answers, when the session reports a change and after an attempt to turn quick
// unlock on, so it has to give the right picture from any of these states.
void DeviceSection::showAvailability()
{
    if (m_unavailable && m_session.quickUnlockEnabled())
        m_session.disableQuickUnlock(); // a key nothing could hand out is only a copy to leak
    // The box is only following the session here; without the blocker, setChecked() would call
    // quickChanged() as if the user had clicked.
    const QSignalBlocker quiet(m_quick);
    m_quick->setChecked(m_session.quickUnlockEnabled());
    // Off until the key store has answered: it is never turned on where it can't be handed out.
    m_quick->setEnabled(switchable() && !m_shared->isChecked());
    // This replaces whatever the label said, including a message about a failed attempt to turn
    // quick unlock on.
    m_error->setText(m_unavailable.value_or(QString()));
    m_error->setVisible(m_unavailable.has_value());
}

// The shared box is not part of this test; both callers add that condition themselves.
bool DeviceSection::switchable() const
{
    return m_availabilityKnown && m_session.quickUnlockKnown() && !m_saving && !m_unavailable;
}

// The flag is stored first, because the delay read back at the end depends on it when none has
// been chosen.
void DeviceSection::sharedChanged(bool shared)
{
    m_session.defaults().setValue(QLatin1String(VaultDefaults::sharedDevice), shared);
    Settings::announce(); // the settings sync hears it: a shared computer's lock time stays its own
    if (shared) {
        m_session.disableQuickUnlock();
        // Quick unlock has just been disabled, so the box needs to change without running
        // quickChanged() again.
        const QSignalBlocker quiet(m_quick);
        m_quick->setChecked(false);
    }
    // Unchecking the shared box only makes the switch available again; quick unlock stays off
    // until the user turns it on.
    m_quick->setEnabled(switchable() && !shared);
    // With no delay stored: 1 minute on a shared computer, else 5; choosing it stores it.
    selectMinutes(m_session.highRisk() ? 5 : VaultPreferences::autoLockMinutes(m_session.defaults()));
}

// The index is -1 when the stored delay matches no choice. Its item data would read as 0, which is
// itself a valid delay, so it must not be stored.
void DeviceSection::minutesChanged(int index)
{
    if (m_loading || index < 0)
        return;
    m_session.defaults().setValue(QLatin1String(VaultDefaults::autoLockMinutes), m_minutes->itemData(index).toInt());
    // The lock time is one of the synced settings: the settings sync hears the change.
    Settings::announce();
}

void DeviceSection::quickChanged(bool on)
{
    // Nothing to do when the box already agrees with the session, which also leaves an error on
    // display untouched.
    if (on == m_session.quickUnlockEnabled())
        return;
    if (!on) {
        m_session.disableQuickUnlock();
        return;
    }
    // The keyring answers on its own time: the switch waits for it, the window doesn't.
    m_saving = true;
    // Disabled by hand for this moment; while m_saving is set, switchable() keeps
    // showAvailability() and sharedChanged() from enabling it before the keyring has answered.
    m_quick->setEnabled(false);
    // Clearing m_saving comes first in the callback, or showAvailability() would leave the switch
    // disabled. The future has already finished, so waiting on it doesn't block; it is there to
    // rethrow a stored exception.
    whenFinished(this, m_session.enableQuickUnlock(), [this](QFuture<void> saved) {
        m_saving = false;
        std::optional<QString> failure;
        try {
            saved.waitForFinished();
        } catch (const VaultError &error) {
            // The detail goes to the log only; the user sees one of the two plain messages below.
            qCWarning(logVault, "Quick unlock couldn't be turned on: %s", qUtf8Printable(error.detail()));
            // The cause is told apart by its exact text. If the wording of that detail changed
            // where it is made, an unreachable keyring would get the general message instead.
            const bool unreachable = error.detail() == QStringLiteral("Keychain %1").arg(SecretService::notAvailable);
            failure = unreachable ? QStringLiteral("Couldn't reach the keyring. TovraNotes keeps this key in the "
                                                   "desktop's keyring, which isn't answering. Nothing was changed.")
                                  : QStringLiteral("This computer's keyring didn't keep the key.");
        } catch (const std::exception &) {
            failure = QStringLiteral("This computer's keyring didn't keep the key.");
        }
        showAvailability(); // the switch follows what the keyring kept
        // Comes after showAvailability(), which rewrites the label and would otherwise erase the
        // message or hide it.
        if (failure) {
            m_error->setText(*failure);
            m_error->show();
        }
    });
}

// The session can outlive this section, since every rebuild replaces it. Cutting here happens
// while the members still exist; QObject drops its connections only in its own destructor, after
// they are gone.
DeviceSection::~DeviceSection() { m_outside.cut(); }

// The same order matters for the pane, whose slots use m_storage and rebuild the body.
SecuritySettingsView::~SecuritySettingsView() { m_outside.cut(); }

} // namespace tovra
