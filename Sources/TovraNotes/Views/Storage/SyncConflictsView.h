// The list of sync conflicts: items changed here and on another device before they synced, each
// with "Keep This Version", "Use Other Version" and, for a note, "Open Note". Every action goes
// to the sync service; the list is redrawn from the service's conflicts. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraStore/SyncRecords.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>

class QVBoxLayout;

namespace tovra {

class NoteController;
class SyncService;

class SyncConflictRow : public QWidget {
    Q_OBJECT
public:
    // `opened` runs after "Open Note" did its work.
    SyncConflictRow(SyncService &storage, NoteController *notes, const SyncConflict &conflict,
                    std::function<void()> opened, QWidget *parent = nullptr);
    const SyncConflict &conflict() const { return m_conflict; }

private:
    SyncConflict m_conflict;
};

class SyncConflictsView : public QDialog {
    Q_OBJECT
public:
    // `notes` opens a note's conflict in the main window; may be null.
    SyncConflictsView(SyncService &storage, NoteController *notes, QWidget *parent = nullptr);
    ~SyncConflictsView() override;
    // Shown as a window-modal sheet over `window`, deleted when closed.
    static SyncConflictsView *sheet(SyncService &storage, NoteController *notes, QWidget *window);

    std::vector<SyncConflictRow *> rows() const;

private:
    void refresh();

    QPointer<SyncService> m_storage;
    QPointer<NoteController> m_notes;
    QVBoxLayout *m_list;
    QWidget *m_body = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
