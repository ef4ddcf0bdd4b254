/*
 * Supplies the storage screens with their wording, symbol names and enabling rules, and keeps the
 * state of the storage setup. The free functions touch no widget: they turn a kind, a
 * configuration, a move's record or the service's state into text or a small set of rules.
 * SetupMachine holds the current step and whether the connected place was taken into use. It calls
 * no service; its return values tell the caller how to go on. The usual path is choose(),
 * connected(), then use(), with failures and cancel() replacing the step on the way.
 */
#include "TovraNotes/Views/Storage/StorageScreenParts.h"

#include "TovraPlatform/RelativeTime.h"

#include "TovraStorage/SyncService.h"
#include "TovraTasks/DateStyles.h"

namespace tovra::storagescreens {

QString providerSymbol(StorageProviderKind kind)
{
    // Has no default case, so compilers can warn when a new kind lacks a symbol. The return below
    // serves only values outside the enumeration.
    switch (kind) {
    case StorageProviderKind::local: return QStringLiteral("desktopcomputer");
    case StorageProviderKind::dropbox: return QStringLiteral("shippingbox");
    case StorageProviderKind::oneDrive: return QStringLiteral("cloud");
    case StorageProviderKind::box: return QStringLiteral("archivebox");
    case StorageProviderKind::iCloud: return QStringLiteral("icloud");
    case StorageProviderKind::quandelCloud: return QStringLiteral("lock.shield");
    case StorageProviderKind::folder: return QStringLiteral("folder");
    }
    return {};
}

// No label means no button: ProviderCard leaves it out for such a kind, whatever its availability.
std::optional<QString> cardButton(StorageProviderKind kind)
{
    switch (kind) {
    case StorageProviderKind::local: return QStringLiteral("Use Local Storage");
    case StorageProviderKind::oneDrive: return QStringLiteral("Connect OneDrive");
    case StorageProviderKind::dropbox:
    case StorageProviderKind::box: return QStringLiteral("Connect ") + StorageProviderKinds::title(kind);
    case StorageProviderKind::iCloud: return QStringLiteral("Choose");
    case StorageProviderKind::quandelCloud:
    case StorageProviderKind::folder: return std::nullopt;
    }
    return std::nullopt;
}

// Speaks what the "Coming Soon" badge shows, so the state is heard with the card's name.
QString cardAccessibleName(StorageProviderKind kind, bool available)
{
    const QString title = StorageProviderKinds::title(kind);
    return available ? title : title + QStringLiteral(", coming soon");
}

QString privacyNote(StorageProviderKind kind)
{
    if (kind == StorageProviderKind::box)
        return QStringLiteral("TovraNotes never sees your Box password. Box asks you to allow access to your files; "
                              "TovraNotes only uses its own folder, TovraNotes, at the top of your Box. You can remove "
                              "its access at any time in your Box account settings.");
    if (kind == StorageProviderKind::iCloud)
        return QStringLiteral("Your notes go to your own iCloud, in a private space only TovraNotes uses; no password is "
                              "asked for or seen. They count toward your iCloud storage.");
    const QString title = StorageProviderKinds::title(kind);
    // One arg() call is enough, since it replaces every %1, here all three. Kinds without their
    // own text above end up with this wording and its Apps folder path, so a provider that keeps
    // its files elsewhere needs its own branch.
    return QStringLiteral("TovraNotes never sees your %1 password. It can only use its own folder, %1 \u203A Apps \u203A "
                          "TovraNotes, and you can remove its access at any time in your %1 account settings.")
        .arg(title);
}

// Picks one of four texts from two questions: does the place already hold notes (`existing`), and
// are there notes on this computer? With existing true and localNotes 3 the text says "The 3 notes
// on this computer are added to them"; with existing false and 3 it speaks of copying "the 3 notes
// on this computer".
QString connectedNote(StorageProviderKind kind, bool existing, std::int64_t localNotes)
{
    const QString title = StorageProviderKinds::title(kind);
    const QString notes = localNotes == 1 ? QStringLiteral("the note on this computer")
                                          : QStringLiteral("the %1 notes on this computer").arg(localNotes);
    if (existing && localNotes > 0) {
        // The phrase starts in lower case for use inside a sentence; here it opens one. It is
        // never empty, so index 0 exists.
        QString capitalised = notes;
        capitalised[0] = capitalised[0].toUpper();
        return QStringLiteral("TovraNotes found your notes in %1. %2 are added to them; nothing is replaced.")
            .arg(title, capitalised);
    }
    if (existing)
        return QStringLiteral("TovraNotes found your notes in %1. They appear on this computer as soon as they've synced.")
            .arg(title);
    if (localNotes > 0)
        return QStringLiteral("TovraNotes copies %1 to %2 and checks the copy. They also stay on this computer, so they "
                              "work offline.")
            .arg(notes, title);
    return QStringLiteral("Your notes also stay on this computer, so they work offline. Changes sync by themselves.");
}

// Returns true only when the caller has to start a connect. Local needs no sign-in, so it moves to
// its confirmation and returns false. A kind that can't be connected also returns false, but
// leaves the step as it was.
bool SetupMachine::choose(StorageProviderKind kind, bool connectable)
{
    if (kind == StorageProviderKind::local) {
        m_step = {};
        m_step.kind = SetupStep::Kind::confirmLocal;
        return false;
    }
    if (!connectable || kind == StorageProviderKind::quandelCloud || kind == StorageProviderKind::folder)
        return false;
    // Starts from an empty step, so the message or configuration of an earlier attempt can't show
    // up in this one.
    m_step = {};
    m_step.kind = SetupStep::Kind::connecting;
    m_step.provider = kind;
    return true;
}

void SetupMachine::cancel()
{
    m_step = {};
}

// Returns true when the answer arrives after the user cancelled. The step is then left alone, so a
// late success can't pull the screen away from where the user has gone since.
bool SetupMachine::connected(const ProviderConfiguration &configuration, bool existing, bool cancelled)
{
    if (cancelled)
        return true;
    m_step = {};
    m_step.kind = SetupStep::Kind::connected;
    m_step.provider = configuration.kind;
    m_step.configuration = configuration;
    m_step.existing = existing;
    return false;
}

void SetupMachine::connectFailed(const QString &message, bool cancelled)
{
    if (cancelled)
        return;
    // Read before the reset on the next line, which would wipe it; the failed step still has to
    // name the provider that was tried.
    const StorageProviderKind kind = m_step.provider;
    m_step = {};
    m_step.kind = SetupStep::Kind::failed;
    m_step.provider = kind;
    m_step.message = message;
}

// Does nothing outside the connected step, so a second call after the step became copying is
// harmless. With localNotes 5 the step turns into copying and keeps its provider and
// configuration. With 0 there is nothing to copy: the step stays connected, and only m_saved
// records that the place was taken.
void SetupMachine::use(std::int64_t localNotes)
{
    if (m_step.kind != SetupStep::Kind::connected)
        return;
    m_saved = true;
    if (localNotes > 0) {
        m_step.kind = SetupStep::Kind::copying;
        m_step.existing = false;
    }
}

void SetupMachine::adoptFailed(const QString &message)
{
    // Takes back what use() recorded, because the place wasn't adopted after all. Otherwise
    // leaving() would stay silent about the next place that gets connected.
    m_saved = false;
    const StorageProviderKind kind = m_step.provider;
    m_step = {};
    m_step.kind = SetupStep::Kind::failed;
    m_step.provider = kind;
    m_step.message = message;
}

void SetupMachine::localFailed()
{
    m_step = {};
    m_step.kind = SetupStep::Kind::failed;
    // Set by hand, since choose() puts no provider into the confirmLocal step.
    m_step.provider = StorageProviderKind::local;
    m_step.message = localFailure;
}

// The configuration that was connected but not taken into use, for a caller that leaves the setup
// at this point. After use() it is empty, even when the step is still connected.
std::optional<ProviderConfiguration> SetupMachine::leaving() const
{
    if (m_step.kind == SetupStep::Kind::connected && !m_saved)
        return m_step.configuration;
    return std::nullopt;
}

// The order decides: an unavailable kind reads "Coming Soon" even if it is configured, and the
// primary place is tested before the redundant one.
QString providerStatus(StorageProviderKind kind, bool available, const std::optional<StorageConfiguration> &configuration)
{
    if (!available)
        return QStringLiteral("Coming Soon");
    if (configuration && configuration->primary.kind == kind)
        return QStringLiteral("Primary");
    if (configuration && configuration->secondary && configuration->secondary->kind == kind)
        return QStringLiteral("Redundant copy");
    return QStringLiteral("Available");
}

PrimaryRules primaryRules(const SyncService &service, bool reconnecting)
{
    PrimaryRules rules;
    const std::optional<StorageConfiguration> configuration = service.configuration();
    // Before a place is chosen, the rules keep their default values.
    if (!configuration)
        return rules;
    rules.chosen = true;
    const StorageProviderKind kind = configuration->primary.kind;
    const ProviderCapabilities capabilities = StorageProviderKinds::capabilities(kind);
    const bool remote = capabilities.contains(ProviderCapabilities::remoteSync);
    // These four go together: a place without remote sync has no location, last sync or pending
    // changes to show and nothing to sync now.
    rules.location = rules.lastSync = rules.pending = rules.syncNow = remote;
    rules.syncNowEnabled = remote && !service.syncing();
    // The reconnect label is set only here, so its absence means there is nothing to reconnect.
    // `reconnecting` changes just the wording, to show that an attempt is running.
    if (remote
        && (service.state().kind == SyncState::Kind::authenticationRequired || service.needsICloudCheck())) {
        if (kind == StorageProviderKind::iCloud)
            rules.reconnect = reconnecting ? QStringLiteral("Checking\u2026") : QStringLiteral("Check iCloud Again");
        else
            rules.reconnect = reconnecting ? QStringLiteral("Signing In\u2026") : QStringLiteral("Reconnect\u2026");
    }
    // Starting over and changing the place both wait until a running sync or move has ended.
    const bool busy = service.syncing() || service.state().kind == SyncState::Kind::migrationInProgress;
    rules.startOverEnabled = rules.changeEnabled = !busy;
    // Depends on whether the place has a sign-in at all, not on the sync state, so it stays set
    // while the service is busy.
    rules.disconnect = capabilities.contains(ProviderCapabilities::authentication);
    return rules;
}

QString changeRunningText(bool adding, const std::optional<MigrationState> &migration)
{
    const QString what = adding ? QStringLiteral("Couldn't add the redundant copy") : QStringLiteral("Couldn't remove the redundant copy");
    // A record in the failed phase belongs to a move that has ended, so it doesn't count as moving
    // and gets the text below.
    if (migration && migration->phase != MigrationState::Phase::failed)
        return what + QStringLiteral(" while your notes are moving to another storage place. Try again when the move is done.");
    return what + QStringLiteral(" while the storage choice is being changed. Try again in a moment.");
}

// Gives text only for a move recorded as failed; a running one or none gives nothing. The recorded
// failure is placed between two full sentences, so it has to be a complete sentence itself.
std::optional<QString> failedMoveText(const std::optional<MigrationState> &migration,
                                      std::optional<StorageProviderKind> primary)
{
    if (!migration || migration->phase != MigrationState::Phase::failed)
        return std::nullopt;
    return QStringLiteral("Moving to ") + StorageProviderKinds::title(migration->to.kind) + QStringLiteral(" didn't finish. ")
        + migration->failure.value_or(QString()) + QStringLiteral(" Your notes are still stored in ")
        + (primary ? StorageProviderKinds::title(*primary) : QStringLiteral("the current storage")) + QStringLiteral(".");
}

QString disconnectMessage(std::optional<StorageProviderKind> primary)
{
    return (primary ? StorageProviderKinds::title(*primary) : QStringLiteral("This provider"))
        + QStringLiteral(" is where TovraNotes stores your notes now. Before disconnecting, choose where they should go.");
}

QString startOverMessage(std::optional<StorageProviderKind> primary)
{
    return QStringLiteral("TovraNotes forgets where your notes are stored and shows the storage setup again. Your notes "
                          "stay on this computer, and nothing is deleted from ")
        + (primary ? StorageProviderKinds::title(*primary) : QStringLiteral("your storage")) + QStringLiteral(".");
}

QString redundantCopyText(const ProviderConfiguration &secondary)
{
    QString text = StorageProviderKinds::title(secondary.kind);
    if (secondary.account)
        text += QStringLiteral(" (") + secondary.account->name + QStringLiteral(")");
    return text;
}

QString migrationPhaseText(const std::optional<MigrationState> &migration)
{
    if (!migration)
        return QStringLiteral("Moving your notes\u2026");
    switch (migration->phase) {
    case MigrationState::Phase::pulling: return QStringLiteral("Bringing this computer up to date\u2026");
    case MigrationState::Phase::copying: return QStringLiteral("Copying your notes\u2026");
    case MigrationState::Phase::verifying: return QStringLiteral("Checking the copy\u2026");
    case MigrationState::Phase::committing: return QStringLiteral("Switching\u2026");
    // A failed move has no progress wording of its own and shares the general text with a move
    // that has no record yet.
    case MigrationState::Phase::failed: break;
    }
    return QStringLiteral("Moving your notes\u2026");
}

// Each arg() fills the lowest marker still open, so the calls must keep the order of the text.
// Sizes use units of 1000 with one decimal: 1,500,000 bytes reads "1.5 MB" in an English locale.
QString librarySummaryLine(const LibrarySummary &summary, const QLocale &locale)
{
    return QStringLiteral("%1 notes \u00b7 %2 notebooks \u00b7 %3 attachments \u00b7 %4")
        .arg(summary.notes)
        .arg(summary.notebooks)
        .arg(summary.attachments)
        .arg(locale.formattedDataSize(summary.bytes, 1, QLocale::DataSizeSIFormat));
}

// The order of the tests matters. The current place comes first, so it can't be picked again,
// local included. Local comes before the availability test and so doesn't depend on it. The flag
// beside the text is true only for "Choose" and "Connect".
ChangeRow changeRow(StorageProviderKind kind, const std::optional<StorageConfiguration> &configuration)
{
    if (configuration && configuration->primary.kind == kind)
        return {QStringLiteral("Current"), false};
    if (kind == StorageProviderKind::local)
        return {QStringLiteral("Choose"), true};
    if (!StorageProviderKinds::isAvailable(kind))
        return {QStringLiteral("Coming Soon"), false};
    switch (kind) {
    case StorageProviderKind::dropbox:
    case StorageProviderKind::oneDrive:
    case StorageProviderKind::box: return {QStringLiteral("Connect\u2026"), true};
    // Reached by an available iCloud, quandelCloud or folder: being available isn't enough here, a
    // kind also needs its own case above.
    default: return {QStringLiteral("Coming Soon"), false};
    }
}

QString settingsDate(const std::optional<Instant> &at, const QLocale &locale)
{
    if (!at)
        return QStringLiteral("Not yet");
    // The stored moment is converted to this computer's time zone before it is formatted.
    return DateStyles::mediumDateTime(locale, at->toDateTime().toLocalTime());
}

QString reviewButton(std::size_t conflicts)
{
    return conflicts == 1 ? QStringLiteral("Review 1 Conflict\u2026")
                          : QStringLiteral("Review %1 Conflicts\u2026").arg(qulonglong(conflicts));
}

// Zero or less gives no line at all, so the caller can leave it out instead of showing a count of
// 0.
std::optional<QString> waitingLine(std::int64_t waiting)
{
    if (waiting < 1)
        return std::nullopt;
    if (waiting == 1)
        return QStringLiteral("1 change from another device is still arriving.");
    return QStringLiteral("%1 changes from other devices are still arriving.").arg(waiting);
}

QString lastSyncLine(const std::optional<Instant> &lastSync, Instant now, const QLocale &locale)
{
    if (!lastSync)
        return QStringLiteral("Not synced yet");
    // Last sync minus now, so a moment in the past is negative: synced at 1000 and now 1300 gives
    // -300 seconds.
    return QStringLiteral("Last synced ") + relativeTime(lastSync->secondsSince1970 - now.secondsSince1970, locale);
}

QString conflictSymbol(SyncKind kind)
{
    switch (kind) {
    case SyncKind::stack: return QStringLiteral("square.stack");
    case SyncKind::notebook: return QStringLiteral("book.closed");
    case SyncKind::tag: return QStringLiteral("tag");
    case SyncKind::resource: return QStringLiteral("paperclip");
    case SyncKind::signature: return QStringLiteral("signature");
    case SyncKind::series:
    case SyncKind::task: return QStringLiteral("checkmark.circle");
    case SyncKind::reminder: return QStringLiteral("bell");
    case SyncKind::localEvent:
    case SyncKind::eventLink: return QStringLiteral("calendar");
    case SyncKind::note: return QStringLiteral("doc.text");
    }
    return {};
}

// The table keeps lower-case words, and the end of the function capitalises each one: "repeating
// task" becomes "Repeating Task". Entries must be Latin-1 with single spaces between words,
// because a doubled space would produce an empty part with no first letter.
QString conflictWord(SyncKind kind)
{
    const char *word = "";
    switch (kind) {
    case SyncKind::stack: word = "stack"; break;
    case SyncKind::notebook: word = "notebook"; break;
    case SyncKind::tag: word = "tag"; break;
    case SyncKind::resource: word = "attachment"; break;
    case SyncKind::signature: word = "signature"; break;
    case SyncKind::series: word = "repeating task"; break;
    case SyncKind::task: word = "task"; break;
    case SyncKind::reminder: word = "reminder"; break;
    case SyncKind::localEvent: word = "event"; break;
    case SyncKind::note: word = "note"; break;
    case SyncKind::eventLink: word = "event link"; break;
    }
    QStringList words = QString::fromLatin1(word).split(QLatin1Char(' '));
    for (QString &part : words)
        part[0] = part[0].toUpper();
    return words.join(QLatin1Char(' '));
}

QString conflictTitle(const SyncConflict &conflict)
{
    // An item with a missing or an empty title is named by its kind, so the row never has a blank
    // heading.
    if (conflict.title && !conflict.title->isEmpty())
        return *conflict.title;
    return conflictWord(conflict.kind);
}

// Without a recorded device, a conflicting task reads "Task · also changed on another device",
// followed by the time it was detected in this computer's time zone.
QString conflictDetail(const SyncConflict &conflict, const QLocale &locale)
{
    return conflictWord(conflict.kind) + QStringLiteral(" \u00B7 also changed on ")
        + conflict.device.value_or(QStringLiteral("another device")) + QStringLiteral(" \u00B7 ")
        + DateStyles::mediumDateTime(locale, conflict.detectedAt.toDateTime().toLocalTime());
}

QString useOtherHelp(const SyncConflict &conflict)
{
    return QStringLiteral("Replace this computer's version with the one from ")
        + conflict.device.value_or(QStringLiteral("the other device"));
}

} // namespace tovra::storagescreens
