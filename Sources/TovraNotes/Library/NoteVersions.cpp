/*
 * Words a failed restore of a note version for the user: three kinds of store error get a sentence
 * specific to restoring, and everything else falls back to the general userText.
 */
#include "TovraNotes/Library/NoteVersions.h"

#include "TovraPlatform/AppError.h"
#include "TovraStore/StoreError.h"

namespace tovra {

std::optional<QString> NoteVersions::message(const std::exception_ptr &forRestore)
{
    const std::optional<QString> text = ifError<StoreError>(forRestore, [](const StoreError &error) -> QString {
        switch (error.kind()) {
        case StoreError::Kind::invalidDocument:
            return QStringLiteral("That version couldn't be read safely, so nothing was changed.");
        case StoreError::Kind::documentTooNew:
            return QStringLiteral("That version was saved by a newer version of TovraNotes. Update TovraNotes to restore it.");
        case StoreError::Kind::inTrash:
            return QStringLiteral("Restore the note from the Trash first.");
        default:
            // An empty string means no special wording; the isEmpty check below must stay, or
            // these kinds would give a blank message.
            return {};
        }
    });
    if (text && !text->isEmpty())
        return text;
    return userText(forRestore);
}

} // namespace tovra
