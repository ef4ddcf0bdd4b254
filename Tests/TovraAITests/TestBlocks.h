// Blocks the assistant's tests are made of.
#pragma once

#include "TovraCore/Blocks.h"

#include <optional>
#include <vector>

namespace tovra::testing {

// An inline run list goes into the block as given. Leaving out the list argument leaves the
// block's list empty, which makes it a plain paragraph outside lists.
inline Block paragraph(std::vector<Inline> inlines, std::optional<ListContext> list = std::nullopt)
{
    Block block;
    block.inlines = std::move(inlines);
    block.list = std::move(list);
    return block;
}
inline Block paragraph(const QString &text, std::optional<ListContext> list = std::nullopt)
{
    return paragraph(std::vector<Inline>{Inline::run(text)}, std::move(list));
}

} // namespace tovra::testing
