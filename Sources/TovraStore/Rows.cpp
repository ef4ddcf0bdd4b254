#include "TovraStore/Rows.h"

#include "TovraCore/ISODate.h"

#include <algorithm>

namespace tovra::Rows {

QString summaryColumns(const QString &prefix)
{
    static const char *const names[] = {"id",         "title",      "snippet",   "notebook_id",
                                        "created_at", "updated_at", "deleted_at", "is_pinned",
                                        "cover_resource_id", "body_kind"};
    QStringList parts;
    for (const char *name : names)
        parts.append(prefix + QLatin1String(name));
    const QString alias = prefix.isEmpty() ? QStringLiteral("notes.") : prefix;
    return parts.join(QStringLiteral(", ")) + QStringLiteral(", (SELECT group_concat(tag_id, ',') FROM note_tags WHERE note_id = ")
        + alias + QStringLiteral("id), ") + prefix + QStringLiteral("location");
}

Instant requiredTime(const Row &row, int column)
{
    return optionalTime(row, column).value_or(Instant(0));
}

std::optional<Instant> optionalTime(const Row &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return ISODate::parse(row.text(column));
}

NoteSummary summary(const Row &row)
{
    NoteSummary s;
    s.id = row.text(0);
    s.title = row.text(1);
    s.snippet = row.text(2);
    s.notebookID = row.text(3);
    s.createdAt = requiredTime(row, 4);
    s.updatedAt = requiredTime(row, 5);
    s.deletedAt = optionalTime(row, 6);
    s.isPinned = row.boolean(7);
    s.coverResourceID = row.optionalText(8);
    s.bodyKind = row.text(9) == QLatin1String("paper") ? BodyKind::paper : BodyKind::text;
    if (!row.isNull(10)) {
        const QStringList ids = row.text(10).split(QLatin1Char(','), Qt::SkipEmptyParts);
        s.tagIDs.assign(ids.begin(), ids.end());
        std::sort(s.tagIDs.begin(), s.tagIDs.end());
    }
    if (!row.isNull(11))
        s.location = NoteLocation::fromJSONText(row.text(11));
    return s;
}

Notebook notebook(const Row &row)
{
    Notebook n;
    n.id = row.text(0);
    n.name = row.text(1);
    n.isDefault = row.boolean(2);
    n.createdAt = requiredTime(row, 3);
    n.updatedAt = requiredTime(row, 4);
    n.stackID = row.optionalText(5);
    return n;
}

Tag tag(const Row &row)
{
    Tag t;
    t.id = row.text(0);
    t.name = row.text(1);
    t.parentID = row.optionalText(2);
    t.createdAt = requiredTime(row, 3);
    t.updatedAt = requiredTime(row, 4);
    t.color = row.optionalText(5);
    return t;
}

Stack stack(const Row &row)
{
    return {row.text(0), row.text(1), requiredTime(row, 2), requiredTime(row, 3)};
}

SavedSearch savedSearch(const Row &row)
{
    return {row.text(0), row.text(1), row.text(2), requiredTime(row, 3), requiredTime(row, 4)};
}

} // namespace tovra::Rows
