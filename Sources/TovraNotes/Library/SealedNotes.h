// The library model's side of sealed notes: adding a received note with its files (under new
// ids; ink chunks under their content's id, so the same paper note twice shares them), showing
// the added note, starting the send flow for a note and opening a received file. Holds only
// the model it works on. Main thread.
#pragma once

#include "TovraPlatform/AppError.h"
#include "TovraSeal/SealedNote.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

class AppModel;
class NoteListController;
class PresentationController;
struct SealedArrival;

// Why a note can't be sealed; the send flow words each.
enum class SealedSendError { filesMissing, tooLarge, signedOut, notApproved };

class SealedSendFailure : public AppError {
public:
    explicit SealedSendFailure(SealedSendError kind) : AppError("sealed send failure"), m_kind(kind) {}
    SealedSendError kind() const { return m_kind; }

private:
    SealedSendError m_kind;
};

// What a note puts into a sealed note: itself and the files its document refers to.
struct SealedContent {
    SealedNote::Note note;
    std::vector<SealedNote::Resource> resources;
};

class SealedNotes {
public:
    // What sealing takes at most, counted from the files' recorded sizes.
    static constexpr std::int64_t maxFilesSize = 52428800;

    explicit SealedNotes(AppModel &model) : m_model(model) {}

    // filesMissing when fewer records came back than were asked for, tooLarge when their
    // recorded sizes add up to maxFilesSize or more.
    static std::optional<SealedSendError> filesProblem(std::size_t wanted, const std::vector<std::int64_t> &sizes);

    // The note (pending edits stored first) with tasks and events made portable, and its
    // files. Fails with the store's error, or SealedSendFailure: filesMissing when a file it
    // refers to isn't here or can't be read, tooLarge at 50 MiB of files or more.
    QFuture<SealedContent> sealedContent(const QString &noteID);

    // Imports the files the document refers to (one at a time, the checks off the main
    // thread) and the note; the new note's id. Fails with the store's or ink codec's error
    // (files imported before it stay unreferenced for the store's clean-up), or
    // StoreError::notFound when the id was taken.
    QFuture<QString> addSealedNote(const SealedArrival &arrival, const std::optional<QString> &notebookID);
    // Shows the note's notebook with an empty search and selects the note; nothing when the
    // note can't be read.
    QFuture<void> showAddedNote(const QString &noteID);
    // Opens the send flow unless one is open, the note is in the trash or a readable copy is
    // refused; whether it opened.
    bool sendEncrypted(const QString &noteID);
    // The same over the two controllers it reads, for views that hold only those.
    static bool sendEncrypted(PresentationController &presentation, NoteListController &list, const QString &noteID);
    void receiveSealedFile(const QString &path);

private:
    AppModel &m_model;
};

} // namespace tovra
