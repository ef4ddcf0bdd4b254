/*
 * Writes an open library as an encrypted folder, reads it back to check it, and installs such a
 * folder as the local vault. A backup is one new snapshot sealed with the source vault's keys,
 * plus its manifest and its sealed attachments as they are, so the same secrets open it. Restoring
 * checks the entries, copies them to a staging folder, and then renames that folder into place,
 * with the migration's journal written before the copying and after the move.
 */
#include "TovraVault/VaultBackup.h"

#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultBlobCipher.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace tovra {

const QString &VaultBackup::readmeName()
{
    static const QString name = QStringLiteral("READ ME.txt");
    return name;
}

const QByteArray &VaultBackup::readme()
{
    static const QByteArray text =
        "This folder is an encrypted TovraNotes backup. Everything in it is encrypted: it can be\n"
        "opened only with the vault passphrase or the recovery key, in TovraNotes (Settings \xe2\x80\xba Privacy &\n"
        "Security \xe2\x80\xba Restore Encrypted Backup\xe2\x80\xa6). It contains no passphrase or key.\n";
    return text;
}

int VaultBackup::write(NoteStore &store, VaultStore &vault, const QString &folder)
{
    if (VaultFiles::existsAt(folder))
        throw VaultError::storage(QStringLiteral("exists"));
    VaultFiles::makeFolder(folder);
    const VaultDirectory target(folder, vault.directory().files());
    const VaultManifest manifest = vault.manifest();
    target.write(manifest.encoded(), target.manifest());
    VaultStore copy(target, vault.keys(), manifest);
    // Kept until the end, where its fingerprint is compared with the snapshot read back.
    const QByteArray database = resultOf(store.workingCopies().exportWorkingCopy(false));
    copy.replace(database);

    int copied = 0;
    const VaultBlobCipher cipher(vault.keys());
    for (const QString &sha : resultOf(store.workingCopies().resourceHashes())) {
        const QString source = cipher.path(vault.directory().blobs(), sha);
        // An attachment the library lists but whose sealed file is absent is passed over and not
        // counted; the backup goes on.
        if (!QFileInfo(source).isFile())
            continue;
        // Both folders use the same keys, so the name is the same in each and the sealed bytes can
        // be copied without opening them.
        VaultFiles::copy(target, source, cipher.path(target.blobs(), sha));
        ++copied;
    }
    QFile note(target.file(readmeName()));
    if (!note.open(QIODevice::WriteOnly | QIODevice::NewOnly) || note.write(readme()) != readme().size())
        throw VaultError::storage(note.errorString());
    note.close();

    // A second store over the folder loads the snapshot from the files, not from what the writing
    // store holds in memory.
    VaultStore check(target, vault.keys(), vault.manifest());
    const VaultStore::Loaded loaded = check.load();
    if (!loaded.snapshot || NoteStore::fingerprint(*loaded.snapshot) != NoteStore::fingerprint(database))
        throw VaultError::damaged(QStringLiteral("the backup doesn't match"));
    return copied;
}

bool VaultBackup::isBackup(const QString &folder)
{
    try {
        VaultDirectory(folder).readManifest();
    } catch (const AppError &) {
        return false;
    }
    // No key is needed: a manifest that decodes and at least one entry with a snapshot name are
    // enough. Whether the snapshot opens isn't tested here.
    return !VaultDirectory::numbered(folder, QStringLiteral("snapshot-")).empty();
}

void VaultBackup::restore(const QString &folder, const EncryptionMigration &migration)
{
    if (!isBackup(folder))
        throw VaultError::noVault();
    if (migration.vaultPresent())
        throw VaultError::alreadyEncrypted();

    // Only plain files and folders: a link could pull in anything on this computer.
    std::vector<QString> files;
    std::vector<QString> folders;
    // System makes the listing include special files and broken links, so they are refused below
    // and not silently left out. Links to folders aren't descended into.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat st;
        // lstat() describes the link itself; stat() would report its target and let it pass as a
        // plain file.
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0)
            throw VaultError::damaged(QStringLiteral("backup"));
        const QString relative = QDir(folder).relativeFilePath(entry);
        if (S_ISDIR(st.st_mode))
            folders.push_back(relative);
        else if (S_ISREG(st.st_mode))
            files.push_back(relative);
        else
            throw VaultError::damaged(QStringLiteral("backup"));
    }

    // Leftovers in the staging folder would otherwise be moved into place with the new vault.
    if (VaultFiles::remove(migration.staging(), true) == VaultFiles::Removal::failed)
        throw VaultError::storage(QStringLiteral("an earlier attempt couldn't be removed"));
    migration.write({EncryptionMigration::Direction::enable, EncryptionMigration::Phase::working,
                     EncryptionMigration::now()});
    const VaultDirectory staging(migration.staging(), migration.files());
    VaultFiles::makeFolder(staging.root());
    // Created separately so that empty folders are carried over too. Their order doesn't matter,
    // as makeFolder() also creates missing parents.
    for (const QString &relative : folders)
        VaultFiles::makeFolder(staging.file(relative));
    for (const QString &relative : files)
        if (relative != readmeName())
            VaultFiles::copy(staging, QDir(folder).filePath(relative), staging.file(relative));
    // An empty marker that makes Vault::open() start a new generation. It is written before the
    // move, so the vault doesn't appear in place without it.
    staging.write({}, staging.file(QStringLiteral("restored")));
    // The single rename is the turning point: before it the data folder has no vault, after it the
    // whole one.
    VaultFiles::move(*migration.files(), staging.root(), migration.vault().root());
    try {
        migration.write({EncryptionMigration::Direction::enable, EncryptionMigration::Phase::committed,
                         EncryptionMigration::now()});
    } catch (const VaultError &) {
        // The move decided it; the next launch finishes either way.
    }
}

} // namespace tovra
