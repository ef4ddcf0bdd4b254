// Moving a page's inline stroke points into an ink chunk and back, and the resource id of a
// chunk from its SHA-256 digest. Storing the chunk is the caller's. Pure; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraPaperModel/PaperModel.h"

#include <stdexcept>

namespace tovra {

struct PaperSealing {
    class Failure : public AppError {
    public:
        explicit Failure(const QString &reason) : AppError(reason.toStdString()), m_reason(reason) {}
        const QString &reason() const { return m_reason; }

    private:
        QString m_reason;
    };

    // A UUID-shaped id (version 8) from 64 lowercase hex digits. Throws Failure.
    static QString inkChunkResourceID(QStringView sha256);
    // The point bytes of each inline stroke, in entry order. Throws Failure.
    static std::vector<QByteArray> inlineEntries(const PaperPage &page);
    static qsizetype inlineByteSize(const PaperPage &page);
    // Inline strokes point to consecutive entries of the chunk, in the order of inlineEntries.
    static PaperPage seal(const PaperPage &page, const QString &chunk);
    // A chunk stroke with the entry's bytes inline; any other stroke unchanged.
    static InkStroke unseal(const InkStroke &stroke, const QByteArray &entry);
    // Every stroke, and every shape's source stroke, in page order.
    static std::vector<InkStroke> strokes(const PaperPage &page);
    // Whether `after` is `before` with some inline strokes moved into chunks and nothing else
    // changed: each chunk named is, byte for byte, the chunk of the points those strokes held
    // (its id is its content's digest). A chunk holding entries no such stroke held can't be
    // told apart from other points: false.
    static bool onlySealed(const Paper &before, const Paper &after);
};

} // namespace tovra
