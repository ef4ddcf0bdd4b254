// The outbox of sealed notes waiting to be sent: the folder "TovraNotes Sealed" in the user's
// runtime folder (else the cache folder), 0700 and the user's own, checked before every use
// (owner, mode, no symbolic link), each file 0600 in a folder of its own named by a new UUID.
// Locking, quitting and restarting empty it. Any thread, except removeAfter (main thread).
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace tovra {

class SealedOutboxError : public AppError {
public:
    enum class Kind { unsafeFolder, writeFailed };
    explicit SealedOutboxError(Kind kind) : AppError(kind == Kind::unsafeFolder ? "unsafe outbox folder" : "outbox write failed"), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

namespace SealedOutbox {

// Computed on each use; reading it creates nothing.
QString folder();
// A folder that is a real directory (no link), owned by this user, and open to nobody else.
bool isPrivateFolder(const QString &path);
// Writes the bytes as `name` in a new UUID folder inside `outbox` (made 0700 when missing) and
// returns the file's path. Throws SealedOutboxError: unsafeFolder for an outbox that isn't
// private, writeFailed otherwise (leaving no empty UUID folder behind).
QString write(const QByteArray &bytes, const QString &name, const QString &outbox);
// Deletes a written file with its UUID folder, or just the file when it isn't in `outbox`.
// Never fails; a file already gone is fine.
void remove(const QString &file, const QString &outbox);
inline void remove(const QString &file) { remove(file, folder()); }
// Seconds since boot, suspended time included.
double bootSeconds();
// Removes the file once `seconds` have passed on `clock` (suspended time counts: the clock
// is looked at again every `pollMs`, so a wake finds an overdue removal at once).
void removeAfter(const QString &file, double seconds, std::function<double()> clock = &bootSeconds,
                 int pollMs = 5000, const QString &outbox = folder());
// Deletes the folder with everything in it; errors are ignored. A link, or a folder of
// another user, is left alone: it isn't ours to empty.
void removeAll(const QString &folder);

} // namespace SealedOutbox

} // namespace tovra
