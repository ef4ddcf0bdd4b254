#include "TovraSeal/SealingIdentity.h"

#include "TovraCore/AppIdentity.h"
#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedNoteError.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>
#include <mutex>
#include <ostream>

namespace tovra {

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

SealingIdentity::SealingIdentity(QByteArray id, Instant created, SealingKeyStorage storage,
                                 std::shared_ptr<const SealingKeyPair> keys)
    : m_id(std::move(id)), m_created(created), m_storage(storage), m_keys(std::move(keys))
{
}

QString SealingIdentity::keyID() const
{
    return SealedBytes::base64URL(m_id);
}

SealingPublicKey SealingIdentity::publicKey() const
{
    return {keyID(), m_keys->agreementPublicKey(), m_keys->signingPublicKey()};
}

QString SealingIdentity::description() const
{
    return QStringLiteral("SealingIdentity(%1, %2)").arg(keyID(), rawValue(m_storage));
}

void PrintTo(const SealingIdentity &identity, std::ostream *os)
{
    *os << identity.description().toStdString();
}

SealingIdentityStore::SealingIdentityStore(std::shared_ptr<SecretStore> secrets, SealingKeyStorage storage)
    : m_secrets(std::move(secrets)), m_storage(storage)
{
}

QString SealingIdentityStore::keychainService()
{
    QString service = QString::fromLatin1(AppIdentity::bundleIdentifier);
    service.truncate(service.lastIndexOf(u'.') + 1);
    return service + QStringLiteral("sealing");
}

SealingIdentityStore SealingIdentityStore::platformDefault(std::shared_ptr<SecretStore> secrets)
{
    try {
        std::optional<QByteArray> probe = secrets->read(QString::fromLatin1(account));
        if (probe)
            zeroize(*probe);
    } catch (const SecurityModeError &) {
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    }
    return SealingIdentityStore(std::move(secrets), SealingKeyStorage::software);
}

namespace {

[[noreturn]] void unreadable()
{
    throw SealedNoteError(SealedNoteError::Kind::identityUnreadable);
}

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

} // namespace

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
    if (!version.isDouble() || version.toDouble() != 1 || !id || id->size() != 16 || !created.isDouble()
        || object.value(QStringLiteral("storage")).toString() != rawValue(m_storage))
        unreadable();
    if (m_storage == SealingKeyStorage::secureEnclave)
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    auto agreement = standardBase64(object.value(QStringLiteral("agreement")));
    auto signing = standardBase64(object.value(QStringLiteral("signing")));
    object = QJsonObject();
    if (!agreement || !signing)
        unreadable();
    std::shared_ptr<SoftwareKeyPair> keys;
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
    const double millis = created.toDouble();
    if (!std::isfinite(millis) || std::fabs(millis) > 9.0e15)
        unreadable();
    return SealingIdentity(*id, Instant::fromMillis(std::int64_t(millis)), m_storage, std::move(keys));
}

SealingIdentity SealingIdentityStore::create() const
{
    const QByteArray id = CryptoProvider::randomBytes(16);
    const Instant now = Instant::now();
    if (m_storage == SealingKeyStorage::secureEnclave)
        throw SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable);
    std::shared_ptr<SoftwareKeyPair> keys = SoftwareKeyPair::generate();
    const std::int64_t millis = now.millis();
    QByteArray agreement = keys->agreement().rawRepresentation();
    QByteArray signing = keys->signing().rawRepresentation();
    QByteArray agreementText = agreement.toBase64();
    QByteArray signingText = signing.toBase64();
    QByteArray record = SealedJSON::object({
        {QStringLiteral("v"), SealedJSON::integer(1)},
        {QStringLiteral("id"), SealedJSON::string(QString::fromLatin1(id.toBase64()))},
        {QStringLiteral("storage"), SealedJSON::string(rawValue(m_storage))},
        {QStringLiteral("agreement"), '"' + agreementText + '"'},
        {QStringLiteral("signing"), '"' + signingText + '"'},
        {QStringLiteral("created"), SealedJSON::integer(millis)},
    });
    for (QByteArray *secret : {&agreement, &signing, &agreementText, &signingText})
        zeroize(*secret);
    try {
        m_secrets->write(record, QString::fromLatin1(account));
    } catch (...) {
        zeroize(record);
        throw;
    }
    zeroize(record);
    return SealingIdentity(id, Instant::fromMillis(millis), m_storage, std::move(keys));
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
    std::lock_guard lock(firstUse);
    if (auto loaded = store.load())
        return *loaded;
    return store.create();
}

void SealingIdentity::destroy(const SealingIdentityStore &store)
{
    store.secrets().remove(QString::fromLatin1(SealingIdentityStore::account));
}

} // namespace tovra
