#include "TovraNotes/Views/TaskInspector/NotePickerView.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Library/OrganizationController.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

NotePickerView::NotePickerView(NoteStore &store, OrganizationController &organization,
                               std::optional<QString> excluding, const QString &prompt,
                               std::function<void(const QString &)> onPick, QWidget *parent)
    : QWidget(parent), m_store(store), m_organization(organization), m_excluding(std::move(excluding)),
      m_onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("notePicker"));
    setFixedSize(320, 360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("noteQuery"));
    m_query->setPlaceholderText(prompt);
    m_query->setAccessibleName(prompt);
    m_query->setClearButtonEnabled(true);
    column->addWidget(m_query);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("noteList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    column->addWidget(m_list);
    connect(m_query, &QLineEdit::textChanged, this, &NotePickerView::rank);
    connect(m_query, &QLineEdit::returnPressed, this, [this] {
        if (!m_notes.empty())
            pick(0);
    });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { pick(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pick(m_list->row(item)); });

    // The first notebook of an id names it.
    for (const Notebook &notebook : organization.notebooks())
        if (!m_notebookNames.contains(notebook.id))
            m_notebookNames.insert(notebook.id, notebook.name);
    whenFinished(this, m_store.search().notes(NoteScope::all(), std::nullopt, NoteSort::updated, SortDirection::descending),
                 [this](QFuture<std::vector<NoteSummary>> read) {
                     std::vector<NoteSummary> all;
                     try {
                         all = resultOf(read);
                     } catch (...) {
                         all.clear(); // an empty list, no message
                     }
                     showNotes(std::move(all));
                 });
}

void NotePickerView::showNotes(std::vector<NoteSummary> all)
{
    m_all = std::move(all);
    m_loaded = true;
    rank();
    emit loadedChanged();
}

void NotePickerView::rank()
{
    m_notes = NoteSummary::rankedForLinking(m_all, m_query->text(), m_excluding, limit, m_notebookNames);
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const NoteSummary &note : m_notes) {
        const QString title = note.title.isEmpty() ? QStringLiteral("Untitled") : note.title;
        auto *item = new QListWidgetItem(title + QLatin1Char('\n') + m_organization.notebookName(note.notebookID));
        item->setData(Qt::UserRole, note.id);
        item->setToolTip(asPlainToolTip(title));
        m_list->addItem(item);
    }
    m_list->setUpdatesEnabled(true);
}

void NotePickerView::pick(int row)
{
    if (row < 0 || std::size_t(row) >= m_notes.size() || !m_onPick)
        return;
    m_onPick(m_notes[std::size_t(row)].id);
}

} // namespace tovra
