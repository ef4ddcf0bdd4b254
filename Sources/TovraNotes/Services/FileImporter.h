// The library's importer for what the user picks in the file system: single files of many
// kinds, folders, .zip archives and Evernote exports, each ending as one item with its
// one-line outcome. Also its shared parts: what kind a file is and its key within one import,
// the limits, the texts for failures and the scratch folders archives are unpacked into.
// The statics are pure and any thread; the importing blocks its caller on the store and must
// run off the main thread, one import at a time per importer.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tovra {

class BlockKind;
struct Block;
class NoteStore;
struct ResourceRecord;
namespace NoteFileConversion {
struct Note;
}

class FileImporter {
public:
    // The word-processor formats a `document` file may hold.
    enum class DocumentType { officeOpenXML, word97, rtf, rtfd, openDocument };

    struct Kind {
        enum class Case { folder, markdown, html, document, pdf, enex, zip, note, image, text, other };
        Case kind = Case::other;
        std::optional<DocumentType> document; // set for `document` only
        friend bool operator==(const Kind &, const Kind &) = default;
    };

    // The importer's own refusal of a file, with the text shown beside its name.
    class ImportError : public AppError {
    public:
        explicit ImportError(QString message) : AppError("file import refused"), m_message(std::move(message)) {}
        const QString &message() const { return m_message; }
        QString userText() const override { return m_message; }

    private:
        QString m_message;
    };

    struct Limits {
        int maxFiles = 5000;
        std::int64_t maxArchiveBytes = 4294967296;
        int maxPDFPages = 2000;
        std::int64_t maxPDFTextBytes = 536870912;
        int maxNesting = 3;
        friend bool operator==(const Limits &, const Limits &) = default;
    };

    // From the name alone (and whether it is a folder; a folder named *.rtfd is a document):
    // the extension tables, then the system's type for the extension.
    static Kind kind(const QString &path);
    // The file's identity within one import: the absolute path with ".", ".." and links
    // resolved (as far as it exists) and no trailing "/".
    static QString key(const QString &path);
    // The text for a file that couldn't be imported, and for an archive that couldn't be unpacked.
    static QString reason(const std::exception_ptr &error);
    static QString archiveReason(const std::exception_ptr &error);
    // A new "Import-XXXXXX" folder (0700) in this user's private scratch on disk. Throws
    // std::system_error when none can be made.
    static QString scratchFolder();
    // "Couldn't import <name>: <reason, from lower case>."
    static QString refusal(const QString &name, const QString &reason);
    // Unpacks the archive into `destination` (made with its parent) within the limits: at most
    // maxFiles entries, maxArchiveBytes in all and 1 GiB an entry. Throws ZipArchive::ZipError,
    // PrivateScratch::OutOfSpace when the disk has no room for it, or std::system_error.
    static void extract(const QString &archive, const QString &destination, const Limits &limits);
    // Removes the folder and everything in it, read-only folders too; links inside are removed
    // as links, never followed or changed; any depth, one folder open at a time. Never fails;
    // what can't be removed stays.
    static void remove(const QString &folder);

    struct Item {
        struct Notebook {
            QString name;
            int notes = 0;
            int failed = 0;
            bool incomplete = false;
            QStringList refused; // "Couldn't import <name>: ...", one sentence for each thing a limit kept out
            friend bool operator==(const Notebook &, const Notebook &) = default;
        };
        struct Library {
            int notes = 0;
            int existing = 0;
            int failed = 0;
            friend bool operator==(const Library &, const Library &) = default;
        };
        struct Failed {
            QString reason;
            friend bool operator==(const Failed &, const Failed &) = default;
        };
        enum class Simple { converted, attached, keptAsAttachment };
        using Outcome = std::variant<Notebook, Library, Failed, Simple>;

        QUuid id = QUuid::createUuid();
        QString name;
        Outcome outcome = Simple::converted;
        std::optional<QString> noteID;
        QString notice; // "Couldn't import <name>: ..." when a limit changed how it came in
        QStringList leftOut; // names of the files a stop (a quit) left out, none begun

        // The outcome in one line, as the Import pane shows it.
        QString summary() const;
        // Whether a report names it as something that didn't fully come in.
        bool isProblem() const;
        // The notes it made: a notebook's or library's count, one for a single file.
        int notesIn() const;
        friend bool operator==(const Item &, const Item &) = default;
    };

    // What the files of one import share (FileImportBatch.h).
    struct Batch;
    // (done, total, current name): before each entry, last (n, n, "").
    using Progress = std::function<void(int, int, const QString &)>;
    using FolderProgress = std::function<void(const QString &)>;

    explicit FileImporter(NoteStore &store);
    FileImporter(NoteStore &store, Limits limits);

    // Asked between the files of a folder; true ends the folder with what came in so far.
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    const Limits &limits() const { return m_limits; }

    // The chosen entries, repeats (by key) dropped: one item each, in order. Single files go
    // into `notebook` (none: the default one); folders, archives and exports make their own.
    std::vector<Item> importItems(const QStringList &paths, const std::optional<QString> &notebook,
                                  const Progress &progress = {}) const;
    // Dropped files stored unchanged in new notes, one item per path (repeats kept); Notability
    // notes converted, Evernote exports made notebooks, folders refused.
    std::vector<Item> attachItems(const QStringList &paths, const std::optional<QString> &notebook) const;
    // A folder (or an unpacked archive) as one notebook of its files, or a library import.
    // Archives inside are unpacked within one budget for the whole folder: `spentBytes` is
    // what unpacking the folder itself took (a chosen archive), counted against maxArchiveBytes.
    Item importFolder(const QString &folder, const QString &name, const FolderProgress &progress = {},
                      std::int64_t spentBytes = 0) const;
    // One file as its kind; a file that won't convert is kept in a note as an attachment.
    Item importFile(const QString &path, const std::optional<QString> &notebook, Batch &batch) const;
    // The same for one kind, throwing; the new note's id.
    QString importFileThrowing(const QString &path, const Kind &kind, const std::optional<QString> &notebook,
                               Batch &batch) const;

    // An HTML file's note: its local pictures inside the batch's root stored once, links to
    // files of the import turned into note links; with the keys of the pictures it placed.
    std::pair<NoteFileConversion::Note, QSet<QString>> convertHTML(const QString &text, const QString &path,
                                                                   const QString &stem, Batch &batch) const;
    // The pictures among the first 100 entries under `folder` of a zip container, stored.
    std::vector<BlockKind> packagePictures(const QString &path, const QString &folder) const;
    // The file stored as an attachment; its block.
    BlockKind importResource(const QString &path) const;

    // The files of a folder's tree in import order (hidden entries, "__MACOSX" and links
    // skipped, *.rtfd folders taken whole), at most `limit`; links are never followed.
    static QStringList files(const QString &folder, int limit);
    // The innermost root holding the file.
    static std::optional<QString> root(const QString &file, const QStringList &roots);
    // The "src" of every img element, in document order.
    static QStringList imageSources(const QString &html);
    // The key of the local file a relative reference names; none for absolute paths, URLs
    // with a scheme, ":" anywhere or nothing left once "?" and "#" are cut.
    static std::optional<QString> resolvedKey(const QString &reference, const QString &folder);
    static BlockKind blockFor(const ResourceRecord &record);
    // What a word-processor file's first 1,024 bytes show: a document type or html; none
    // for a folder or anything else. Throws std::system_error when it can't be read.
    static std::optional<Kind> sniff(const QString &path);
    static std::int64_t size(const QString &path);

    // The most bytes read whole of a text, Markdown or HTML file, and of a word processor's.
    static constexpr std::int64_t maxTextBytes = 16777216;
    static constexpr std::int64_t maxDocumentBytes = 134217728;
    // Of a container: entries listed, pictures looked at, bytes of one picture.
    static constexpr int maxPackageEntries = 20000;
    static constexpr int maxPackagePictures = 100;
    static constexpr std::int64_t maxPackagePictureBytes = 52428800;

private:
    QString writeNote(const QString &id, const QString &path, const std::optional<QString> &notebook,
                      const QString &title, std::vector<Block> blocks) const;
    QString importDocument(const QString &path, DocumentType type, const QString &id,
                           const std::optional<QString> &notebook, Batch &batch) const;
    QString importHTMLFile(const QString &path, const QString &title, const QString &id,
                           const std::optional<QString> &notebook, Batch &batch, bool ownTitle) const;
    QString importPDF(const QString &path, const QString &id, const std::optional<QString> &notebook) const;
    Item importEnex(const QString &path) const;
    bool cancelled() const { return m_cancelled && m_cancelled(); }

    NoteStore *m_store;
    Limits m_limits;
    std::function<bool()> m_cancelled;
};

} // namespace tovra
