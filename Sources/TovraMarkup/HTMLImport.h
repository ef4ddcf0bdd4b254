// HTML read into blocks in one forward pass over the tokens: clipboard HTML, Evernote note
// bodies, clipped pages and HTML files. Scripts, styles and other raw-text elements never
// reach the reader; links pass the link policy; pictures come only through the caller's
// resolver or policy and are never fetched here. Broken markup degrades to
// text; past a limit, nothing (or MarkupImportError from the `read` entry points). Pure apart
// from the caller's functions; callable from any thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/RemoteImagePolicy.h"

#include <QtCore/QHash>

#include <functional>
#include <optional>

namespace tovra {

struct HTMLImport {
    using Attributes = QHash<QString, QString>;

    // The longest input, in UTF-16 code units.
    static constexpr qsizetype maxInputLength = 16777216;
    // The most blocks ordinary HTML gives through the general entry point.
    static constexpr std::size_t maxBlocks = 50000;

    // Evernote's note markup and clips: how media and task groups resolve.
    struct ENML {
        std::function<std::optional<BlockKind>(const Attributes &)> media;
        std::function<std::vector<BlockKind>(const QString &)> taskGroup;
    };
    using ImagePolicy = std::function<PastedImage::Outcome(const PastedImage &)>;

    // Pasted HTML, Evernote bodies (with `enml`), and the plain HTML conversions; nothing past
    // a limit.
    static std::vector<Block> blocks(const QString &html, const std::optional<ENML> &enml = std::nullopt,
                                     bool continuingLongTables = false, const ImagePolicy &images = {});
    // As `blocks`, for a paste or an import that says why it read nothing: throws
    // MarkupImportError past a limit.
    static std::vector<Block> read(const QString &html, const std::optional<ENML> &enml = std::nullopt,
                                   bool continuingLongTables = false, const ImagePolicy &images = {});
    // A clipped page: of the Evernote elements only media are read.
    static std::vector<Block> blocksFromClip(const QString &html,
                                             const std::function<std::optional<BlockKind>(const Attributes &)> &media);
    // An HTML file: pictures by source through `images`, link targets rewritten by `links`.
    static std::vector<Block> blocksFromFile(const QString &html,
                                             const std::function<std::optional<BlockKind>(const QString &)> &images,
                                             const std::function<std::optional<QString>(const QString &)> &links);
    // As `blocksFromFile`, throwing MarkupImportError past a limit.
    static std::vector<Block> readFile(const QString &html,
                                       const std::function<std::optional<BlockKind>(const QString &)> &images,
                                       const std::function<std::optional<QString>(const QString &)> &links);
    // HTML written by the system's own rich text converter.
    static bool isCocoaHTML(const QString &html);

    // A paragraph outside lists whose runs are only spaces and no-break spaces.
    static bool isBlankParagraph(const Block &block);

    // Readers of presentation, shared with the clipboard reader.
    static QHash<QString, QString> style(const std::optional<QString> &attribute);
    static bool isBold(const QString &weight);
    static bool isMonospace(const QString &family);
    static std::optional<QString> language(const Attributes &attributes);
    // A Word list paragraph's "mso-list" value as (identifier, depth).
    static std::optional<std::pair<QString, int>> wordList(const QString &value);
    static bool isOrderedMarker(const QString &marker);
};

} // namespace tovra
