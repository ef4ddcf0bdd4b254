// Vaults whose root key another component holds (the high-risk mode): no key slots; the key
// is handed in whole and never stored here. Per-workspace folders under a root folder are
// named by the workspace's 32 hex digits. Static; each operation blocks its caller.
#pragma once

#include "TovraVault/Vault.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tovra {

class EncryptionMigration;
class NoteStore;
class VaultStore;

struct HeldVault {
    static QString hex(const QUuid &workspace);
    static QString dataDirectory(const QString &root, const QUuid &workspace);
    static VaultDirectory directory(const QString &root, const QUuid &workspace);
    // None unless exactly 16 bytes.
    static std::optional<QUuid> workspace(const QByteArray &bytes);

    // A new library: filled in memory by `fill`, then written as the vault's first sealed
    // snapshot beside its final place and moved there; no readable copy reaches the disk.
    // Errors pass on; what was made stays for the caller.
    static void create(const QString &root, const QUuid &workspace, const QByteArray &rootKey,
                       const std::function<void(NoteStore &)> &fill);
    // Turns encryption on for the migration's library with the held key; `sealed` as
    // EncryptionMigration::enable takes it.
    static void encryptLibrary(EncryptionMigration &migration, const QByteArray &rootKey, const QUuid &workspace,
                               const std::function<void(double, const QString &)> &progress = {},
                               const std::function<QByteArray(const QByteArray &)> &sealed = {});
    // noVault without a manifest; a key that doesn't fit fails before any store exists.
    static std::pair<std::shared_ptr<VaultStore>, Vault::Opened> open(const VaultDirectory &directory,
                                                                      const QByteArray &rootKey, VaultPins pins);
};

} // namespace tovra
