/*
 * Derives a workspace's folder from its id and creates, encrypts or opens the vault there with a
 * root key the caller supplies. Creation and encryption both get a manifest and keys from
 * createHeld; creation then builds the vault in "vault.new" itself, while encryption hands them to
 * the migration. Opening unlocks the store first and loads the library from it second.
 */
#include "TovraVault/HeldVault.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

namespace tovra {

QString HeldVault::hex(const QUuid &workspace)
{
    // The 16 bytes come in the order the UUID is written, so the name has no braces or dashes:
    // {00112233-4455-...} starts 001122334455.
    return Bytes::hex(workspace.toRfc4122());
}

QString HeldVault::dataDirectory(const QString &root, const QUuid &workspace)
{
    return root + QLatin1Char('/') + hex(workspace);
}

VaultDirectory HeldVault::directory(const QString &root, const QUuid &workspace)
{
    return VaultDirectory::inside(dataDirectory(root, workspace));
}

std::optional<QUuid> HeldVault::workspace(const QByteArray &bytes)
{
    return Bytes::uuid(bytes);
}

void HeldVault::create(const QString &root, const QUuid &workspace, const QByteArray &rootKey,
                       const std::function<void(NoteStore &)> &fill)
{
    const QString data = dataDirectory(root, workspace);
    VaultFiles::makeFolder(data);
    const VaultKeyManager::Held held = VaultKeyManager::createHeld(rootKey, workspace);
    const VaultDirectory staging(data + QStringLiteral("/vault.new"));
    // A leftover "vault.new" belongs to other keys than the ones just made, so creation stops if
    // it can't be cleared.
    if (VaultFiles::remove(staging.root(), true) == VaultFiles::Removal::failed)
        throw VaultError::storage(QStringLiteral("an earlier attempt couldn't be removed"));
    VaultFiles::makeFolder(staging.root());
    staging.write(held.manifest.encoded(), staging.manifest());
    {
        auto store = std::make_shared<VaultStore>(staging, held.keys, held.manifest);
        std::unique_ptr<NoteStore> note =
            NoteStore::openWorkingCopy(store, store->cipher(), staging.root(), [] { return WorkingCopyContents{}; });
        fill(*note);
        // Waiting rethrows a failed write, so the move below isn't reached without a finished
        // snapshot.
        note->workingCopies().compactWorkingCopy(store).waitForFinished();
    }
    // The note store and this function's hold on the vault store end with the block above, before
    // their folder is renamed.
    VaultFiles::move(*staging.files(), staging.root(), data + QStringLiteral("/vault"));
}

void HeldVault::encryptLibrary(EncryptionMigration &migration, const QByteArray &rootKey, const QUuid &workspace,
                               const std::function<void(double, const QString &)> &progress,
                               const std::function<QByteArray(const QByteArray &)> &sealed)
{
    const VaultKeyManager::Held held = VaultKeyManager::createHeld(rootKey, workspace);
    migration.enable(held.manifest, held.keys, progress, sealed);
}

std::pair<std::shared_ptr<VaultStore>, Vault::Opened> HeldVault::open(const VaultDirectory &directory,
                                                                      const QByteArray &rootKey, VaultPins pins)
{
    std::shared_ptr<VaultStore> store = Vault::unlockWithDeviceKey(directory, rootKey);
    Vault::Opened opened = Vault::open(store, std::move(pins));
    return {std::move(store), std::move(opened)};
}

} // namespace tovra
