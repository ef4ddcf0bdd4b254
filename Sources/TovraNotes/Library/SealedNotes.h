// The library model's side of sealed notes: adding a received note with its files (under new
// ids; ink chunks under their content's id, so the same paper note twice shares them), showing
// the added note, starting the send flow for a note and opening a received file. Holds only
// the model it works on. Main thread.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>

namespace tovra {

class AppModel;
struct SealedArrival;

class SealedNotes {
public:
    explicit SealedNotes(AppModel &model) : m_model(model) {}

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
    void receiveSealedFile(const QString &path);

private:
    AppModel &m_model;
};

} // namespace tovra
