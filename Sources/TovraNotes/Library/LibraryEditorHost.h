// The library model's side of the editor host: hands editor sessions the model's services and
// turns their few requests into calls on its controllers. Owned by the model. Main thread only.
#pragma once

#include "TovraNotes/Session/EditorHost.h"

namespace tovra {

class AppModel;

class LibraryEditorHost final : public EditorHost {
    Q_OBJECT
public:
    explicit LibraryEditorHost(AppModel &model, QObject *parent = nullptr);

    NoteStore &store() override;
    ResourceLibrary &resources() override;
    TaskRepository &tasks() override;
    CalendarService &calendar() override;
    SignatureService &signatures() override;
    AIService &ai() override;
    StorageService &storage() override;
    SavingController &saving() override;
    Reporter &reporter() override;

    void checkpoint(const QString &noteID, const std::optional<QString> &title, const EditorSnapshot &snapshot,
                    EditCheckpoint reason) override;
    void newTaskInCurrentNote() override;
    std::optional<QString> paperThumbnailDirectory() const override;
    std::optional<QString> takePendingTask(const QString &noteID) override;
    std::optional<QString> takePendingAnchor(const QString &noteID) override;
    SearchMatches searchMatches(const QString &noteID) const override;
    QString notebookName(const QString &notebookID) const override;
    std::optional<QString> noteTitle(const QString &noteID) const override;
    void openNoteLink(const NoteLink &link) override;

private:
    AppModel &m_model;
};

} // namespace tovra
