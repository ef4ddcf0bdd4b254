#pragma once

// This user's own folder for scratch files (decrypted copies, import staging, print jobs), so that
// nothing the application writes outside the data folder sits where another local user can read
// it or plant entries. Each process works in a folder of its own there, held (flock) while the
// process lives, so that a later start can sweep what a crashed one left. Any thread may call these.

#include <QtCore/QString>

namespace tovra::PrivateScratch {

// $XDG_RUNTIME_DIR/TovraNotes when the runtime folder is this user's (0700, not a link), else
// <temporary folder>/TovraNotes-<uid>, made 0700 and checked to be this user's folder and not a
// link. Empty when neither can be had; callers then refuse rather than fall back to a shared folder.
QString root();

// This process's folder inside root(), made at first use and held until the process ends; empty
// when root() is.
QString processFolder();

// A new folder "<prefix>-XXXXXX" (0700) inside processFolder(); empty on failure.
QString makeFolder(const QString &prefix);

// Removes every entry of root() that no live process holds: what an ended or crashed process
// left. Returns how many entries couldn't be removed.
int sweep();

} // namespace tovra::PrivateScratch
