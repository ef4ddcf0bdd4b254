/*
 * Builds a request for the task sheet under a fresh id, so two requests for the same thing still
 * differ, and gives each window's name prefix.
 */
#include "TovraNotes/Library/TaskDialogRequest.h"

#include "TovraFoundation/ID.h"

namespace tovra {

TaskDialogRequest TaskDialogRequest::make(Context context, Origin origin, std::optional<QString> assignee)
{
    return TaskDialogRequest{ID::make(), std::move(context), origin, std::move(assignee)};
}

QString TaskDialogRequest::prefix(Origin origin)
{
    switch (origin) {
    case Origin::main:
        return QStringLiteral("main");
    case Origin::tasks:
        return QStringLiteral("tasks");
    case Origin::calendar:
        return QStringLiteral("calendar");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("main");
}

} // namespace tovra
