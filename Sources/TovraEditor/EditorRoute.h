// The one way an editor command reaches a note. Every sender (the main menu, the formatting
// bar and its menus, the context menus, the keys, the slash commands) hands its command and
// sender here: the target is the formula bar field of one of the note's tables while it has the
// keyboard focus, else the note's edited table cell when one is edited, else the note,
// and the target's own validation decides both what the item shows and whether the command
// runs. A cell passes on what it has no part in (insertions, which leave the cell first, and
// the note's own commands). Main thread only.
#pragma once

#include "TovraEditor/EditorCommands.h"

namespace tovra {

class TovraTextView;

namespace EditorRoute {

// What an item sending the command should show: enabled, checked and titled by the check the
// target performs with.
CommandState validate(const TovraTextView &note, EditorCommand command, const CommandSender &sender = {});

// Performs the command on its target when that target's validation enables it; otherwise
// beeps and changes nothing.
void send(TovraTextView &note, EditorCommand command, const CommandSender &sender = {});

} // namespace EditorRoute

} // namespace tovra
