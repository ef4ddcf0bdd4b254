/*
 * Runs the pending encryption work before a store is opened and turns its result into the launch's
 * own outcome and the user's notice. finishEncryptionWork() maps the migration's kinds one to one,
 * and MigrationOutcome::notice() words them.
 */
#include "TovraNotes/Shell/LaunchServices.h"

#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QFileInfo>

namespace tovra {

QString MigrationOutcome::notice() const
{
    switch (kind) {
    case Kind::nothing:
        return {};
    case Kind::encrypted:
        return QStringLiteral("Encryption is on. The readable copy TovraNotes kept was removed; copies elsewhere "
                              "(other backups, exports) are as they were.");
    case Kind::cleanupPending:
        // `remaining` fills both markers, the second with the plural ending: 1 gives "1 readable
        // file", 3 gives "3 readable files".
        return QStringLiteral("Encryption is on, but %1 readable file%2 TovraNotes kept couldn't be removed yet "
                              "(in use or locked). TovraNotes tries again at the next launch.")
            .arg(remaining)
            .arg(remaining == 1 ? QString() : QStringLiteral("s"));
    case Kind::interruptedDisable:
        return QStringLiteral("Turning encryption off was interrupted. Your notes are still encrypted; you can try again.");
    case Kind::interruptedEnable:
        return QStringLiteral("Turning encryption on was interrupted. Nothing was changed; you can try again.");
    case Kind::decrypted:
        return QStringLiteral("Encryption is off: your notes are stored readable again.");
    }
    // Reached only by a value outside the enumeration, which is treated as nothing to tell.
    return {};
}

MigrationOutcome finishEncryptionWork(const QString &dataDirectory, const QString &databasePath,
                                      const QStringList &alsoRemove)
{
    using Kind = EncryptionMigration::Finished::Kind;
    const EncryptionMigration::Finished finished =
        EncryptionMigration(dataDirectory, databasePath).finishPendingWork(alsoRemove);
    switch (finished.kind) {
    case Kind::nothing:
        return {};
    case Kind::encrypted:
        return {MigrationOutcome::Kind::encrypted, 0};
    case Kind::cleanupPending:
        // The only outcome that carries a count; the others leave `remaining` at 0.
        return {MigrationOutcome::Kind::cleanupPending, finished.count};
    case Kind::interruptedEnable:
        return {MigrationOutcome::Kind::interruptedEnable, 0};
    case Kind::interruptedDisable:
        return {MigrationOutcome::Kind::interruptedDisable, 0};
    case Kind::decrypted:
        return {MigrationOutcome::Kind::decrypted, 0};
    }
    return {};
}

bool hasVault(const QString &dataDirectory)
{
    // Looks at the disk on each call, so the answer can differ before and after
    // finishEncryptionWork().
    return VaultDirectory::inside(dataDirectory).exists();
}

} // namespace tovra
