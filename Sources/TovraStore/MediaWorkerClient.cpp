/*
 * Turns questions about PDFs and HEIF pictures into string-keyed messages for a worker process and
 * checks the replies before returning them. The public questions go through ask, which adds the
 * source, holds m_mutex for the whole request and turns a closed client or a worker failure into
 * no reply. The callers then parse the reply's text fields within ranges, and pictureOf decodes
 * the frame for the two picture calls. The installed client is shared through a global with its
 * own mutex.
 */
#include "TovraStore/MediaWorkerClient.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include "TovraStore/MediaFrame.h"
#include "TovraStore/WorkerPerformer.h"

#include <climits>
#include <unistd.h>

namespace tovra {

namespace {

std::mutex g_installedMutex;
std::shared_ptr<MediaWorkerClient> g_installed; // guarded by g_installedMutex

// A decimal the worker wrote, within [low, high]; none for "" or anything else.
std::optional<std::int64_t> number(const QString &text, std::int64_t low, std::int64_t high)
{
    bool ok = false;
    // Text too large for 64 bits also clears ok, so the range test only sees a value that was
    // really parsed.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

MediaWorkerClient::MediaWorkerClient(QString executable, QStringList arguments, std::uint64_t memoryLimit,
                                     std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit),
      m_worker(std::make_unique<WorkerPerformer>(std::move(executable), std::move(arguments), memoryLimit, timeLimit,
                                                 timeLimit)),
      m_quitting([this] {
          // Set before the worker is stopped, so a request waiting on m_mutex finds the client
          // closed once the current one ends. The hook doesn't take m_mutex itself, since the
          // request under way holds it.
          m_closed = true;
          m_worker->stop();
      })
{
}

// Defined here because the header only declares WorkerPerformer, and unique_ptr needs the full
// type to delete it. m_quitting is declared last and so destroyed first, while the worker its
// callback uses still exists.
MediaWorkerClient::~MediaWorkerClient() = default;

std::optional<JobWorker::Message> MediaWorkerClient::ask(JobWorker::Message message, const Source &source)
{
    // In the worker, "/proc/self/" would mean the worker itself, so the 11 characters are replaced
    // by this process's id: "/proc/self/fd/7" becomes "/proc/1234/fd/7" for process 1234.
    if (source.inMemory)
        message.insert(QStringLiteral("data"), QString::fromLatin1(source.bytes.toBase64()));
    else if (source.path.startsWith(QLatin1String("/proc/self/")))
        // A file this process holds open: the worker reaches it through our descriptor.
        message.insert(QStringLiteral("path"), QStringLiteral("/proc/%1/").arg(::getpid()) + source.path.mid(11));
    else
        message.insert(QStringLiteral("path"), source.path);
    // Taken only after the message is built, so encoding large bytes doesn't hold up other
    // requests.
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return std::nullopt;
    try {
        // A crashed worker is dropped by the request; the next one starts afresh.
        return m_worker->request(message, m_timeLimit);
    } catch (const AppError &) {
        return std::nullopt; // the worker failed, ended, or found the file unreadable
    } catch (const std::system_error &) {
        return std::nullopt; // no worker process could be started
    }
}

MediaWorkerClient::PDFPages MediaWorkerClient::pdfPageCount(const Source &source)
{
    PDFPages out;
    // A count of 0 is a valid answer and sets no error; a missing, negative or malformed one
    // leaves pages empty.
    if (const auto reply = ask({{QStringLiteral("op"), QStringLiteral("pdf-pages")}}, source))
        if (const auto pages = number(reply->value(QStringLiteral("pages")), 0, INT_MAX))
            out.pages = int(*pages);
    if (!out.pages)
        out.error = QString::fromLatin1(pdfUnreadable);
    return out;
}

std::optional<QStringList> MediaWorkerClient::pdfPageTexts(const Source &source, int maxPages)
{
    if (maxPages < 0)
        return std::nullopt;
    const auto reply = ask({{QStringLiteral("op"), QStringLiteral("pdf-text")},
                            {QStringLiteral("pages"), QString::number(maxPages)}},
                           source);
    if (!reply)
        return std::nullopt;
    // The reply holds strings only, so the list arrives as a JSON array inside one. A missing
    // field parses to no array and gives none.
    const QJsonDocument texts = QJsonDocument::fromJson(reply->value(QStringLiteral("texts")).toUtf8());
    if (!texts.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &page : texts.array()) {
        // One entry that isn't a string, or one too many, discards the whole reply. With maxPages
        // 3, a fourth entry finds three already stored and is refused; fewer than three are
        // accepted.
        if (!page.isString() || out.size() >= maxPages)
            return std::nullopt;
        out << page.toString();
    }
    return out;
}

std::optional<MediaWorkerClient::HEIFSize> MediaWorkerClient::heifSize(const Source &source)
{
    const auto reply = ask({{QStringLiteral("op"), QStringLiteral("heif-size")}}, source);
    if (!reply)
        return std::nullopt;
    HEIFSize out;
    // Each side is parsed by itself, so a reply without usable sizes still returns a HEIFSize with
    // them empty, unlike a failed request. Missing or out-of-range bits, such as 0 or 40, become
    // 8.
    out.width = number(reply->value(QStringLiteral("width")), 1, INT_MAX);
    out.height = number(reply->value(QStringLiteral("height")), 1, INT_MAX);
    out.bitsPerSample = int(number(reply->value(QStringLiteral("bits")), 1, 32).value_or(8));
    return out;
}

MediaWorkerClient::PDFPreview MediaWorkerClient::pdfPreview(const Source &source, int maxPixelSize, int page)
{
    PDFPreview out;
    JobWorker::Message request{{QStringLiteral("op"), QStringLiteral("pdf-preview")},
                               {QStringLiteral("size"), QString::number(maxPixelSize)}};
    // The first page is requested by leaving the key out.
    if (page != 0)
        request.insert(QStringLiteral("page"), QString::number(page));
    // A size or page out of range skips the worker and ends with the same error as an unreadable
    // PDF.
    if (maxPixelSize > 0 && page >= 0)
        if (const auto reply = ask(request, source))
            out.image = pictureOf(*reply);
    if (!out.image)
        out.error = QString::fromLatin1(pdfUnreadable);
    return out;
}

std::optional<QImage> MediaWorkerClient::heifPicture(const Source &source, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    const auto reply = ask({{QStringLiteral("op"), QStringLiteral("heif-picture")},
                            {QStringLiteral("size"), QString::number(maxPixelSize)}},
                           source);
    return reply ? pictureOf(*reply) : std::nullopt;
}

std::optional<QImage> MediaWorkerClient::pictureOf(const JobWorker::Message &reply)
{
    // The limit below comes to 62,914,592 characters, and it is tested before the text is copied
    // or decoded.
    const QString frame = reply.value(QStringLiteral("frame"));
    // Base64 of the largest frame; anything longer isn't read at all.
    if (frame.isEmpty() || frame.size() > (MediaFrame::headerSize + MediaFrame::maxPixelBytes + 2) / 3 * 4)
        return std::nullopt;
    // By default Qt skips characters that aren't base64; with this option one of them fails the
    // whole frame.
    const auto bytes = QByteArray::fromBase64Encoding(frame.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes ? MediaFrame::decode(*bytes) : std::nullopt;
}

// Doesn't take m_mutex, which a request holds until it ends.
std::optional<pid_t> MediaWorkerClient::workerPID() const
{
    return m_worker->workerPID();
}

void MediaWorkerClient::install(std::shared_ptr<MediaWorkerClient> client)
{
    std::lock_guard lock(g_installedMutex);
    g_installed = std::move(client);
}

// The caller gets its own reference, so the client outlives a later install for as long as it is
// in use. Null when none is installed.
std::shared_ptr<MediaWorkerClient> MediaWorkerClient::installed()
{
    std::lock_guard lock(g_installedMutex);
    return g_installed;
}

} // namespace tovra
