// What the background-job runner hands a claimed job to. The runner calls one operation at
// a time from its own thread; `interrupt` may come from any thread while a call is in flight.
// Errors: ExtractionFailure::unreadable from extractText is a result (no text), ::missing a
// failure not worth retrying, TextExtraction::ExtractionCancelled gives the job back, and
// anything else is retried.
#pragma once

#include "TovraStore/ExtractedText.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/TextExtraction.h"
#include "TovraStore/ThumbnailStore.h"

#include <QtCore/QString>

#include <atomic>
#include <optional>

namespace tovra {

class JobPerformer {
public:
    virtual ~JobPerformer() = default;
    virtual ExtractedText extractText(const QString &path, ResourceKind kind,
                                      const std::optional<QString> &typeIdentifier) = 0;
    // Whether a thumbnail was written into `into`.
    virtual bool makeThumbnail(const QString &blobPath, ResourceKind kind, const QString &sha256,
                               const ThumbnailStore &into) = 0;
    // Ends a call in flight as soon as it can (the application is quitting).
    virtual void interrupt() {}
};

// Does the work in the calling process: for tests and benchmarks, and where no worker runs.
class InProcessPerformer : public JobPerformer {
public:
    explicit InProcessPerformer(TextExtraction::RecognizerFactory recognizer = {})
        : m_recognizer(std::move(recognizer)) {}
    ExtractedText extractText(const QString &path, ResourceKind kind,
                              const std::optional<QString> &typeIdentifier) override;
    bool makeThumbnail(const QString &blobPath, ResourceKind kind, const QString &sha256,
                       const ThumbnailStore &into) override;
    // Stops a PDF between two pages.
    void interrupt() override { m_interrupted = true; }

private:
    TextExtraction::RecognizerFactory m_recognizer;
    std::atomic<bool> m_interrupted = false;
};

} // namespace tovra
