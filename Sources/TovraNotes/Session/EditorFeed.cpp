#include "TovraNotes/Session/EditorFeed.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Session/NoteAutosaver.h"

namespace tovra {

EditorFeed::EditorFeed(TovraTextView &view, NoteAutosaver &saver)
    : m_source(std::make_shared<Source>(Source{&view, nullptr})), m_saver(saver)
{
    view.addObserver(this);
}

EditorFeed::~EditorFeed()
{
    if (m_source->view)
        m_source->view->removeObserver(this);
    stop();
}

void EditorFeed::stop()
{
    if (!m_source->view)
        return;
    // A copy of the storage costs nothing; the autosaver may still need it after the view is gone.
    m_source->last = snapshot(m_source->view);
    m_source->view = nullptr;
}

void EditorFeed::documentChanged()
{
    if (!m_source->view)
        return;
    m_saver.documentChanged([source = m_source]() -> SnapshotPtr {
        return source->view ? snapshot(source->view) : source->last;
    });
}

void EditorFeed::textViewDestroyed()
{
    stop();
}

SnapshotPtr EditorFeed::snapshot(const TovraTextView *view)
{
    if (!view)
        return nullptr;
    return std::make_shared<EditorSaveSnapshot>(view->snapshot());
}

} // namespace tovra
