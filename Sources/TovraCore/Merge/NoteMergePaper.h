// The paper branch of the note merge: pages and page objects matched by id, attributes
// merged in groups that change together, sealing told apart from real edits. Pure static
// functions over values: callable from any thread.
#pragma once

#include "TovraCore/Merge/NoteMerge.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <utility>

namespace tovra {

struct NoteMergePaper {
    struct PaperContext;
    // Rewrites ours' and theirs' object lists of one page before they are merged (the ink
    // erasure rules); none when a list cannot be keyed.
    using InkRules = std::function<std::optional<std::pair<JSONValue::Array, JSONValue::Array>>(
        const JSONValue::Array &base, const JSONValue::Array &ours, const JSONValue::Array &theirs,
        const PaperContext &paper, NoteMerge::Context &context)>;

    // Built once per paper merge: every page and object id of each side.
    struct PaperContext {
        QSet<QString> oursIDs;
        QSet<QString> theirsIDs;
        InkRules inkRules; // empty: object lists merged as they are
    };

    using ElementMerge = std::function<std::optional<JSONValue>(const JSONValue &, const JSONValue &,
                                                                const JSONValue &, NoteMerge::Context &)>;

    // Three "paper" node objects. None when a page or object list can't be keyed or a text box doesn't merge.
    static std::optional<JSONValue> mergePaper(const JSONValue &base, const JSONValue &ours, const JSONValue &theirs,
                                               NoteMerge::Context &context, const InkRules &inkRules = {});
    static std::optional<JSONValue> mergePage(const JSONValue &base, const JSONValue &ours, const JSONValue &theirs,
                                              const PaperContext &paper, NoteMerge::Context &context);
    static std::optional<JSONValue> mergeObject(const JSONValue &base, const JSONValue &ours,
                                                const JSONValue &theirs, NoteMerge::Context &context);
    // Elements matched by their "attrs" "id"; ours' order unless only theirs reordered.
    static std::optional<JSONValue::Array> mergeKeyed(const JSONValue::Array &base, const JSONValue::Array &ours,
                                                      const JSONValue::Array &theirs, NoteMerge::Context &context,
                                                      const ElementMerge &mergeElement);
    // Each group is merged as one value; every other key on its own. None when nothing is left.
    static std::optional<JSONValue> mergeAttrs(const std::optional<JSONValue> &base,
                                               const std::optional<JSONValue> &ours,
                                               const std::optional<JSONValue> &theirs,
                                               const std::vector<QStringList> &groups, NoteMerge::Context &context);
    static std::optional<JSONValue> pick(const JSONValue::Object &map, const QStringList &keys);
    // Settles a point-group conflict that only sealing caused; none when it was a real edit.
    static std::optional<JSONValue> sealedChoice(const std::optional<JSONValue> &ours,
                                                 const std::optional<JSONValue> &theirs);
    // (resource id, entry) of an ink chunk reference.
    static std::optional<std::pair<QString, double>> inkRef(const std::optional<JSONValue> &value);
    // The node without its point storage, only to compare.
    static JSONValue unsealed(const JSONValue &node);
    // Id to element; none when an element has no string "attrs" "id" or an id repeats.
    static std::optional<QHash<QString, JSONValue>> keyed(const JSONValue::Array &list);
    static std::optional<QString> idOf(const JSONValue &value);
    static QSet<QString> paperIDs(const JSONValue &paper);
};

} // namespace tovra
