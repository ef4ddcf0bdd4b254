// The vocabulary of the stored document tree (node types, where each may stand, their
// attributes with defaults, the mark types) and the validation that turns untrusted JSON
// into the canonical stored tree. Static data built once; every function may be called
// from any thread, any number at a time.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCore/DocNode.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tovra {

// The one failure of document validation: an English message. Equal when the messages are.
class DocumentValidationError : public AppError {
public:
    explicit DocumentValidationError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    friend bool operator==(const DocumentValidationError &a, const DocumentValidationError &b)
    {
        return a.m_message == b.m_message;
    }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Prints the message itself.
void PrintTo(const DocumentValidationError &error, std::ostream *os);

// Either the canonical tree or the error that refused the document; never both, never partial.
class DocumentValidationResult {
public:
    DocumentValidationResult(DocNode document) : m_value(std::move(document)) {}
    DocumentValidationResult(DocumentValidationError error) : m_value(std::move(error)) {}

    bool isValid() const { return m_value.index() == 0; }
    // REQUIRES: isValid().
    const DocNode &document() const & { return std::get<0>(m_value); }
    DocNode &&document() && { return std::get<0>(std::move(m_value)); }
    // REQUIRES: !isValid().
    const DocumentValidationError &error() const { return std::get<1>(m_value); }
    // The tree, or throws the error.
    DocNode value() &&;

private:
    std::variant<DocNode, DocumentValidationError> m_value;
};

struct DocumentSchema {
    static constexpr int currentVersion = 19;
    static constexpr int minHeadingLevel = 1;
    static constexpr int maxHeadingLevel = 4;
    // How deeply container nodes may nest.
    static constexpr int maxListDepth = 32;
    static constexpr int maxJSONDepth = 192;
    static constexpr int maxTableRows = 1000;
    static constexpr int maxProcessSteps = 100;
    static constexpr int maxRowColumns = 100;

    // Where a node type may stand; `none` only where a specific parent names it.
    enum class Group { block, inlineContent, paperObject, none };

    // Which children a node type takes.
    enum class ContentRule {
        blockPlus,
        inlineStar, // the only rule under which children may carry marks
        textStar,
        listItemPlus,
        taskItemPlus,
        tableRowPlus,
        cellPlus,
        cellBlocksPlus,
        processStepPlus,
        imageThenCaption,
        paperPagePlus,
        paperObjectStar,
        paragraphPlus,
        paragraphThenBlocks,
        leaf,
    };

    struct NodeSpec {
        Group group;
        ContentRule content;
        // Declared attributes in order, each with its default.
        std::vector<std::pair<QString, JSONValue>> attrs;
    };

    // The 34 node types. Names match exactly and case-sensitively.
    static const std::map<QString, NodeSpec> &nodes();
    // The spec of a type, or null for an unknown type.
    static const NodeSpec *spec(const QString &type);

    // Node types counted for the nesting limit.
    static const QSet<QString> &containers();
    // Block types a table cell may hold directly.
    static const QSet<QString> &cellBlockTypes();
    // Every type allowed anywhere below a table cell.
    static const QSet<QString> &insideCellTypes();
    // Stored paragraph and heading alignments (left is the attribute's absence).
    static const QStringList &textAlignments();
    static const QStringList &imageAlignments();
    static const QStringList &imageWraps();
    // The twelve mark types in canonical order.
    static const QStringList &markTypes();
    // A mark type's place in the canonical order, or -1 when unknown.
    static int markRank(QStringView type);

    // 1 to 128 bytes, each an ASCII letter, digit, "_" or "-".
    static bool isValidResourceID(QStringView text);
    // Lines cut at LF, CR, CR LF, U+2028 and U+2029; always one more line than separators.
    static QStringList splitSeparators(const QString &text);

    // Depth scan, parse, then the walk below with fresh identifiers. Never throws.
    static DocumentValidationResult validate(const QByteArray &data);
    // The walk over a parsed document. `makeID` supplies heading anchors and task block ids
    // (ID::make() when empty). Never throws; the first failure ends the run.
    static DocumentValidationResult validate(const JSONValue &document,
                                             const std::function<QString()> &makeID = {});

    // The tree of bytes that `DocNode::encoded()` wrote from a validated tree, read without the
    // attribute and content rules: only the JSON, the node types and the nesting are checked.
    // For bytes whose origin is vouched for (the store's marked documents), never for others.
    // Never throws.
    static DocumentValidationResult readValidated(const QByteArray &data);
    // The same read of a paper's bytes with the objects of every page after its first `pages`
    // left out, those pages keeping their attributes: what a long handwritten note shows
    // first, read in a fraction of the time. None when no page was left out or the bytes
    // don't read so; the whole read then says why. Never throws.
    static std::optional<DocNode> readFirstPages(const QByteArray &data, int pages);

    class Parser;
};

} // namespace tovra
