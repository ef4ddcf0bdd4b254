// The paper branch of the note merge: pages and page objects matched by id, attributes
// merged in groups that change together, sealing told apart from real edits. Pure static
// functions over values: callable from any thread.
#pragma once

#include "TovraMerge/NoteMerge.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <array>
#include <functional>
#include <utility>

namespace tovra {

struct NoteMergePaper {
    // Built once per paper merge: every page and object id of each side.
    struct PaperContext {
        QSet<QString> oursIDs;
        QSet<QString> theirsIDs;
    };

    using ElementMerge = std::function<std::optional<JSONValue>(const JSONValue &, const JSONValue &,
                                                                const JSONValue &, NoteMerge::Context &)>;

    // Three "paper" node objects. None when a page or object list can't be keyed or a text box doesn't merge.
    static std::optional<JSONValue> mergePaper(const JSONValue &base, const JSONValue &ours, const JSONValue &theirs,
                                               NoteMerge::Context &context);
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

    // --- Ink rules: erasing, shape recognition and edits of one stroke merged together ---

    // Rewrites ours' and theirs' object lists of one page before the keyed merge; none when
    // a list cannot be keyed.
    static std::optional<std::pair<JSONValue::Array, JSONValue::Array>>
    applyInkRules(const JSONValue::Array &base, const JSONValue::Array &ours, const JSONValue::Array &theirs,
                  const PaperContext &paper, NoteMerge::Context &context);
    // Base stroke id to the side's fragments of it (only for strokes missing on that side).
    static QHash<QString, JSONValue::Array> fragmentsOf(const JSONValue::Array &baseStrokes,
                                                        const JSONValue::Array &side, const QSet<QString> &baseIDs);
    struct Intersection {
        std::vector<JSONValue::Array> byFragment; // new strokes per ours fragment
        bool overlap = false;
    };
    // The ink both erasures kept; none when it cannot be made.
    static std::optional<Intersection> intersect(const JSONValue &stroke, const JSONValue::Array &oursFragments,
                                                 const JSONValue::Array &theirsFragments);
    struct Changes {
        QHash<QString, JSONValue> nodes;
        bool overlap = false;
    };
    // Carries the edits made to a stroke onto the nodes that replaced it on the other side.
    static Changes takeChanges(const JSONValue::Array &nodes, const JSONValue &base, const JSONValue &edited,
                               bool nodesAreOurs, const std::optional<QStringList> &keys);
    static std::optional<JSONValue> recognisedShape(const JSONValue::Array &side, const QSet<QString> &baseIDs,
                                                    const JSONValue &stroke, const JSONValue &otherStroke);
    static JSONValue::Array replaceAll(const JSONValue::Array &list, const QHash<QString, JSONValue> &nodes);
    static JSONValue::Array replace(const JSONValue::Array &list, const QString &id,
                                    const JSONValue::Array &elements);
    using Transform = std::array<double, 6>;
    static Transform transformOf(const std::optional<JSONValue> &value);
    static std::optional<Transform> invertTransform(const Transform &m);
    static std::optional<Transform> composeTransforms(const Transform &m, const std::optional<Transform> &n);
};

} // namespace tovra
