// The application's way to have untrusted PDFs and HEIF pictures parsed: in a job worker
// process of its own (the running executable with the worker switch), one request at a time
// under a time and memory watch, restarted after a crash. The inspector and the media
// previews ask the installed client whenever they would hand bytes to poppler or libheif;
// without one (the worker itself, tests, tools) they parse in the calling process. Pictures
// come back as a MediaFrame, read here within its limits. Any thread; requests are serialised.
#pragma once

#include "TovraStore/JobWorker.h"
#include "TovraPlatform/Quitting.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace tovra {

class WorkerPerformer;

class MediaWorkerClient {
public:
    // A file on disk (read by path) or bytes in memory (sent along with the request).
    struct Source {
        QString path;
        QByteArray bytes;
        bool inMemory = false;
        static Source file(QString path) { return {std::move(path), {}, false}; }
        static Source data(QByteArray bytes) { return {{}, std::move(bytes), true}; }
    };
    struct PDFPages {
        std::optional<int> pages; // none when it didn't open, stayed locked or the worker failed
        QString error;            // "Couldn't read this PDF." whenever there are no pages
    };
    struct HEIFSize {
        std::optional<std::int64_t> width, height; // none when libheif couldn't read them
        int bitsPerSample = 8;
    };

    struct PDFPreview {
        std::optional<QImage> image; // none when it didn't open, had no page to draw or the worker failed
        QString error;               // "Couldn't read this PDF." whenever there is no image
    };

    static constexpr const char *pdfUnreadable = "Couldn't read this PDF.";

    // `executable` must be an absolute path (the application passes "/proc/self/exe").
    MediaWorkerClient(QString executable, QStringList arguments, std::uint64_t memoryLimit,
                      std::chrono::milliseconds timeLimit);
    ~MediaWorkerClient();
    MediaWorkerClient(const MediaWorkerClient &) = delete;
    MediaWorkerClient &operator=(const MediaWorkerClient &) = delete;

    PDFPages pdfPageCount(const Source &source);
    // The texts of the first `maxPages` pages, one per page, lines rejoined; none when the
    // PDF didn't open or the worker failed on it.
    std::optional<QStringList> pdfPageTexts(const Source &source, int maxPages);
    // The primary picture's size with the container's rotation applied; none when the worker
    // failed on it.
    std::optional<HEIFSize> heifSize(const Source &source);
    // The page (the first by default) drawn as ResourceMedia::pdfPreview draws it.
    PDFPreview pdfPreview(const Source &source, int maxPixelSize, int page = 0);
    // The picture decoded as ResourceMedia::thumbnail decodes it; none when it couldn't be.
    std::optional<QImage> heifPicture(const Source &source, int maxPixelSize);
    // The picture a reply's "frame" (a MediaFrame in base64) holds; none for "", bad base64
    // or a frame that MediaFrame refuses.
    static std::optional<QImage> pictureOf(const JobWorker::Message &reply);
    // The running worker's process id (tests).
    std::optional<pid_t> workerPID() const;

    // The client the inspector uses from now on (none: parse in this process).
    static void install(std::shared_ptr<MediaWorkerClient> client);
    static std::shared_ptr<MediaWorkerClient> installed();

private:
    std::optional<JobWorker::Message> ask(JobWorker::Message message, const Source &source);

    const std::chrono::milliseconds m_timeLimit;
    mutable std::mutex m_mutex; // one request at a time on one worker
    std::unique_ptr<WorkerPerformer> m_worker;
    std::atomic<bool> m_closed{false};
    // At quit the request under way ends and those queued behind it get no answer.
    Quitting::Hook m_quitting;
};

} // namespace tovra
