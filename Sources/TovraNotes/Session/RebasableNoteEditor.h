// The note editor view as the session's `RebasableEditor`: text, selection, the scroll
// origin (the scroll bars' values), focus and blocks. Main thread only; the view must
// outlive the adapter.
#pragma once

#include "TovraNotes/Session/RebasedView.h"

namespace tovra {

class NoteEditorView;

class RebasableNoteEditor final : public RebasableEditor {
public:
    explicit RebasableNoteEditor(NoteEditorView &view) : m_view(view) {}

    QString text() const override;
    TextRange selectedRange() const override;
    void setSelectedRange(TextRange range) override;
    QPoint scrollOrigin() const override;
    void scrollTo(QPoint origin) override;
    bool hasKeyboardFocus() const override;
    void focus() override;
    void layoutIfNeeded() override;
    std::vector<Block> blocks() const override;

private:
    NoteEditorView &m_view;
};

} // namespace tovra
