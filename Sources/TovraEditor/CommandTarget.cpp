#include "TovraEditor/CommandTarget.h"

#include <QtWidgets/QWidget>

namespace tovra {

bool sendCommand(EditorCommand command, const CommandSender &sender, QWidget *from)
{
    for (QWidget *w = from; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto *target = dynamic_cast<CommandTarget *>(w); target && target->takeCommand(command, sender))
            return true;
    }
    return false;
}

bool canSendCommand(EditorCommand command, const CommandSender &sender, QWidget *from)
{
    for (QWidget *w = from; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto *target = dynamic_cast<CommandTarget *>(w); target && target->canTakeCommand(command, sender))
            return true;
    }
    return false;
}

} // namespace tovra
