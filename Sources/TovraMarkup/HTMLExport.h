// Notes written as HTML: standalone pages with their style sheets and fragments for the
// clipboard. HTML is written by concatenating literal pieces and escaped values, with no line
// feeds between elements. Pure functions; callable from any thread, the given functions run on
// the calling thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"
#include "TovraTasks/TaskRecord.h"

#include <functional>
#include <optional>

namespace tovra {

struct HTMLExport {
    using ResourceText = std::function<QString(const Block &)>;
    using Atom = std::function<std::optional<QString>(const Block &)>;

    // What a page asks of its caller; an empty function finds nothing.
    struct PageSources {
        std::function<std::optional<QString>(const QString &)> resourceLink;
        std::function<std::optional<QString>(const QString &)> resourceName;
        std::function<std::optional<TaskRecord>(const TaskBlock &)> task;
        std::function<std::optional<QString>(const EventBlock &)> event;
        // Paper notes only: the entries of an ink chunk resource.
        std::function<std::optional<std::vector<QByteArray>>(const QString &)> inkEntries;
    };

    // & < > " ' as entities; everything else unchanged (HTMLEscape::escape).
    static QString escape(QStringView text);

    // A standalone page of a note.
    static QString page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                        const std::vector<Block> &blocks, const PageSources &sources);
    // The same from a stored document; a paper note gives its paper page.
    static QString page(const QString &title, const std::optional<QString> &subtitle, bool forPrint,
                        const DocNode &document, const PageSources &sources);
    static const QString &screenStyleSheet();
    static const QString &printStyleSheet();

    // A clipboard fragment: the charset declaration and the blocks.
    static QString html(const std::vector<Block> &blocks, const ResourceText &resourceText = {});
    static QString body(const std::vector<Block> &blocks, const ResourceText &resourceText, const Atom &atom = {},
                        bool relativeSizes = false);
    static QString element(const Block &block, const ResourceText &resourceText, const Atom &atom,
                           bool relativeSizes);
    static QString openingTag(const ListLevel &level);
    static QString blockStyle(const std::vector<Inline> &inlines, std::optional<TextAlignment> align);
    static QString inlines(const std::vector<Inline> &runs, bool relativeSizes);
    static QString processList(const ProcessDiagram &diagram);
    static QString linksJSON(const std::vector<ProcessLink> &links);
};

} // namespace tovra
