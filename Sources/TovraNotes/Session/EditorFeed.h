// Hands every change of a note's text view to the note's autosaver: the snapshot is taken
// only when the save runs, so typing never copies the text. Main thread only; the feed must
// not outlive the view or the autosaver, and stops feeding when destroyed.
#pragma once

#include "TovraNotes/Support/SaveSnapshot.h"

#include <memory>

namespace tovra {

class NoteAutosaver;
class TovraTextView;

class EditorFeed {
public:
    // Neither is owned. An earlier change hook of the view still runs first.
    EditorFeed(TovraTextView &view, NoteAutosaver &saver);
    ~EditorFeed();
    EditorFeed(const EditorFeed &) = delete;
    EditorFeed &operator=(const EditorFeed &) = delete;

    // The view's snapshot now, or null once the view is gone.
    static SnapshotPtr snapshot(const TovraTextView *view);

private:
    std::shared_ptr<TovraTextView *> m_view;
    NoteAutosaver &m_saver; // Not owned.
};

} // namespace tovra
