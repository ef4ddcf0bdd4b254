// The version history sheet of one note: its stored versions grouped by day beside a
// read-only preview of the selected one, "Save a Version Now", and a confirmed restore that
// the library model runs. Lives inside the root window's history dialog, which it asks to
// close through `dismiss`. A preview read that finishes after the selection moved on is
// dropped. Main thread only.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraEditor/EventProvider.h"
#include "TovraEditor/WeakProvider.h"
#include "TovraNotes/Support/WeakPart.h"
#include "TovraStore/Revisions.h"

#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;

namespace tovra {

class EditorStyle;
class NoteEditorView;
class NoteVersions;
class ResourceLibrary;
class TaskRepository;

class VersionHistoryView : public QWidget {
    Q_OBJECT
public:
    // Where day titles and times come from; tests fix all three.
    struct Calendar {
        // The clock, zone and locale of this computer.
        Calendar();
        std::function<QDateTime()> now;
        QTimeZone zone;
        QLocale locale;
    };
    struct Day {
        QString title;
        std::vector<NoteRevision> revisions;
    };

    // The versions, held weakly, and the attachments, tasks and event cards the previews show;
    // none is owned. Reads the versions at once.
    VersionHistoryView(WeakPart<NoteVersions> versions, ResourceLibrary &resources, TaskRepository &tasks,
                       EventProvider *events, QString noteID, std::function<void()> dismiss, Calendar calendar = Calendar(),
                       QWidget *parent = nullptr);
    ~VersionHistoryView() override;

    // "Today", "Yesterday", else the full date.
    static QString dayTitle(Instant at, const Calendar &calendar);
    // Consecutive versions with the same day title share a group.
    static std::vector<Day> days(const std::vector<NoteRevision> &revisions, const Calendar &calendar);
    // "1 word", else the number and " words".
    static QString wordsText(std::int64_t count);
    static QString displayTitle(const QString &title);

    const QString &noteID() const { return m_noteID; }
    // None while the list is still being read.
    const std::optional<std::vector<NoteRevision>> &revisions() const { return m_revisions; }
    const std::optional<QString> &selection() const { return m_selection; }
    // Selects a version by id (none clears) and loads its preview.
    void setSelection(const std::optional<QString> &id);
    std::optional<NoteRevision> selected() const;
    // The read-only editor of the selected version; owned by the view.
    NoteEditorView *preview() const;
    const std::optional<QString> &previewFailure() const { return m_previewFailure; }
    bool confirming() const;
    bool restoring() const { return m_restoring; }

    // Reads the versions again; a selection still listed stays, else the newest is selected.
    QFuture<void> reload();
    // The confirmation's "Restore": restores the selected version and closes on success.
    void restoreSelected();

    // Reads one version with its document; the store's by default. Tests hold reads back.
    std::function<QFuture<std::pair<NoteRevision, DocNode>>(const QString &id)> readVersion;

    QListView *list() const { return m_list; }
    QLabel *previewTitle() const { return m_previewTitle; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *restoreButton() const { return m_restore; }
    // The open restore confirmation, or null.
    QMessageBox *confirmation() const { return m_confirmation.data(); }

signals:
    void revisionsChanged();
    // A new preview or failure is showing.
    void previewChanged();
    void restoringChanged();

private:
    void loadPreview();
    void showPreview(NoteEditorView *editor, const NoteRevision &revision);
    void showFailure(const QString &text);
    void fillList();
    void selectRow();
    void updateButtons();
    void confirmRestore();
    void setRestoring(bool restoring);

    WeakPart<NoteVersions> m_versions;
    QPointer<ResourceLibrary> m_resources;
    QPointer<TaskRepository> m_tasks;
    WeakProvider<EventProvider> m_events;
    QString m_noteID;
    std::function<void()> m_dismiss;
    Calendar m_calendar;
    // Shared by every preview editor; outlives them.
    std::unique_ptr<EditorStyle> m_style;
    std::optional<std::vector<NoteRevision>> m_revisions;
    std::optional<QString> m_selection;
    QPointer<NoteEditorView> m_preview;
    std::optional<QString> m_previewFailure;
    bool m_restoring = false;
    // Each preview load takes the next number; a result of an older one is dropped.
    std::uint64_t m_previewRun = 0;
    bool m_selectingRow = false;

    QStackedWidget *m_listPages;
    QListView *m_list;
    QStandardItemModel *m_rows;
    QStackedWidget *m_previewPages;
    QWidget *m_previewColumn;
    QLabel *m_previewTitle;
    QLabel *m_failureText;
    QPushButton *m_save;
    QPushButton *m_close;
    QPushButton *m_restore;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tovra
