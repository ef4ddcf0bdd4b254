#pragma once

// Files of this user's alone, and removing a folder tree without ever following a link: each
// folder is opened by descriptor from its parent (O_NOFOLLOW) and checked to be the same folder
// (device and inode) when climbing back, so an entry swapped for a link between a check and an
// act can't redirect a change or a deletion elsewhere. Any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <sys/types.h>

#include <functional>
#include <optional>

namespace tovra::PrivateFiles {

enum class Removal { absent, removed, failed, notOurs };

struct RemoveOptions {
    // The entry itself is left (notOurs) unless this user owns it; inside, entries go whoever owns them.
    std::optional<uid_t> owner;
    // Folders are made 0700 before emptying, so that read-only ones can be emptied.
    bool openFolders = true;
    // Called before a folder is entered, with the descriptor of the folder that holds it.
    std::function<void(int folder, const char *name)> beforeEntering;
};

// Removes `path` and everything under it, at any depth. A link is removed, never followed; a
// folder of another file system (a mount) is left, and so is what can't be removed.
Removal removeTree(const QString &path, const RemoveOptions &options = {});

// Writes `bytes` to `path` as a file readable by this user only (0600 whatever the umask): a new
// file beside it, synced, then renamed over `path`, which replaces a link rather than writing
// through it. False, with nothing left behind, on failure.
bool write(const QString &path, const QByteArray &bytes);

// Makes an empty file at `path`, 0600 whatever the umask, when nothing is there (a link
// included): for a file another library then opens and writes, whose later files take its mode.
// False when nothing was made.
bool createEmpty(const QString &path);

// Takes group and other bits off `path` (a file written by someone else's code, a library's file
// made under a looser umask), also when its owner may not read it (0044). A link of this user's to
// an entry of this user's (a data folder moved elsewhere and linked back) has that entry changed;
// any other link is left as it is. False when the mode couldn't be set.
bool restrict(const QString &path);

// Makes `path` and any missing folder above it; each folder made is 0700 whatever the umask,
// set on the folder made and never through a link put in its place. An existing entry counts as
// a folder when it is one, or a link of this user's (or the system's) to one; false for anything
// else (someone else's link) and when a folder couldn't be made.
bool makeFolders(const QString &path);

// `restrict` for every entry of the folder tree at `path`, the folder itself included; folders get
// at least 0700 for this user. When `path` is this user's link to a folder of this user's, that
// folder's tree is the one changed; links inside a tree are never followed. False when something
// couldn't be changed.
bool restrictTree(const QString &path);

} // namespace tovra::PrivateFiles
