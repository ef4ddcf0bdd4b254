// A document made ready for storing: validated once, encoded once, with every value
// the store keeps beside it derived from the same validated tree; and the way back from
// stored bytes to a tree. Pure functions; any thread.
#pragma once

#include "TovraCore/BodyKind.h"
#include "TovraCore/Blocks.h"
#include "TovraCore/DocNode.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraStore/SearchIndex.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace tovra {

struct PreparedDocument {
    QByteArray json; // compact sorted JSON of the validated tree
    QString plainText;
    QString snippet;
    int schemaVersion = 19;
    QSet<QString> resourceIDs;
    std::optional<QString> coverResourceID;
    std::vector<NoteLink> noteLinks; // each link once
    SearchIndex::DocumentText searchText;
    std::vector<std::pair<TaskBlock, int>> taskBlocks;
    QSet<QString> eventLinks;
    QSet<QString> signatureImageIDs;
    BodyKind bodyKind = BodyKind::text;
    DocNode document; // the validated tree itself

    // Throws StoreError::documentRejected for a document the schema refuses or that can't be encoded.
    static PreparedDocument prepare(const DocNode &document);
    // The same for a tree that validation itself made, which validates to itself again.
    static PreparedDocument prepareValidated(DocNode validated);
    // Decoded (depth 192), migrated from `schemaVersion` and validated; absent when any step fails.
    // `vouched`: the bytes carry the store's own mark (DocumentMarks), so a document of the
    // current version is only rebuilt, not checked again.
    static std::optional<DocNode> load(const QByteArray &json, std::int64_t schemaVersion, bool vouched = false);

    // The list snippet: Snippet::make over at most the first 8 x maxLength characters,
    // unless that window is mostly white space.
    static QString makeSnippet(const QString &text, qsizetype maxLength);
    // The position after the first `count` user-perceived characters, or -1 when the text
    // has no more than that (always -1 for a count of 0 or less).
    static qsizetype graphemePrefixEnd(const QString &text, qsizetype count);
    static QSet<QString> resourceIDsIn(const DocNode &document);
    static std::optional<QString> firstImageID(const DocNode &document);
    static std::vector<NoteLink> noteLinksIn(const DocNode &document);
    static std::vector<std::pair<TaskBlock, int>> taskBlocksIn(const DocNode &document);
    static QSet<QString> eventLinkIDs(const DocNode &document);
    static QSet<QString> signatureImageIDsIn(const DocNode &document);
    static SearchIndex::DocumentText searchTextOf(const DocNode &document, const QString &plainText);
    static bool isPaper(const DocNode &document);
};

} // namespace tovra
