// The library database's schema as its 29 ordered migration steps, the migrator that
// brings a database up to the last one (backing an existing file up first), and the note
// list's indexes left out while a first sync fills an empty library.
// Pure data and static functions; the migrator runs on the thread owning the connection.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QString>

#include <optional>
#include <string>
#include <vector>

namespace tovra {

struct LocalMigration {
    int version = 0;          // user_version after this step
    QString description;      // never shown to users
    std::vector<std::string> statements; // each run as one sqlite3_exec
};

// The 29 steps, versions 1 to 29 in order.
const std::vector<LocalMigration> &localMigrations();

struct Migrator {
    struct Outcome {
        std::int64_t fromVersion = 0;
        std::int64_t toVersion = 0;
        std::optional<QString> backupPath;
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    // Brings the database to the last step of `migrations`, one transaction per step
    // (or inside the caller's open transaction). A file database (path given) already at
    // version 1 or later is copied beside itself first. Throws StoreError: schemaTooNew
    // before anything changes; sqlite for a failed backup or step (earlier steps stay).
    static Outcome migrate(Connection &db, const std::optional<QString> &databasePath,
                           const std::vector<LocalMigration> &migrations, Instant now);

    // The backup's path: "<file>.backup-v<version>-<YYYYMMDDTHHMMSSmmmZ>" beside the file.
    static QString backupPath(const QString &databasePath, std::int64_t version, Instant at);
};

// The note list's indexes (every index on notes but its id's). A first sync into an empty
// library writes its notes without them and makes each once at the end, one sort each instead
// of an entry put in every one of them for every note. The app_meta row that says they are
// out is written in the transaction that drops them and removed in the one that makes them, so
// a fill cut short is finished by the next open (or the next fill). Writer connection; each
// in one IMMEDIATE transaction, or the caller's.
struct NoteListIndexes {
    // Drops them when the library holds no note. True when they are out now, also when an
    // earlier fill left them out.
    static bool leaveOut(Connection &db);
    // When they are out: makes each one missing and removes the row; true then.
    static bool makeLeftOut(Connection &db);
    static bool areOut(Connection &db);
};

} // namespace tovra
