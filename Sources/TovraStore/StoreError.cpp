/*
 * Builds the store's error values and turns each into one line of text for logs. A factory
 * constructs the error by kind, fills in the fields that kind uses and runs describe() again,
 * because the constructor has already written a text from the empty defaults. what() hands out
 * that stored text, so a field set without a following describe() would not show up in it.
 * kindName() supplies the leading word here and in errorName().
 */
#include "TovraStore/StoreError.h"

#include <ostream>
#include <typeinfo>

namespace tovra {

// Describing at once gives a kind without fields its final text. For a kind with fields the text
// is provisional: a bare sqlite error reads "sqlite (0: )" until its factory fills it in.
StoreError::StoreError(Kind kind)
    : m_kind(kind)
{
    describe();
}

StoreError StoreError::invalidDocument(QString noteID)
{
    StoreError e(Kind::invalidDocument);
    e.m_noteID = std::move(noteID);
    e.describe();
    return e;
}

StoreError StoreError::schemaTooNew(std::int64_t found, std::int64_t supported)
{
    StoreError e(Kind::schemaTooNew);
    e.m_found = found;
    e.m_supported = supported;
    e.describe();
    return e;
}

StoreError StoreError::documentTooNew(QString noteID, std::int64_t version, std::int64_t supported)
{
    StoreError e(Kind::documentTooNew);
    e.m_noteID = std::move(noteID);
    // The document's version shares m_found with the schema case, so found() and version() return
    // the same number.
    e.m_found = version;
    e.m_supported = supported;
    e.describe();
    return e;
}

StoreError StoreError::sqlite(std::int32_t code, QString message)
{
    StoreError e(Kind::sqlite);
    e.m_code = code;
    e.m_message = std::move(message);
    e.describe();
    return e;
}

StoreError StoreError::resourceUnreadable(std::int32_t code)
{
    StoreError e(Kind::resourceUnreadable);
    e.m_code = code;
    e.describe();
    return e;
}

StoreError StoreError::resourceStorageFailed(std::int32_t code)
{
    StoreError e(Kind::resourceStorageFailed);
    e.m_code = code;
    e.describe();
    return e;
}

bool operator==(const StoreError &a, const StoreError &b)
{
    // The text is left out of the comparison because it is derived from the kind and the fields
    // compared here.
    return a.m_kind == b.m_kind && a.m_noteID == b.m_noteID && a.m_found == b.m_found
        && a.m_supported == b.m_supported && a.m_code == b.m_code && a.m_message == b.m_message;
}

const char *errorName(const std::exception_ptr &error)
{
    // The store's kind is tried first because the second step would give a type name, which says
    // less. The returned pointers are string literals or type_info names, so they stay valid after
    // the exception is gone.
    if (const auto kind = ifError<StoreError>(error, [](const StoreError &e) { return e.kind(); }))
        return kindName(*kind);
    return ifError<std::exception>(error, [](const std::exception &other) { return typeid(other).name(); })
        .value_or("unknown");
}

const char *kindName(StoreError::Kind kind)
{
    using K = StoreError::Kind;
    // Without a default label a compiler can warn when a new kind has no name here. The return
    // after the switch covers a value outside the enumeration.
    switch (kind) {
    case K::invalidDocument: return "invalidDocument";
    case K::schemaTooNew: return "schemaTooNew";
    case K::documentTooNew: return "documentTooNew";
    case K::sqlite: return "sqlite";
    case K::resourceUnreadable: return "resourceUnreadable";
    case K::resourceStorageFailed: return "resourceStorageFailed";
    case K::notFound: return "notFound";
    case K::documentRejected: return "documentRejected";
    case K::notebookNotEmpty: return "notebookNotEmpty";
    case K::notebookNotesChanged: return "notebookNotesChanged";
    case K::cannotDeleteDefaultNotebook: return "cannotDeleteDefaultNotebook";
    case K::duplicateName: return "duplicateName";
    case K::invalidName: return "invalidName";
    case K::invalidParent: return "invalidParent";
    case K::invalidColor: return "invalidColor";
    case K::notInTrash: return "notInTrash";
    case K::inTrash: return "inTrash";
    case K::emptyName: return "emptyName";
    case K::alreadyOpen: return "alreadyOpen";
    case K::resourceTooLarge: return "resourceTooLarge";
    case K::invalidResourceID: return "invalidResourceID";
    case K::resourceConflict: return "resourceConflict";
    case K::invalidID: return "invalidID";
    }
    return "unknown";
}

void StoreError::describe()
{
    // The text is started afresh, so a second run replaces the first one's result. For example,
    // schemaTooNew(12, 9) ends as "schemaTooNew (database version 12, this program knows up to
    // 9)".
    std::string s = kindName(m_kind);
    switch (m_kind) {
    case Kind::invalidDocument:
        s += " (note " + m_noteID.toStdString() + ")";
        break;
    case Kind::schemaTooNew:
        s += " (database version " + std::to_string(m_found) + ", this program knows up to "
            + std::to_string(m_supported) + ")";
        break;
    case Kind::documentTooNew:
        s += " (note " + m_noteID.toStdString() + ", document version " + std::to_string(m_found)
            + ", supported " + std::to_string(m_supported) + ")";
        break;
    case Kind::sqlite:
        s += " (" + std::to_string(m_code) + ": " + m_message.toStdString() + ")";
        break;
    case Kind::resourceUnreadable:
    case Kind::resourceStorageFailed:
        s += " (errno " + std::to_string(m_code) + ")";
        break;
    case Kind::alreadyOpen:
        s += " (the library is open in another process)";
        break;
    // The remaining kinds carry no fields, so their name is the whole text.
    default:
        break;
    }
    m_what = std::move(s);
}

void PrintTo(const StoreError &error, std::ostream *os)
{
    *os << error.what();
}

} // namespace tovra
