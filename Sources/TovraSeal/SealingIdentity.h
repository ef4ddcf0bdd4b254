// This computer's sealing identity: two P-256 private keys (agreement and signing) with a
// random 16-byte id and a creation time, kept as one record "sealing.identity" of a secret
// store. Identities and public keys are immutable values, safe on any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraCrypto/P256.h"
#include "TovraPlatform/Tpm.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <iosfwd>
#include <memory>
#include <optional>

namespace tovra {

class SecretStore;
class SystemTpm;
class TpmStorageKeys;

enum class SealingKeyStorage { secureEnclave, software };
QString rawValue(SealingKeyStorage storage);

// A device's two private keys. Failures of key use throw the library's error.
class SealingKeyPair {
public:
    virtual ~SealingKeyPair() = default;
    // 65-byte uncompressed points.
    virtual QByteArray agreementPublicKey() const = 0;
    virtual QByteArray signingPublicKey() const = 0;
    // The raw ECDH secret (32-byte x-coordinate) with another party's agreement key.
    virtual QByteArray sharedSecret(const QByteArray &peerX963) const = 0;
    // ECDSA-SHA256, raw r || s.
    virtual QByteArray signature(const QByteArray &data) const = 0;
};

// Keys in this process's memory, stored as their raw 32-byte values.
class SoftwareKeyPair : public SealingKeyPair {
public:
    SoftwareKeyPair(P256KeyAgreementPrivateKey agreement, P256SigningPrivateKey signing)
        : m_agreement(std::move(agreement)), m_signing(std::move(signing)) {}
    static std::shared_ptr<SoftwareKeyPair> generate();

    const P256KeyAgreementPrivateKey &agreement() const { return m_agreement; }
    const P256SigningPrivateKey &signing() const { return m_signing; }

    QByteArray agreementPublicKey() const override { return m_agreement.publicKey().x963Representation(); }
    QByteArray signingPublicKey() const override { return m_signing.publicKey().x963Representation(); }
    QByteArray sharedSecret(const QByteArray &peerX963) const override;
    QByteArray signature(const QByteArray &data) const override;

private:
    P256KeyAgreementPrivateKey m_agreement;
    P256SigningPrivateKey m_signing;
};

// Keys inside this computer's TPM (the hardware key store here): the process holds only the
// TPM-wrapped blobs and their authorisation values. Peers' points are checked before they
// reach the TPM, so a point off the curve fails as it does for software keys.
class EnclaveKeyPair : public SealingKeyPair {
public:
    EnclaveKeyPair(std::shared_ptr<Tpm> tpm, const TpmKeyRecord &agreement, const TpmKeyRecord &signing);
    ~EnclaveKeyPair() override;

    QByteArray agreementPublicKey() const override { return m_agreementPublic; }
    QByteArray signingPublicKey() const override { return m_signingPublic; }
    QByteArray sharedSecret(const QByteArray &peerX963) const override;
    QByteArray signature(const QByteArray &data) const override;

private:
    std::shared_ptr<Tpm> m_tpm;
    std::unique_ptr<TpmKeyRecord> m_agreement;
    std::unique_ptr<TpmKeyRecord> m_signing;
    QByteArray m_agreementPublic;
    QByteArray m_signingPublic;
};

// A device's public sealing key as device lists carry it.
struct SealingPublicKey {
    QString id;           // key ID, 22 characters of base64url
    QByteArray agreement; // 65 bytes
    QByteArray signing;   // 65 bytes
    friend bool operator==(const SealingPublicKey &, const SealingPublicKey &) = default;
};

class SealingIdentityStore;

class SealingIdentity {
public:
    SealingIdentity(QByteArray id, Instant created, SealingKeyStorage storage,
                    std::shared_ptr<const SealingKeyPair> keys);

    const QByteArray &id() const { return m_id; }
    Instant created() const { return m_created; }
    SealingKeyStorage storage() const { return m_storage; }
    const SealingKeyPair &keys() const { return *m_keys; }

    QString keyID() const;
    bool isHardwareBacked() const { return m_storage == SealingKeyStorage::secureEnclave; }
    SealingPublicKey publicKey() const;
    // "SealingIdentity(<key ID>, <storage>)": never any key material.
    QString description() const;
    QByteArray signature(const QByteArray &data) const { return m_keys->signature(data); }

    static std::optional<SealingIdentity> load(const SealingIdentityStore &store);
    static SealingIdentity create(const SealingIdentityStore &store);
    // The stored identity, or a new one when none is stored. Errors of loading (an unreadable
    // record too) pass on: a record is never replaced here. Serialised within the process.
    static SealingIdentity loadOrCreate(const SealingIdentityStore &store);
    static void destroy(const SealingIdentityStore &store);

private:
    QByteArray m_id;
    Instant m_created;
    SealingKeyStorage m_storage;
    std::shared_ptr<const SealingKeyPair> m_keys;
};

void PrintTo(const SealingIdentity &identity, std::ostream *os);

class SealingIdentityStore {
public:
    static constexpr const char *account = "sealing.identity";
    // The note of the TPM storage keys the record may sit under.
    static constexpr const char *storageKeysAccount = "sealing.tpm-storage-keys";

    // A secureEnclave store keeps its keys in the given TPM; without one it has none to offer.
    SealingIdentityStore(std::shared_ptr<SecretStore> secrets, SealingKeyStorage storage,
                         std::shared_ptr<Tpm> tpm = nullptr);

    // The keyring service of every sealing secret: the application's identifier with its last
    // component replaced by "sealing". The application adds its data folder's suffix.
    static QString keychainService();

    // When the secret store answers: a stored software identity keeps its software store until
    // new keys are made; otherwise the TPM's store when there is a TPM (Tpm::system() unless
    // one is given; its leftover storage keys are reclaimed first), else software keys. A stored
    // TPM-held identity without a TPM this run gets a TPM store with none, which refuses it as
    // secureEnclaveUnavailable and never replaces it. secureEnclaveUnavailable when the secret
    // store doesn't answer, which the application words as a keyring failure.
    // Without a record a new identity may follow, kept in software for good when made so: a look
    // for the TPM that failed a moment ago doesn't answer for it, the TPM is asked now.
    static SealingIdentityStore platformDefault(std::shared_ptr<SecretStore> secrets);
    static SealingIdentityStore platformDefault(std::shared_ptr<SecretStore> secrets, SystemTpm &system);
    static SealingIdentityStore platformDefault(std::shared_ptr<SecretStore> secrets, std::shared_ptr<Tpm> tpm);

    // Where the stored record says its keys are kept: nothing without a record (or one of
    // neither kind). Reads the record only, never the TPM; throws SealedNoteError
    // secureEnclaveUnavailable when the secret store doesn't answer.
    static std::optional<SealingKeyStorage> recordedStorage(SecretStore &secrets);

    SecretStore &secrets() const { return *m_secrets; }
    SealingKeyStorage storage() const { return m_storage; }

    std::optional<SealingIdentity> load() const;
    SealingIdentity create() const;
    // Deletes the record; TPM-held keys are evicted with their storage key first, so no copy
    // of the record can be used again. When the TPM can't evict it now (or there is none this
    // run, for a TPM-held record) it throws and the record stays.
    void destroy() const;
    // Evicts the storage keys this store noted that the record no longer sits under; the number
    // still noted.
    qsizetype reclaim() const;

private:
    static SealingIdentityStore chosen(std::shared_ptr<SecretStore> secrets, std::optional<SealingKeyStorage> recorded,
                                       std::shared_ptr<Tpm> tpm);
    // The storage key of a stored TPM-held record, when the record holds one.
    std::optional<TpmParent> storedParent() const;
    TpmStorageKeys storageKeys() const;
    // Evicts a storage key no record needs; one that can't go now stays noted.
    void forget(const TpmParent &parent) const;

    std::shared_ptr<SecretStore> m_secrets;
    SealingKeyStorage m_storage;
    std::shared_ptr<Tpm> m_tpm;
};

} // namespace tovra
