// The storage place of an encrypted library: a StorageProvider around the place's own
// provider (the base) that shows the sync engine the plain repository view while the place
// holds only sealed files under "e1/" with keyed names, the shared manifest "vault.json" and
// a placeholder descriptor that keeps readers of plain repositories away. Also prepares a
// repository, seals a readable one and finishes its conversion, and reconciles the manifest.
//
// Threading: calls block on the calling thread (a sync engine's queue) as every provider's
// do. Several threads may share one provider: `opened`, `ready`, `keptReadable`, the cached
// repository identity and the remembered names sit under one mutex that is never held across
// a call to the base, the ledger, the store or `known`.
#pragma once

#include "TovraCrypto/VaultKeys.h"
#include "TovraCrypto/VaultManifest.h"
#include "TovraFoundation/Instant.h"
#include "TovraSync/StorageProvider.h"
#include "TovraSyncItems/SyncItem.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tovra {

class ItemLedger;
class NoteStore;
class VaultStore;
struct RepositoryDescriptor;

// Why an encrypted library can't sync with a repository. No text: the sync service words it.
class EncryptedRepositoryError : public std::exception {
public:
    enum class Kind { readable, anotherLibrary, otherKeys, damagedFile };
    explicit EncryptedRepositoryError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    friend bool operator==(const EncryptedRepositoryError &a, const EncryptedRepositoryError &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

class EncryptingStorageProvider final : public StorageProvider {
public:
    struct Known {
        std::vector<std::pair<SyncKind, QString>> items;
        std::vector<QString> blobs; // SHA-256 texts
    };
    using KnownSource = std::function<Known()>;

    enum class ManifestOutcome { same, uploaded, adopted, pairingKeys, replacedOther };
    enum class RepositoryState { empty, ours, otherKeys, otherVault, plaintext };
    struct SyncPreparation {
        bool finishConversion = false;
        ManifestOutcome manifest = ManifestOutcome::same;
        friend bool operator==(const SyncPreparation &, const SyncPreparation &) = default;
    };
    // A plain path's sealed form.
    struct Sealed {
        QString encrypted;
        QString label;
        std::optional<QString> blob;
        friend bool operator==(const Sealed &, const Sealed &) = default;
    };

    static inline const QString namespaceFolder = QStringLiteral("e1");
    static inline const QString manifestPath = QStringLiteral("vault.json");
    static inline const QString identityPath = QStringLiteral("e1/repository");
    static inline const QString convertedPath = QStringLiteral("e1/converted");
    static const QString &decoyPath();
    static constexpr std::int64_t decoySchema = 1000000;
    static constexpr char itemMagic[] = "TNI1";
    static constexpr qsizetype itemHeaderSize = 12;
    // Refused adoptions of one reconciliation before it gives up.
    static constexpr int adoptionAttempts = 3;

    // The sync service's form: keys, manifest and retired slots of the open vault store.
    EncryptingStorageProvider(std::shared_ptr<StorageProvider> base, std::shared_ptr<VaultStore> vault,
                              std::shared_ptr<ItemLedger> ledger, KnownSource known);
    // Fixed keys and manifest: the library's manifest is never changed, no ledger.
    EncryptingStorageProvider(std::shared_ptr<StorageProvider> base, VaultKeys keys, VaultManifest manifest,
                              KnownSource known);
    ~EncryptingStorageProvider() override;

    const std::shared_ptr<StorageProvider> &base() const { return m_base; }
    const VaultKeys &keys() const { return m_keys; }

    // --- StorageProvider
    StorageProviderKind kind() const override;
    ProviderAccount validate() override;
    std::optional<RemoteFile> read(const QString &path) override;
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    std::optional<PreparedWrite> prepareWrite(const QString &path, const QByteArray &data) const override;
    RemoteRevision writePrepared(const QString &path, const QByteArray &data, const WriteCondition &condition,
                                 PreparedWrite prepared) override;
    std::vector<RemoteEntry> list(const QString &prefix) override;
    RemoteChanges changes(const std::optional<QString> &cursor) override;
    void watchCancellation(const std::atomic<bool> *flag) override { m_base->watchCancellation(flag); }
    using StorageProvider::changes;

    // The identity at "e1/repository", made on first use. Throws corrupt("repository") when a
    // conflicting creation leaves no UUID there.
    QString repositoryIdentity();
    // The sealed form of a plain path; nothing for a path without one.
    std::optional<Sealed> label(const QString &path) const;
    // The item header: "TNI1", the version big-endian, the payload.
    static QByteArray versioned(const QByteArray &payload, std::uint64_t version);
    // Version 0 and the whole plaintext unless it begins with the header.
    static std::pair<std::uint64_t, QByteArray> unversioned(const QByteArray &plaintext);

    // --- The manifest at the place
    ManifestOutcome reconcileManifest(NoteStore &store, const QString &target, bool adopting, Instant now);
    // "vault.json" at the provider's root; nothing when absent; decoding errors are thrown.
    static std::optional<VaultManifest> manifest(StorageProvider &provider);
    // The agreed-slots record: "passphrase=...;recovery=...;pairing=..." with sorted upper-case UUIDs.
    static QString agreedRecord(const VaultManifest &manifest);
    // The record's sets by entry name; unknown names and non-UUIDs are dropped.
    static std::map<QString, std::set<QUuid>> parseAgreed(const QString &record);
    static QString agreedKey(const QString &target) { return target + QStringLiteral(".slots"); }

    // --- Converting a readable repository
    // The placeholder descriptor written now.
    static QByteArray decoy();
    static bool isDecoy(const QByteArray &data);
    // The removal notice over readable files: 74 bytes.
    static const QByteArray &notice();
    // Overwrites the readable files but the keep list with the notice; the count overwritten.
    int finishConversion(NoteStore *store, const QString &target);

    // --- Preparing
    RepositoryState repositoryState();
    // Readies an empty repository; throws EncryptedRepositoryError for any other but ours.
    void prepareRepository();
    SyncPreparation prepareSync(NoteStore &store, const QString &target, bool primary);
    static QString sealedKey(const QString &target) { return target + QStringLiteral(".sealed"); }
    // The classification of manifest bytes read at the place (nothing when absent).
    static RepositoryState stateOf(const std::optional<QByteArray> &manifest, bool descriptor, const VaultKeys &keys);

    bool isReady() const;
    int keptReadable() const;
    // Waits until the ledger kept every version written so far; throws its first failure.
    void flushLedger();

private:
    // The descriptor and the settings: sealed, but without a version or a ledger entry.
    static bool isPlainObject(const Sealed &sealed);
    // `prepared`: from prepareWrite for the same path and data, or null.
    RemoteRevision writeSealed(const QString &path, const QByteArray &data, const WriteCondition &condition,
                               const PreparedWrite *prepared);
    std::optional<QByteArray> checkVersion(const QByteArray &plaintext, const QString &name);
    std::optional<RemoteEntry> recognize(const RemoteEntry &entry);
    QString ledgerName(const QString &name) { return repositoryIdentity() + u'/' + name; }
    // The keyed name of a label, remembered: a push names every item it writes, and every
    // listing names every item the library knows.
    QByteArray objectID(const QString &label) const;
    QByteArray sealItem(const QByteArray &plaintext, const QString &label) const;
    QString itemSealedPath(SyncKind kind, const QString &id) const;
    QString blobSealedPath(const QString &sha256) const;
    void setReady(bool ready);

    // Manifest reconciliation.
    void upload(const WriteCondition &condition);
    std::optional<VaultManifest> withoutDonePairingKeys(const VaultManifest &manifest, Instant now,
                                                        std::optional<std::uint32_t> revision) const;
    std::vector<KeySlot> mergedPairingKeys(const VaultManifest &local, const VaultManifest &remote,
                                           const std::set<QUuid> &agreed, Instant now) const;
    void recordAgreed(const VaultManifest &manifest, NoteStore &store, const QString &target);
    bool storeInLibrary(const VaultManifest &candidate, const VaultManifest &expected);

    // Sealing.
    std::optional<std::pair<RepositoryDescriptor, RemoteRevision>> readableDescriptor();
    bool seal(NoteStore &store, const QString &target, bool primary);
    bool markerCheck();
    void writeSharedManifest();

    const std::shared_ptr<StorageProvider> m_base;
    const VaultKeys m_keys;
    const std::function<VaultManifest()> m_currentManifest;
    const std::function<bool(const VaultManifest &, const VaultManifest &)> m_adoptManifest; // may be empty
    const std::function<QSet<QUuid>()> m_retiredSlots;
    const KnownSource m_known;
    const std::shared_ptr<ItemLedger> m_ledger; // may be null
    const std::shared_ptr<VaultStore> m_vault;  // may be null; keeps the store alive

    mutable std::mutex m_lock;
    std::map<QString, RemoteFile> m_opened;
    bool m_ready = false;
    int m_keptReadable = 0;
    std::optional<QString> m_repositoryID;
    mutable QHash<QString, QByteArray> m_names; // by label; at most `rememberedNames`
    static constexpr qsizetype rememberedNames = 1 << 17;
};

} // namespace tovra
