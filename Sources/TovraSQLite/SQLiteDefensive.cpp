/*
 * Passes the switch to sqlite3_db_config; the null pointer asks for no read-back.
 */
#include "TovraSQLite/SQLiteDefensive.h"

#include <sqlite3.h>

extern "C" int tovra_sqlite_set_defensive(sqlite3 *db, int on)
{
    return sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, on, static_cast<int *>(nullptr));
}
