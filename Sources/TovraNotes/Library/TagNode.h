// One tag of the sidebar's tag outline with its child tags. Plain value; any thread.
#pragma once

#include "TovraCore/Entities.h"

#include <optional>
#include <vector>

namespace tovra {

struct TagNode {
    Tag tag;
    std::optional<std::vector<TagNode>> children; // absent, never empty, without child tags

    const QString &id() const { return tag.id; }

    // The roots of the tree: tags without a known parent, siblings by name in the user's
    // order (case ignored, digits by value). Tags deeper than 64 levels or in a parent
    // cycle are left out of the tree.
    static std::vector<TagNode> tree(const std::vector<Tag> &tags);
    static constexpr int maxDepth = 64;

    friend bool operator==(const TagNode &, const TagNode &) = default;
};

} // namespace tovra
