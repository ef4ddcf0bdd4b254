/*
 * Carries sealed notes both ways as chains of futures: sealedContent gathers a stored note and its
 * files for sending, and addSealedNote files a received one in the library. Each chain keeps its
 * state in a shared run object that its continuations capture, and reports through the run's
 * promise. Files are handled one at a time, each step starting the next. When adding, the note
 * comes last, because its document has to name the ids its files were given. The remaining methods
 * open the send sheet, bring an added note into view and pass on an arriving file.
 */
#include "TovraNotes/Library/SealedNotes.h"

#include "TovraNotes/Library/NoteImport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/InkCodec.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Library/SealedSending.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Tasks/CalendarService.h"
#include "TovraNotes/Tasks/TaskRepository.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraPaperModel/PaperSealing.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSeal/SealedNoteDocument.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/NoteStorePaper.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPromise>

namespace tovra {

namespace {

// One arrival being added: its files one after the other, then the note.
struct SealedAddRun {
    // A copy, since the chain goes on after addSealedNote has returned.
    SealedArrival arrival;
    std::optional<QString> notebookID;
    std::vector<std::size_t> files; // indexes into the arrival's resources, in their order
    // A position in files, not in the arrival's resources.
    std::size_t next = 0;
    QHash<QString, QString> ids; // received → new
    QPromise<QString> promise;
};

struct SealedImport {
    QString id;
    ResourceInspection inspection;
};

// Off the main thread: an ink chunk must decode and is filed under its content's id; any
// other file is inspected and gets a new id.
SealedImport inspectSealedResource(const SealedNote::Resource &resource)
{
    if (resource.mime == QLatin1String(InkCodec::chunkMIMEType)) {
        // The decoded ink is dropped: the call is here so that a chunk that can't be decoded
        // throws before it is stored.
        InkCodec::decodeChunk(resource.data);
        // The id follows from the bytes, so equal chunks get equal ids; other files get a new id
        // each time, even for equal bytes.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(resource.data, QCryptographicHash::Sha256).toHex());
        return {PaperSealing::inkChunkResourceID(sha), NoteStorePaper::inkInspection(resource.data.size())};
    }
    // The name came with the note, so it goes through safeFileName before it is used.
    const QString name = SealedNote::safeFileName(resource.name, QStringLiteral("File"));
    return {ID::make(), ResourceInspector::inspect(resource.data, name, std::nullopt, true)};
}

// Serves both run types, which share only the promise member. It finishes the promise, so callers
// do nothing more with the run afterwards.
template <typename Run>
void failSealedRun(const std::shared_ptr<Run> &run, std::exception_ptr error)
{
    run->promise.setException(error);
    run->promise.finish();
}

void addSealedNoteItself(AppModel &model, const std::shared_ptr<SealedAddRun> &run)
{
    const SealedNote::Note &note = run->arrival.opened.note;
    // Needs run->ids complete, which is why this step runs only after the last file is stored.
    const DocNode document = SealedNoteDocument::remapping(run->arrival.document, run->ids);
    const QString title = SealedNote::displayText(note.title, 500);
    const Instant now = Instant::now();
    // A creation time ahead of this computer's clock is pulled back to now: a note stamped an hour
    // in the future gets the present time, one stamped last year keeps its date.
    const Instant created = note.created.secondsSince1970 > now.secondsSince1970 ? now : note.created;
    const Instant updated = Instant::now();
    whenFinished(&model,
                 model.store().notes().importNote(ID::make(), run->notebookID, title, document, created, updated,
                                                  std::nullopt, false),
                 [&model, run](QFuture<std::optional<NoteSummary>> done) {
                     try {
                         const std::optional<NoteSummary> summary = resultOf(done);
                         // Finishing without a summary counts as a failure too; thrown here, it
                         // reaches the promise through the catch below.
                         if (!summary)
                             throw StoreError(StoreError::Kind::notFound);
                         // The list and the sidebar's counts show the note at once, whatever
                         // the sheet is closed with.
                         NoteImport::refreshAfterImport(model, [run, id = summary->id] {
                             // The id is handed out from the refresh's callback, so code waiting
                             // on the future doesn't run ahead of it.
                             run->promise.addResult(id);
                             run->promise.finish();
                         });
                     } catch (...) {
                         // Handed on to the caller's future.
                         failSealedRun(run, std::current_exception());
                     }
                 });
}

// Handles one file per call; the last continuation raises next and calls again. With two files the
// calls see next as 0, 1 and 2, and the third adds the note. With no files the first call does so.
// A failure at any file ends the chain, and the note isn't added.
void addNextSealedFile(AppModel &model, const std::shared_ptr<SealedAddRun> &run)
{
    if (run->next == run->files.size()) {
        addSealedNoteItself(model, run);
        return;
    }
    // Two steps of indexing: with files {0, 2} and next at 1, this is resource 2. It is copied
    // because the inspection may run on another thread.
    const SealedNote::Resource resource = run->arrival.opened.resources[run->files[run->next]];
    QPointer<AppModel> guard(&model);
    // Counting a PDF's pages or measuring a HEIF picture waits on the media worker: on its lane.
    const auto inspect = [resource] { return inspectSealedResource(resource); };
    whenFinished(&model,
                 MediaWorkerClient::installed() ? ResourceLibrary::mediaWorkerLane().async(inspect)
                                                : SharedPool::async(inspect),
                 [guard, run, resource](QFuture<SealedImport> inspected) {
                     SealedImport import;
                     try {
                         import = resultOf(inspected);
                     } catch (...) {
                         failSealedRun(run, std::current_exception());
                         return;
                     }
                     whenFinished(guard.data(),
                                  guard->store().resources().importResource(
                                      import.id, ResourceSource::fromData(resource.data), import.inspection),
                                  [guard, run, id = resource.id](QFuture<ResourceRecord> imported) {
                                      try {
                                          // The key is the received id, which the document still
                                          // uses. The value comes from the record the store
                                          // returned, not from import.id, so the document follows
                                          // the store should the two differ.
                                          run->ids.insert(id, resultOf(imported).id);
                                      } catch (...) {
                                          failSealedRun(run, std::current_exception());
                                          return;
                                      }
                                      // Raised only once the new id is recorded, so next counts
                                      // the files that are completely done.
                                      ++run->next;
                                      addNextSealedFile(*guard, run);
                                  });
                 });
}

// The size of content.resources doubles as the cursor into records, so exactly one resource must
// be appended for each record, in the same order.
struct SealedContentRun {
    SealedContent content;
    std::vector<ResourceRecord> records;
    QPromise<SealedContent> promise;
};

// Walks the whole tree in document order. An event without a string linkId is passed over, and a
// link used by two events is listed twice.
void sealedLinkIDs(const DocNode &node, std::vector<QString> &ids)
{
    if (node.type == QLatin1String("calendarEvent"))
        if (const JSONValue *id = node.attr(QStringLiteral("linkId")); id && id->stringValue())
            ids.push_back(*id->stringValue());
    if (node.content)
        for (const DocNode &child : *node.content)
            sealedLinkIDs(child, ids);
}

void readNextSealedFile(AppModel &model, const std::shared_ptr<SealedContentRun> &run)
{
    // With three records and one file read, the size is 1 and records[1] comes next; at 3 the run
    // is done. A note without files finishes on the first call.
    if (run->content.resources.size() == run->records.size()) {
        run->promise.addResult(std::move(run->content));
        run->promise.finish();
        return;
    }
    const ResourceRecord record = run->records[run->content.resources.size()];
    QPointer<AppModel> guard(&model);
    whenFinished(&model, model.store().resources().resourceData(record), [guard, run, record](QFuture<QByteArray> read) {
        try {
            // If the read failed, resultOf throws before anything is appended, so no half-filled
            // entry is left.
            run->content.resources.push_back({record.id, record.mimeType, record.filename, resultOf(read)});
        } catch (const std::exception &) {
            // Whatever the store says, the file isn't here to send.
            failSealedRun(run, std::make_exception_ptr(SealedSendFailure(SealedSendError::filesMissing)));
            return;
        }
        readNextSealedFile(*guard, run);
    });
}

// The document to seal: a text note's portable form when the schema takes it, else as stored.
DocNode sealedDocument(AppModel &model, const DocNode &stored)
{
    if (PaperNote::isPaper(stored))
        return stored;
    // Task and calendar texts are kept outside the document, so portable gets them through two
    // lookups. The calendar lookup comes after sealedContent's load of the links, so that load has
    // to stay ahead of this call.
    const DocNode portable = SealedNoteDocument::portable(
        stored,
        [&model](const QString &id) -> std::optional<SealedNoteDocument::TaskText> {
            const std::optional<TaskRecord> task = model.tasks().task(id);
            if (!task)
                return std::nullopt;
            return SealedNoteDocument::TaskText{task->title, task->status == TaskStatus::completed};
        },
        [&model](const QString &linkID) { return model.calendar().exportText(linkID); });
    // A portable form the schema refuses doesn't stop the sending; the stored document goes
    // instead.
    DocumentValidationResult checked = DocumentSchema::validate(portable.json());
    return checked.isValid() ? std::move(checked).document() : stored;
}

} // namespace

// Checks the count before the size: three files wanted and two sizes found gives filesMissing,
// however large those two are.
std::optional<SealedSendError> SealedNotes::filesProblem(std::size_t wanted, const std::vector<std::int64_t> &sizes)
{
    if (sizes.size() < wanted)
        return SealedSendError::filesMissing;
    std::int64_t total = 0;
    for (const std::int64_t size : sizes)
        total += size;
    // A total that equals the limit is already too large. A note without files passes.
    if (!sizes.empty() && total >= maxFilesSize)
        return SealedSendError::tooLarge;
    return std::nullopt;
}

// Returns its future at once and works through nested steps: save, read the note, load its
// calendar links, build the document, find the file records, check them, read the bytes. Each step
// uses what the one before it left, so the order matters.
QFuture<SealedContent> SealedNotes::sealedContent(const QString &noteID)
{
    auto run = std::make_shared<SealedContentRun>();
    run->promise.start();
    QFuture<SealedContent> future = run->promise.future();
    QPointer<AppModel> guard(&m_model);
    const auto fail = [run] {
        // Handed on to the caller's future.
        failSealedRun(run, std::current_exception());
    };
    // Comes before the read, so that edits saved by it are in the note read next.
    whenFinished(&m_model, m_model.saving().flush(noteID), [guard, run, noteID, fail](QFuture<void>) {
        whenFinished(guard.data(), guard->store().notes().note(noteID), [guard, run, fail](QFuture<std::pair<Note, DocNode>> read) {
            std::pair<Note, DocNode> stored;
            try {
                stored = resultOf(read);
            } catch (...) {
                fail();
                return;
            }
            std::vector<QString> links;
            // A paper note is sealed as stored and needs no calendar texts, so its links stay
            // empty and the next step gets a future that is already finished.
            if (!PaperNote::isPaper(stored.second))
                sealedLinkIDs(stored.second, links);
            QFuture<void> loaded = links.empty() ? QtFuture::makeReadyFuture() : guard->calendar().load(links);
            whenFinished(guard.data(), loaded, [guard, run, stored, fail](QFuture<void>) {
                const DocNode document = sealedDocument(*guard, stored.second);
                // Taken from the document that will be sent, not from the stored one, so the files
                // match the form the receiver gets.
                const QSet<QString> ids = SealedNoteDocument::resourceIDs(document);
                try {
                    run->content.note = {stored.first.title,
                                         PaperNote::isPaper(document) ? SealedNote::Kind::paper : SealedNote::Kind::text,
                                         document.encoded(), stored.first.createdAt, stored.first.updatedAt};
                } catch (...) {
                    fail();
                    return;
                }
                // The ids form a set, so a picture placed twice in the note is wanted once and
                // needs one record.
                whenFinished(guard.data(), guard->store().resources().resources({ids.begin(), ids.end()}),
                             [guard, run, wanted = ids.size(), fail](QFuture<std::vector<ResourceRecord>> found) {
                                 try {
                                     run->records = resultOf(found);
                                 } catch (...) {
                                     fail();
                                     return;
                                 }
                                 std::vector<std::int64_t> sizes;
                                 for (const ResourceRecord &record : run->records)
                                     sizes.push_back(record.byteSize);
                                 // Judged by the recorded sizes before any contents are read, so a
                                 // note that is too large is turned down without loading its
                                 // files.
                                 if (const auto problem = SealedNotes::filesProblem(std::size_t(wanted), sizes))
                                     failSealedRun(run, std::make_exception_ptr(SealedSendFailure(*problem)));
                                 else
                                     readNextSealedFile(*guard, run);
                             });
            });
        });
    });
    return future;
}

QFuture<QString> SealedNotes::addSealedNote(const SealedArrival &arrival, const std::optional<QString> &notebookID)
{
    auto run = std::make_shared<SealedAddRun>(SealedAddRun{arrival, notebookID, {}, 0, {}, {}});
    run->promise.start();
    QFuture<QString> future = run->promise.future();
    const QSet<QString> referred = SealedNoteDocument::resourceIDs(arrival.document);
    // Only files the document refers to are added: with resources a, b and c and a document naming
    // a and c, files becomes {0, 2}.
    for (std::size_t i = 0; i < arrival.opened.resources.size(); ++i)
        if (referred.contains(arrival.opened.resources[i].id))
            run->files.push_back(i);
    addNextSealedFile(m_model, run);
    return future;
}

// Switches the library to the note's notebook and selects the note there. The selection comes
// last, after the list has been refreshed for the new scope.
QFuture<void> SealedNotes::showAddedNote(const QString &noteID)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QPointer<AppModel> guard(&m_model);
    whenFinished(&m_model, m_model.store().notes().summary(noteID), [guard, promise, noteID](QFuture<NoteSummary> read) {
        NoteSummary summary;
        try {
            summary = resultOf(read);
        } catch (const std::exception &) {
            // A note that can't be read leaves search, scope and selection as they were, and the
            // future finishes without an error.
            promise->finish();
            return;
        }
        // A search text left standing could keep the note out of the list.
        guard->search().setSearchText(QString());
        guard->noteList().setScope(NoteScope::notebook(summary.notebookID));
        whenFinished(guard.data(), guard->organization().refreshNotebooks(), [guard, promise, noteID](QFuture<void>) {
            whenFinished(guard.data(), guard->noteList().refreshNotes(), [guard, promise, noteID](QFuture<void>) {
                guard->presentation().setSelection({noteID});
                promise->finish();
            });
        });
    });
    return future;
}

bool SealedNotes::sendEncrypted(const QString &noteID)
{
    return sendEncrypted(m_model.presentation(), m_model.noteList(), noteID);
}

// Needs only the two controllers, not the whole model. The user is asked last, so no question
// appears for a note that would be turned down anyway. True means the sending was stored.
bool SealedNotes::sendEncrypted(PresentationController &presentation, NoteListController &list, const QString &noteID)
{
    // One sending at a time: a second would replace the one in progress.
    if (presentation.sealedSending())
        return false;
    const NoteItemPtr item = list.item(noteID);
    // A note missing from the list has no item and isn't stopped here; it goes on with an empty
    // title.
    if (item && item->deletedAt())
        return false;
    if (!presentation.readableCopies().confirm(QStringLiteral("Sending this note")))
        return false;
    presentation.setSealedSending(std::make_shared<SealedSending>(noteID, item ? item->displayTitle() : QString()));
    return true;
}

void SealedNotes::receiveSealedFile(const QString &path)
{
    m_model.presentation().receiveSealedFile(path);
}

} // namespace tovra
