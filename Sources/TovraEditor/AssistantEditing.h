// The editor's side of the assistant: the commands' names, running `tovraAssistant:` through
// the view's delegate, and placing the blocks of an accepted result as one undo step.
// Main thread only.
#pragma once

#include "TovraEditor/AssistantCommand.h"
#include "TovraEditor/EditorCommands.h"

#include <optional>
#include <vector>

namespace tovra {

class TovraTextView;

// Where an accepted result goes.
enum class AssistantPlacement { replaceSelection, belowSelection, top, bottom, replaceNote };

namespace AssistantEditing {

// "summarize", "actionItems", "translate", "title", "writingTools".
QString rawValue(AssistantCommand command);
std::optional<AssistantCommand> command(const QString &rawValue);
// "Summarize", "Find Action Items", "Translate…", "Suggest a Title", "Proofread and Rewrite…".
QString title(AssistantCommand command);

// `tovraAssistant:` from a menu item naming a command; nothing for other senders.
void perform(TovraTextView &view, const CommandSender &sender);
// Proofreading has no platform service here and stays off; the rest need an editable view
// whose delegate offers the assistant.
bool isEnabled(const TovraTextView &view, const CommandSender &sender);

// Puts `blocks` at `placement` as one undo step named `actionName`. Replacements keep the old
// headings' anchors for the new headings; insertions leave out task and event blocks (a beep
// when nothing is left). The caret ends at the end of the last placed paragraph.
void placeAssistantBlocks(TovraTextView &view, std::vector<Block> blocks, AssistantPlacement placement,
                          const QString &actionName);

} // namespace AssistantEditing

} // namespace tovra
