// The one native switch the store needs below its SQLite layer: SQLite's defensive
// flag on a database handle. Call it only on the thread that owns the handle.
#pragma once

struct sqlite3;

extern "C" {
// Switches the defensive flag on (1) or off (0); returns SQLite's result code.
int tovra_sqlite_set_defensive(sqlite3 *db, int on);
}
