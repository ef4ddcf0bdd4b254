// Edits of a paper node: the operations with their journal JSON, and applying a list of
// them strictly (all or nothing) or leniently (skip or clamp what does not fit) with the
// inverse list for undo. Pure; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCore/DocNode.h"
#include "TovraPaperModel/PaperModel.h"

#include <stdexcept>

namespace tovra {

struct PaperOp {
    enum class Kind { insert, delete_, update, move, insertPage, deletePage, movePage, updatePage, updatePaper };

    struct Item {
        std::int64_t index = 0;
        DocNode object;
        friend bool operator==(const Item &, const Item &) = default;
    };

    Kind kind = Kind::insert;
    QString page;                  // insert, delete, move
    QString id;                    // update, move, deletePage, movePage, updatePage
    std::vector<Item> items;       // insert
    std::vector<QString> ids;      // delete
    Attrs after;                   // update, updatePage, updatePaper; a null value removes
    std::int64_t position = 0;     // move and movePage "to", insertPage "index"
    DocNode pageNode;              // insertPage

    static PaperOp insert(QString page, std::vector<Item> items);
    static PaperOp delete_(QString page, std::vector<QString> ids);
    static PaperOp update(QString id, Attrs after);
    static PaperOp move(QString page, QString id, std::int64_t to);
    static PaperOp insertPage(std::int64_t index, DocNode page);
    static PaperOp deletePage(QString id);
    static PaperOp movePage(QString id, std::int64_t to);
    static PaperOp updatePage(QString id, Attrs after);
    static PaperOp updatePaper(Attrs after);

    JSONValue json() const;
    // None for anything the journal cannot replay.
    static std::optional<PaperOp> fromJSON(const JSONValue &json);
    friend bool operator==(const PaperOp &, const PaperOp &) = default;
};

void PrintTo(const PaperOp &op, std::ostream *os);

struct PaperOps {
    class OpError : public AppError {
    public:
        explicit OpError(const QString &message) : AppError(message.toStdString()), m_message(message) {}
        const QString &message() const { return m_message; }

    private:
        QString m_message;
    };

    struct Applied {
        DocNode paper;
        // Undoes the list, last operation first.
        std::vector<PaperOp> inverse;
    };
    struct AppliedDocument {
        DocNode document;
        std::vector<PaperOp> inverse;
    };

    // Attribute values that are never stored, by node type.
    static const std::map<QString, Attrs> &defaults();

    // Strict: throws OpError at the first operation that does not fit, changing nothing.
    static Applied apply(const std::vector<PaperOp> &ops, const DocNode &paper, bool lenient = false);
    // Throws OpError "not a Paper Note", lenient or not, when the document has no paper.
    static AppliedDocument applyToDocument(const std::vector<PaperOp> &ops, const DocNode &document,
                                           bool lenient = false);

    static Attrs changed(const QString &type, const std::optional<Attrs> &attrs, const Attrs &patch);
    // The present values of the patch's keys: the patch that undoes it.
    static Attrs current(const DocNode &node, const Attrs &patch);
    static std::optional<std::size_t> pageIndex(const DocNode &paper, const QString &id);
    static std::optional<std::pair<std::size_t, std::size_t>> locate(const DocNode &paper, const QString &id);

    // Builders: one editor command as operations on the present paper, which they don't change.
    // Ids that name nothing are passed over; an empty list means nothing to do.
    enum class ZOrderChange { front, back, forward, backward };
    static std::optional<ZOrderChange> zOrderChange(QStringView raw);
    struct Found {
        const DocNode *page;
        std::size_t index;
        const DocNode *object;
    };
    // Valid while `paper` lives.
    static std::optional<Found> find(const DocNode &paper, const QString &id);
    // At `position`, or on top without one.
    static PaperOp insertObjects(const std::vector<DocNode> &objects, const DocNode &page,
                                 std::optional<std::int64_t> position = std::nullopt);
    static std::vector<PaperOp> deleteObjects(const DocNode &paper, const std::vector<QString> &ids);
    static std::vector<PaperOp> transformObjects(const DocNode &paper, const std::vector<QString> &ids,
                                                 const PaperTransform &transform);
    static std::vector<PaperOp> zOrder(const DocNode &paper, const std::vector<QString> &ids, ZOrderChange change);
    // No group id ungroups.
    static std::vector<PaperOp> group(const DocNode &paper, const std::vector<QString> &ids,
                                      const std::optional<QString> &groupID);
    static std::vector<PaperOp> updateObjects(const DocNode &paper, const std::vector<QString> &ids,
                                              const Attrs &patch);
    // Erased stroke ids with what remains of each: the fragments take the stroke's place.
    using Erased = std::vector<std::pair<QString, std::vector<InkStroke>>>;
    static std::vector<PaperOp> erase(const DocNode &page, const Erased &erased);
    static std::vector<PaperOp> revertToInk(const DocNode &paper, const QString &shapeID, const QString &newID);

    // A node's string "id".
    static std::optional<QString> paperID(const DocNode &node);
    // A node tree from its JSON; none when it or any child has no string "type".
    static std::optional<DocNode> nodeFromJSON(const JSONValue &json);
};

} // namespace tovra
