#include "TovraNotes/Views/NoteListView.h"

#include "TovraNotes/Library/AppModel.h"

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>

namespace tovra {

std::vector<QUrl> droppedFiles(const QMimeData &data)
{
    std::vector<QUrl> files;
    if (!data.hasUrls())
        return files;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(url);
    }
    return files;
}

bool NoteListView::acceptsDrop(const QMimeData *data) const
{
    return m_model && data && m_model->noteList().scope().scopeCase != NoteScope::Case::trash
        && !droppedFiles(*data).empty();
}

bool NoteListView::dropFiles(const QMimeData *data)
{
    if (!acceptsDrop(data))
        return false;
    m_model->attachDroppedFiles(droppedFiles(*data));
    return true;
}

void NoteListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteListView::dropEvent(QDropEvent *event)
{
    if (dropFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace tovra
