// Notes written as Markdown: ATX headings, tight nested lists, task items, pipe tables,
// fenced code, callouts as alerts and text colours as inline HTML or left out. Pure
// functions; any thread, the given functions run on the calling thread while a call lasts.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace tovra {

struct MarkdownExport {
    enum class Colors : std::uint8_t { inlineHTML, drop };

    // What a note's Markdown asks of its caller; empty functions take the defaults.
    struct Sources {
        // Default: "resources/" and the identifier.
        std::function<QString(const QString &)> resourceLink;
        // Default: no task found.
        std::function<std::optional<TaskRecord>(const TaskBlock &)> task;
        // Default: no text, so event cards are left out.
        std::function<std::optional<QString>(const EventBlock &)> event;
        // Paper notes: the link of a page's picture, by page number from 1.
        std::function<std::optional<QString>(int)> pageImageLink;
    };

    // The state of one export, carried from block to block.
    struct ListState {
        QHash<QString, std::int64_t> counters;
        QSet<QString> alternates;
        std::vector<std::pair<std::int64_t, QString>> headings;
    };
    struct Prefix {
        QString first;
        QString rest;
    };

    // The note's Markdown, ending in a line feed.
    static QString markdown(const std::optional<QString> &title, const DocNode &document, Colors colors,
                            const Sources &sources = {});

    static Prefix prefix(const std::vector<ListLevel> &levels, bool startsItem, bool checked, ListState &state);
    static QString fenced(const QString &text, const std::optional<QString> &language, const QString &indent);

    static QString inlines(const std::vector<Inline> &runs);
    static std::vector<Inline> merged(const std::vector<Inline> &runs);
    static QString escape(QStringView text);
    static QString escapeLineStart(const QString &line);
    static QString destination(const QString &link);
    static QStringList pipeTable(const TableData &table);
    static QString richCellText(const TableCell &cell);
};

} // namespace tovra
