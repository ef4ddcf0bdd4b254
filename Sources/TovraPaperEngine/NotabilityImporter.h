// One Notability .note file into the library: its pictures stored as attachments (a crop stored
// as its own PNG), the session converted into a paper note whose ink is sealed into one chunk
// per page, and its PDFs and recordings kept in a companion text note. Nothing is rolled back:
// what was stored before a failure stays (orphans are the store's clean-up). Blocks on the
// store; call it from a worker thread, never from the store's own queues.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

class NoteStore;
class NotabilityPackage;
namespace NotabilityFormat {
struct Image;
}

class NotabilityImporter {
public:
    struct Report {
        QString noteID;
        QString title;
        std::int64_t pages = 0;
        std::int64_t strokes = 0;
        std::int64_t images = 0;
        std::int64_t skippedImages = 0;
        std::int64_t skippedStrokes = 0;
        bool hasText = false;
        std::optional<QString> filesNoteID;
        std::int64_t files = 0;
        friend bool operator==(const Report &, const Report &) = default;
    };

    // The package, its session or the conversion refused it, or the store gave no note.
    class ImportError : public std::exception {
    public:
        explicit ImportError(QString reason);
        const QString &reason() const { return m_reason; }
        // "This Notability note couldn't be read. (<reason>)"
        const QString &description() const { return m_description; }
        const char *what() const noexcept override { return m_what.c_str(); }
        friend bool operator==(const ImportError &a, const ImportError &b) { return a.m_reason == b.m_reason; }

    private:
        QString m_reason;
        QString m_description;
        std::string m_what;
    };

    static constexpr int maxFiles = 200;
    static constexpr int maxTitleLength = 500; // user-perceived characters
    static constexpr std::int64_t maxCropPixels = 100'000'000;

    explicit NotabilityImporter(NoteStore &store) : m_store(store) {}

    // Throws ImportError; errors of the store, of sealing and of the ink codec pass unchanged.
    Report importNote(const QString &path, const std::optional<QString> &notebookID,
                      const std::optional<QString> &fallbackTitle) const;

    // The picture's attachment id, or none when it can't be used. Throws the store's errors
    // other than a refusal as too large.
    std::optional<QString> importImage(const NotabilityFormat::Image &image, const NotabilityPackage &package) const;
    // The crop (x, y, width, height in pixels, rounded outward) as PNG bytes; none when there is
    // nothing to cut (a crop that is the whole picture, or outside it) or it can't be made.
    static std::optional<QByteArray> cropped(const QByteArray &bytes, const std::vector<double> &crop);
    // The first candidate that is not empty once cleaned and trimmed, cut to 500 characters;
    // else "Notability Note".
    static QString title(const std::vector<std::optional<QString>> &candidates);

private:
    NoteStore &m_store;
};

} // namespace tovra
