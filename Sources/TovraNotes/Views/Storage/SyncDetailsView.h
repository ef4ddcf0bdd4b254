// The sync details under the sidebar's sync button: where the notes are stored, how the last
// sync went, conflicts waiting, changes still arriving, the last sync and the redundant copy,
// with Sync Now, the way into the conflicts list and the Settings window. Everything is read
// live from the storage service. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovra {

class SyncService;


class SyncDetailsView : public QFrame {
    Q_OBJECT
public:
    // `review` runs after the review button closed the popover; `settings` opens the Settings
    // window on Storage & Sync.
    SyncDetailsView(SyncService &storage, std::function<void()> review, std::function<void()> settings,
                    QWidget *parent = nullptr);
    ~SyncDetailsView() override;

    // Shown as a popover 300 points wide under `anchor`.
    static SyncDetailsView *popUp(SyncService &storage, QWidget *anchor, std::function<void()> review,
                                  std::function<void()> settings);

    // The lines shown now, top to bottom (the texts of the shown labels and buttons).
    QStringList lines() const;

private:
    void refresh();

    QPointer<SyncService> m_storage;
    std::function<void()> m_review;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
