// What an editor session and its note linker ask of the library they are opened in: the
// services beside the store that the editor reaches, and the few library verbs the editor
// calls (a version checkpoint, a new task, the reveals waiting for the note, search matches,
// links to other notes). The library model hands out one; sessions hold it weakly. Main
// thread only.
#pragma once

#include "TovraText/EditorSnapshot.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tovra {

class AIService;
class CalendarService;
class NoteStore;
class Reporter;
class ResourceLibrary;
class SavingController;
class SignatureService;
class StorageService;
class TaskRepository;
struct NoteLink;

class EditorHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // --- The services the editor reaches ---
    virtual NoteStore &store() = 0;
    virtual ResourceLibrary &resources() = 0;
    virtual TaskRepository &tasks() = 0;
    virtual CalendarService &calendar() = 0;
    virtual SignatureService &signatures() = 0;
    virtual AIService &ai() = 0;
    virtual StorageService &storage() = 0;
    virtual SavingController &saving() = 0;
    // Where the session's own failures are told.
    virtual Reporter &reporter() = 0;

    // --- The library's verbs ---
    // Records a version of the note from the snapshot taken before a large edit.
    virtual void checkpoint(const QString &noteID, const std::optional<QString> &title,
                            const EditorSnapshot &snapshot, EditCheckpoint reason) = 0;
    // Asks for the task sheet of a new task in the note of the active editor.
    virtual void newTaskInCurrentNote() = 0;
    // Where paper page thumbnails go; none while the library is encrypted.
    virtual std::optional<QString> paperThumbnailDirectory() const = 0;
    // The task (or heading) waiting to be revealed in the note, taken so it is revealed once;
    // none when what waits is for another note, or nothing does.
    virtual std::optional<QString> takePendingTask(const QString &noteID) = 0;
    virtual std::optional<QString> takePendingAnchor(const QString &noteID) = 0;
    struct SearchMatches {
        QStringList terms;
        std::optional<QString> file; // the attachment the search matched in the note
    };
    // What the library's search marks in the note.
    virtual SearchMatches searchMatches(const QString &noteID) const = 0;
    // A notebook's name for the link picker.
    virtual QString notebookName(const QString &notebookID) const = 0;
    // The title the library knows for a note; none for a note it doesn't list.
    virtual std::optional<QString> noteTitle(const QString &noteID) const = 0;
    // Shows the linked note; returns before it is shown.
    virtual void openNoteLink(const NoteLink &link) = 0;
};

} // namespace tovra
