// Views/NotePane/ holds the note column: the pane of one note, its header, banners, tags and status, the paper pane, versions and the several-notes view.
// The main window's note column: "Loading…" before the library has loaded, "No Note
// Selected" without a selection, the actions on several selected notes, or the pane of the one
// selected note. The pane is made anew when the selection moves and when the note's editor is
// asked to reload (a rebased save): its identity is "noteID#reloads". Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;
class QStackedLayout;

namespace tovra {

class EditorSession;
class LibraryLoad;
class MultiSelectionView;

class DetailView : public QWidget {
    Q_OBJECT
public:
    // `parts` serve the pane and the several-notes view; `load` says when to stop "Loading…".
    // Held weakly; none is owned.
    DetailView(const NotePaneParts &parts, LibraryLoad &load, NoteDetailView::Preferences preferences,
               QWidget *parent = nullptr);
    ~DetailView() override;

    NoteDetailView *pane() const { return m_pane; }
    EditorSession *session() const;
    // "noteID#reloads" of the pane shown, empty without one.
    const QString &paneIdentity() const { return m_identity; }
    QWidget *shown() const;
    MultiSelectionView *multipleSelection() const { return m_several; }

private:
    void refresh();

    HeldNoteParts m_parts;
    QPointer<LibraryLoad> m_load;
    NoteDetailView::Preferences m_preferences;
    QStackedLayout *m_stack;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    MultiSelectionView *m_several;
    NoteDetailView *m_pane = nullptr;
    QString m_identity;
    OutsideConnections m_outside;
};

} // namespace tovra
