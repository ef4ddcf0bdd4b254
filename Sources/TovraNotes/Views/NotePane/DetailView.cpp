/*
 * Chooses what the detail area shows: a loading page, a note's editor pane, the view for several
 * notes, or an empty page. Signals from the load, selection, saving, list and search controllers
 * all lead to `refresh`, which works out the page from current state. The three fixed pages live
 * as long as the view, while the editor pane is built and dropped as the note changes.
 */
#include "TovraNotes/Views/NotePane/DetailView.h"

#include "TovraNotes/Library/LibraryLoad.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/MultiSelectionView.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>

#include <vector>

namespace tovra {

DetailView::DetailView(const NotePaneParts &parts, LibraryLoad &load, NoteDetailView::Preferences preferences,
                       QWidget *parent)
    : QWidget(parent), m_parts(parts), m_load(&load), m_preferences(std::move(preferences))
{
    setObjectName(QStringLiteral("noteDetail"));
    m_stack = new QStackedLayout(this);
    auto *loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("loading"));
    panePlaceholder(QStringLiteral("Loading\u2026"), QString(), loading, QStringLiteral("note.text"));
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("noNoteSelected"));
    panePlaceholder(QStringLiteral("No Note Selected"), QStringLiteral("Select a note, or press Ctrl+N to create one."),
                    m_empty, QStringLiteral("note.text"));
    m_several = new MultiSelectionView(parts.notes, parts.organization, parts.list, parts.search, this);
    // Has to be added first: `refresh` selects this page by index 0.
    m_stack->addWidget(loading);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_several);

    m_outside += connect(&load, &LibraryLoad::loadedChanged, this, &DetailView::refresh);
    m_outside += connect(&parts.presentation, &PresentationController::selectionChanged, this, &DetailView::refresh);
    m_outside += connect(&parts.saving, &SavingController::editorReloadsChanged, this, &DetailView::refresh);
    // The notes acted on are the selected ones the list shows, in its order.
    const auto selectedShown = [this] {
        // An open pane doesn't depend on which notes the list shows, so list and search changes
        // matter just without one.
        if (m_parts && !m_pane)
            refresh();
    };
    m_outside += connect(&parts.list, &NoteListController::itemsChanged, this, selectedShown);
    m_outside += connect(&parts.search, &SearchController::searchItemsChanged, this, selectedShown);
    m_outside += connect(&parts.list, &NoteListController::selectionHeldChanged, this, selectedShown);
    refresh();
}

// The connections are cut before the members go; left to QObject's own destructor, a late signal
// could reach `refresh` after the fields it reads are gone.
DetailView::~DetailView() { m_outside.cut(); }

EditorSession *DetailView::session() const { return m_pane ? m_pane->session() : nullptr; }

QWidget *DetailView::shown() const { return m_stack->currentWidget(); }

void DetailView::refresh()
{
    const NotePaneParts *parts = m_load ? m_parts.get() : nullptr;
    const std::optional<QString> id = parts ? parts->presentation.selectedNoteID() : std::nullopt;
    QString identity;
    if (parts && m_load->loaded() && id) {
        const auto &reloads = parts->saving.editorReloads();
        // The reload count is part of the identity, so raising it from `n#0` to `n#1` replaces the
        // pane although the note is the same. A note without an entry counts as 0.
        identity = *id + QLatin1Char('#') + QString::number(reloads.count(*id) ? reloads.at(*id) : 0);
    }
    // An unchanged pane is kept, and its session with it. Without a pane the code goes on, because
    // the fixed pages can change while the identity stays empty.
    if (m_pane && identity == m_identity)
        return;
    if (m_pane) {
        // The place kept for a rebased save is taken back by the new pane's session. Deleted
        // later: this may run inside a call from the old session.
        m_pane->session()->close();
        // Leaving the layout neither hides nor deletes the widget, so both are done separately,
        // and the pointer is cleared so that `session` no longer hands out the closed session.
        m_stack->removeWidget(m_pane);
        m_pane->hide();
        m_pane->deleteLater();
        m_pane = nullptr;
    }
    m_identity = identity;
    if (!parts || !m_load->loaded()) {
        m_stack->setCurrentIndex(0);
        return;
    }
    // A non-empty identity implies that the id is set and the load is done, so `*id` is valid
    // here.
    if (!identity.isEmpty()) {
        m_pane = new NoteDetailView(*id, *parts, m_preferences, this);
        m_stack->addWidget(m_pane);
        m_stack->setCurrentWidget(m_pane);
        return;
    }
    // Several selected: the pane is for those the list shows, none shown is no selection to see.
    const bool several = parts->presentation.selection().size() > 1;
    std::vector<QString> shown;
    // With three notes selected and two of them in the list, the view gets those two; with none in
    // the list, the empty page appears.
    if (several)
        shown = parts->list.selectedIDs();
    if (!shown.empty())
        m_several->setIDs(shown);
    m_stack->setCurrentWidget(!shown.empty() ? static_cast<QWidget *>(m_several) : m_empty);
}

} // namespace tovra
