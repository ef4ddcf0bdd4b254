// The opening steps every command that takes one note out of the library shares: the one
// selected note, its pending edits stored, then read afresh from the store; and the report of a
// failure as the alert's title and sentence. Main thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"
#include "TovraCore/Entities.h"

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <functional>
#include <memory>
#include <optional>

namespace tovra {

class AppModel;

struct ExportSteps {
    using Read = std::function<void(const Note &, const DocNode &)>;
    using Failed = std::function<void(std::exception_ptr)>;

    // The selection's note when it holds exactly one.
    static std::optional<QString> singleSelection(AppModel &model);
    // Flushes `id`, reads it, then calls `read` or `failed` on the main thread; `done` finishes
    // after either.
    static QFuture<void> readNote(AppModel &model, const QString &id, Read read, Failed failed);
    // Logs and shows `title`, then makes `sentence` (when given) the alert's text.
    static void report(AppModel &model, std::exception_ptr error, const QString &title,
                       const std::optional<QString> &sentence = std::nullopt);
    // The folder beside `file` named after its base name plus " files".
    static QString resourceFolderName(const QString &file);
    // The event cards' link ids, in block order, for loading their texts.
    static std::vector<QString> eventLinkIDs(const std::vector<Block> &blocks);
};

} // namespace tovra
