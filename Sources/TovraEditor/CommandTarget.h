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
    // Whether takeCommand would act on the command now, as a menu asks before it shows the item.
    virtual bool canTakeCommand(EditorCommand, const CommandSender &) const { return true; }
};

// Offers the command to `from`, then to each parent up to its window; false when none took it
// (`from` may be null: nothing has the focus).
bool sendCommand(EditorCommand command, const CommandSender &sender, QWidget *from);
// Whether a target on that walk would act on the command now.
bool canSendCommand(EditorCommand command, const CommandSender &sender, QWidget *from);

} // namespace tovra
