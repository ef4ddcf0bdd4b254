// The file importer's shared parts: what kind a file is and its key within one import, the
// importer's limits, the texts for files and archives that couldn't be imported, the scratch
// folders archives are unpacked into, and the item each chosen, dropped or listed entry
// becomes with its one-line summary. The importing itself isn't built yet. Stateless; any
// thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <exception>
#include <optional>
#include <variant>

namespace tovra {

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
    // A new "TovraNotes-Import-<UUID>" path in the temporary folder; nothing is created.
    static QString scratchFolder();
    // Unpacks the archive into `destination` (made with its parent) within the limits: at most
    // maxFiles entries, maxArchiveBytes in all and 1 GiB an entry. Throws ZipArchive::ZipError
    // or std::system_error.
    static void extract(const QString &archive, const QString &destination, const Limits &limits);
    // Removes the folder and everything in it, read-only folders too; links inside are removed
    // as links, never followed or changed. Never fails; what can't be removed stays.
    static void remove(const QString &folder);

    struct Item {
        struct Notebook {
            QString name;
            int notes = 0;
            int failed = 0;
            bool incomplete = false;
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

        // The outcome in one line, as the Import pane shows it.
        QString summary() const;
        // Whether a report names it as something that didn't fully come in.
        bool isProblem() const;
        friend bool operator==(const Item &, const Item &) = default;
    };
};

} // namespace tovra
