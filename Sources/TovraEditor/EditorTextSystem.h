// Ties one editor's text storage to its block model: after every storage edit it restyles
// what the edit touched (whole paragraphs and the following list run after structural
// edits, undo and redo; only the edited characters for plain typing) and tells the
// attachment, fold, float and highlighting helpers which range changed. Also filters
// spell-check requests and results out of code blocks and normalises typing attributes.
// Main thread only; re-entry is stopped by its flags.
#pragma once

#include "TovraText/EditorStyle.h"
#include "TovraText/TextStorage.h"

#include <optional>
#include <vector>

namespace tovra {

class TovraTextView;
class TextUndo;
class CodeHighlightingHook;

class EditorTextSystem {
public:
    // The style is not owned and must outlive the text system (or be replaced first).
    explicit EditorTextSystem(const EditorStyle &style) : m_style(&style) {}

    const EditorStyle &style() const { return *m_style; }
    void setStyle(const EditorStyle &style) { m_style = &style; }

    TovraTextView *textView = nullptr; // Not owned.
    TextUndo *undoManager = nullptr;   // Not owned.
    CodeHighlightingHook *highlighting = nullptr; // Not owned.
    bool applyingSyntax = false;
    bool applyingDisplayAttributes = false;
    bool restyling = false;
    // The whole paragraphs the next edit report restyles, when the writer knows the rest of
    // its edited range keeps its display (fold changes rewrite only some blocks of a span).
    std::optional<std::vector<TextRange>> restyleOnly;

    // The storage's edit report.
    void processEditing(TextStorage &storage, const TextStorage::EditReport &report);

    // The whole paragraphs an edit touches.
    static TextRange restyleRange(TextRange edited, const AttributedText &string);
    // The run of list paragraphs starting at `location`; absent when there is none.
    static std::optional<TextRange> followingListRun(qsizetype location, const AttributedText &text);

    // Spell checking: false when every paragraph the request covers is a code block.
    static bool shouldCheck(const AttributedText &text, TextRange checked);
    // The indexes of the results to keep: those whose paragraphs include no code block.
    static std::vector<std::size_t> keptResults(const AttributedText &text, const std::vector<TextRange> &results);
    // Complete, style-consistent typing attributes from proposed ones.
    AttributeSet normalisedTypingAttributes(const AttributeSet &proposed) const;

private:
    const EditorStyle *m_style; // Not owned.
};

} // namespace tovra
