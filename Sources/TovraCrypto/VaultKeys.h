// The keys of an unlocked encrypted library: the root key and the wrap, names and
// manifest keys derived from it, bound to a workspace and key epoch. Immutable; copies
// may be used from any thread. Prints redacted.
#pragma once

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultManifest.h"

#include <QtCore/QUuid>

namespace tovra {

class VaultKeys {
public:
    // REQUIRES: a 32-byte root key (callers check). Derives the three keys; never fails.
    VaultKeys(SymmetricKey root, const QUuid &workspaceID, std::uint32_t epoch);

    // Throws malformed("device key") unless 32 bytes, authenticationFailed unless the keys verify the manifest.
    static VaultKeys fromDeviceStore(const QByteArray &data, const VaultManifest &manifest);

    const QUuid &workspaceID() const { return m_workspaceID; }
    std::uint32_t epoch() const { return m_epoch; }
    const SymmetricKey &root() const { return m_root; }
    const SymmetricKey &wrap() const { return m_wrap; }
    const SymmetricKey &names() const { return m_names; }
    const SymmetricKey &manifestKey() const { return m_manifestKey; }

    // HMAC-SHA256 under the names key of the label's UTF-8 bytes, 32 bytes.
    QByteArray name(const QString &label) const;
    // Whether the manifest is of this workspace and epoch and its key check verifies. Never throws.
    bool verifies(const VaultManifest &manifest) const;
    // The key check of a manifest under these keys.
    QByteArray keyCheck(const VaultManifest &manifest) const;
    // The 32 root bytes; the caller owns the copy and where it goes.
    QByteArray exportRootForDeviceStore() const { return m_root.rawBytes(); }

    QString description() const;
    QString debugDescription() const { return description(); }

    friend bool operator==(const VaultKeys &, const VaultKeys &) = default;

private:
    QUuid m_workspaceID;
    std::uint32_t m_epoch;
    SymmetricKey m_root;
    SymmetricKey m_wrap;
    SymmetricKey m_names;
    SymmetricKey m_manifestKey;
};

void PrintTo(const VaultKeys &keys, std::ostream *os);

} // namespace tovra
