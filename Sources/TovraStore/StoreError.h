// The single error of the store and of everything that reads or writes the library
// database or its attachment files: a closed set of kinds with their fields. A plain
// value, thrown as an exception; any thread. It carries no user-facing text: callers
// word their own message by kind.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>

namespace tovra {

class StoreError : public AppError {
public:
    enum class Kind : std::uint8_t {
        invalidDocument,
        schemaTooNew,
        documentTooNew,
        sqlite,
        resourceUnreadable,
        resourceStorageFailed,
        notFound,
        documentRejected,
        notebookNotEmpty,
        notebookNotesChanged,
        cannotDeleteDefaultNotebook,
        duplicateName,
        invalidName,
        invalidParent,
        invalidColor,
        notInTrash,
        inTrash,
        emptyName,
        alreadyOpen,
        resourceTooLarge,
        invalidResourceID,
        resourceConflict,
        invalidID,
    };

    explicit StoreError(Kind kind);

    static StoreError invalidDocument(QString noteID);
    static StoreError schemaTooNew(std::int64_t found, std::int64_t supported);
    static StoreError documentTooNew(QString noteID, std::int64_t version, std::int64_t supported);
    static StoreError sqlite(std::int32_t code, QString message);
    static StoreError resourceUnreadable(std::int32_t code);
    static StoreError resourceStorageFailed(std::int32_t code);

    Kind kind() const { return m_kind; }
    // invalidDocument, documentTooNew.
    const QString &noteID() const { return m_noteID; }
    // schemaTooNew: found / supported; documentTooNew: version (found) / supported.
    std::int64_t found() const { return m_found; }
    std::int64_t version() const { return m_found; }
    std::int64_t supported() const { return m_supported; }
    // sqlite: SQLite's (extended) result code; resource cases: errno.
    std::int32_t code() const { return m_code; }
    // sqlite: SQLite's message ("fts5 error" when it mentioned fts5).
    const QString &message() const { return m_message; }
    // The database itself can't be written now (busy, locked, I/O error, full): retrying one
    // item won't help, so the work stops instead of skipping it.
    bool isDatabaseUnavailable() const
    {
        const int primary = m_code & 0xff;
        return m_kind == Kind::sqlite && (primary == 5 || primary == 6 || primary == 10 || primary == 13);
    }

    // A developer's description naming the kind and its fields (for logs and test output).
    const char *what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const StoreError &a, const StoreError &b);

private:
    void describe();

    Kind m_kind;
    QString m_noteID;
    std::int64_t m_found = 0;
    std::int64_t m_supported = 0;
    std::int32_t m_code = 0;
    QString m_message;
    std::string m_what;
};

const char *kindName(StoreError::Kind kind);
// For logs: a caught store error's kind, another exception's type name, or "unknown".
const char *errorName(const std::exception_ptr &error);
void PrintTo(const StoreError &error, std::ostream *os);

} // namespace tovra
