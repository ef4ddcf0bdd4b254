// The library model's import commands: note JSON files ("tovranotes-note") become new notes
// with their tags; File › Import Files… runs the model's import run; files dropped on the note
// list are stored in new notes; Evernote exports become notebooks; sealed-note files go to the
// sealed inbox; and one report turns the items into a notice or an alert. Holds only the
// model. Main thread; the file and store work runs on a thread of its own, not the shared pool:
// it waits on the media worker (page counts, HEIF sizes, PDF text), up to a minute a file.
#pragma once

#include "TovraNotes/Services/FileImporter.h"

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class AppModel;
class NoteStore;
struct NoteScope;
namespace NoteJSON {
struct Note;
}

class NoteImport {
public:
    explicit NoteImport(AppModel &model) : m_model(model) {}

    // The notebook imports go to: the list's notebook, none (the default one) for other scopes.
    static std::optional<QString> targetNotebook(const NoteScope &scope);

    // Stores the note as a new note (a new id every time) with its tags into the target
    // notebook; the new note's id. Fails with the store's error (StoreError::notFound when the
    // store made no note); tags that can't be made are left out.
    QFuture<QString> importNote(const NoteJSON::Note &note);
    // The same, blocking: off the main thread only.
    static QString importNote(NoteStore &store, const NoteJSON::Note &note, const std::optional<QString> &notebookID);

    // Asks for note JSON files and imports each; the last one is selected, and the files that
    // couldn't be read are named in one alert.
    QFuture<void> importNotesFromJSON();

    // Asks for files, .zip archives or folders and imports them through the model's import
    // run into the list's notebook, then reports. Nothing before the storage choice or while
    // a run is going on.
    QFuture<void> importFiles();
    // Sealed-note files to the inbox; the rest stored unchanged in new notes where the list
    // looks, then the lists and tasks reload and the items are reported.
    QFuture<void> attachDroppedFiles(const QList<QUrl> &urls);
    // Asks for Evernote exports and makes a notebook of each, then tells what came in.
    QFuture<void> importFromEvernote();

    // What an import tells when no thread could be started for it.
    static constexpr const char *notStarted = "Couldn't start the import; nothing was imported.";

    // After an import: notebooks, then notes, then the tasks of what came in, then `next`.
    static void refreshAfterImport(AppModel &model, std::function<void()> next);

    // Hands the local ".tovraseal" files (any case) to the sealed inbox, all at once, and
    // returns the other URLs in their order.
    static QList<QUrl> takeSealedFiles(const QList<QUrl> &urls);

    // Selects the note of the last item that made one, then names the items that didn't fully
    // come in in one alert, or else tells how many came in.
    void reportImport(const std::vector<FileImporter::Item> &items);

private:
    AppModel &m_model;
};

} // namespace tovra
