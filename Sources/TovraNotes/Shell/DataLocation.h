// Where the library lives: TOVRANOTES_DATA_DIR when set and not empty, else the per-user
// application data folder named after the bundle identifier. Read afresh on every call;
// the folder is not created here. Any thread.
#pragma once

#include <QtCore/QString>

namespace tovra::DataLocation {

QString directory();
QString databasePath(); // directory()/tovranotes.sqlite3

} // namespace tovra::DataLocation
