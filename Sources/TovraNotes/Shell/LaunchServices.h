// What the launch asks of the encrypted library and the high-risk mode before it opens the
// plain database. Until those features exist, the migration finishes nothing and leaves
// are none; the file checks are real so that such a library is never opened as plain.
// Main thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

namespace tovra {

// The outcome of finishing an interrupted turning on or off of encryption.
struct MigrationOutcome {
    enum class Kind { nothing, encrypted, cleanupPending, interruptedEnable, interruptedDisable, decrypted };
    Kind kind = Kind::nothing;
    std::int64_t remaining = 0; // cleanupPending

    // The one-time notice for the user; empty for `nothing`.
    QString notice() const;
};

class EncryptionMigration {
public:
    EncryptionMigration(QString dataDirectory, QString databasePath);
    // Removes the given readable leftovers and finishes or rolls back a journaled change.
    MigrationOutcome finishPendingWork(const QStringList &alsoRemove);

private:
    QString m_dataDirectory;
    QString m_databasePath;
};

namespace ReadableLeftovers {
// Readable copies a previous run left in the caches and temporary folders for `dataDirectory`.
QStringList urls(const QString &dataDirectory);
}

namespace HighRisk {
// `hrsm` or `hrsm-setup` exists in the data folder.
bool hasFiles(const QString &dataDirectory);
}

namespace VaultDirectory {
// The `vault` folder counts only when it holds its manifest `vault.json`.
bool exists(const QString &dataDirectory);
}

} // namespace tovra
