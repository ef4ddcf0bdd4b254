/*
 * Handles files dropped on the note list. The enter and move events ask acceptsDrop; the drop
 * itself goes through dropFiles, which asks again and then splits the files between the sealed
 * inbox and attachFiles.
 */
#include "TovraNotes/Views/List/NoteListView.h"

#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraSeal/SealedNote.h"

#include <QtCore/QFileInfo>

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

namespace {

// Goes by the part after the last dot, in lower case, so the case of the file's ending doesn't
// matter. The content isn't looked at here.
bool isSealedDrop(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String(SealedNote::fileExtension);
}

} // namespace

bool NoteListView::acceptsDrop(const QMimeData *data) const
{
    if (!m_parts || !data)
        return false;
    const std::vector<QUrl> files = droppedFiles(*data);
    // Sealed notes are opened wherever the list stands, the trash too.
    if (std::any_of(files.begin(), files.end(), isSealedDrop))
        return true;
    return m_parts->list.scope().scopeCase != NoteScope::Case::trash && !files.empty();
}

bool NoteListView::dropFiles(const QMimeData *data)
{
    if (!acceptsDrop(data))
        return false;
    std::vector<QUrl> files = droppedFiles(*data);
    QList<QUrl> sealed;
    for (const QUrl &url : files)
        if (isSealedDrop(url))
            sealed.append(url);
    // What stays in `files` are the ordinary ones, so no file goes both ways.
    std::erase_if(files, isSealedDrop);
    if (!sealed.isEmpty())
        SealedInbox::shared().receive(sealed);
    // The trash is asked about again because one sealed file is enough for acceptsDrop: a mixed
    // drop on the trash opens its sealed notes and leaves the others alone.
    if (!files.empty() && m_parts->list.scope().scopeCase != NoteScope::Case::trash && m_parts->attachFiles)
        m_parts->attachFiles(files);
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
