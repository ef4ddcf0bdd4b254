// Hands every change of a note's text view to the note's autosaver: the snapshot is taken
// only when the save runs, so typing never copies the text. Main thread only; the feed must
// not outlive the autosaver, and stops feeding when destroyed or when the view goes. From
// then on the function it handed over answers the text the view had at that moment, so a
// save still to come (a retry after a failure, the quit's) writes what was typed.
#pragma once

#include "TovraEditor/TextViewObserver.h"
#include "TovraNotes/Support/SaveSnapshot.h"

#include <memory>

namespace tovra {

class NoteAutosaver;
class TovraTextView;

class EditorFeed : private TextViewObserver {
public:
    // Neither is owned. Observers the view had before still hear each change first.
    EditorFeed(TovraTextView &view, NoteAutosaver &saver);
    ~EditorFeed() override;
    EditorFeed(const EditorFeed &) = delete;
    EditorFeed &operator=(const EditorFeed &) = delete;

    // The view's snapshot now, or null once the view is gone.
    static SnapshotPtr snapshot(const TovraTextView *view);

private:
    // The view while fed; once the feed stops, the view's last text.
    struct Source {
        TovraTextView *view = nullptr;
        SnapshotPtr last;
    };

    void documentChanged() override;
    void textViewDestroyed() override;
    void stop();

    std::shared_ptr<Source> m_source;
    NoteAutosaver &m_saver; // Not owned.
};

} // namespace tovra
