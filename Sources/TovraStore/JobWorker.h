// The job worker process: the application's own executable started with
// "--tovra-job-worker" serves one JSON request a line on stdin and answers one JSON line
// per request, one job at a time on its main thread. The protocol (every value a string):
//   {"op":"text","path","kind","type"}            -> {"source","text"}
//   {"op":"thumbnail","path","kind","sha256","root"} -> {"made":"1"|"0"}
//   {"op":"pdf-pages","path"|"data"}               -> {"pages"} ("" when it doesn't open)
//   {"op":"heif-size","path"|"data"}               -> {"width","height","bits"} ("" when unknown)
//   {"op":"pdf-preview"|"heif-picture","path"|"data","size"} -> {"frame"} (a MediaFrame in
//     base64 of the first page or the picture, at most "size" on its long side; "" when none;
//     a PDF's optional "page" picks another page, from 0)
//   ("data" is the file's bytes in base64, for bytes the application holds only in memory)
//   failures -> {"error":"request"|"missing"|"unreadable"|"other"}
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <optional>

namespace tovra::JobWorker {

inline constexpr const char *argument = "--tovra-job-worker";

using Message = QMap<QString, QString>;

// Parses a line as a JSON object of strings; none for anything else.
std::optional<Message> decode(const QByteArray &line);
// Compact JSON, no line feed.
QByteArray encode(const Message &message);

// Writes all bytes to a pipe, retrying interrupted and partial writes; false when it fails.
bool writeAll(int fd, const QByteArray &bytes);

// The reply to one request line; blocks until the job is done. Never throws.
Message handle(const QByteArray &line);
// The worker's main loop: nice 10, stdout moved aside so that library output can't enter
// the protocol, then requests until end of input. Returns the exit status (0).
int serve();

} // namespace tovra::JobWorker
