// Turns a parsed search query into an SQL condition over "notes n" with bound values,
// resolving tag, notebook and stack names against the library's lists (QueryContext).
// Pure apart from the lists it is given; any thread. Never fails: unknown names give "0".
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/NoteQuery.h"
#include "TovraStore/SQLiteConnection.h"

#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <vector>

namespace tovra {

// The library's notebooks, stacks and tags, read just before compiling, in the reader's order.
struct QueryContext {
    std::vector<Notebook> notebooks;
    std::vector<Stack> stacks;
    std::vector<Tag> tags;

    // The id and every descendant's id, each once; the id comes first even when no tag has it.
    static std::vector<QString> subtree(const QString &tagID, const std::vector<Tag> &tags);
    // Every notebook whose name key equals the name's, in list order.
    std::vector<QString> notebookIDs(const QString &name) const;
    // The notebooks of every stack whose name key equals the name's, in notebook-list order.
    std::vector<QString> stackNotebookIDs(const QString &name) const;
    // The first tag with the name's key and its subtree; empty when no tag has it.
    std::vector<QString> tagIDs(const QString &name) const;

    // Trimmed, NFC, folded for case and width (not accents), NFC again.
    static QString nameKey(const QString &name);
};

namespace QueryCompiler {

// The condition for `query` over "notes n"; its values are appended to `values` in
// placeholder order. Dates are read as days in `zone`.
QString compile(const NoteQuery &query, const QueryContext &context, SQLValues &values,
                const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace QueryCompiler

} // namespace tovra
