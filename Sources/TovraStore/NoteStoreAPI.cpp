/*
 * Implements the working parts of the values passed to and from the store: a row's place in a
 * list, hashes for use as keys, and the wording of the notebook deletion question. The hashes read
 * only fields that equality also compares, and record whether an optional is present before its
 * contents, so equal values hash alike. The deletion texts all branch on the same stored count of
 * live notes, so title, message and button agree with each other.
 */
#include "TovraStore/NoteStoreAPI.h"

#include "TovraFoundation/ISODate.h"

#include <QtCore/QHash>

namespace tovra {

// The key must order exactly as the list's query does, or a page that continues from it would skip
// or repeat rows.
ListKey ListKey::of(const NoteSummary &row, NoteSort sort)
{
    // Times are stored in their one canonical text, so the key compares as the column does.
    switch (sort) {
    case NoteSort::updated: return {row.isPinned, ISODate::string(row.updatedAt), row.id};
    case NoteSort::created: return {row.isPinned, ISODate::string(row.createdAt), row.id};
    // Title needs no conversion, so it leaves the switch and shares the final return.
    case NoteSort::title: break;
    }
    return {row.isPinned, row.title, row.id};
}

// Only the cases that carry an id mix it in. A notebook and a tag with the same id still differ,
// since their case numbers 1 and 3 put the results 62 apart.
std::size_t NoteScope::hash() const
{
    std::size_t h = std::size_t(scopeCase);
    switch (scopeCase) {
    case Case::notebook:
    case Case::stack:
    case Case::tag:
    case Case::savedSearch:
        h = h * 31 + qHash(id);
        break;
    default:
        break;
    }
    return h;
}

namespace {

// Folds one more value into a running hash. The shifts of `h` make the result depend on order, so
// the same values mixed in another order normally give another hash.
void mix(std::size_t &h, std::size_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

} // namespace

std::size_t SearchHit::hash() const
{
    std::size_t h = note.hash();
    mix(h, qHash(snippet));
    // The flag separates a hit without a file from one whose file has empty names.
    mix(h, file ? 1 : 0);
    if (file) {
        mix(h, qHash(file->resourceID));
        mix(h, qHash(file->filename));
    }
    // The length goes in before the words.
    mix(h, meaning.size());
    for (const QString &word : meaning)
        mix(h, qHash(word));
    return h;
}

std::size_t EditorSave::hash() const
{
    std::size_t h = summary ? 1 : 0;
    if (summary)
        mix(h, summary->hash());
    mix(h, outsideVersion ? 1 : 0);
    if (outsideVersion)
        mix(h, std::hash<std::int64_t>{}(*outsideVersion));
    mix(h, keptOther ? 1 : 0);
    mix(h, rebased ? 1 : 0);
    // Both documents are hashed in full here, so the cost grows with their size.
    if (rebased) {
        mix(h, qHash(rebased->title));
        mix(h, rebased->document.hash());
        mix(h, rebased->ours.hash());
        mix(h, std::hash<std::int64_t>{}(rebased->outsideVersion));
    }
    return h;
}

namespace {
QString quoted(const QString &name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}
} // namespace

QString NotebookDeletion::title() const
{
    // The opening quotation mark is left open here and closed by whichever ending follows: 0 notes
    // gives “Work”?, 1 gives “Work” and its note?, 5 gives “Work” and all 5 of its notes?
    const QString head = QStringLiteral("Delete the notebook \u201C") + notebook.name;
    if (notes == 0)
        return head + QStringLiteral("\u201D?");
    if (notes == 1)
        return head + QStringLiteral("\u201D and its note?");
    return head + QStringLiteral("\u201D and all ") + QString::number(notes) + QStringLiteral(" of its notes?");
}

QString NotebookDeletion::message(const QString &defaultNotebook) const
{
    // The count covers live notes only, so even at 0 the text must mention notes already in the
    // Trash, which lose their notebook too.
    if (notes == 0)
        return QStringLiteral("It has no notes. Notes from it already in the Trash go to ") + quoted(defaultNotebook)
            + QStringLiteral(" if restored.");
    if (notes == 1)
        return QStringLiteral("The note in it is deleted too: it goes to the Trash, and is gone for good when the "
                              "Trash is emptied. If you restore it, it goes to ")
            + quoted(defaultNotebook) + QStringLiteral(".");
    return QStringLiteral("All ") + QString::number(notes)
        + QStringLiteral(" notes in it are deleted too: they go to the Trash, and are gone for good when the Trash is "
                         "emptied. If you restore them, they go to ")
        + quoted(defaultNotebook) + QStringLiteral(".");
}

QString NotebookDeletion::button() const
{
    if (notes == 0)
        return QStringLiteral("Delete Notebook");
    if (notes == 1)
        return QStringLiteral("Delete Notebook and 1 Note");
    return QStringLiteral("Delete Notebook and ") + QString::number(notes) + QStringLiteral(" Notes");
}

QString NotebookDeletion::changedMessage() const
{
    // Shown when the deletion was refused because the notebook's notes no longer matched what the
    // user confirmed. It quotes no number, as the stored count is out of date by then.
    return QStringLiteral("Notes in ") + quoted(notebook.name)
        + QStringLiteral(" changed while you were asked (a sync), so nothing was deleted. Delete it again to see how "
                         "many notes it has now.");
}

} // namespace tovra
