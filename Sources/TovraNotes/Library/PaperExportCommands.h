// The library model's paper note exports: Export Pages as PNG… (one picture per page at the
// export resolution setting), Export as Notability Note…, Duplicate Paper Note, and the paper roads of the Markdown export
// (the pages as PNG files in "<name> files" beside it) and the HTML export (the paper page with
// its pictures). Holds the model and the settings. Main thread.
#pragma once

#include "TovraCore/DocNode.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

namespace tovra {

class AppModel;
class NoteStore;
class Settings;

class PaperExports {
public:
    PaperExports(AppModel &model, Settings &settings) : m_model(model), m_settings(settings) {}

    QFuture<void> exportSelectedPaperNoteAsPNG();
    // Export as Notability Note…: the selected paper note, its pending edits saved, as a .note file.
    QFuture<void> exportSelectedPaperNoteAsNotability();
    // Copies the paper note within the library and selects the copy; a failure keeps the selection.
    QFuture<void> duplicatePaperNote(const QString &id);
    // The paper roads of the Markdown and HTML exports; both throw what writing throws, their
    // caller reports. Any thread: they read the store and write files, so the exports run them
    // off the window thread. `dpi` is the export resolution and `scratch` a private scratch folder.
    static void writePaperMarkdown(NoteStore &store, const QString &title, const DocNode &document,
                                   const QString &path, int dpi, const QString &scratch);
    static void writePaperHTML(NoteStore &store, const QString &title, const DocNode &document, const QString &path);

    // The export resolution in dots per inch: 300 or 150.
    int resolution() const;

private:
    AppModel &m_model;
    Settings &m_settings;
};

} // namespace tovra
