/*
 * Reads request lines from stdin and answers them in order. Each line goes through decode to
 * handle, which sends the media queries to parse and does the text and thumbnail jobs itself;
 * encode and writeAll return the reply. Failures become error replies, so one bad request doesn't
 * end the loop. Between requests serve keeps just the bytes it has read past the last line.
 */
#include "TovraStore/JobWorker.h"

#include "TovraPlatform/AppError.h"
#include "TovraPlatform/CrashStack.h"
#include "TovraStore/ExtractedText.h"
#include "TovraStore/MediaFrame.h"
#include "TovraStore/ResourceMedia.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/TextExtraction.h"
#include "TovraStore/ThumbnailStore.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::JobWorker {

namespace {

Message error(const char *what)
{
    return {{QStringLiteral("error"), QString::fromLatin1(what)}};
}

// An unknown kind gives none, which handle answers with "request" instead of falling back to file.
std::optional<ResourceKind> kindOf(const QString &raw)
{
    if (raw == QLatin1String("image"))
        return ResourceKind::image;
    if (raw == QLatin1String("pdf"))
        return ResourceKind::pdf;
    if (raw == QLatin1String("file"))
        return ResourceKind::file;
    return std::nullopt;
}

// The bytes of a parse request: "data" (base64) or the file at "path"; none when neither
// is usable.
std::optional<QByteArray> bytesOf(const Message &request)
{
    // With both keys present "data" wins and "path" is not tried, even when the base64 is
    // malformed.
    if (request.contains(QStringLiteral("data"))) {
        auto decoded = QByteArray::fromBase64Encoding(request.value(QStringLiteral("data")).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional(*decoded) : std::nullopt;
    }
    QFile file(request.value(QStringLiteral("path")));
    // The size is checked before reading, so an oversized file is refused without being loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > ResourceLimits::maxByteSize)
        return std::nullopt;
    return file.readAll();
}

// For the crash tests: with TOVRA_WORKER_CRASH_MARKER set, a file holding that text ends the
// worker the way a crashing decoder would.
void crashOnMarker(const QByteArray &bytes)
{
    const QByteArray marker = qgetenv("TOVRA_WORKER_CRASH_MARKER");
    if (marker.isEmpty() || !bytes.contains(marker))
        return;
    // A core limit of zero keeps the deliberate abort from leaving a core dump.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    std::abort();
}

// poppler and libheif for the application's inspector and previews, here in this process.
Message parse(const QString &op, const Message &request)
{
    // The bytes are fetched before the other fields are checked, so an unusable source answers
    // "unreadable" even if "size" is wrong as well.
    const std::optional<QByteArray> bytes = bytesOf(request);
    if (!bytes)
        return error("unreadable");
    crashOnMarker(*bytes);
    if (op == QLatin1String("pdf-preview") || op == QLatin1String("heif-picture")) {
        bool ok = false;
        const int size = request.value(QStringLiteral("size")).toInt(&ok);
        // A missing "size" reads as an empty string, which toInt refuses, so it ends here like a
        // size of 0.
        if (!ok || size < 1)
            return error("request");
        int page = 0;
        if (request.contains(QStringLiteral("page"))) {
            page = request.value(QStringLiteral("page")).toInt(&ok);
            if (!ok || page < 0)
                return error("request");
        }
        // The page matters to a PDF alone; for heif-picture it is checked above and then ignored.
        const std::optional<QImage> picture = op == QLatin1String("pdf-preview")
                                                  ? ResourceMedia::pdfPreview(*bytes, size, page)
                                                  : ResourceMedia::thumbnail(*bytes, size);
        // No picture is a normal reply with an empty frame, not an error.
        return {{QStringLiteral("frame"),
                 picture ? QString::fromLatin1(MediaFrame::encode(*picture).toBase64()) : QString()}};
    }
    if (op == QLatin1String("pdf-text")) {
        bool ok = false;
        const int maxPages = request.value(QStringLiteral("pages")).toInt(&ok);
        if (!ok || maxPages < 0)
            return error("request");
        const std::optional<QStringList> texts = ResourceMedia::pageTexts(*bytes, maxPages);
        // No texts gives an empty string while an empty list gives "[]", so the caller can tell
        // the two apart.
        if (!texts)
            return {{QStringLiteral("texts"), QString()}};
        // Message values are strings, so the list travels as JSON text inside one and the receiver
        // parses it a second time.
        return {{QStringLiteral("texts"),
                 QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(*texts)).toJson(QJsonDocument::Compact))}};
    }
    if (op == QLatin1String("pdf-pages")) {
        const std::optional<int> pages = ResourceInspector::pdfPageCount(*bytes);
        return {{QStringLiteral("pages"), pages ? QString::number(*pages) : QString()}};
    }
    // Reached for heif-size, the one op handle passes on that no branch above takes. Without a
    // header the width and height are empty, but bits still says 8.
    const std::optional<ResourceInspector::ImageHeader> header = ResourceInspector::readImageHeader(*bytes);
    const auto number = [](const std::optional<std::int64_t> &v) { return v ? QString::number(*v) : QString(); };
    return {{QStringLiteral("width"), header ? number(header->width) : QString()},
            {QStringLiteral("height"), header ? number(header->height) : QString()},
            {QStringLiteral("bits"), QString::number(header ? header->bitsPerSample : 8)}};
}

} // namespace

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too; retrying it could loop forever. After a partial
        // write, say 60 of 100 bytes, the next round starts at offset 60 with 40 left.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::optional<Message> decode(const QByteArray &line)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    Message out;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value of another type refuses the whole line: {"size":"256"} passes, {"size":256}
        // does not.
        if (!it.value().isString())
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

QByteArray encode(const Message &message)
{
    QJsonObject object;
    for (auto it = message.begin(); it != message.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Message handle(const QByteArray &line)
{
    const std::optional<Message> request = decode(line);
    if (!request)
        return error("request");
    // These ops need no kind and may carry "data" in place of a path, so they must branch off
    // before the checks below, which would refuse them.
    if (const QString op = request->value(QStringLiteral("op"));
        op == QLatin1String("pdf-pages") || op == QLatin1String("heif-size") || op == QLatin1String("pdf-preview")
        || op == QLatin1String("heif-picture") || op == QLatin1String("pdf-text")) {
        try {
            return parse(op, *request);
        } catch (...) {
            // Catches everything, also what doesn't derive from std::exception; the request is
            // answered and the worker goes on.
            return error("other");
        }
    }
    if (!request->contains(QStringLiteral("path")))
        return error("request");
    const std::optional<ResourceKind> kind = kindOf(request->value(QStringLiteral("kind")));
    if (!kind)
        return error("request");
    const QString path = request->value(QStringLiteral("path"));
    const QString op = request->value(QStringLiteral("op"));
    try {
        if (op == QLatin1String("text")) {
            const QString type = request->value(QStringLiteral("type"));
            const ExtractedText text = TextExtraction::extract(path, *kind, type.isEmpty() ? std::nullopt
                                                                                           : std::optional(type));
            return {{QStringLiteral("source"), rawValue(text.source)}, {QStringLiteral("text"), text.text}};
        }
        if (op == QLatin1String("thumbnail")) {
            // A missing root is found before any decoding and, through the handler below, answers
            // "unreadable", not "request".
            if (!request->contains(QStringLiteral("root")))
                throw ExtractionFailure(ExtractionFailure::Kind::unreadable);
            const std::optional<QImage> picture = ThumbnailStore::make(path, *kind);
            // Content that yields no picture is a finished job with made "0"; nothing is written.
            if (!picture)
                return {{QStringLiteral("made"), QStringLiteral("0")}};
            ThumbnailStore(request->value(QStringLiteral("root")))
                .write(*picture, request->value(QStringLiteral("sha256")));
            return {{QStringLiteral("made"), QStringLiteral("1")}};
        }
        return error("request");
    } catch (const ExtractionFailure &failure) {
        return error(failure.kind() == ExtractionFailure::Kind::missing ? "missing" : "unreadable");
    } catch (const std::exception &) {
        // Any other failure, such as a recogniser that can't start: the worker stays to serve the next request.
        return error("other");
    }
}

int serve()
{
    // Below the application, but not idle: starved, a job would pass its time limit.
    ::setpriority(PRIO_PROCESS, 0, 10);
    // Replies go out on a private copy of stdout and a crash's stack on a private copy of stderr,
    // the application's log; whatever a library prints (it may quote the file it reads) goes nowhere.
    const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // Numbers from 3 up keep the copy clear of the standard descriptors, which are replaced below.
    // Without it no reply could be sent, so this is the one failure that ends the worker with 1.
    if (replies < 0)
        return 1;
    if (const int log = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3); log >= 0)
        CrashStack::reportTo(log);
    // Must follow both copies: made after this, they would lead to /dev/null and the replies would
    // be lost.
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    QByteArray buffer;
    char chunk[65536];
    for (;;) {
        qsizetype newline;
        // A read may bring part of a line or several lines. After "A\nB", A is served and B waits
        // in the buffer until its own line feed arrives.
        while ((newline = buffer.indexOf('\n')) < 0) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // End of input and a read error both end the worker with 0; an unfinished last line is
            // dropped.
            if (n <= 0)
                return 0;
            buffer.append(chunk, n);
        }
        const QByteArray line = buffer.left(newline);
        buffer.remove(0, newline + 1);
        QByteArray reply = encode(handle(line));
        if (reply.isEmpty())
            reply = QByteArrayLiteral("{\"error\":\"encoding\"}");
        // This feed is the only one in the reply, since JSON escapes those inside strings; the
        // reader can split on it.
        reply.append('\n');
        if (!writeAll(replies, reply))
            return 0;
    }
}

} // namespace tovra::JobWorker
