// The single-note JSON file: the system's own interchange form of one note (title, pin
// state, tag names, dates, location and document tree). `encode` writes it, `decode`
// reads it with every refusal and upgrades older documents. Pure; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCore/DocNode.h"
#include "TovraFoundation/Instant.h"
#include "TovraCore/NoteLocation.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <vector>

namespace tovra::NoteJSON {

inline constexpr char format[] = "tovranotes-note";
inline constexpr std::int64_t formatVersion = 1;

// The content of one file. Left-out dates and location are absent.
struct Note {
    QString title;
    DocNode document; // at the current document schema version
    std::optional<Instant> createdAt = std::nullopt;
    std::optional<Instant> updatedAt = std::nullopt;
    bool isPinned = false;
    std::vector<QString> tags; // names, in the given order
    std::optional<NoteLocation> location = std::nullopt;

    friend bool operator==(const Note &, const Note &) = default;
};

// A refused file. Carries no user-facing wording; callers decide how to report it.
class ImportError : public AppError {
public:
    enum class Kind { newerFormat, newerDocument, invalidDocument, notANoteFile };

    static ImportError newerFormat(std::int64_t version) { return ImportError(Kind::newerFormat, version, {}); }
    static ImportError newerDocument(std::int64_t version) { return ImportError(Kind::newerDocument, version, {}); }
    static ImportError invalidDocument(QString reason) { return ImportError(Kind::invalidDocument, 0, std::move(reason)); }
    static ImportError notANoteFile() { return ImportError(Kind::notANoteFile, 0, {}); }

    Kind kind() const { return m_kind; }
    // The file's format or document version (newerFormat, newerDocument).
    std::int64_t version() const { return m_version; }
    // What is wrong with the document (invalidDocument).
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override;

    friend bool operator==(const ImportError &a, const ImportError &b)
    {
        return a.m_kind == b.m_kind && a.m_version == b.m_version && a.m_reason == b.m_reason;
    }

private:
    ImportError(Kind kind, std::int64_t version, QString reason)
        : m_kind(kind), m_version(version), m_reason(std::move(reason)) {}
    Kind m_kind;
    std::int64_t m_version;
    QString m_reason;
};

void PrintTo(const ImportError &error, std::ostream *os);

// Pretty-printed, sorted keys, "/" unescaped. Throws JSONError for an unwritable value.
QByteArray encode(const Note &note);
// The validated note, its document at the current schema version. Throws ImportError.
Note decode(const QByteArray &data);

} // namespace tovra::NoteJSON
