// The shared manifest "vault.json" at the storage place and its reconciliation with the
// library's own: key slots converge on every device, workspace and epoch never move.
#include "TovraVault/EncryptingStorageProvider.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreSync.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace tovra {

namespace {

// These names are part of the stored record. If one changed, parseAgreed would skip the entries
// already saved under the old name.
const QString passphraseEntry = QStringLiteral("passphrase");
const QString recoveryEntry = QStringLiteral("recovery");
const QString pairingEntry = QStringLiteral("pairing");

// As sets, slots compare equal whatever their order in the manifest.
std::set<QUuid> idsOf(const std::vector<KeySlot> &keySlots)
{
    std::set<QUuid> out;
    for (const KeySlot &s : keySlots)
        out.insert(s.id);
    return out;
}

std::vector<KeySlot> lastingOfKind(const VaultManifest &manifest, KeySlot::Kind kind)
{
    std::vector<KeySlot> out;
    for (const KeySlot &s : manifest.secretSlots())
        if (s.kind == kind)
            out.push_back(s);
    return out;
}

// Sorting makes the text independent of slot order. No slots gives "passphrase=", which
// parseAgreed reads back as an agreed empty set, not as a missing entry.
QString entry(const QString &name, const std::vector<KeySlot> &keySlots)
{
    QStringList ids;
    for (const KeySlot &s : keySlots)
        ids.append(Bytes::uuidText(s.id));
    ids.sort();
    return name + u'=' + ids.join(u',');
}

// A slot without an expiry is never over. One expiring at 1000 stays until now has passed 1000
// plus pairingGrace; at exactly that moment it still counts.
bool isOver(const KeySlot &slot, Instant now)
{
    return slot.expires && double(*slot.expires) + double(VaultKeyManager::pairingGrace) < now.secondsSince1970;
}

} // namespace

// With passphrase slot A, no recovery slot and pairing slots B and C, the record is
// "passphrase=A;recovery=;pairing=B,C", the ids being full UUID texts.
QString EncryptingStorageProvider::agreedRecord(const VaultManifest &manifest)
{
    return entry(passphraseEntry, lastingOfKind(manifest, KeySlot::Kind::passphrase)) + u';'
        + entry(recoveryEntry, lastingOfKind(manifest, KeySlot::Kind::recovery)) + u';'
        + entry(pairingEntry, manifest.pairingSlots());
}

// Tolerant of what it can't use: unknown names and malformed ids are dropped, and a name without
// "=" gives an empty set. A name missing from the record is missing from the map, which
// reconcileManifest treats differently from an empty set.
std::map<QString, std::set<QUuid>> EncryptingStorageProvider::parseAgreed(const QString &record)
{
    std::map<QString, std::set<QUuid>> out;
    for (const QString &part : record.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(u'=');
        const QString name = equals < 0 ? part : part.left(equals);
        if (name != passphraseEntry && name != recoveryEntry && name != pairingEntry)
            continue;
        std::set<QUuid> &ids = out[name];
        if (equals < 0)
            continue;
        for (const QString &text : part.mid(equals + 1).split(u',', Qt::SkipEmptyParts)) {
            const QUuid id = QUuid::fromString(text);
            // QUuid also parses the form in braces, which has 38 characters; the length check
            // admits just the plain form of 36.
            if (!id.isNull() && text.size() == 36)
                ids.insert(id);
        }
    }
    return out;
}

// Absence gives nothing, while a manifest that doesn't decode throws to the caller.
std::optional<VaultManifest> EncryptingStorageProvider::manifest(StorageProvider &provider)
{
    const std::optional<RemoteFile> file = provider.read(manifestPath);
    if (!file)
        return std::nullopt;
    return VaultManifest::decode(file->data);
}

// Takes the library's manifest as it is at the time of the call, so a caller with a changed
// manifest must get it through storeInLibrary first, or the old slots go up.
void EncryptingStorageProvider::upload(const WriteCondition &condition)
{
    m_base->write(manifestPath, VaultKeyManager::shared(m_currentManifest(), m_keys).encoded(), condition);
}

void EncryptingStorageProvider::recordAgreed(const VaultManifest &manifest, NoteStore &store, const QString &target)
{
    store.sync().setSyncMeta(agreedKey(target), agreedRecord(manifest)).waitForFinished();
}

// False means the library didn't take the candidate in place of the expected manifest;
// reconcileManifest then reads both sides again. Called just where m_adoptManifest is known to be
// set.
bool EncryptingStorageProvider::storeInLibrary(const VaultManifest &candidate, const VaultManifest &expected)
{
    return m_adoptManifest(candidate, expected);
}

// Drops pairing slots that are retired or past their grace and leaves the others in their order.
// Nothing is returned when there is none to drop, which spares the caller a new revision. Without
// a given revision the result is one above the manifest's, so 7 becomes 8.
std::optional<VaultManifest> EncryptingStorageProvider::withoutDonePairingKeys(
    const VaultManifest &manifest, Instant now, std::optional<std::uint32_t> revision) const
{
    const QSet<QUuid> retired = m_retiredSlots();
    std::set<QUuid> finished;
    for (const KeySlot &s : manifest.pairingSlots())
        if (retired.contains(s.id) || isOver(s, now))
            finished.insert(s.id);
    if (finished.empty())
        return std::nullopt;
    std::vector<KeySlot> kept;
    for (const KeySlot &s : manifest.keySlots)
        if (!finished.count(s.id))
            kept.push_back(s);
    return VaultKeyManager::composed(manifest, kept, revision ? *revision : manifest.slotsRevision + 1, m_keys);
}

// A slot on one side alone is new if it isn't in the agreed set, and was removed by the other side
// if it is. With A and B agreed, A and C local, and A, B and D remote, the result is A, C and D: B
// was removed locally, C and D were added.
std::vector<KeySlot> EncryptingStorageProvider::mergedPairingKeys(const VaultManifest &local,
                                                                  const VaultManifest &remote,
                                                                  const std::set<QUuid> &agreed, Instant now) const
{
    const std::set<QUuid> localIDs = idsOf(local.pairingSlots());
    const std::set<QUuid> remoteIDs = idsOf(remote.pairingSlots());
    std::vector<KeySlot> merged;
    for (const KeySlot &s : local.pairingSlots())
        if (remoteIDs.count(s.id) || !agreed.count(s.id))
            merged.push_back(s);
    for (const KeySlot &s : remote.pairingSlots())
        if (!localIDs.count(s.id) && !agreed.count(s.id))
            merged.push_back(s);
    const QSet<QUuid> retired = m_retiredSlots();
    std::erase_if(merged, [&](const KeySlot &s) { return retired.contains(s.id) || isOver(s, now); });
    // Latest expiry first, so that the cut to maxPairingKeys drops the slots that end soonest. A
    // slot without an expiry sorts as 0.
    std::stable_sort(merged.begin(), merged.end(), [](const KeySlot &a, const KeySlot &b) {
        return a.expires.value_or(0) > b.expires.value_or(0);
    });
    if (merged.size() > std::size_t(VaultKeyManager::maxPairingKeys))
        merged.resize(std::size_t(VaultKeyManager::maxPairingKeys));
    return merged;
}

// Decides by revision and slot digest which side's key slots hold. A change goes into the library
// first, then to the place, and is recorded as agreed last, so a failed upload leaves no record of
// an agreement that wasn't reached. Without adopting, the library is not changed.
EncryptingStorageProvider::ManifestOutcome EncryptingStorageProvider::reconcileManifest(NoteStore &store,
                                                                                        const QString &target,
                                                                                        bool adopting, Instant now)
{
    const bool adopts = adopting && bool(m_adoptManifest);
    int refused = 0;
    // False once the limit of refused attempts is reached.
    const auto again = [&refused] { return ++refused < adoptionAttempts; };
    for (;;) {
        VaultManifest local = m_currentManifest();
        // Done pairing slots go before the comparison, so that the digest and revision used below
        // are those of the pruned manifest.
        if (adopts) {
            if (std::optional<VaultManifest> pruned = withoutDonePairingKeys(local, now, std::nullopt)) {
                if (!storeInLibrary(*pruned, local)) {
                    if (again())
                        continue;
                    return ManifestOutcome::same;
                }
                local = std::move(*pruned);
            }
        }

        const std::optional<RemoteFile> file = m_base->read(manifestPath);
        if (!file) {
            upload(WriteCondition::absent());
            recordAgreed(local, store, target);
            return ManifestOutcome::uploaded;
        }
        VaultManifest remote;
        try {
            remote = VaultManifest::decode(file->data);
        } catch (const AppError &) {
            // No longer ready, so the next prepareSync goes through seal and classifies the place
            // anew.
            setReady(false);
            throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::anotherLibrary);
        }
        if (remote.workspaceID != m_keys.workspaceID()) {
            setReady(false);
            throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::anotherLibrary);
        }
        if (remote.epoch != m_keys.epoch()) {
            setReady(false);
            throw EncryptedRepositoryError(EncryptedRepositoryError::Kind::otherKeys);
        }
        // Ties every upload of this pass to the manifest just read, so one that another device
        // wrote since then isn't replaced unseen.
        const WriteCondition overRead = WriteCondition::matching(file->revision);
        // A manifest that doesn't verify is neither adopted nor merged; it falls through to the
        // plain upload of the local one below.
        const bool verified = m_keys.verifies(remote);
        const bool sameSlots = verified && remote.slotsDigest() == local.slotsDigest();

        if (sameSlots) {
            // Equal slots can carry different revisions. With the place at 4 and the library at 5,
            // the upload brings the place up to 5.
            const bool behind = remote.slotsRevision < local.slotsRevision;
            if (behind)
                upload(overRead);
            recordAgreed(local, store, target);
            return behind ? ManifestOutcome::uploaded : ManifestOutcome::same;
        }

        if (verified && local.slotsRevision < remote.slotsRevision) {
            // The agreed record stays as it was, since the library hasn't taken the newer slots.
            if (!adopts)
                return ManifestOutcome::same;
            const VaultManifest adopted = VaultKeyManager::adoptSlots(remote, local, m_keys);
            // Pruning the adopted slots makes a manifest newer than the place's: with the place at
            // 7 it gets 8 and is uploaded below. Without pruning the place already has these slots
            // and nothing goes up.
            const std::optional<VaultManifest> pruned =
                withoutDonePairingKeys(adopted, now, remote.slotsRevision + 1);
            if (!storeInLibrary(pruned ? *pruned : adopted, local)) {
                if (again())
                    continue;
                return ManifestOutcome::same;
            }
            // local is still the manifest from before the store, so this tells whether slots other
            // than pairing ones changed.
            const bool sameLasting = idsOf(remote.secretSlots()) == idsOf(local.secretSlots());
            if (pruned)
                upload(overRead);
            recordAgreed(m_currentManifest(), store, target);
            return sameLasting ? ManifestOutcome::pairingKeys : ManifestOutcome::adopted;
        }

        // The local manifest goes up unmerged when the remote doesn't verify, when the local
        // revision is higher, such as 6 over 5, or when this run may not adopt.
        if (!(verified && remote.slotsRevision == local.slotsRevision && adopts)) {
            upload(overRead);
            recordAgreed(m_currentManifest(), store, target);
            return ManifestOutcome::uploaded;
        }

        // Both sides changed slots at the same revision: a three-way decision per kind
        // against what the two last agreed on.
        std::optional<std::map<QString, std::set<QUuid>>> agreed;
        if (const std::optional<QString> record = resultOf(store.sync().syncMeta(agreedKey(target))))
            agreed = parseAgreed(*record);
        bool localChanged = false;
        bool remoteChanged = false;
        std::vector<KeySlot> keySlots;
        for (const auto &[kind, name] : {std::pair{KeySlot::Kind::passphrase, passphraseEntry},
                                         std::pair{KeySlot::Kind::recovery, recoveryEntry}}) {
            const std::vector<KeySlot> mine = lastingOfKind(local, kind);
            const std::vector<KeySlot> theirs = lastingOfKind(remote, kind);
            const std::set<QUuid> *recorded = nullptr;
            if (agreed)
                if (const auto found = agreed->find(name); found != agreed->end())
                    recorded = &found->second;
            // Without a record the local side counts as changed.
            const bool mineChanged = !recorded || idsOf(mine) != *recorded;
            const bool theirsChanged = idsOf(theirs) != (recorded ? *recorded : idsOf(mine));
            const std::vector<KeySlot> &taken = mineChanged ? mine : theirs;
            keySlots.insert(keySlots.end(), taken.begin(), taken.end());
            localChanged = localChanged || mineChanged;
            remoteChanged = remoteChanged || theirsChanged;
        }
        // Stays empty without a record, so no pairing slot counts as removed and the slots of both
        // sides are joined.
        std::set<QUuid> agreedPairing;
        if (agreed)
            if (const auto found = agreed->find(pairingEntry); found != agreed->end())
                agreedPairing = found->second;
        const std::vector<KeySlot> pairing = mergedPairingKeys(local, remote, agreedPairing, now);
        keySlots.insert(keySlots.end(), pairing.begin(), pairing.end());
        // Both revisions are equal here, so remote plus one is above either side: two manifests at
        // 5 merge into 6.
        const VaultManifest merged = VaultKeyManager::composed(local, keySlots, remote.slotsRevision + 1, m_keys);
        if (!storeInLibrary(merged, local)) {
            if (again())
                continue;
            return ManifestOutcome::same;
        }
        // The flags cover passphrase and recovery slots alone, so a difference just in pairing
        // slots ends as uploaded.
        const ManifestOutcome outcome = !remoteChanged ? ManifestOutcome::uploaded
            : !localChanged                            ? ManifestOutcome::adopted
                                                       : ManifestOutcome::replacedOther;
        upload(overRead);
        recordAgreed(m_currentManifest(), store, target);
        return outcome;
    }
}

} // namespace tovra
