// The strips that can head a note's pane: the trash banner while the note is in the Trash,
// and the conflict banner while the sync service holds an open conflict for the note. Each
// shows and hides itself as its input changes. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraStore/SyncRecords.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace tovra {

class EditorSession;
class NoteController;
class PresentationController;
class SavingController;
class SyncService;

// A strip whose colour is made from its surroundings' palette, again whenever that changes.
class BannerStrip : public QFrame {
    Q_OBJECT
public:
    BannerStrip(std::function<QColor(const QPalette &)> fill, QWidget *parent);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyFill();

    std::function<QColor(const QPalette &)> m_fill;
    bool m_filling = false;
};

class TrashBanner : public BannerStrip {
    Q_OBJECT
public:
    // "Restore" puts the note back through the note commands, then has the note's pane reload
    // it; "Delete Permanently…" calls `deletePermanently`, which asks first.
    TrashBanner(NoteController &notes, SavingController &saving, EditorSession &session,
                std::function<void()> deletePermanently, QWidget *parent = nullptr);
    ~TrashBanner() override;

private:
    QPointer<NoteController> m_notes;
    QPointer<SavingController> m_saving;
    QPointer<EditorSession> m_session;
    OutsideConnections m_outside;
};

class ConflictBanner : public BannerStrip {
    Q_OBJECT
public:
    ConflictBanner(SyncService &storage, PresentationController &presentation, QString noteID,
                   QWidget *parent = nullptr);
    ~ConflictBanner() override;

    // The note's conflict recorded last; none when the note has no open conflict.
    static std::optional<SyncConflict> latest(const std::vector<SyncConflict> &conflicts, const QString &noteID);
    // "This note was also changed on “Laptop”. …", or on "another device" without a name.
    static QString message(const std::optional<QString> &device);
    // The help of "Use the Other".
    static QString useOtherHelp(const std::optional<QString> &device);

    QLabel *text() const { return m_text; }
    QPushButton *compareButton() const { return m_compare; }
    QPushButton *keepButton() const { return m_keep; }
    QPushButton *useOtherButton() const { return m_useOther; }

private:
    void refresh();
    void settle(QFuture<void> settling);

    QPointer<SyncService> m_storage;
    QPointer<PresentationController> m_presentation;
    QString m_noteID;
    std::optional<SyncConflict> m_conflict;
    QLabel *m_text;
    QPushButton *m_compare;
    QPushButton *m_keep;
    QPushButton *m_useOther;
    OutsideConnections m_outside;
};

} // namespace tovra
