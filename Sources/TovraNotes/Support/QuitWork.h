// Work that quitting lets end before the event loop does: a paper note's close (its ink sealed,
// its autosave flushed), an export being written, an import stopping after its current file.
// The process never ends its loop with such work still waiting to run on this thread. Main
// thread only.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <functional>

namespace tovra::QuitWork {

// Held until it finishes; a failed or cancelled future is finished too.
void hold(const QString &what, const QFuture<void> &work);
template <typename T>
void hold(const QString &what, const QFuture<T> &work)
{
    hold(what, QFuture<void>(work));
}
// What is held and still running, in the order it was held.
QStringList running();
// Runs `then` on the next turn of the event loop once nothing is held any more, or at `limit`
// after that turn, whichever comes first; at the limit, what still runs is named in the log.
void whenDone(std::chrono::milliseconds limit, std::function<void()> then);
// The limit the application's closings give what they handed on.
inline constexpr std::chrono::seconds heldWorkBound{10};

} // namespace tovra::QuitWork
