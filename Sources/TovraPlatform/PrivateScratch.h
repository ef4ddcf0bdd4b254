#pragma once

// This user's own folders for scratch files (decrypted copies, import staging, print jobs), so that
// nothing the application writes outside the data folder sits where another local user can read
// it or plant entries. Each process works in a folder of its own there, held (flock) while the
// process lives, so that a later start can sweep what a crashed one left. Any thread may call these.

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <functional>
#include <system_error>

namespace tovra::PrivateScratch {

// Where a kind of scratch lives. The runtime folder is a small RAM disk on most desktops, gone at
// log-out: right for small sensitive files (print pages, PDF work). Large unpacks (archive and file
// imports, backups) go to disk, where there is room for them.
enum class Place { runtime, disk };

// The folder for `place`, 0700 and checked to be this user's and not a link:
// - runtime: $XDG_RUNTIME_DIR/TovraNotes when the runtime folder is this user's (0700, not a link);
// - disk: $XDG_CACHE_HOME/TovraNotes/Scratch ($HOME/.cache when XDG_CACHE_HOME isn't set).
// Otherwise <temporary folder>/TovraNotes-<uid>, and when that entry is someone else's (or a
// link), a new folder "TovraNotes-<uid>-XXXXXX" of this process's own beside it. Empty only
// when no folder can be made at all.
QString root(Place place = Place::runtime);

// This process's folder inside root(place), made at first use and held until the process ends;
// empty when root(place) is.
QString processFolder(Place place = Place::runtime);

// A new folder "<prefix>-XXXXXX" (0700) inside processFolder(place); empty on failure.
QString makeFolder(const QString &prefix, Place place = Place::runtime);

// Removes what no live process holds from both roots, from this user's <temporary
// folder>/TovraNotes-<uid> (a run without a runtime folder, or an earlier version, left it) and
// the folders of this user's own beside it: what an ended or crashed process left. Someone
// else's entry is left alone. Returns how many entries couldn't be removed.
int sweep();
// The lock try the sweep makes on each folder it finds, for tests; none given: flock.
void setSweepFlock(std::function<int(int fd, int operation)> flock);

// A scratch write that failed for want of room (no space or quota left, a file larger than the
// file system takes), with the scratch folder it was written in.
class OutOfSpace : public AppError {
public:
    explicit OutOfSpace(QString folder);
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
};

// Whether a file-system error means the disk had no room for what was written.
bool isOutOfSpace(const std::error_code &code);

// Runs `work`, which writes into scratch of `place`; a file-system error for want of room
// becomes OutOfSpace naming that place's root.
template <class Work>
auto writing(Place place, Work &&work) -> decltype(work())
{
    try {
        return work();
    } catch (const std::system_error &error) {
        if (isOutOfSpace(error.code()))
            throw OutOfSpace(root(place));
        throw;
    }
}

} // namespace tovra::PrivateScratch
