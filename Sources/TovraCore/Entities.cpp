/*
 * Hashes the library's records, and converts shortcut kinds and sort keys to their stored texts
 * and back. Each record feeds its fields into one RecordHash chain, using the same fields that its
 * defaulted equality compares, so equal records hash alike and a new field belongs in both. Each
 * reading function tries the known values against the writing function, which keeps every stored
 * text in a single place.
 */
#include "TovraCore/Entities.h"

#include "TovraFoundation/ISODate.h"
#include "TovraCore/RecordHash.h"

namespace tovra {

std::size_t Note::hash() const
{
    return RecordHash()
        .add(id).add(title).add(notebookID).add(documentSchemaVersion).add(createdAt).add(updatedAt)
        .add(deletedAt).add(isPinned).add(revision).add(outsideVersion).add(location)
        .value();
}

std::size_t NoteSummary::hash() const
{
    // The body kind goes in as its number, so renumbering BodyKind changes the hash.
    return RecordHash()
        .add(id).add(title).add(snippet).add(notebookID).add(createdAt).add(updatedAt).add(deletedAt)
        .add(isPinned).add(tagIDs).add(coverResourceID).add(int(bodyKind)).add(location).add(revision)
        .value();
}

std::size_t Notebook::hash() const
{
    return RecordHash().add(id).add(name).add(isDefault).add(stackID).add(createdAt).add(updatedAt).value();
}

std::size_t Stack::hash() const
{
    return RecordHash().add(id).add(name).add(createdAt).add(updatedAt).value();
}

std::size_t Tag::hash() const
{
    return RecordHash().add(id).add(name).add(parentID).add(color).add(createdAt).add(updatedAt).value();
}

std::size_t SavedSearch::hash() const
{
    return RecordHash().add(id).add(name).add(query).add(createdAt).add(updatedAt).value();
}

QString ShortcutTarget::kind() const
{
    // The switch names every case without a default; the return after it covers a number outside
    // the enum.
    switch (targetCase) {
    case Case::note: return QStringLiteral("note");
    case Case::notebook: return QStringLiteral("notebook");
    case Case::stack: return QStringLiteral("stack");
    case Case::tag: return QStringLiteral("tag");
    case Case::savedSearch: return QStringLiteral("saved_search");
    }
    return QStringLiteral("note");
}

// Inverts kind() by trying each entry of allCases, so a case left out of that array can be written
// but not read back. "saved_search" is found, "savedSearch" is not.
std::optional<ShortcutTarget> ShortcutTarget::fromKind(QStringView kind, QString id)
{
    for (Case c : allCases) {
        ShortcutTarget target{c, QString()};
        if (target.kind() == kind) {
            target.entityID = std::move(id);
            return target;
        }
    }
    return std::nullopt;
}

std::size_t ShortcutTarget::hash() const
{
    return RecordHash().add(int(targetCase)).add(entityID).value();
}

std::size_t Shortcut::hash() const
{
    return RecordHash().add(id).add(target).add(position).value();
}

QString rawValue(NoteSort sort)
{
    switch (sort) {
    case NoteSort::updated: return QStringLiteral("updated");
    case NoteSort::created: return QStringLiteral("created");
    case NoteSort::title: return QStringLiteral("title");
    }
    return QStringLiteral("updated");
}

std::optional<NoteSort> noteSortFromRaw(QStringView raw)
{
    // Tries allNoteSorts in turn, so a new sort must be added there as well as in rawValue.
    for (NoteSort s : allNoteSorts)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString rawValue(SortDirection direction)
{
    // Anything but descending is written as "ascending".
    return direction == SortDirection::descending ? QStringLiteral("descending")
                                                  : QStringLiteral("ascending");
}

std::optional<SortDirection> sortDirectionFromRaw(QStringView raw)
{
    for (SortDirection d : allSortDirections)
        if (rawValue(d) == raw)
            return d;
    return std::nullopt;
}

void PrintTo(const NoteSummary &s, std::ostream *os)
{
    *os << "NoteSummary(" << s.id.toStdString() << ", \"" << s.title.toStdString() << "\", updated "
        << ISODate::string(s.updatedAt).toStdString() << ")";
}

// Gives text such as saved_search:42.
void PrintTo(const ShortcutTarget &t, std::ostream *os)
{
    *os << t.kind().toStdString() << ":" << t.entityID.toStdString();
}

} // namespace tovra
