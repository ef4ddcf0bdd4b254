#include "TovraNotes/Session/EditorFeed.h"

#include "TovraEditor/TovraTextView.h"
#include "TovraNotes/Session/NoteAutosaver.h"

namespace tovra {

EditorFeed::EditorFeed(TovraTextView &view, NoteAutosaver &saver)
    : m_view(std::make_shared<TovraTextView *>(&view)), m_saver(saver)
{
    std::weak_ptr<TovraTextView *> weak = m_view;
    view.onDocumentChange = [weak, &saver, before = std::move(view.onDocumentChange)] {
        if (before)
            before();
        const auto alive = weak.lock();
        if (!alive || !*alive)
            return;
        saver.documentChanged([weak]() -> SnapshotPtr {
            const auto view = weak.lock();
            return snapshot(view ? *view : nullptr);
        });
    };
}

EditorFeed::~EditorFeed()
{
    // The hook stays with the view but no longer reaches the autosaver.
    *m_view = nullptr;
}

SnapshotPtr EditorFeed::snapshot(const TovraTextView *view)
{
    if (!view)
        return nullptr;
    return std::make_shared<EditorSaveSnapshot>(view->snapshot());
}

} // namespace tovra
