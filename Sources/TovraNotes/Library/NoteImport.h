// The library model's import of single notes: note JSON files ("tovranotes-note") become new
// notes with their tags, and sealed-note files among dropped ones go to the sealed inbox.
// Holds only the model. Main thread; the file and store work runs on the shared pool.
#pragma once

#include "TovraNotes/Services/FileImporter.h"

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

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
