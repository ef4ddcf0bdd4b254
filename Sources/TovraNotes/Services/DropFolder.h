// The per-user private folder that receives files dragged in from other applications, one
// subfolder per drop, and its clean-up of entries older than a day. Any thread.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace tovra::DropFolder {

// "TovraNotes-Drops" in the user's runtime folder (the cache folder when there is none).
QString path();
// Makes the folder, only this user may enter it; false when it can't be made private.
bool prepare(const QString &folder);
// Removes top-level entries modified before `cutOff`, never following symbolic links;
// an entry whose date can't be read stays. Returns how many were removed.
int removeOlderThan(const QString &folder, const QDateTime &cutOff);

} // namespace tovra::DropFolder
