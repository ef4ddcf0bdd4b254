#include "TovraNotes/Session/RebasableNoteEditor.h"

#include "TovraEditor/NoteEditorView.h"

#include <QtWidgets/QScrollBar>

namespace tovra {

QString RebasableNoteEditor::text() const
{
    return m_view.textView().string();
}

TextRange RebasableNoteEditor::selectedRange() const
{
    return m_view.textView().selection().selectedRange();
}

void RebasableNoteEditor::setSelectedRange(TextRange range)
{
    m_view.textView().selection().setSelectedRange(range);
}

QPoint RebasableNoteEditor::scrollOrigin() const
{
    const EditorCanvas &canvas = m_view.scrollView();
    return QPoint(canvas.horizontalScrollBar()->value(), canvas.verticalScrollBar()->value());
}

void RebasableNoteEditor::scrollTo(QPoint origin)
{
    EditorCanvas &canvas = m_view.scrollView();
    canvas.horizontalScrollBar()->setValue(origin.x());
    canvas.verticalScrollBar()->setValue(origin.y());
}

bool RebasableNoteEditor::hasKeyboardFocus() const
{
    // Its window's focus, whether that window is in front or not: hasFocus() is false for all
    // while another window or program is active.
    const EditorCanvas &canvas = m_view.scrollView();
    const QWidget *window = canvas.window();
    return window && window->focusWidget() == &canvas;
}

void RebasableNoteEditor::focus()
{
    m_view.scrollView().setFocus();
}

void RebasableNoteEditor::layoutIfNeeded()
{
    m_view.layoutColumn();
    EditorCanvas &canvas = m_view.scrollView();
    // The whole text gets its real height, so a kept scroll point far down can be reached.
    while (canvas.layoutEngine().layoutChunk(std::chrono::milliseconds(50))) {
    }
    canvas.layoutNow();
}

std::vector<Block> RebasableNoteEditor::blocks() const
{
    return m_view.blocks();
}

} // namespace tovra
