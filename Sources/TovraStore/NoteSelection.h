// Which notes a write that follows them reaches (their tasks, their calendar cards): one
// note, or every note in the trash. A closed set, so no caller hands SQL text around.
#pragma once

#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QString>

#include <optional>

namespace tovra {

class NoteSelection {
public:
    static NoteSelection note(const QString &id) { return NoteSelection(id); }
    static NoteSelection trashed() { return NoteSelection(std::nullopt); }

    // A subquery yielding the selected note ids, with its bound values.
    QString idsSQL() const
    {
        return m_id ? QStringLiteral("?") : QStringLiteral("SELECT id FROM notes WHERE deleted_at IS NOT NULL");
    }
    SQLValues values() const { return m_id ? SQLValues{*m_id} : SQLValues{}; }

private:
    explicit NoteSelection(std::optional<QString> id) : m_id(std::move(id)) {}

    std::optional<QString> m_id;
};

} // namespace tovra
