// Encrypted backups: a vault folder without a journal (manifest, one sealed snapshot, the
// sealed attachment files) and a plain "READ ME.txt", written from an open library and put
// back as this computer's vault. Static; each operation blocks its caller (never the main
// thread nor the store's writer).
#pragma once

#include <QtCore/QString>

namespace tovra {

class EncryptionMigration;
class NoteStore;
class VaultStore;

struct VaultBackup {
    static const QString &readmeName();
    static const QByteArray &readme();

    // Throws storage("exists") when anything is at `folder`, damaged("the backup doesn't match"),
    // or the write errors; a partly written folder stays for the caller. Returns the number of
    // attachment files copied.
    static int write(NoteStore &store, VaultStore &vault, const QString &folder);
    static bool isBackup(const QString &folder);
    // Puts the backup in place as the data folder's vault through the migration's journal.
    // noVault for no backup, alreadyEncrypted beside a vault, damaged("backup") for a link or
    // special file in it (before anything is copied).
    static void restore(const QString &folder, const EncryptionMigration &migration);
};

} // namespace tovra
