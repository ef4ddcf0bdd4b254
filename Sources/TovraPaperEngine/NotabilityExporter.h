// One stored paper note as the bytes of a Notability .note package: ink held in chunks brought
// back inline, pictures re-encoded as PNG, a thumbnail of the first page. Reads only; the stored
// note is never changed. Blocks on the store; call it from a worker thread, never from the
// store's own queues.
#pragma once

#include "TovraNotability/NotabilityExport.h"

#include <QtGui/QImage>

#include <exception>

class QIODevice;

namespace tovra {

class NoteStore;

class NotabilityExporter {
public:
    struct Exported {
        QByteArray data;
        NotabilityExport::Summary summary;
        QString title; // "Untitled" for an empty one
    };

    // The note's document isn't a readable paper.
    class NotPaper : public std::exception {
    public:
        const char *what() const noexcept override { return "not a paper note"; }
    };

    static constexpr std::int64_t maxPicturePixels = 100'000'000;
    static constexpr int thumbnailWidth = 528;

    explicit NotabilityExporter(NoteStore &store) : m_store(store) {}

    struct Written {
        NotabilityExport::Summary summary;
        QString title;
    };

    // Throws NotPaper, the store's errors while loading the note, and the package writer's.
    // `makeUUID` defaults to random UUIDs.
    Exported exportNote(const QString &noteID, const NotabilityExport::MakeUUID &makeUUID = {}) const;
    // The same package written to `device` member by member, never held whole; after a throw the
    // device holds a partial package.
    Written write(const QString &noteID, QIODevice &device, const NotabilityExport::MakeUUID &makeUUID = {}) const;

    // The page drawn 528 pixels wide, only its inline ink, as PNG; none when it can't be drawn.
    static std::optional<QByteArray> thumbnail(const PaperPage &page, const std::map<QString, QImage> &images);

private:
    NotabilityExport::Input input(const QString &noteID) const;

    NoteStore &m_store;
};

} // namespace tovra
