/*
 * Builds, opens and reseals manifests whose slots, when made here, hold the root key wrapped under
 * a key from a passphrase or a recovery key. An operation that changes an existing manifest first
 * proves that the keys verify it, then edits a copy and recomputes the key check with
 * sealManifest. The check is computed from the manifest, so sealing has to follow the last edit.
 * Opening runs the other way: a slot's key is derived, unwrap recovers the root, and the resulting
 * keys must verify the manifest before they are returned.
 */
#include "TovraCrypto/VaultKeyManager.h"

#include "TovraCrypto/Zeroize.h"

#include <cmath>
#include <ostream>

namespace tovra {

namespace {

// Has to run before any resealing: sealManifest overwrites the key check with one that fits the
// given keys, so a mismatch could no longer be noticed afterwards.
void prove(const VaultKeys &keys, const VaultManifest &manifest)
{
    if (!keys.verifies(manifest))
        throw VaultCryptoError::authenticationFailed();
}

void sealManifest(VaultManifest &manifest, const VaultKeys &keys)
{
    manifest.keyCheck = keys.keyCheck(manifest);
}

// Fills nonce and wrappedKey of a slot whose other fields are set.
void wrapRoot(KeySlot &slot, const VaultKeys &keys, const SymmetricKey &kek)
{
    // A plain copy of the root, wiped on both the normal and the throwing path. The additional
    // data is computed from the slot itself, so kind, id, salt and the other fields must be final
    // before this call.
    QByteArray root = keys.root().rawBytes();
    try {
        auto box = CryptoProvider::seal(root, kek, slot.additionalData(keys.workspaceID(), keys.epoch()));
        slot.nonce = box.nonce;
        slot.wrappedKey = box.sealed;
    } catch (...) {
        zeroize(root);
        throw;
    }
    zeroize(root);
}

VaultManifest newManifest(const QUuid &workspaceID)
{
    VaultManifest m;
    m.workspaceID = workspaceID;
    m.epoch = 1;
    m.generation = QUuid::createUuid();
    m.slotsRevision = 1;
    // Only fills the field with the 32 bytes an HMAC-SHA256 takes; callers replace it through
    // sealManifest once the slots are in place.
    m.keyCheck = QByteArray(32, '\0');
    return m;
}

// Tries every slot `accept` lets through with the key `kekFor` gives it; the first that opens wins.
template <typename Accept, typename Kek>
VaultKeys openFirst(const VaultManifest &manifest, Accept accept, Kek kekFor)
{
    for (const KeySlot &slot : manifest.keySlots) {
        if (!accept(slot))
            continue;
        // A slot is skipped when its key cannot be derived, when it does not open, or when the
        // opened root fails to verify the manifest. Exceptions of other types end the search. If
        // no slot is accepted or none opens, the caller sees the same authenticationFailed,
        // without learning which step failed.
        try {
            return VaultKeyManager::unwrap(slot, kekFor(slot), manifest);
        } catch (const VaultCryptoError &) {
            // the next slot may open
        }
    }
    throw VaultCryptoError::authenticationFailed();
}

} // namespace

void VaultKeyManager::checkPassphrase(const QString &passphrase)
{
    // The limit counts encoded bytes, not characters: 4096 bytes pass and 4097 are tooLong. Only
    // the size is kept, so the encoded copy can be wiped before either throw.
    QByteArray encoded = PassphraseEncoding::encode(passphrase);
    const qsizetype size = encoded.size();
    zeroize(encoded);
    if (size == 0)
        throw PassphraseError(PassphraseError::Kind::empty);
    if (size > maxPassphraseBytes)
        throw PassphraseError(PassphraseError::Kind::tooLong);
}

KeySlot VaultKeyManager::passphraseSlot(const QString &passphrase, const VaultKeys &keys,
                                        const Argon2Parameters &argon2)
{
    checkPassphrase(passphrase);
    KeySlot slot;
    slot.kind = KeySlot::Kind::passphrase;
    slot.id = QUuid::createUuid();
    slot.argon2 = argon2;
    slot.encoding = PassphraseEncoding::nfcUTF8;
    slot.salt = CryptoProvider::randomBytes(Argon2Parameters::saltSize);
    // The salt and parameters stored in the slot are the ones used here, because unlock reads them
    // back from the slot to derive the same key. The encoded passphrase is wiped as soon as the
    // key exists, and again in the handler in case argon2id throws.
    QByteArray encoded = PassphraseEncoding::encode(passphrase);
    try {
        const SymmetricKey kek = CryptoProvider::argon2id(encoded, slot.salt, argon2);
        zeroize(encoded);
        wrapRoot(slot, keys, kek);
    } catch (...) {
        zeroize(encoded);
        throw;
    }
    return slot;
}

KeySlot VaultKeyManager::recoverySlot(const RecoveryKey &recoveryKey, const VaultKeys &keys,
                                      std::optional<std::uint64_t> expires)
{
    KeySlot slot;
    slot.kind = KeySlot::Kind::recovery;
    slot.id = QUuid::createUuid();
    slot.salt = CryptoProvider::randomBytes(32);
    // With no value the slot is a lasting recovery slot; with a value it is a pairing slot. Both
    // have the kind recovery, so code that tells them apart has to look at expires.
    slot.expires = expires;
    wrapRoot(slot, keys, recoveryKey.wrappingKey(slot.salt, keys.workspaceID()));
    return slot;
}

VaultKeyManager::Created VaultKeyManager::create(const QString &passphrase, const QUuid &workspaceID,
                                                 const Argon2Parameters &argon2)
{
    // passphraseSlot repeats this check, but doing it here refuses a bad passphrase before any key
    // is generated.
    checkPassphrase(passphrase);
    VaultKeys keys(CryptoProvider::randomKey(), workspaceID, 1);
    RecoveryKey recoveryKey = RecoveryKey::generate();
    VaultManifest manifest = newManifest(workspaceID);
    manifest.keySlots.push_back(passphraseSlot(passphrase, keys, argon2));
    manifest.keySlots.push_back(recoverySlot(recoveryKey, keys, std::nullopt));
    sealManifest(manifest, keys);
    return {std::move(manifest), std::move(keys), std::move(recoveryKey)};
}

VaultKeyManager::Held VaultKeyManager::createHeld(const QByteArray &rootKey, const QUuid &workspaceID)
{
    // VaultKeys relies on its callers for the root's length, so it is checked before construction.
    // The resulting manifest has no slots, so both unlock overloads end in authenticationFailed
    // for it; the keys come from the holder of the root instead.
    if (rootKey.size() != 32)
        throw VaultCryptoError::malformed(QStringLiteral("root key"));
    VaultKeys keys(SymmetricKey(rootKey), workspaceID, 1);
    VaultManifest manifest = newManifest(workspaceID);
    sealManifest(manifest, keys);
    manifest.validate();
    return {std::move(manifest), std::move(keys)};
}

VaultKeys VaultKeyManager::unwrap(const KeySlot &slot, const SymmetricKey &key, const VaultManifest &manifest)
{
    // The workspace and epoch come from the manifest here and from the keys in wrapRoot; both must
    // give the same additional data, so a slot made for epoch 1 does not open under a manifest of
    // epoch 2.
    QByteArray root = CryptoProvider::open(slot.wrappedKey, key, slot.nonce,
                                           slot.additionalData(manifest.workspaceID, manifest.epoch));
    if (root.size() != 32) {
        zeroize(root);
        throw VaultCryptoError::malformed(QStringLiteral("root key"));
    }
    VaultKeys keys(SymmetricKey(root), manifest.workspaceID, manifest.epoch);
    zeroize(root);
    // Opening the slot shows only that the key fits the slot; this ties the recovered root to the
    // rest of the manifest as well.
    if (!keys.verifies(manifest))
        throw VaultCryptoError::authenticationFailed();
    return keys;
}

VaultKeys VaultKeyManager::unlock(const VaultManifest &manifest, const QString &passphrase)
{
    manifest.validate();
    QByteArray encoded = PassphraseEncoding::encode(passphrase);
    // An entry that checkPassphrase would refuse counts as a wrong passphrase here, not as a
    // PassphraseError, and costs no Argon2id run.
    if (encoded.isEmpty() || encoded.size() > maxPassphraseBytes) {
        zeroize(encoded);
        throw VaultCryptoError::authenticationFailed();
    }
    try {
        // Argon2id runs once for each passphrase slot tried, so a wrong passphrase against two
        // such slots takes two runs. The encoded passphrase must therefore outlive the whole
        // search and is wiped only after it.
        VaultKeys keys = openFirst(
            manifest, [](const KeySlot &s) { return s.kind == KeySlot::Kind::passphrase && s.argon2; },
            [&](const KeySlot &s) { return CryptoProvider::argon2id(encoded, s.salt, *s.argon2); });
        zeroize(encoded);
        return keys;
    } catch (...) {
        zeroize(encoded);
        throw;
    }
}

VaultKeys VaultKeyManager::unlock(const VaultManifest &manifest, const RecoveryKey &recoveryKey, Instant now)
{
    manifest.validate();
    // A pairing slot that is over at `now` is passed over before its key is derived, so its key
    // fails just like an unknown one.
    return openFirst(
        manifest, [&](const KeySlot &s) { return s.kind == KeySlot::Kind::recovery && !s.pairingIsOver(now); },
        [&](const KeySlot &s) { return recoveryKey.wrappingKey(s.salt, manifest.workspaceID); });
}

VaultManifest VaultKeyManager::changePassphrase(const VaultManifest &manifest, const VaultKeys &keys,
                                                const QString &passphrase, const Argon2Parameters &argon2)
{
    prove(keys, manifest);
    VaultManifest m = manifest;
    // The new slot replaces all passphrase slots and the others follow in their old order:
    // passphrase, recovery, pairing becomes new passphrase, recovery, pairing. The kept slots
    // still open because root, workspace and epoch stay the same.
    m.keySlots = {passphraseSlot(passphrase, keys, argon2)};
    for (const KeySlot &s : manifest.keySlots)
        if (s.kind != KeySlot::Kind::passphrase)
            m.keySlots.push_back(s);
    m.slotsRevision = manifest.slotsRevision + 1; // wraps to 0 by design
    sealManifest(m, keys);
    // Validates the result and opens it with the new passphrase before the caller can store it.
    // This costs at least one more Argon2id run.
    unlock(m, passphrase);
    return m;
}

VaultKeyManager::RotatedRecovery VaultKeyManager::rotateRecoveryKey(const VaultManifest &manifest,
                                                                   const VaultKeys &keys)
{
    prove(keys, manifest);
    RecoveryKey key = RecoveryKey::generate();
    VaultManifest m = manifest;
    m.keySlots = {recoverySlot(key, keys, std::nullopt)};
    // Drops the lasting recovery slots only. Passphrase slots and pairing slots, which have an
    // expiry, are carried over.
    for (const KeySlot &s : manifest.keySlots)
        if (!(s.kind == KeySlot::Kind::recovery && !s.expires))
            m.keySlots.push_back(s);
    m.slotsRevision = manifest.slotsRevision + 1;
    sealManifest(m, keys);
    m.validate();
    unlock(m, key, Instant::now());
    return {std::move(m), std::move(key)};
}

VaultKeyManager::AddedPairing VaultKeyManager::addPairingKey(const VaultManifest &manifest, const VaultKeys &keys,
                                                             Instant now)
{
    prove(keys, manifest);
    RecoveryKey key = RecoveryKey::generate();
    // The expiry is in whole seconds, rounded toward zero: a `now` of 1000.9 gives 1600.9 and is
    // stored as 1600. A sum of zero or less becomes 0, since a negative double cannot be converted
    // to an unsigned integer.
    const double seconds = std::trunc(now.secondsSince1970 + double(pairingLifetime));
    // Capped where the manifest's JSON integers end, for clocks absurdly far ahead.
    const std::uint64_t expires = seconds <= 0 ? 0
        : seconds >= 9223372036854775807.0 ? std::uint64_t(INT64_MAX)
                                           : std::uint64_t(seconds);
    KeySlot slot = recoverySlot(key, keys, expires);
    // Taken before the slot is moved into the list; the caller needs it later for
    // removingPairingKey.
    const QUuid slotID = slot.id;
    VaultManifest m = manifest;
    m.keySlots.insert(m.keySlots.begin(), std::move(slot));
    m.slotsRevision = manifest.slotsRevision + 1;
    try {
        // Validated ahead of sealing so that a refusal caused by the added slot reaches the caller
        // as the one detail about room, whatever detail validate gave.
        m.validate();
    } catch (const VaultCryptoError &) {
        throw VaultCryptoError::malformed(QStringLiteral("no room for a pairing key"));
    }
    sealManifest(m, keys);
    m.validate();
    unlock(m, key, now);
    return {std::move(m), std::move(key), slotID};
}

VaultManifest VaultKeyManager::removingPairingKey(const QUuid &slotID, const VaultManifest &manifest,
                                                  const VaultKeys &keys)
{
    prove(keys, manifest);
    // Requiring an expiry keeps a passphrase or lasting recovery slot from being removed through
    // its id.
    auto isTarget = [&](const KeySlot &s) { return s.id == slotID && s.expires; };
    // With nothing to remove, the manifest comes back unchanged, with its old slots revision, so
    // repeating a removal is harmless.
    if (std::none_of(manifest.keySlots.begin(), manifest.keySlots.end(), isTarget))
        return manifest;
    VaultManifest m = manifest;
    std::erase_if(m.keySlots, isTarget);
    m.slotsRevision = manifest.slotsRevision + 1;
    m.validate();
    sealManifest(m, keys);
    return m;
}

VaultKeyManager::Created VaultKeyManager::newEpoch(const VaultManifest &manifest, const VaultKeys &keys,
                                                   const QString &passphrase, const Argon2Parameters &argon2)
{
    prove(keys, manifest);
    // At 4294967295 one more step would wrap to 0 and reuse epoch numbers, so it is refused before
    // any key is made.
    if (manifest.epoch == UINT32_MAX)
        throw VaultCryptoError::parametersOutOfBounds(QStringLiteral("key epoch"));
    VaultKeys newKeys(CryptoProvider::randomKey(), manifest.workspaceID, manifest.epoch + 1);
    RecoveryKey recoveryKey = RecoveryKey::generate();
    VaultManifest m = manifest;
    m.epoch = manifest.epoch + 1;
    m.generation = QUuid::createUuid();
    m.slotsRevision = 1;
    // No old slot is carried over, pairing slots included, because they wrap the previous root.
    // Both new slots are made with newKeys, whose epoch matches m.epoch; mixing in the old keys
    // would give slots that unwrap rejects.
    m.keySlots = {passphraseSlot(passphrase, newKeys, argon2), recoverySlot(recoveryKey, newKeys, std::nullopt)};
    sealManifest(m, newKeys);
    return {std::move(m), std::move(newKeys), std::move(recoveryKey)};
}

VaultManifest VaultKeyManager::newGeneration(const VaultManifest &manifest, const VaultKeys &keys)
{
    return withGeneration(QUuid::createUuid(), manifest, keys);
}

VaultManifest VaultKeyManager::withGeneration(const QUuid &generation, const VaultManifest &manifest,
                                              const VaultKeys &keys)
{
    prove(keys, manifest);
    VaultManifest m = manifest;
    m.generation = generation;
    sealManifest(m, keys);
    return m;
}

VaultManifest VaultKeyManager::adoptSlots(const VaultManifest &source, const VaultManifest &target,
                                          const VaultKeys &keys)
{
    source.validate();
    // Both manifests must verify under the same keys, which means the same workspace and epoch, so
    // the source's slots fit the target. The revision is copied, not increased: source 7 and
    // target 3 give 7, while the target keeps its generation.
    prove(keys, target);
    prove(keys, source);
    VaultManifest m = target;
    m.keySlots = source.keySlots;
    m.slotsRevision = source.slotsRevision;
    sealManifest(m, keys);
    return m;
}

VaultManifest VaultKeyManager::withSlotsRevision(std::uint32_t revision, const VaultManifest &manifest,
                                                 const VaultKeys &keys)
{
    prove(keys, manifest);
    VaultManifest m = manifest;
    m.slotsRevision = revision;
    sealManifest(m, keys);
    return m;
}

VaultManifest VaultKeyManager::composed(const VaultManifest &manifest, const std::vector<KeySlot> &keySlots,
                                        std::uint32_t revision, const VaultKeys &keys)
{
    // The slots and revision are taken as given, so the slots must already wrap the root of `keys`
    // for this workspace and epoch.
    prove(keys, manifest);
    VaultManifest m = manifest;
    m.keySlots = keySlots;
    m.slotsRevision = revision;
    m.validate();
    sealManifest(m, keys);
    return m;
}

VaultManifest VaultKeyManager::shared(const VaultManifest &manifest, const VaultKeys &keys)
{
    return withGeneration(QUuid(), manifest, keys);
}

void PrintTo(const VaultKeyManager::Created &created, std::ostream *os)
{
    *os << "Created(" << qPrintable(created.keys.description()) << ", RecoveryKey(redacted))";
}

void PrintTo(const VaultKeyManager::Held &held, std::ostream *os)
{
    *os << "Held(" << qPrintable(held.keys.description()) << ")";
}

void PrintTo(const VaultKeyManager::RotatedRecovery &, std::ostream *os) { *os << "RotatedRecovery(redacted)"; }
void PrintTo(const VaultKeyManager::AddedPairing &, std::ostream *os) { *os << "AddedPairing(redacted)"; }

} // namespace tovra
