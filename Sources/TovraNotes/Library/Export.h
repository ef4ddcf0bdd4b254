// The library model's note export commands: Export Note as Markdown…, as HTML… and as JSON…
// write the one selected note to a file the user picks. Markdown and HTML copy the note's
// pictures and files into "<name> files" beside it; paper notes take the paper road
// (PaperExports in PaperExportCommands.h). Failures end in the alert "Couldn't export the note". Holds the
// model and the settings. Main thread.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QString>

namespace tovra {

class AppModel;
class Settings;

class NoteExportCommands {
public:
    NoteExportCommands(AppModel &model, Settings &settings) : m_model(model), m_settings(settings) {}

    QFuture<void> exportSelectedNoteAsMarkdown();
    QFuture<void> exportSelectedNoteAsHTML();
    QFuture<void> exportSelectedNoteAsJSON();

    static const QString &markdownOptionTitle();

private:
    AppModel &m_model;
    Settings &m_settings;
};

} // namespace tovra
