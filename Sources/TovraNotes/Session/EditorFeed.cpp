#include "TovraNotes/Session/EditorFeed.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Session/NoteAutosaver.h"

namespace tovra {

EditorFeed::EditorFeed(TovraTextView &view, NoteAutosaver &saver)
    : m_view(std::make_shared<TovraTextView *>(&view)), m_saver(saver)
{
    view.addObserver(this);
}

EditorFeed::~EditorFeed()
{
    if (*m_view)
        (*m_view)->removeObserver(this);
    // A snapshot asked for later finds no view.
    *m_view = nullptr;
}

void EditorFeed::documentChanged()
{
    if (!*m_view)
        return;
    std::weak_ptr<TovraTextView *> weak = m_view;
    m_saver.documentChanged([weak]() -> SnapshotPtr {
        const auto view = weak.lock();
        return snapshot(view ? *view : nullptr);
    });
}

void EditorFeed::textViewDestroyed()
{
    *m_view = nullptr;
}

SnapshotPtr EditorFeed::snapshot(const TovraTextView *view)
{
    if (!view)
        return nullptr;
    return std::make_shared<EditorSaveSnapshot>(view->snapshot());
}

} // namespace tovra
