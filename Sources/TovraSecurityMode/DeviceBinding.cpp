#include "TovraSecurityMode/DeviceBinding.h"

#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecurityModeError.h"

#include "TovraCrypto/P256.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/Zeroize.h"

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

} // namespace

QString DeviceBinding::account(const QString &label) { return QStringLiteral("binding.") + label; }

std::shared_ptr<DeviceBindingStore> DeviceBinding::platformDefault(const std::shared_ptr<SecretStore> &secrets)
{
    try {
        // Any answer will do, an absent item included: the store only has to be reachable.
        (void)secrets->read(account(QStringLiteral("probe")));
    } catch (const SecurityModeError &) {
        throw SecurityModeError::of(SecurityModeError::Kind::secureEnclaveUnavailable);
    }
    return std::make_shared<SoftwareBindingStore>(secrets);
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
    auto key = std::make_shared<SoftwareKey>(P256KeyAgreementPrivateKey::generate());
    store(*m_secrets, *key, DeviceBinding::account(label), false);
    return key;
}

std::shared_ptr<DeviceBindingKey> SoftwareBindingStore::load(const QString &label)
{
    std::optional<QByteArray> raw = m_secrets->read(DeviceBinding::account(label));
    if (!raw)
        return nullptr;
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

void SoftwareBindingStore::destroy(const QString &label) { m_secrets->remove(DeviceBinding::account(label)); }

} // namespace tovra
