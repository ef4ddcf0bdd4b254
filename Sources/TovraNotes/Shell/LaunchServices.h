// What the launch asks of the encrypted library and the high-risk mode before it opens the
// plain database: finishing or undoing an interrupted change of encryption, and the one-time
// notice about it. Main thread, before any store is opened.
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

// Finishes or rolls back a journaled change of encryption (and an interrupted re-keying);
// after encryption took effect, also removes the given readable leftovers. Never fails.
MigrationOutcome finishEncryptionWork(const QString &dataDirectory, const QString &databasePath,
                                      const QStringList &alsoRemove);

// The data folder's `vault` holds its manifest: the library is encrypted.
bool hasVault(const QString &dataDirectory);

} // namespace tovra
