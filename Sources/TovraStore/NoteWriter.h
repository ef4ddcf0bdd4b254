// The writer's operations on notes, one at a time and in bulk, and the links between them.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/NoteLocation.h"
#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreWriter.h"

#include <optional>
#include <vector>

namespace tovra {

class NoteWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // Each joins an open transaction or runs in its own IMMEDIATE one, unless it says otherwise.

    // The default notebook's id; notFound when there is none.
    QString defaultNotebookID();
    // notFound unless the note exists (in the trash or not).
    void assertExists(const QString &id);
    // The note's summary as this connection sees it; notFound when missing.
    NoteSummary summary(const QString &id);
    NoteSummary summaryBySeq(std::int64_t seq);

    // A new note in the notebook (the default one when absent); notFound for a missing notebook.
    NoteSummary createNote(const std::optional<QString> &notebookID, const QString &title,
                           const PreparedDocument &document);
    // The times and pin of a note being inserted, as canonical texts.
    struct NewNoteTimes {
        QString createdAt;
        QString updatedAt;
        std::optional<QString> deletedAt;
        bool pinned = false;
        std::optional<QString> location; // NoteLocation::jsonText
    };
    // A note under an identifier chosen elsewhere, with the given tags; none when that
    // identifier is taken. notFound for a missing notebook or tag.
    std::optional<NoteSummary> importNote(const QString &id, const std::optional<QString> &notebookID,
                                          const QString &title, const PreparedDocument &document,
                                          const NewNoteTimes &times, const QSet<QString> &tagIDs = {});
    // Inserts a note with an id of its own: its row, document, tags (existing ones), search
    // row, attachment references, links, tasks and event cards, the references and tasks
    // stamped `stamp`. Inside the caller's transaction. The note's seq; notFound when none
    // comes back. Not `indexed`: the caller writes the search row (SearchIndex::reindex)
    // before the transaction ends.
    std::int64_t insertNote(const QString &id, const QString &notebookID, const QString &title,
                            const PreparedDocument &document, const NewNoteTimes &times, const Stamp &stamp,
                            const QSet<QString> &tagIDs = {}, bool indexed = true);
    // Drops the note's topic words and their search row, to be worked out again.
    void forgetTopics(const QString &noteID);
    // Stores a title and/or a document; an unchanged one counts as not given. Inside the
    // caller's transaction. notFound; documentRejected when keepsKind and a text document
    // would replace a paper note's.
    NoteSummary saveUnchecked(const QString &id, const std::optional<QString> &title,
                              const std::optional<PreparedDocument> &document, bool checkpoint, bool keepsKind);
    // The editor's save: the sequence guard, the outside-change check, then saveUnchecked.
    // Inside the caller's transaction. A sequence is recorded only by the caller, after its
    // transaction committed.
    EditorSave saveFromEditor(const QString &id, const std::optional<QString> &title,
                              const std::optional<PreparedDocument> &document, std::optional<std::uint64_t> sequence,
                              std::int64_t basedOn);
    // The editor's save of a paper whose ink alone changed its storage form: written only when
    // the stored document is, but for where its points are kept, the editor's own (nothing
    // outside changed it since its base), and then as it is: the note's modified time and
    // revision stay, no version is kept, the search text is untouched. Otherwise nothing is
    // written, as for a skipped save. Inside the caller's transaction.
    EditorSave saveInkFormFromEditor(const QString &id, const PreparedDocument &document,
                                     std::optional<std::uint64_t> sequence, std::int64_t basedOn);

    NoteSummary move(const QString &id, const QString &notebookID);
    NoteSummary setPinned(const QString &id, bool pinned);
    NoteSummary setLocation(const QString &id, const std::optional<NoteLocation> &location);
    std::optional<NoteSummary> fillPlace(const QString &id, const NoteLocation &location, const QString &place);
    void trash(const QString &id);
    void restore(const QString &id);
    void deletePermanently(const QString &id);
    std::int64_t emptyTrash();
    std::int64_t reindexSearch();

    // Bulk forms: all or nothing.
    void trash(const std::vector<QString> &ids);
    void restore(const std::vector<QString> &ids);
    std::vector<NoteSummary> move(const std::vector<QString> &ids, const QString &notebookID);
    std::vector<NoteSummary> setPinned(const std::vector<QString> &ids, bool pinned);

    // Makes the note's outgoing links equal `links`. Inside the caller's transaction.
    void replaceNoteLinks(const QString &noteID, const std::vector<NoteLink> &links);

private:
    // The hex text of the document's mark, or NULL when the store marks nothing.
    SQLValue markOf(const PreparedDocument &document) const;
    // Three-way merge of an editor save with the outside version stored since its base; none
    // when there is no base or no sound merge. Inside the caller's transaction.
    std::optional<EditorSave> rebase(const QString &id, const std::optional<QString> &title,
                                     const std::optional<PreparedDocument> &document, const QString &currentTitle,
                                     const QByteArray &currentJSON, std::int64_t version);
};

} // namespace tovra
