/*
 * Lets local files be dropped on the note list. The three drag events all rest on `acceptsDrop`,
 * so the answer during the drag and at the drop follows the same rule, and `dropFiles` hands the
 * files to the `attachFiles` callback.
 */
#include "TovraNotes/Views/NoteListView.h"

#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>

namespace tovra {

// Keeps the order of the dragged URLs and skips web links and empty paths.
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

// One local file among other URLs is enough; the trash takes none.
bool NoteListView::acceptsDrop(const QMimeData *data) const
{
    return m_parts && data && m_parts->list.scope().scopeCase != NoteScope::Case::trash
        && !droppedFiles(*data).empty();
}

bool NoteListView::dropFiles(const QMimeData *data)
{
    if (!acceptsDrop(data))
        return false;
    // `m_parts` is known to be set here because `acceptsDrop` checked it.
    if (m_parts->attachFiles)
        m_parts->attachFiles(droppedFiles(*data));
    return true;
}

void NoteListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Asked again on each move, so the answer follows the list's current scope.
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
