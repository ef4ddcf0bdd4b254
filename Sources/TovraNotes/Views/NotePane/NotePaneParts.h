// The library's parts that the note column uses: the detail column, the note pane and the
// views inside it (header, tags field, banners, status bar, paper pane), each taking from it
// what it calls. None is owned. Main thread only.
#pragma once

#include "TovraNotes/Session/EditorHost.h"
#include "TovraNotes/Views/Common/HeldParts.h"
#include "TovraNotes/Views/NotePane/NoteTagsField.h"

#include <QtCore/QString>

#include <functional>

namespace tovra {

class ActiveEditor;
class AIService;
class LocationController;
class NoteController;
class NoteListController;
class NoteStore;
class OrganizationController;
class PresentationController;
class SavingController;
class SearchController;
class StorageService;
class TaskRepository;

struct NotePaneParts {
    EditorHost &editor;
    NoteStore &store;
    NoteController &notes;
    OrganizationController &organization;
    NoteListController &list;
    SearchController &search;
    PresentationController &presentation;
    SavingController &saving;
    LocationController &location;
    StorageService &storage;
    AIService &ai;
    ActiveEditor &activeEditor;
    TaskRepository &tasks;
    // Runs one of the paper pane's export items on the selected note: "print", "exportPDF",
    // "exportPNG", "exportHTML" or "exportMarkdown"; empty where nothing exports.
    std::function<void(const QString &item)> paperExport{};

    NoteTagsField::Parts tags() const { return {store, organization, list, search, presentation}; }
};

// The editor host goes first when the library closes.
class HeldNoteParts : public HeldParts<NotePaneParts> {
public:
    explicit HeldNoteParts(const NotePaneParts &parts) : HeldParts(parts, &parts.editor) {}
};

} // namespace tovra
