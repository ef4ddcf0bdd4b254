/*
 * Derives the working keys from one root and uses them to name objects and to compute and compare
 * a manifest's key check. The factory for stored root bytes and the key manager's unwrap both
 * build the keys first and then ask verifies whether they belong to the manifest.
 */
#include "TovraCrypto/VaultKeys.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/Labels.h"

#include <ostream>

namespace tovra {

namespace {

// The label separates the keys of one root, and the workspace ID separates equal roots in
// different workspaces. The epoch is not an input.
SymmetricKey derive(const SymmetricKey &root, const QUuid &workspaceID, std::string_view label)
{
    return CryptoProvider::hkdf(root, workspaceID.toRfc4122(), QByteArray(label.data(), qsizetype(label.size())));
}

} // namespace

// The derivations read m_root because `root` has been moved from; m_root must stay declared before
// the derived keys, as members are initialised in declaration order.
VaultKeys::VaultKeys(SymmetricKey root, const QUuid &workspaceID, std::uint32_t epoch)
    : m_workspaceID(workspaceID),
      m_epoch(epoch),
      m_root(std::move(root)),
      m_wrap(derive(m_root, workspaceID, Labels::vaultWrap)),
      m_names(derive(m_root, workspaceID, Labels::vaultNames)),
      m_manifestKey(derive(m_root, workspaceID, Labels::vaultManifest))
{
}

VaultKeys VaultKeys::fromDeviceStore(const QByteArray &data, const VaultManifest &manifest)
{
    if (data.size() != 32)
        throw VaultCryptoError::malformed(QStringLiteral("device key"));
    // The stored bytes carry no workspace or epoch, so both are taken from the manifest and only
    // the key check can show a mismatch.
    VaultKeys keys(SymmetricKey(data), manifest.workspaceID, manifest.epoch);
    if (!keys.verifies(manifest))
        throw VaultCryptoError::authenticationFailed();
    return keys;
}

QByteArray VaultKeys::name(const QString &label) const
{
    return CryptoProvider::hmac(label.toUtf8(), m_names);
}

QByteArray VaultKeys::keyCheck(const VaultManifest &manifest) const
{
    return CryptoProvider::hmac(manifest.checkedBytes(), m_manifestKey);
}

bool VaultKeys::verifies(const VaultManifest &manifest) const
{
    if (manifest.workspaceID != m_workspaceID || manifest.epoch != m_epoch)
        return false;
    try {
        return CryptoProvider::macsEqual(keyCheck(manifest), manifest.keyCheck);
    } catch (const VaultCryptoError &) {
        return false; // a manifest that does not fit the checked layout verifies nothing
    }
}

QString VaultKeys::description() const
{
    return QStringLiteral("VaultKeys(workspace: %1, epoch: %2, redacted)").arg(Bytes::uuidText(m_workspaceID)).arg(m_epoch);
}

void PrintTo(const VaultKeys &keys, std::ostream *os) { *os << qPrintable(keys.description()); }

} // namespace tovra
