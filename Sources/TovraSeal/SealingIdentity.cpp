/*
 * Keeps the key pairs a user seals notes with, one for key agreement and one for signing, as a
 * single JSON record in the secret store. The keys are either raw software keys or TPM records
 * that work under a storage key in the TPM; both kinds are used through SealingKeyPair. Opening a
 * store first reads which kind is recorded and then settles the storage, and load refuses a record
 * of the other kind. Creating, destroying and reclaiming share one lock, because a storage key
 * exists for a while before the record that names it.
 */
#include "TovraSeal/SealingIdentity.h"

#include "TovraCore/AppIdentity.h"
#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraPlatform/Tpm.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraSecurityMode/TpmKeysLock.h"
#include "TovraPlatform/SystemTpm.h"
#include "TovraSecurityMode/TpmStorageKeys.h"
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedNoteError.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>
#include <mutex>
#include <ostream>

namespace tovra {

// These words are written into the record and compared when it is read, so changing one makes
// existing records unreadable. The TPM-held kind is recorded as secureEnclave.
QString rawValue(SealingKeyStorage storage)
{
    return storage == SealingKeyStorage::secureEnclave ? QStringLiteral("secureEnclave")
                                                       : QStringLiteral("software");
}

std::shared_ptr<SoftwareKeyPair> SoftwareKeyPair::generate()
{
    return std::make_shared<SoftwareKeyPair>(P256KeyAgreementPrivateKey::generate(), P256SigningPrivateKey::generate());
}

QByteArray SoftwareKeyPair::sharedSecret(const QByteArray &peerX963) const
{
    return m_agreement.sharedSecret(P256PublicKey::fromX963(peerX963));
}

QByteArray SoftwareKeyPair::signature(const QByteArray &data) const
{
    return m_signing.signature(data);
}

// Takes its own copies of both records, so callers wipe theirs after construction. The public keys
// are copied out here and need no TPM call later.
EnclaveKeyPair::EnclaveKeyPair(std::shared_ptr<Tpm> tpm, const TpmKeyRecord &agreement, const TpmKeyRecord &signing)
    : m_tpm(std::move(tpm)), m_agreement(std::make_unique<TpmKeyRecord>(agreement)),
      m_signing(std::make_unique<TpmKeyRecord>(signing)), m_agreementPublic(agreement.publicKey()),
      m_signingPublic(signing.publicKey())
{
}

EnclaveKeyPair::~EnclaveKeyPair()
{
    m_agreement->wipe();
    m_signing->wipe();
}

QByteArray EnclaveKeyPair::sharedSecret(const QByteArray &peerX963) const
{
    // Parsing and encoding the peer's key again means the TPM is handed the encoding of a parsed
    // point, not the caller's bytes.
    return m_tpm->sharedSecret(*m_agreement, P256PublicKey::fromX963(peerX963).x963Representation());
}

QByteArray EnclaveKeyPair::signature(const QByteArray &data) const
{
    // The TPM signs a digest, so the data is hashed here; the software pair passes the data on
    // whole.
    return m_tpm->sign(*m_signing, CryptoProvider::sha256(data));
}

SealingIdentity::SealingIdentity(QByteArray id, Instant created, SealingKeyStorage storage,
                                 std::shared_ptr<const SealingKeyPair> keys)
    : m_id(std::move(id)), m_created(created), m_storage(storage), m_keys(std::move(keys))
{
}

QString SealingIdentity::keyID() const
{
    // The same text form that seal decodes back to 16 bytes when it checks a recipient.
    return SealedBytes::base64URL(m_id);
}

SealingPublicKey SealingIdentity::publicKey() const
{
    return {keyID(), m_keys->agreementPublicKey(), m_keys->signingPublicKey()};
}

QString SealingIdentity::description() const
{
    // Names the id and the storage and leaves out all key material.
    return QStringLiteral("SealingIdentity(%1, %2)").arg(keyID(), rawValue(m_storage));
}

void PrintTo(const SealingIdentity &identity, std::ostream *os)
{
    *os << identity.description().toStdString();
}

SealingIdentityStore::SealingIdentityStore(std::shared_ptr<SecretStore> secrets, SealingKeyStorage storage,
                                           std::shared_ptr<Tpm> tpm)
    : m_secrets(std::move(secrets)), m_storage(storage), m_tpm(std::move(tpm))
{
}

QString SealingIdentityStore::keychainService()
{
    QString service = QString::fromLatin1(AppIdentity::bundleIdentifier);
    // Swaps the last part of the identifier: a.b.c becomes a.b.sealing. Without a dot, lastIndexOf
    // gives -1, the text is cut to nothing and the service is just sealing.
    service.truncate(service.lastIndexOf(u'.') + 1);
    return service + QStringLiteral("sealing");
}

// Tells which kind of storage the record names, without checking its keys. No record, broken JSON
// and an unknown word all give none; load is where a damaged record is reported.
std::optional<SealingKeyStorage> SealingIdentityStore::recordedStorage(SecretStore &secrets)
{
    try {
        std::optional<QByteArray> record = secrets.read(QString::fromLatin1(account));
        if (!record)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(*record);
        zeroize(*record);
        const QString storage = document.object().value(QStringLiteral("storage")).toString();
        for (const SealingKeyStorage kind : {SealingKeyStorage::secureEnclave, SealingKeyStorage::software})
            if (storage == rawValue(kind))
                return kind;
        return std::nullopt;
    } catch (const SecurityModeError &) {
        // A secret store that can't be read must not look like one without a record, or a new kind
        // of storage could be chosen over an existing identity.
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    }
}

SealingIdentityStore SealingIdentityStore::platformDefault(std::shared_ptr<SecretStore> secrets)
{
    return platformDefault(std::move(secrets), SystemTpm::instance());
}

SealingIdentityStore SealingIdentityStore::platformDefault(std::shared_ptr<SecretStore> secrets, SystemTpm &system)
{
    // Read before the pointer is moved on, and before the TPM is asked for, since that call
    // depends on whether a storage is recorded.
    const std::optional<SealingKeyStorage> recorded = recordedStorage(*secrets);
    std::shared_ptr<Tpm> tpm = system.forThisThread(!recorded);
    return chosen(std::move(secrets), recorded, std::move(tpm));
}

SealingIdentityStore SealingIdentityStore::platformDefault(std::shared_ptr<SecretStore> secrets,
                                                           std::shared_ptr<Tpm> tpm)
{
    const std::optional<SealingKeyStorage> recorded = recordedStorage(*secrets);
    return chosen(std::move(secrets), recorded, std::move(tpm));
}

// A recorded software identity stays in software even when there is a TPM. With nothing recorded,
// a TPM is used if present and software otherwise. A TPM-held identity without its TPM gets a
// store with a null TPM, whose create and destroy, and load once the record's fields pass, throw
// secureEnclaveUnavailable.
SealingIdentityStore SealingIdentityStore::chosen(std::shared_ptr<SecretStore> secrets,
                                                  std::optional<SealingKeyStorage> recorded, std::shared_ptr<Tpm> tpm)
{
    const bool storedInSoftware = recorded == SealingKeyStorage::software;
    const bool storedInTpm = recorded == SealingKeyStorage::secureEnclave;
    if (tpm && !storedInSoftware) {
        SealingIdentityStore store(std::move(secrets), SealingKeyStorage::secureEnclave, std::move(tpm));
        // Storage keys left by a crash or a failed eviction go at the first use of the store.
        try {
            // Cleaning up is optional here: a failure is dropped so that the store still opens.
            store.reclaim();
        } catch (const SecurityModeError &) {
        } catch (const TpmError &) {
        }
        return store;
    }
    // Without the TPM this run, a TPM-held identity stays the TPM's: out of reach, never replaced.
    if (storedInTpm)
        return SealingIdentityStore(std::move(secrets), SealingKeyStorage::secureEnclave, nullptr);
    return SealingIdentityStore(std::move(secrets), SealingKeyStorage::software);
}

namespace {

[[noreturn]] void unreadable()
{
    throw SealedNoteError(SealedNoteError::Kind::identityUnreadable);
}

// Strict decoding: a missing or non-text value, a foreign character or bad padding gives none. An
// empty string decodes to empty bytes, so callers check lengths themselves.
std::optional<QByteArray> standardBase64(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// The TPM records of a hardware-held identity; nothing when a field doesn't hold one.
std::optional<std::pair<TpmKeyRecord, TpmKeyRecord>> tpmRecords(const QJsonObject &object)
{
    auto agreement = standardBase64(object.value(QStringLiteral("agreement")));
    auto signing = standardBase64(object.value(QStringLiteral("signing")));
    std::optional<TpmKeyRecord> a = agreement ? TpmKeyRecord::decode(*agreement) : std::nullopt;
    std::optional<TpmKeyRecord> b = signing ? TpmKeyRecord::decode(*signing) : std::nullopt;
    // The decoded bytes are wiped whether or not they turned out to hold records.
    for (auto *bytes : {&agreement, &signing})
        if (*bytes)
            zeroize(**bytes);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(std::move(*a), std::move(*b));
}

// Held from a storage key's note to the record that names it, and by whatever evicts the keys no
// record names: the stores of every thread and of every copy of the application share the records
// and the note.
TpmKeysLock &storageKeysLock()
{
    // Built at first use and shared by all stores in the process.
    static TpmKeysLock lock(QStringLiteral(".tpm-sealing-keys.lock"));
    return lock;
}

QByteArray base64Text(const TpmKeyRecord &record)
{
    QByteArray bytes = record.encode();
    // Base64 has no character that JSON must escape, so plain quotes suffice. The result is a byte
    // array that the caller wipes.
    QByteArray text = '"' + bytes.toBase64() + '"';
    zeroize(bytes);
    return text;
}

} // namespace

// None means there is no record at all. A record that is present but can't be used throws instead,
// so loadOrCreate never replaces it with a new identity.
std::optional<SealingIdentity> SealingIdentityStore::load() const
{
    std::optional<QByteArray> record = m_secrets->read(QString::fromLatin1(account));
    if (!record)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*record, &error);
    zeroize(*record);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        unreadable();
    QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("v"));
    const auto id = standardBase64(object.value(QStringLiteral("id")));
    const QJsonValue created = object.value(QStringLiteral("created"));
    // JSON numbers arrive as doubles, hence the isDouble checks. The storage must match this
    // store's, because the key fields are decoded differently for each kind.
    if (!version.isDouble() || version.toDouble() != 1 || !id || id->size() != 16 || !created.isDouble()
        || object.value(QStringLiteral("storage")).toString() != rawValue(m_storage))
        unreadable();
    const double millis = created.toDouble();
    // The bound lies just under 2^53, about 9.007e15, so whole milliseconds are exact in a double
    // and the cast to 64 bits can't overflow.
    if (!std::isfinite(millis) || std::fabs(millis) > 9.0e15)
        unreadable();
    if (m_storage == SealingKeyStorage::secureEnclave) {
        if (!m_tpm)
            throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
        auto records = tpmRecords(object);
        if (!records)
            unreadable();
        try {
            // Both blobs must load here: a record of another computer's TPM, or one whose
            // storage key was evicted, is unreadable. The lockout and other refusals pass on.
            m_tpm->check(records->first);
            m_tpm->check(records->second);
        } catch (const TpmError &e) {
            // Wiped before any of the throws below, since each of them leaves the method.
            records->first.wipe();
            records->second.wipe();
            if (e.kind() == TpmError::Kind::notThisTpm || e.kind() == TpmError::Kind::malformed
                || e.kind() == TpmError::Kind::authorisation)
                unreadable();
            // A TPM that can't be used now: the keys are out of reach, not unreadable.
            if (e.isTemporary())
                throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
            throw;
        }
        // The pair holds its own copies, so the local records can go at once.
        auto keys = std::make_shared<EnclaveKeyPair>(m_tpm, records->first, records->second);
        records->first.wipe();
        records->second.wipe();
        return SealingIdentity(*id, Instant::fromMillis(std::int64_t(millis)), m_storage, std::move(keys));
    }
    auto agreement = standardBase64(object.value(QStringLiteral("agreement")));
    auto signing = standardBase64(object.value(QStringLiteral("signing")));
    object = QJsonObject();
    if (!agreement || !signing)
        unreadable();
    std::shared_ptr<SoftwareKeyPair> keys;
    // The raw bytes are wiped on both paths; a value that isn't a valid private key makes the
    // whole record unreadable.
    try {
        keys = std::make_shared<SoftwareKeyPair>(P256KeyAgreementPrivateKey::fromRaw(*agreement),
                                                  P256SigningPrivateKey::fromRaw(*signing));
    } catch (const VaultCryptoError &) {
        zeroize(*agreement);
        zeroize(*signing);
        unreadable();
    }
    zeroize(*agreement);
    zeroize(*signing);
    return SealingIdentity(*id, Instant::fromMillis(std::int64_t(millis)), m_storage, std::move(keys));
}

SealingIdentity SealingIdentityStore::create() const
{
    // Held until the method returns. Otherwise another thread or process could reclaim the new
    // storage key between its making and the writing of the record, when no record names it yet.
    const TpmKeysLock::Held guard = storageKeysLock().hold();
    const QByteArray id = CryptoProvider::randomBytes(16);
    const Instant now = Instant::now();
    if (m_storage == SealingKeyStorage::secureEnclave && !m_tpm)
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    // The record and the returned identity both use this whole number of milliseconds, so loading
    // later gives the same creation time.
    const std::int64_t millis = now.millis();

    std::shared_ptr<const SealingKeyPair> keys;
    QByteArray agreementText, signingText;
    std::optional<TpmParent> made;
    if (m_storage == SealingKeyStorage::secureEnclave) {
        // Both keys under one storage key of their own, which destroying the identity evicts.
        const TpmParent parent = storageKeys().make(*m_tpm, QString::fromLatin1(account));
        // Remembered so that a failed write can give the storage key back.
        made = parent;
        try {
            TpmKeyRecord agreement = m_tpm->createKey(parent, Tpm::KeyUse::agreement);
            TpmKeyRecord signing = m_tpm->createKey(parent, Tpm::KeyUse::signing);
            keys = std::make_shared<EnclaveKeyPair>(m_tpm, agreement, signing);
            agreementText = base64Text(agreement);
            signingText = base64Text(signing);
            agreement.wipe();
            signing.wipe();
        } catch (...) {
            // The storage key is in the TPM already, so a failure to make either key must release
            // it.
            forget(parent);
            throw;
        }
    } else {
        std::shared_ptr<SoftwareKeyPair> software = SoftwareKeyPair::generate();
        QByteArray agreement = software->agreement().rawRepresentation();
        QByteArray signing = software->signing().rawRepresentation();
        agreementText = '"' + agreement.toBase64() + '"';
        signingText = '"' + signing.toBase64() + '"';
        zeroize(agreement);
        zeroize(signing);
        keys = std::move(software);
    }
    // Has to satisfy load: version 1, a 16-byte id in standard base64, the storage word and a
    // numeric creation time. The key texts carry their own quotes.
    QByteArray record = SealedJSON::object({
        {QStringLiteral("v"), SealedJSON::integer(1)},
        {QStringLiteral("id"), SealedJSON::string(QString::fromLatin1(id.toBase64()))},
        {QStringLiteral("storage"), SealedJSON::string(rawValue(m_storage))},
        {QStringLiteral("agreement"), agreementText},
        {QStringLiteral("signing"), signingText},
        {QStringLiteral("created"), SealedJSON::integer(millis)},
    });
    zeroize(agreementText);
    zeroize(signingText);
    // A record this one replaces: its TPM keys go once the new record is stored.
    std::optional<TpmParent> replaced;
    // The old parent is read before the write, which overwrites the record naming it. If either
    // step throws, the new storage key is released. Afterwards the old one is released unless
    // handle and name both equal the new one's.
    try {
        if (m_tpm)
            replaced = storedParent();
        m_secrets->write(record, QString::fromLatin1(account));
    } catch (...) {
        zeroize(record);
        if (made)
            forget(*made);
        throw;
    }
    zeroize(record);
    // The replaced record is gone either way; its storage key, when it can't go now, stays
    // noted for the next start.
    if (replaced && (!made || replaced->handle != made->handle || replaced->name != made->name))
        forget(*replaced);
    return SealingIdentity(id, Instant::fromMillis(millis), m_storage, std::move(keys));
}

// Gives the storage key named by the stored record, or none if the record is missing or holds no
// TPM records. The agreement key's parent speaks for both, as create makes both keys under one
// parent.
std::optional<TpmParent> SealingIdentityStore::storedParent() const
{
    std::optional<QByteArray> record = m_secrets->read(QString::fromLatin1(account));
    if (!record)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(*record).object();
    zeroize(*record);
    auto records = tpmRecords(object);
    if (!records)
        return std::nullopt;
    records->first.wipe();
    records->second.wipe();
    return TpmParent{records->first.parent, records->first.parentName};
}

TpmStorageKeys SealingIdentityStore::storageKeys() const
{
    return TpmStorageKeys(*m_secrets, QString::fromLatin1(storageKeysAccount));
}

// Releases a storage key without letting a failure hide the caller's own result or exception. It
// needs a TPM; both calls in create are reached with one.
void SealingIdentityStore::forget(const TpmParent &parent) const
{
    try {
        storageKeys().destroy(*m_tpm, parent, QString::fromLatin1(account));
    } catch (const TpmError &) {
    } catch (const SecurityModeError &) {
    }
}

qsizetype SealingIdentityStore::reclaim() const
{
    // While a key is being made its note has no record yet: the next open reclaims instead of
    // waiting here (often the window's thread).
    const std::optional<TpmKeysLock::Held> guard = storageKeysLock().tryHold();
    // Another holder is at work, so nothing is evicted and the number of noted entries is
    // returned.
    if (!guard)
        return storageKeys().entries().size();
    if (!m_tpm)
        return 0;
    // The callback picks out the key that the stored record still names. Handle and name must both
    // match, because a handle can be filled again with a different key after an eviction.
    return storageKeys().reclaim(*m_tpm, [&](const TpmStorageKeys::Entry &entry) {
        const std::optional<TpmParent> held = storedParent();
        return held && held->handle == entry.parent.handle && held->name == entry.parent.name;
    });
}

void SealingIdentityStore::destroy() const
{
    const TpmKeysLock::Held guard = storageKeysLock().hold();
    // The storage key first; a TPM that can't be used now keeps the record, for a later destroy.
    if (m_storage == SealingKeyStorage::secureEnclave && !m_tpm)
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    // If evicting the key throws, the record below isn't removed and still names the key for
    // another attempt. A software store without a TPM goes straight to removing the record.
    if (m_tpm)
        if (const auto parent = storedParent())
            storageKeys().destroy(*m_tpm, *parent, QString::fromLatin1(account));
    m_secrets->remove(QString::fromLatin1(account));
}

std::optional<SealingIdentity> SealingIdentity::load(const SealingIdentityStore &store)
{
    return store.load();
}

SealingIdentity SealingIdentity::create(const SealingIdentityStore &store)
{
    return store.create();
}

SealingIdentity SealingIdentity::loadOrCreate(const SealingIdentityStore &store)
{
    // Two first uses at once would both create, and one caller would keep an identity that
    // isn't the stored one.
    static std::mutex firstUse;
    // Covers loading and creating together, for the threads of this process. An unreadable record
    // throws out of load, so create isn't reached.
    std::lock_guard lock(firstUse);
    if (auto loaded = store.load())
        return *loaded;
    return store.create();
}

void SealingIdentity::destroy(const SealingIdentityStore &store)
{
    store.destroy();
}

} // namespace tovra
