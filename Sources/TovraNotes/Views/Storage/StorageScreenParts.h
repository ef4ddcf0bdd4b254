// What the storage screens show, as plain functions the tests call without widgets: the setup's
// steps and sentences, the provider cards' texts, the settings pane's rows and buttons, the sync
// details' lines and the conflicts list's words. The screens read the one SyncService and keep
// nothing of its state; these functions take what they need of it as arguments.
#pragma once

#include "TovraStore/SyncRecords.h"
#include "TovraSync/StorageConfiguration.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace tovra {

class SyncService;

namespace storagescreens {

// --- Provider symbols and cards
// The fixed symbol of a storage kind ("desktopcomputer", "shippingbox", ...).
QString providerSymbol(StorageProviderKind kind);
// "Use Local Storage", "Connect Dropbox", "Connect OneDrive", "Choose"; none for kinds never offered.
std::optional<QString> cardButton(StorageProviderKind kind);
// The title, followed by ", coming soon" when the card can't be used.
QString cardAccessibleName(StorageProviderKind kind, bool available);
QString privacyNote(StorageProviderKind kind);

// --- The first-run setup
QString connectedNote(StorageProviderKind kind, bool existing, std::int64_t localNotes);

// The setup's state machine. Each event answers what the screen must do besides redrawing.
struct SetupStep {
    enum class Kind { connecting, connected, copying, failed, choose, confirmLocal };
    Kind kind = Kind::choose;
    StorageProviderKind provider = StorageProviderKind::local; // connecting, failed; else the configuration's
    std::optional<ProviderConfiguration> configuration;         // connected, copying
    bool existing = false;                                      // connected
    QString message;                                            // failed
    friend bool operator==(const SetupStep &, const SetupStep &) = default;
};

class SetupMachine {
public:
    const SetupStep &step() const { return m_step; }
    bool saved() const { return m_saved; }

    // A card's button (or Try Again). True when a sign-in starts; `connectable` is the
    // service's availability of the kind.
    bool choose(StorageProviderKind kind, bool connectable);
    // The sign-in panel's Cancel.
    void cancel();
    // The running connect ended. A configuration that arrives after Cancel answers true: it
    // must be discarded.
    bool connected(const ProviderConfiguration &configuration, bool existing, bool cancelled);
    void connectFailed(const QString &message, bool cancelled);
    // "Start Using TovraNotes".
    void use(std::int64_t localNotes);
    // Adopting failed: the connection is to be discarded.
    void adoptFailed(const QString &message);
    void back() { m_step = {}; }
    void localFailed();
    // The screen goes away: the connection to discard, if one was made and not used.
    std::optional<ProviderConfiguration> leaving() const;

    static inline const QString localFailure =
        QStringLiteral("TovraNotes couldn't save this choice. Check that it can write its data folder.");

private:
    SetupStep m_step;
    bool m_saved = false;
};

// --- Storage & Sync settings
inline const QString heldText = QStringLiteral("Where these notes are kept can't be changed right now.");
inline const QString startOverFailure =
    QStringLiteral("TovraNotes couldn't start over. Wait for the current sync to finish and try again.");
inline const QString primaryRefusal = QStringLiteral("That's your primary storage. Choose another place for the copy.");
// Adding (or removing) the redundant copy refused while the storage place is being changed: a
// move when one is recorded and hasn't failed, else another change of the choice.
QString changeRunningText(bool adding, const std::optional<MigrationState> &migration);

// A provider row's status word.
QString providerStatus(StorageProviderKind kind, bool available, const std::optional<StorageConfiguration> &configuration);

// What the Primary Storage section holds for the service's state now.
struct PrimaryRules {
    bool chosen = false; // else only "Not chosen yet"
    bool location = false, lastSync = false, pending = false, syncNow = false;
    bool syncNowEnabled = false;
    std::optional<QString> reconnect; // the sign-in-again button's title
    bool startOverEnabled = false, changeEnabled = false;
    bool disconnect = false;
};
PrimaryRules primaryRules(const SyncService &service, bool reconnecting);
// The failed-move banner's text; none unless a move failed.
std::optional<QString> failedMoveText(const std::optional<MigrationState> &migration,
                                      std::optional<StorageProviderKind> primary);
QString disconnectMessage(std::optional<StorageProviderKind> primary);
QString startOverMessage(std::optional<StorageProviderKind> primary);
// The redundant copy's row value: title, then the account's name in brackets.
QString redundantCopyText(const ProviderConfiguration &secondary);
// The abbreviated date with the shortened time ("Dec 5, 2026 2:05 PM" in American English), or
// "Not yet".
QString settingsDate(const std::optional<Instant> &at, const QLocale &locale = QLocale());

// --- Change storage
// The moving screen's heading for the recorded move.
QString migrationPhaseText(const std::optional<MigrationState> &migration);
// "3 notes · 1 notebooks · 2 attachments · 1.2 MB".
QString librarySummaryLine(const LibrarySummary &summary, const QLocale &locale = QLocale());
// The row's trailing word or button title for a kind in the choose screen: "Current",
// "Choose", "Connect…" or "Coming Soon"; `button` says whether it is a button.
struct ChangeRow {
    QString text;
    bool button = false;
};
ChangeRow changeRow(StorageProviderKind kind, const std::optional<StorageConfiguration> &configuration);

// --- Sync details
QString reviewButton(std::size_t conflicts);
// None for 0.
std::optional<QString> waitingLine(std::int64_t waiting);
// "Last synced 5 minutes ago", "Last synced yesterday", "Not synced yet": the offset from now in
// the locale's relative words, never a date.
QString lastSyncLine(const std::optional<Instant> &lastSync, Instant now, const QLocale &locale = QLocale());

// --- Sync conflicts
QString conflictSymbol(SyncKind kind);
// "Repeating Task", "Note", ...
QString conflictWord(SyncKind kind);
QString conflictTitle(const SyncConflict &conflict);
QString conflictDetail(const SyncConflict &conflict, const QLocale &locale = QLocale());
QString useOtherHelp(const SyncConflict &conflict);

} // namespace storagescreens
} // namespace tovra
