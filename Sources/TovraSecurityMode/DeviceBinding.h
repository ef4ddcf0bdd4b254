// Device binding: one P-256 key-agreement key per library, kept on this machine, whose
// agreement is mixed into the library's key-encryption key. Stores are values without
// state of their own; a caller that chains operations on one label serialises them.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>

namespace tovra {

class P256PublicKey;
class SecretStore;
class SystemTpm;
class Tpm;
class TpmStorageKeys;

class DeviceBindingKey {
public:
    virtual ~DeviceBindingKey() = default;
    // The raw 32-byte x-coordinate of the shared point.
    virtual QByteArray sharedSecret(const P256PublicKey &peer) const = 0;
    virtual const P256PublicKey &publicKey() const = 0;
};

class DeviceBindingStore {
public:
    virtual ~DeviceBindingStore() = default;
    virtual bool isHardwareBacked() const = 0;
    // A new key stored under the label, replacing any stored one.
    virtual std::shared_ptr<DeviceBindingKey> create(const QString &label) = 0;
    // Nothing when none is stored.
    virtual std::shared_ptr<DeviceBindingKey> load(const QString &label) = 0;
    // Stores the label's key again: the existing one, or a new one when renew is true.
    // Throws bindingMissing when nothing is stored (or, without renew, nothing that opens).
    virtual std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) = 0;
    virtual void destroy(const QString &label) = 0;
    // Drops a key that nothing was ever sealed with (a setup given up): like destroy, but where
    // the key's storage can't be freed now and stays noted for a later clean-up, the record goes
    // anyway.
    virtual void discard(const QString &label) { destroy(label); }
    // Evicts the storage keys this store noted that no record holds any more (a crash between
    // making a key and storing its record, an eviction that failed, a discard without the TPM).
    // The number still noted (those in use, and those the TPM couldn't be asked about); none for
    // a store that notes none.
    virtual qsizetype reclaim() { return 0; }
};

// The key as its raw 32-byte scalar in the secret store. No hardware holds it: a program
// running as the user, or whoever has the disk and the keyring's password, can read it.
// A stored TPM key's record is never read, replaced or deleted here: every operation on one
// throws SecurityModeError deviceKeyUnavailable (unreachable).
class SoftwareBindingStore final : public DeviceBindingStore {
public:
    explicit SoftwareBindingStore(std::shared_ptr<SecretStore> secrets) : m_secrets(std::move(secrets)) {}

    bool isHardwareBacked() const override { return false; }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override;
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override;
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override;
    void destroy(const QString &label) override;

    // A key rebuilt from its stored scalar. Throws VaultCryptoError::malformed.
    static std::shared_ptr<DeviceBindingKey> fromRaw(const QByteArray &scalar);
    // A fresh key stored nowhere.
    static std::shared_ptr<DeviceBindingKey> throwaway();

private:
    std::shared_ptr<SecretStore> m_secrets;
};

// The key inside this computer's TPM: the secret store holds only the TPM-wrapped blob and the
// key's authorisation value, and the blob loads only under a storage key that exists nowhere but
// in this TPM. A program running as the user can still use the key while the keyring is open,
// but can't take it away. A stored software key (32 bytes) keeps working as one until the label
// gets a new key; every new key is the TPM's. Destroying or renewing a key evicts its storage
// key, so no copy of the old blob can be loaded again.
class TpmBindingStore final : public DeviceBindingStore {
public:
    TpmBindingStore(std::shared_ptr<SecretStore> secrets, std::shared_ptr<Tpm> tpm)
        : m_secrets(std::move(secrets)), m_tpm(std::move(tpm)) {}

    bool isHardwareBacked() const override { return true; }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override;
    // Throws TpmError for a blob this TPM can't load.
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override;
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override;
    void destroy(const QString &label) override;
    // The record goes even when the TPM can't evict the storage key now: the key stays noted, and
    // the reclaim at the next open evicts it.
    void discard(const QString &label) override;

    // A key from a stored item, proven to load in this TPM; throws TpmError when it doesn't.
    std::shared_ptr<DeviceBindingKey> rebuild(const QByteArray &item) const;
    // A key under the TPM's storage primary, stored nowhere.
    std::shared_ptr<DeviceBindingKey> throwaway() const;
    qsizetype reclaim() override;

private:
    TpmStorageKeys storageKeys() const;
    // Evicts the label's storage key and removes its record; evenIfKept: the record goes even
    // when the key can't be evicted now.
    void drop(const QString &label, bool evenIfKept);

    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<Tpm> m_tpm;
};

// The store of this platform: the TPM's once there is one, asked for again at each operation
// while there is none (a session may start before the device is open to this user, or while the
// TPM tests itself); until then software keys, with a stored TPM key out of reach. A new key
// isn't made in software on the answer of a look that failed a moment ago (it would stay
// software for good): the TPM is asked now. The storage keys the TPM's store left are reclaimed
// when the TPM is first found. Any thread; on the window thread the TPM is only asked whether it
// is known yet.
class PlatformBindingStore final : public DeviceBindingStore {
public:
    // Null while there is no TPM; may wait off the window thread.
    using Resolve = std::function<std::shared_ptr<Tpm>()>;
    // resolveNow: for a new key, an answer that a recent failed look doesn't stand for; none:
    // resolve.
    PlatformBindingStore(std::shared_ptr<SecretStore> secrets, Resolve resolve, Resolve resolveNow = {});

    bool isHardwareBacked() const override { return current()->isHardwareBacked(); }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override { return current(true)->create(label); }
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override { return current()->load(label); }
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override
    {
        return current(renew)->rewrite(label, renew);
    }
    void destroy(const QString &label) override { current()->destroy(label); }
    // Without the TPM now, a TPM key's record goes all the same and its storage key stays noted
    // for the reclaim once the TPM is back.
    void discard(const QString &label) override;
    // Once the TPM is known (waiting for it off the window thread), what the TPM's store reclaims.
    // Nothing is asked of the TPM while nothing is noted.
    qsizetype reclaim() override;

    // The store an operation uses now: the TPM's once found, else the software one. now: for a
    // new key (see resolveNow).
    std::shared_ptr<DeviceBindingStore> current(bool now = false) const;

private:
    // As current(); reclaimed: whether the TPM was found here first, and its store reclaimed.
    std::shared_ptr<DeviceBindingStore> current(bool now, bool *reclaimed) const;

    const std::shared_ptr<SecretStore> m_secrets;
    const Resolve m_resolve;
    const Resolve m_resolveNow;
    const std::shared_ptr<SoftwareBindingStore> m_software;
    mutable std::mutex m_lock;
    mutable std::shared_ptr<TpmBindingStore> m_tpm;
};

namespace DeviceBinding {

// The secret store's account of a label: "binding." + label.
QString account(const QString &label);
// The account that notes the TPM storage keys of a store's bindings.
QString storageKeysAccount();
// Whether keys of the TPM's store were ever made or dropped with this lock folder (TpmKeysLock):
// each of those steps leaves the folder's lock file, so without it nothing was noted there.
bool keysHandledHere();
// The store of this platform, when the given store answers: without a TPM given, a
// PlatformBindingStore over SystemTpm::instance() (or the given one); with a TPM, keys in that
// TPM (its leftover storage keys reclaimed first), and with a null one software keys in the
// store. Throws SecurityModeError secureEnclaveUnavailable when the secret store doesn't answer.
std::shared_ptr<DeviceBindingStore> platformDefault(const std::shared_ptr<SecretStore> &secrets);
std::shared_ptr<DeviceBindingStore> platformDefault(const std::shared_ptr<SecretStore> &secrets, SystemTpm &system);
std::shared_ptr<DeviceBindingStore> platformDefault(const std::shared_ptr<SecretStore> &secrets,
                                                    const std::shared_ptr<Tpm> &tpm);

} // namespace DeviceBinding

} // namespace tovra
