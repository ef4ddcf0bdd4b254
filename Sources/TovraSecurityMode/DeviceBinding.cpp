#include "TovraSecurityMode/DeviceBinding.h"

#include "TovraSecurityMode/ModeFailure.h"

#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraSecurityMode/TpmKeysLock.h"
#include "TovraSecurityMode/TpmStorageKeys.h"

#include "TovraCrypto/P256.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraPlatform/SystemTpm.h"
#include "TovraPlatform/Tpm.h"

#include <QtCore/QFileInfo>

#include <mutex>

namespace tovra {

namespace {

class SoftwareKey final : public DeviceBindingKey {
public:
    explicit SoftwareKey(P256KeyAgreementPrivateKey key) : m_key(std::move(key)) {}
    QByteArray sharedSecret(const P256PublicKey &peer) const override { return m_key.sharedSecret(peer); }
    const P256PublicKey &publicKey() const override { return m_key.publicKey(); }
    const P256KeyAgreementPrivateKey &key() const { return m_key; }

private:
    P256KeyAgreementPrivateKey m_key;
};

// A software key's item is its 32-byte scalar; anything else with the record's mark is a TPM's.
bool holdsTpmRecord(const std::optional<QByteArray> &item)
{
    return item && item->size() != 32 && TpmKeyRecord::looksLikeRecord(*item);
}

// The software store never reads, replaces or deletes a TPM key's record: without the TPM this
// run the key is out of reach, not gone, and its storage key would stay behind.
void refuseTpmRecord(std::optional<QByteArray> &item)
{
    if (!holdsTpmRecord(item))
        return;
    zeroize(*item);
    throw SecurityModeError::deviceKeyUnavailable(DeviceKeyProblem::unreachable);
}

void store(SecretStore &secrets, const SoftwareKey &key, const QString &account, bool replaceOnly)
{
    QByteArray raw = key.key().rawRepresentation();
    try {
        if (replaceOnly)
            secrets.update(raw, account);
        else
            secrets.write(raw, account);
    } catch (...) {
        zeroize(raw);
        throw;
    }
    zeroize(raw);
}

class TpmKey final : public DeviceBindingKey {
public:
    TpmKey(std::shared_ptr<Tpm> tpm, TpmKeyRecord record)
        : m_tpm(std::move(tpm)), m_record(std::move(record)), m_public(P256PublicKey::fromX963(m_record.publicKey()))
    {
    }
    ~TpmKey() override { m_record.wipe(); }
    QByteArray sharedSecret(const P256PublicKey &peer) const override
    {
        return m_tpm->sharedSecret(m_record, peer.x963Representation());
    }
    const P256PublicKey &publicKey() const override { return m_public; }
    const TpmKeyRecord &record() const { return m_record; }

private:
    std::shared_ptr<Tpm> m_tpm;
    TpmKeyRecord m_record;
    P256PublicKey m_public;
};

// A new key under a storage key of its own, noted for the record at the account; the storage
// key goes again when the key can't be had.
std::shared_ptr<TpmKey> freshTpmKey(const std::shared_ptr<Tpm> &tpm, TpmStorageKeys &keys, const QString &account)
{
    const TpmParent parent = keys.make(*tpm, account);
    try {
        return std::make_shared<TpmKey>(tpm, tpm->createKey(parent, Tpm::KeyUse::agreement));
    } catch (...) {
        quietly([&] { keys.destroy(*tpm, parent, account); });
        throw;
    }
}

TpmParent parentOf(const TpmKeyRecord &record) { return {record.parent, record.parentName}; }

// Writes the key's record (replaceOnly: the item must exist); wipes the local copy either way.
void storeRecord(SecretStore &secrets, const TpmKey &key, const QString &account, bool replaceOnly)
{
    QByteArray bytes = key.record().encode();
    try {
        if (replaceOnly)
            secrets.update(bytes, account);
        else
            secrets.write(bytes, account);
    } catch (...) {
        zeroize(bytes);
        throw;
    }
    zeroize(bytes);
}

// The storage key of the record an item holds, when it holds one.
std::optional<TpmParent> storedParent(const std::optional<QByteArray> &item)
{
    if (!item)
        return std::nullopt;
    std::optional<TpmKeyRecord> record = TpmKeyRecord::decode(*item);
    if (!record)
        return std::nullopt;
    record->wipe();
    return parentOf(*record);
}

// Held from a storage key's note to the record that names it, and by whatever evicts the keys no
// record names: the stores of every thread and of every copy of the application share the records
// and the note.
TpmKeysLock &storageKeysLock()
{
    static TpmKeysLock lock(QStringLiteral(".tpm-binding-keys.lock"));
    return lock;
}

} // namespace

QString DeviceBinding::account(const QString &label) { return QStringLiteral("binding.") + label; }

namespace {

// Any answer will do, an absent item included: the store only has to be reachable.
void probe(SecretStore &secrets)
{
    try {
        (void)secrets.read(DeviceBinding::account(QStringLiteral("probe")));
    } catch (const SecurityModeError &) {
        throw SecurityModeError::of(SecurityModeError::Kind::secureEnclaveUnavailable);
    }
}

} // namespace

std::shared_ptr<DeviceBindingStore> DeviceBinding::platformDefault(const std::shared_ptr<SecretStore> &secrets)
{
    return platformDefault(secrets, SystemTpm::instance());
}

std::shared_ptr<DeviceBindingStore> DeviceBinding::platformDefault(const std::shared_ptr<SecretStore> &secrets,
                                                                   SystemTpm &system)
{
    probe(*secrets);
    return std::make_shared<PlatformBindingStore>(
        secrets, [&system] { return system.forThisThread(); }, [&system] { return system.forThisThread(true); });
}

std::shared_ptr<DeviceBindingStore> DeviceBinding::platformDefault(const std::shared_ptr<SecretStore> &secrets,
                                                                   const std::shared_ptr<Tpm> &tpm)
{
    probe(*secrets);
    if (tpm) {
        auto store = std::make_shared<TpmBindingStore>(secrets, tpm);
        // Storage keys left by a crash or a failed eviction go at the first use of the store.
        quietly([&] { store->reclaim(); });
        return store;
    }
    // No TPM this run: new keys are software keys, and a stored TPM key is refused as out of reach.
    return std::make_shared<SoftwareBindingStore>(secrets);
}

QString DeviceBinding::storageKeysAccount() { return QStringLiteral("tpm.storage-keys"); }

bool DeviceBinding::keysHandledHere()
{
    const QString file = storageKeysLock().path();
    return !file.isEmpty() && QFileInfo::exists(file);
}

std::shared_ptr<DeviceBindingKey> SoftwareBindingStore::fromRaw(const QByteArray &scalar)
{
    return std::make_shared<SoftwareKey>(P256KeyAgreementPrivateKey::fromRaw(scalar));
}

std::shared_ptr<DeviceBindingKey> SoftwareBindingStore::throwaway()
{
    return std::make_shared<SoftwareKey>(P256KeyAgreementPrivateKey::generate());
}

std::shared_ptr<DeviceBindingKey> SoftwareBindingStore::create(const QString &label)
{
    std::optional<QByteArray> before = m_secrets->read(DeviceBinding::account(label));
    refuseTpmRecord(before);
    if (before)
        zeroize(*before);
    auto key = std::make_shared<SoftwareKey>(P256KeyAgreementPrivateKey::generate());
    store(*m_secrets, *key, DeviceBinding::account(label), false);
    return key;
}

std::shared_ptr<DeviceBindingKey> SoftwareBindingStore::load(const QString &label)
{
    std::optional<QByteArray> raw = m_secrets->read(DeviceBinding::account(label));
    if (!raw)
        return nullptr;
    refuseTpmRecord(raw);
    try {
        auto key = fromRaw(*raw);
        zeroize(*raw);
        return key;
    } catch (...) {
        zeroize(*raw);
        throw;
    }
}

std::shared_ptr<DeviceBindingKey> SoftwareBindingStore::rewrite(const QString &label, bool renew)
{
    const QString account = DeviceBinding::account(label);
    std::optional<QByteArray> raw = m_secrets->read(account);
    if (!raw)
        throw SecurityModeError::of(SecurityModeError::Kind::bindingMissing);
    refuseTpmRecord(raw);
    std::shared_ptr<SoftwareKey> existing;
    try {
        existing = std::make_shared<SoftwareKey>(P256KeyAgreementPrivateKey::fromRaw(*raw));
    } catch (const VaultCryptoError &) {
    }
    zeroize(*raw);
    // A new key is made either way, so a rewrite costs the same with and without renewal.
    auto fresh = std::make_shared<SoftwareKey>(P256KeyAgreementPrivateKey::generate());
    std::shared_ptr<SoftwareKey> chosen = renew ? fresh : existing;
    if (!chosen)
        throw SecurityModeError::of(SecurityModeError::Kind::bindingMissing);
    store(*m_secrets, *chosen, account, true);
    return chosen;
}

void SoftwareBindingStore::destroy(const QString &label)
{
    std::optional<QByteArray> item = m_secrets->read(DeviceBinding::account(label));
    refuseTpmRecord(item);
    if (item)
        zeroize(*item);
    m_secrets->remove(DeviceBinding::account(label));
}

TpmStorageKeys TpmBindingStore::storageKeys() const
{
    return TpmStorageKeys(*m_secrets, DeviceBinding::storageKeysAccount());
}

qsizetype TpmBindingStore::reclaim()
{
    // While a key is being made its note has no record yet: the next open reclaims instead of
    // waiting here (often the window's thread).
    const std::optional<TpmKeysLock::Held> guard = storageKeysLock().tryHold();
    if (!guard)
        return storageKeys().entries().size();
    return storageKeys().reclaim(*m_tpm, [&](const TpmStorageKeys::Entry &entry) {
        std::optional<QByteArray> item = m_secrets->read(entry.account);
        const std::optional<TpmParent> held = storedParent(item);
        if (item)
            zeroize(*item);
        return held && held->handle == entry.parent.handle && held->name == entry.parent.name;
    });
}

std::shared_ptr<DeviceBindingKey> TpmBindingStore::rebuild(const QByteArray &item) const
{
    if (!holdsTpmRecord(item))
        return SoftwareBindingStore::fromRaw(item);
    std::optional<TpmKeyRecord> record = TpmKeyRecord::decode(item);
    if (!record)
        throw TpmError(TpmError::Kind::malformed, 0, "TPM binding key: the stored record doesn't decode");
    auto key = std::make_shared<TpmKey>(m_tpm, std::move(*record));
    // Loading it proves the blob is this TPM's and its storage key still there.
    m_tpm->check(key->record());
    return key;
}

std::shared_ptr<DeviceBindingKey> TpmBindingStore::throwaway() const
{
    return std::make_shared<TpmKey>(m_tpm, m_tpm->createKey(TpmParent{}, Tpm::KeyUse::agreement));
}

std::shared_ptr<DeviceBindingKey> TpmBindingStore::create(const QString &label)
{
    const TpmKeysLock::Held guard = storageKeysLock().hold();
    const QString account = DeviceBinding::account(label);
    std::optional<QByteArray> before = m_secrets->read(account);
    const std::optional<TpmParent> replaced = storedParent(before);
    if (before)
        zeroize(*before);
    TpmStorageKeys keys = storageKeys();
    auto key = freshTpmKey(m_tpm, keys, account);
    try {
        storeRecord(*m_secrets, *key, account, false);
    } catch (...) {
        quietly([&] { keys.destroy(*m_tpm, parentOf(key->record()), account); });
        throw;
    }
    // The replaced record is gone either way; its storage key, when it can't go now, stays
    // noted for the next start.
    if (replaced)
        quietly([&] { keys.destroy(*m_tpm, *replaced, account); });
    return key;
}

std::shared_ptr<DeviceBindingKey> TpmBindingStore::load(const QString &label)
{
    std::optional<QByteArray> item = m_secrets->read(DeviceBinding::account(label));
    if (!item)
        return nullptr;
    try {
        auto key = rebuild(*item);
        zeroize(*item);
        return key;
    } catch (...) {
        zeroize(*item);
        throw;
    }
}

std::shared_ptr<DeviceBindingKey> TpmBindingStore::rewrite(const QString &label, bool renew)
{
    const TpmKeysLock::Held guard = storageKeysLock().hold();
    const QString account = DeviceBinding::account(label);
    std::optional<QByteArray> item = m_secrets->read(account);
    if (!item)
        throw SecurityModeError::of(SecurityModeError::Kind::bindingMissing);
    const std::optional<TpmParent> oldParent = storedParent(item);
    std::shared_ptr<DeviceBindingKey> existing;
    try {
        existing = rebuild(*item);
    } catch (...) {
        zeroize(*item);
        // A TPM that can't be used now tells nothing about the key: nothing is replaced.
        if (deviceKeyProblem())
            throw;
        rethrowUnlessModeFailure();
    }
    zeroize(*item);

    TpmStorageKeys keys = storageKeys();
    if (renew) {
        // Renewing is how a key is destroyed: the old storage key is evicted before the new key
        // is stored, so a failure leaves the old key dead rather than alive beside a new one, and
        // an eviction that fails keeps the old record.
        auto fresh = freshTpmKey(m_tpm, keys, account);
        try {
            if (oldParent)
                keys.destroy(*m_tpm, *oldParent, account);
            storeRecord(*m_secrets, *fresh, account, true);
        } catch (...) {
            quietly([&] { keys.destroy(*m_tpm, parentOf(fresh->record()), account); });
            throw;
        }
        return fresh;
    }
    // The note is written as often as a renewal writes it, so the two look the same in the store.
    keys.touch();
    keys.touch();
    if (!existing)
        throw SecurityModeError::of(SecurityModeError::Kind::bindingMissing);
    // A key is made and dropped either way, so a rewrite costs about the same with and
    // without renewal; under the existing storage key it touches no TPM memory.
    if (const auto *tpmKey = dynamic_cast<const TpmKey *>(existing.get())) {
        TpmKeyRecord dropped = m_tpm->createKey(parentOf(tpmKey->record()), Tpm::KeyUse::agreement);
        dropped.wipe();
        storeRecord(*m_secrets, *tpmKey, account, true);
        return existing;
    }
    (void)SoftwareBindingStore::throwaway();
    QByteArray raw = static_cast<const SoftwareKey &>(*existing).key().rawRepresentation();
    try {
        m_secrets->update(raw, account);
    } catch (...) {
        zeroize(raw);
        throw;
    }
    zeroize(raw);
    return existing;
}

void TpmBindingStore::destroy(const QString &label) { drop(label, false); }

void TpmBindingStore::discard(const QString &label) { drop(label, true); }

void TpmBindingStore::drop(const QString &label, bool evenIfKept)
{
    const TpmKeysLock::Held guard = storageKeysLock().hold();
    const QString account = DeviceBinding::account(label);
    std::optional<QByteArray> item = m_secrets->read(account);
    const std::optional<TpmParent> parent = storedParent(item);
    if (item)
        zeroize(*item);
    // The storage key first: once it's gone, no copy of the blob anywhere can be used. When it
    // can't go now it stays noted (a failed note throws something else); a destroy keeps the
    // record for its next try, a discard drops it, and the next reclaim evicts the key nothing holds.
    if (parent) {
        try {
            storageKeys().destroy(*m_tpm, *parent, account);
        } catch (const TpmError &) {
            if (!evenIfKept)
                throw;
        }
    }
    m_secrets->remove(account);
}

PlatformBindingStore::PlatformBindingStore(std::shared_ptr<SecretStore> secrets, Resolve resolve, Resolve resolveNow)
    : m_secrets(std::move(secrets)), m_resolve(std::move(resolve)), m_resolveNow(std::move(resolveNow)),
      m_software(std::make_shared<SoftwareBindingStore>(m_secrets))
{
}

std::shared_ptr<DeviceBindingStore> PlatformBindingStore::current(bool now) const { return current(now, nullptr); }

std::shared_ptr<DeviceBindingStore> PlatformBindingStore::current(bool now, bool *reclaimed) const
{
    if (reclaimed)
        *reclaimed = false;
    {
        std::lock_guard guard(m_lock);
        if (m_tpm)
            return m_tpm;
    }
    // Not under the lock: looking for the TPM may take a while.
    const std::shared_ptr<Tpm> tpm = now && m_resolveNow ? m_resolveNow() : m_resolve();
    if (!tpm)
        return m_software;
    std::shared_ptr<TpmBindingStore> found;
    bool first = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_tpm) {
            m_tpm = std::make_shared<TpmBindingStore>(m_secrets, tpm);
            first = true;
        }
        found = m_tpm;
    }
    // Storage keys left by a crash, a failed eviction or a discard without the TPM.
    if (first) {
        quietly([&] { found->reclaim(); });
        if (reclaimed)
            *reclaimed = true;
    }
    return found;
}

qsizetype PlatformBindingStore::reclaim()
{
    const TpmStorageKeys notes(*m_secrets, DeviceBinding::storageKeysAccount());
    if (notes.entries().isEmpty())
        return 0;
    bool reclaimed = false;
    const std::shared_ptr<DeviceBindingStore> store = current(false, &reclaimed);
    if (store == m_software || reclaimed)
        return notes.entries().size();
    return store->reclaim();
}

void PlatformBindingStore::discard(const QString &label)
{
    const std::shared_ptr<DeviceBindingStore> store = current();
    if (store != m_software) {
        store->discard(label);
        return;
    }
    std::optional<TpmParent> parent;
    {
        const TpmKeysLock::Held guard = storageKeysLock().hold();
        const QString account = DeviceBinding::account(label);
        std::optional<QByteArray> item = m_secrets->read(account);
        if (holdsTpmRecord(item))
            parent = storedParent(item);
        if (item)
            zeroize(*item);
        if (parent) {
            TpmStorageKeys(*m_secrets, DeviceBinding::storageKeysAccount()).keep(*parent, account);
            m_secrets->remove(account);
            return;
        }
    }
    m_software->discard(label);
}

} // namespace tovra
