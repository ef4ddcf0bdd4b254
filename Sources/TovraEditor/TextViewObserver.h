// What a text view reports to the parts around it. Each part that follows the view (the
// note editor, its canvas and actions, the application's autosave feed) implements the
// calls it needs and subscribes with `TovraTextView::addObserver`; observers are told in the
// order they subscribed. Main thread only.
#pragma once

#include "TovraText/TextStorage.h"

namespace tovra {

class TextViewObserver {
public:
    virtual ~TextViewObserver() = default;

    // The post-edit pipeline finished an edit (typing, paste, undo, a programmatic change).
    virtual void documentChanged() {}
    // After every observer heard `documentChanged`.
    virtual void textChanged() {}
    // A finished selection change (not while the mouse is still selecting).
    virtual void selectionChanged() {}
    // After every observer heard `selectionChanged`.
    virtual void vimSelectionChanged() {}
    virtual void willUndoOrRedo() {}
    virtual void didUndoOrRedo() {}
    // The view took or gave up the focus.
    virtual void focusChanged() {}
    // The view gave up the focus (before `focusChanged`).
    virtual void resignedFocus() {}
    virtual void mouseWentDown() {}
    virtual void mouseWentUp() {}
    // Characters changed (not for attribute-only edits), before the edit is restyled further.
    virtual void charactersEdited(TextRange edited, qsizetype changeInLength)
    {
        (void)edited;
        (void)changeInLength;
    }
    // Every storage edit report, attribute changes and restyling included (the layout's feed).
    virtual void storageReported(const TextStorage::EditReport &report) { (void)report; }
    // The view is being destroyed: the last call, for observers that may outlive it.
    virtual void textViewDestroyed() {}

protected:
    TextViewObserver() = default;
    TextViewObserver(const TextViewObserver &) = default;
    TextViewObserver &operator=(const TextViewObserver &) = default;
};

} // namespace tovra
