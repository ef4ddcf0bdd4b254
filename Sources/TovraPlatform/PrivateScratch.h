#pragma once

// This user's own folder for scratch files (decrypted copies, import staging, print jobs), so that
// nothing the application writes outside the data folder sits where another local user can read
// it or plant entries. Any thread may call these.

#include <QtCore/QString>

namespace tovra::PrivateScratch {

// $XDG_RUNTIME_DIR/TovraNotes when the runtime folder is this user's (0700, not a link), else
// <temporary folder>/TovraNotes-<uid>, made 0700 and checked to be this user's folder and not a
// link. Empty when neither can be had; callers then refuse rather than fall back to a shared folder.
QString root();

// A new folder "<prefix>-XXXXXX" (0700) inside root(); empty on failure.
QString makeFolder(const QString &prefix);

} // namespace tovra::PrivateScratch
