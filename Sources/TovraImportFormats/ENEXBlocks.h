// An Evernote note read by `ENEX` turned into what a new note of the library needs: its blocks,
// its tag names fitted for the library, its location. The body comes from the HTML reader in
// its Evernote mode; whatever the body doesn't place (tasks, attachments) follows it, then
// notices of what didn't come in and the source link. Pure; touches neither store nor files.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/NoteLocation.h"
#include "TovraImportFormats/ENEX.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra::ENEX {

// An attachment the caller has already stored.
struct StoredFile {
    QString id; // the block's resource identifier
    bool isImage = false;
    QString name; // shown on an attachment block
    friend bool operator==(const StoredFile &, const StoredFile &) = default;
};

// One created task: its group (lower-cased by the reader) and its task block.
struct CreatedTask {
    std::optional<QString> groupID;
    TaskBlock block;
};

// The note's blocks. `files` is keyed by lower-case MD5 text; `fileOrder` orders the
// attachments the body doesn't show; `dropped` names attachments that didn't come in.
// Never fails; the result may be empty.
std::vector<Block> blocks(const Note &note, const QHash<QString, StoredFile> &files,
                          const std::vector<QString> &fileOrder, const std::vector<CreatedTask> &tasks,
                          const std::vector<QString> &dropped);

// A tag name from outside made fit for the library: '"' becomes '″', ',' a space, ends
// trimmed, at most 100 characters.
QString tagName(const QString &name);

// The note's location rounded to three decimals, stamped with `createdAt` in whole
// milliseconds; none without both coordinates in range.
std::optional<NoteLocation> location(const Note &note, Instant createdAt);

} // namespace tovra::ENEX
