// Code blocks: one paragraph whose lines are U+2028-separated. The fence typed on a line,
// Return with auto-indent and leaving the block, Tab and Shift-Tab on lines, the code block
// toggle and the block's language. Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

#include <optional>

namespace tovra::CodeBlockEditing {

// The code line holding `location`: between the U+2028 around it or the paragraph's ends.
TextRange codeLine(const TovraTextView &view, qsizetype location);
bool handleReturnInCode(TovraTextView &view, bool splitOnly);
bool convertFenceToCodeBlock(TovraTextView &view, bool trailingSpace);
// +1: Tab (a tab character at a caret, else indents the lines); -1: Shift-Tab.
void shiftCodeLines(TovraTextView &view, int by);
void toggleCodeBlock(TovraTextView &view);
void setCodeLanguage(TovraTextView &view, const std::optional<QString> &language, qsizetype location);
// A left click on a code block's language label opens the language menu; false otherwise.
bool showLanguageMenu(TovraTextView &view, const TovraTextView::MouseEvent &event);
// The list a paragraph keeps when it becomes code: item levels go, containers stay.
std::optional<ListContext> leavingItems(const std::optional<ListContext> &list);
// The language a fence paragraph names: absent when not a fence, an empty string for none.
std::optional<QString> fenceLanguage(QStringView text);

} // namespace tovra::CodeBlockEditing
