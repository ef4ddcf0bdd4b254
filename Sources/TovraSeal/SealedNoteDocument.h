// A note's document on its way into and out of a sealed note. Before sealing, task blocks and
// event cards (which point into the sender's library) become checklist rows and paragraphs;
// the files a document refers to are listed; an arriving document is decoded and checked, and
// its file references are rewritten to the ids the receiving library gives the files.
// Pure functions; any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraSeal/SealedNote.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tovra::SealedNoteDocument {

struct TaskText {
    QString title;
    bool done = false;
};
using TaskLookup = std::function<std::optional<TaskText>(const QString &taskID)>;
using EventLookup = std::function<std::optional<QString>(const QString &linkID)>;

// Task blocks become one-row checklists (consecutive ones join into one checklist), event
// cards paragraphs of their text; unknown ones become empty rows and paragraphs.
DocNode portable(const DocNode &document, const TaskLookup &task, const EventLookup &event);
// Every valid resource id the document refers to, paper pictures and ink chunks included.
QSet<QString> resourceIDs(const DocNode &document);
// File references whose id is a key of `map` rewritten to the mapped id.
DocNode remapping(const DocNode &document, const QHash<QString, QString> &map);
// The received document, decoded and checked (a bare paper node wrapped in a doc), or none.
std::optional<DocNode> arriving(const SealedNote::Note &note);

} // namespace tovra::SealedNoteDocument
