/*
 * Builds a second vault next to the current one, reads it back from disk and then exchanges the
 * two folders. Blobs are resealed in a first pass, and again for hashes that turn up by the time
 * the database has been exported. The current folder isn't touched before the first move; a
 * failure after that move tries to put it back, and the store is unfenced.
 */
#include "TovraVault/VaultRekey.h"

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QFileInfo>

#include <set>

namespace tovra {

void VaultRekey::rekey(NoteStore &store, VaultStore &vault, const VaultKeyManager::Created &created,
                       const std::function<void(double)> &progress)
{
    const VaultDirectory &old = vault.directory();
    const QString parent = QFileInfo(old.root()).absolutePath();
    const QString rekeyPath = parent + QStringLiteral("/vault.rekey");
    const QString oldPath = parent + QStringLiteral("/vault.old");
    // Both names must be free for the folder moves below; a leftover that can't be deleted ends
    // the call before anything is built.
    for (const QString &stale : {rekeyPath, oldPath})
        if (VaultFiles::remove(stale, true) == VaultFiles::Removal::failed)
            throw VaultError::storage(QStringLiteral("an earlier attempt couldn't be removed"));
    VaultFiles::makeFolder(rekeyPath);
    const VaultDirectory target(rekeyPath, old.files());
    target.write(created.manifest.encoded(), target.manifest());
    VaultStore next(target, created.keys, created.manifest);

    const VaultBlobCipher oldCipher(vault.keys());
    const VaultBlobCipher newCipher(created.keys);
    std::set<QString> handled;
    auto reseal = [&](const QString &sha) {
        // Marks the hash before the work, so the second pass seals only hashes that the first
        // didn't see.
        if (!handled.insert(sha).second)
            return;
        const QString file = oldCipher.path(old.blobs(), sha);
        if (!QFileInfo(file).isFile())
            return;
        target.write(newCipher.sealed(sha, oldCipher.open(sha, file)), newCipher.path(target.blobs(), sha));
    };

    const std::vector<QString> first = resultOf(store.workingCopies().resourceHashes());
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (progress)
            progress(double(i) * 0.9 / double(first.size()));
        reseal(first[i]);
    }
    const QByteArray database = resultOf(store.workingCopies().exportWorkingCopy(true));
    try {
        for (const QString &sha : resultOf(store.workingCopies().resourceHashes()))
            reseal(sha);
        next.replace(database);
        // A fresh store loads the files again, so the comparison doesn't rest on what next holds
        // in memory.
        VaultStore check(target, created.keys, created.manifest);
        const VaultStore::Loaded loaded = check.load();
        if (!loaded.snapshot || NoteStore::fingerprint(*loaded.snapshot) != NoteStore::fingerprint(database))
            throw VaultError::damaged(QStringLiteral("the re-encrypted copy doesn't match"));
        VaultFiles::move(*old.files(), old.root(), oldPath);
        VaultFiles::move(*old.files(), rekeyPath, old.root());
    } catch (...) {
        // True when the first move went through and the second didn't.
        if (!VaultFiles::existsAt(old.root()) && VaultFiles::existsAt(oldPath)) {
            try {
                VaultFiles::move(*old.files(), oldPath, old.root());
            } catch (const VaultError &) {
                // Launch recovery puts it back.
            }
        }
        try {
            store.workingCopies().unfence().waitForFinished();
        } catch (...) {
            // The first error is the one the caller gets.
        }
        throw;
    }
    // The old store's path now leads to the new vault, where entries under the old keys wouldn't
    // open.
    vault.retire();
    VaultFiles::remove(oldPath, true);
    if (progress)
        progress(1.0);
}

} // namespace tovra
