// One open vault on disk: its sealed snapshots and journal entries (the working copy's
// journal of an encrypted library), its generations, and the manifest with its key slots.
// Every read and write of the fields holds one plain, non-recursive mutex, sealing and file
// writes included, so entries and snapshots are strictly serialised; `onAdvance` runs under
// it and must not call back into the store. Any thread.
#pragma once

#include "TovraCrypto/RecoveryKey.h"
#include "TovraCrypto/VaultKeys.h"
#include "TovraCrypto/VaultManifest.h"
#include "TovraFoundation/Instant.h"
#include "TovraStore/WorkingCopy.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class VaultBlobCipher;

class VaultStore final : public WorkingCopyJournal {
public:
    static constexpr int keptBackups = 2;
    static constexpr int snapshotEntries = 500;
    static constexpr std::int64_t snapshotBytes = 33554432;

    struct Loaded {
        std::optional<QByteArray> snapshot;
        std::vector<WorkingCopyChanges> journal;
        std::vector<std::uint64_t> unusable; // after a gap or a break; not applied
        std::uint64_t lastSeq = 0;           // the last snapshot or entry reached
        int dropped() const { return int(unusable.size()); }
    };
    struct Decoded {
        WorkingCopyChanges changes;
        std::optional<QUuid> previous;
    };
    struct AddedPairing {
        RecoveryKey key;
        QUuid slotID;
    };
    using Advance = std::function<void(const VaultManifest &, std::uint64_t)>;
    using Keeping = std::function<void(std::exception_ptr)>;

    // Throws damaged("the manifest isn't this vault's") unless the keys verify the manifest.
    VaultStore(VaultDirectory directory, VaultKeys keys, VaultManifest manifest);

    const VaultDirectory &directory() const { return m_directory; }
    const VaultKeys &keys() const { return m_keys; }
    std::shared_ptr<const VaultBlobCipher> cipher() const;
    VaultManifest manifest() const;
    std::uint64_t sequence() const;
    int journalCount() const;
    std::int64_t journalBytes() const { return m_journalBytes.load(); }
    bool isRetired() const;
    bool wantsCompaction() const { return wantsSnapshot(); }

    // Reads the folder back (finishing an interrupted generation switch); moves and deletes
    // nothing else. Throws damaged(file name | "journal entry" | "the snapshot is missing").
    Loaded load();
    // Moves those journal files into "damaged" under the generation's name. Failures stay quiet.
    void setAside(const std::vector<std::uint64_t> &sequences, const QUuid &generation);
    void startNewGenerationWithNextSnapshot();
    void startNewGeneration();
    void retire();
    // Copies the newest snapshot into "backups" as "<label>-<file>"; nothing without one.
    void backUpSnapshot(const QString &label);

    // WorkingCopyJournal.
    void append(const WorkingCopyChanges &changes) override;
    void replace(const QByteArray &snapshot) override;
    bool wantsSnapshot() const override;
    void keepBeforeMigration(const QByteArray &database, std::int64_t fromVersion) override;
    void keepingChanges(std::exception_ptr failed) override;
    void setOnKeepingChanges(Keeping callback);
    // Told the manifest and the new sequence number after each entry and snapshot, under the lock.
    void setOnAdvance(Advance callback);

    // The manifest and its key slots.
    void replaceManifest(const VaultManifest &incoming);
    bool replaceManifest(const VaultManifest &manifest, const std::optional<VaultManifest> &expecting);
    QSet<QUuid> retiredSlots() const;
    // The IDs of a "slots.retired" file: its strings that are UUIDs; nothing for anything else.
    static QSet<QUuid> decodeRetired(const QByteArray &json);
    AddedPairing addPairingKey(Instant now);
    void removePairingKey(const QUuid &slotID);
    bool hasPairingKey(const QUuid &slotID) const;

    static QByteArray encodeChanges(const WorkingCopyChanges &changes, const std::optional<QUuid> &previous);
    // Throws damaged("journal entry").
    static Decoded decodeChanges(const QByteArray &plaintext);
    // The generation a "generation.pending" marker names; none for anything but a UUID's text.
    static std::optional<QUuid> pendingGeneration(const QByteArray &marker);
    // The object IDs of a snapshot and of a journal entry.
    static QByteArray snapshotID(const VaultKeys &keys, const QUuid &generation, std::uint64_t sequence);
    static QByteArray journalID(const VaultKeys &keys, const QUuid &generation, std::uint64_t sequence);

private:
    void finishGenerationSwitch(std::optional<std::uint64_t> newest);
    void storeManifest(const VaultManifest &manifest);
    bool opensAs(const QByteArray &sealed, const QUuid &generation, std::uint64_t sequence) const;

    const VaultDirectory m_directory;
    const VaultKeys m_keys;
    mutable std::mutex m_lock;
    VaultManifest m_manifest;
    std::uint64_t m_lastSeq = 0;
    std::uint64_t m_snapshotSeq = 0;
    std::optional<QUuid> m_lastRevision;
    bool m_pendingGeneration = false;
    bool m_retired = false;
    int m_journalCount = 0;
    std::atomic<std::int64_t> m_journalBytes{0};
    Advance m_onAdvance;
    Keeping m_onKeeping;
};

} // namespace tovra
