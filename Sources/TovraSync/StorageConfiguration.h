// The library's saved storage choice, "storage.json" in the data folder (StorageConfiguration
// and its parts), its loading outcome (StorageSetupState) and the sync status shown to the user
// (SyncState). Values are plain; StorageConfigurationStore does its file work on the caller's
// thread, and one owner (the sync service, on the main thread) serialises its saves.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraSync/StorageProvider.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace tovra {

struct ProviderConfiguration {
    StorageProviderKind kind = StorageProviderKind::local;
    std::optional<ProviderAccount> account;
    std::optional<QString> storageRoot;
    std::optional<QString> credentialID;
    std::optional<QString> appFolder;

    static ProviderConfiguration local() { return {}; }
    QString location() const { return storageRoot.value_or(QString()); }
    QString locationDescription() const;
    friend bool operator==(const ProviderConfiguration &, const ProviderConfiguration &) = default;
};

struct MigrationState {
    enum class Phase { pulling, copying, verifying, committing, failed };
    static QString rawValue(Phase phase);
    static std::optional<Phase> phaseFromRawValue(const QString &raw);

    QString id;
    ProviderConfiguration from;
    ProviderConfiguration to;
    Phase phase = Phase::pulling;
    Instant startedAt; // whole seconds
    std::int64_t itemsDone = 0;
    std::int64_t itemsTotal = 0;
    std::optional<QString> failure;

    static MigrationState make(QString id, ProviderConfiguration from, ProviderConfiguration to, Phase phase,
                               Instant startedAt, std::int64_t itemsDone, std::int64_t itemsTotal,
                               std::optional<QString> failure = std::nullopt);
    friend bool operator==(const MigrationState &, const MigrationState &) = default;
};

struct StorageConfiguration {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t configurationVersion = currentVersion;
    ProviderConfiguration primary;
    std::optional<ProviderConfiguration> secondary;
    std::optional<MigrationState> migration;
    Instant configuredAt; // whole seconds

    // Cuts the date to whole seconds.
    static StorageConfiguration make(ProviderConfiguration primary, std::optional<ProviderConfiguration> secondary,
                                     std::optional<MigrationState> migration, Instant configuredAt);
    // Same kind, account identifier and storage root as the primary.
    bool isSameDestination(const ProviderConfiguration &other) const;

    // Pretty-printed, keys sorted, dates without fractions.
    QByteArray encoded() const;
    // Absent for anything that is not a configuration.
    static std::optional<StorageConfiguration> decode(const QByteArray &data);
    friend bool operator==(const StorageConfiguration &, const StorageConfiguration &) = default;
};

// The outcome of loading "storage.json".
struct StorageSetupState {
    enum class Kind { neverConfigured, configured, invalid };
    Kind kind = Kind::neverConfigured;
    std::optional<StorageConfiguration> configuration; // configured
    QString reason;                                    // invalid: the user-facing text
    friend bool operator==(const StorageSetupState &, const StorageSetupState &) = default;
};

class StorageConfigurationStore {
public:
    // The store of "storage.json" in the data folder `directory`.
    explicit StorageConfigurationStore(const QString &directory);
    const QString &url() const { return m_url; }

    // Never fails and never changes the file.
    StorageSetupState load() const;
    // Atomic; throws std::runtime_error, leaving the previous file as it was.
    void save(const StorageConfiguration &configuration) const;
    // Moves "storage.json" to "storage.previous.json"; nothing without a file. Throws std::runtime_error.
    void setAside() const;

private:
    QString m_url;
};

// The status shown in the window and the settings.
struct SyncState {
    enum class Kind {
        localOnly,
        idle,
        syncing,
        synced,
        pendingChanges,
        offline,
        authenticationRequired,
        conflict,
        error,
        migrationInProgress,
    };
    Kind kind = Kind::idle;
    std::int64_t count = 0; // pendingChanges, offline (pending), conflict
    Instant date;           // synced
    QString message;        // error

    static SyncState of(Kind kind) { return {kind, 0, {}, {}}; }
    static SyncState synced(Instant at) { return {Kind::synced, 0, at, {}}; }
    static SyncState counted(Kind kind, std::int64_t n) { return {kind, n, {}, {}}; }
    static SyncState error(QString message) { return {Kind::error, 0, {}, std::move(message)}; }

    QString label() const;
    bool needsAttention() const;
    friend bool operator==(const SyncState &, const SyncState &) = default;
};

} // namespace tovra
