// A widget that answers the editor commands the menus send, and the walk that finds it: from
// the focused widget up its parents to the first target that takes the command. Main thread.
#pragma once

#include "TovraEditor/EditorCommands.h"

class QWidget;

namespace tovra {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // True when the command was taken: performed, or refused with the target's own feedback
    // (a beep). False passes it on to the parent.
    virtual bool takeCommand(EditorCommand command, const CommandSender &sender) = 0;
};

// Offers the command to `from`, then to each parent up to its window; false when none took it
// (`from` may be null: nothing has the focus).
bool sendCommand(EditorCommand command, const CommandSender &sender, QWidget *from);

} // namespace tovra
