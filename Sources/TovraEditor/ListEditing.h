// Bulleted, numbered and checklist items made and removed, and items moved one level in or
// out together with the paragraphs nested under them. Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tovra::ListEditing {

// Items deeper than this are not indented further.
inline constexpr std::size_t maxIndentDepth = 16;

struct Subtree {
    std::vector<Projection::Paragraph> paragraphs;
    std::size_t baseDepth = 0;
};
// The paragraphs and everything nested under them; absent when the first has no list.
std::optional<Subtree> itemSubtree(const TovraTextView &view, const std::vector<Projection::Paragraph> &paragraphs);
// The outermost level of the paragraph before, when it has `kind`.
std::optional<ListLevel> previousLevel(const TovraTextView &view, const Projection::Paragraph &paragraph,
                                       ListKind kind);
void toggleList(TovraTextView &view, ListKind kind);
void indent(TovraTextView &view, const std::vector<Projection::Paragraph> &paragraphs);
void outdent(TovraTextView &view, const std::vector<Projection::Paragraph> &paragraphs, const QString &actionName);
// The text of the first checked item an outdent would take out of its checklist.
std::optional<QString> checkedItemLeavingChecklist(const TovraTextView &view,
                                                   const std::vector<Projection::Paragraph> &paragraphs);
// Outdents the selection, asking first when a checked item would lose its checkmark.
void outdentListItems(TovraTextView &view);
// The question before a checked item leaves its checklist, as a window-modal alert over
// `parent`; the answer counts only while `parent` lives.
std::function<void(const QString &, std::function<void()>)> checkmarkConfirmation(QWidget *parent);

} // namespace tovra::ListEditing
