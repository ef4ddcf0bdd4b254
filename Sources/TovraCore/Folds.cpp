/*
 * Works out what folding hides by walking the blocks in document order. The walker keeps a stack
 * of open heading sections and the set of toggles already met; a step closes the sections that end
 * at the block, decides whether it is hidden, and then opens a section if it is a heading. The
 * static functions replay this walk from the first block, since the answer for one block depends
 * on those before it.
 */
#include "TovraCore/Folds.h"

#include "TovraCore/Blocks.h"

namespace tovra {

namespace {

Folds::Walker::Section sectionFor(const Block &heading, qsizetype index)
{
    Folds::Walker::Section s;
    s.index = index;
    // A block that is not a heading would count as level 1; the callers here check for a heading
    // first.
    s.level = heading.kind.headingLevel().value_or(1);
    const auto &levels = heading.levels();
    s.chain.reserve(levels.size());
    for (const ListLevel &level : levels)
        s.chain.push_back(level.listID);
    s.inItem = !levels.empty() && levels.back().kind.hasItems();
    s.collapsed = heading.collapsed;
    return s;
}

} // namespace

// The tests go from list structure to rank. A level 2 heading outside lists is ended by a level 1
// or 2 heading outside lists, but not by a level 3 one.
bool Folds::Walker::Section::endsAt(const Block &block) const
{
    const auto &levels = block.levels();
    const std::size_t n = chain.size();
    if (levels.size() < n)
        return true;
    for (std::size_t i = 0; i < n; ++i)
        if (levels[i].listID != chain[i])
            return true;
    // A block nested deeper than the heading stays inside the section, even when it is itself a
    // heading of higher rank.
    if (levels.size() > n)
        return false;
    if (const auto other = block.kind.headingLevel(); other && *other <= level)
        return true;
    if (!inItem)
        return false;
    return block.list && block.list->startsItem();
}

namespace {

// One step of the walk; fills `out` with what hides the block when given.
bool walkStep(Folds::Walker &w, const Block &block, Folds::Walker::Visit *out)
{
    // Closing must come before the hidden test, or a collapsed section would also hide the block
    // that ends it.
    while (!w.sections.empty() && w.sections.back().endsAt(block))
        w.sections.pop_back();
    bool hidden = false;
    for (const Folds::Walker::Section &s : w.sections)
        if (s.collapsed) {
            hidden = true;
            // Without a list to fill, the first collapsed section settles the answer.
            if (!out)
                break;
            out->headings.push_back(s.index);
        }
    for (const ListLevel &level : block.levels()) {
        if (!level.kind.isToggle())
            continue;
        // Looked up before the insert, so the block that introduces a toggle stays visible and the
        // following ones are hidden if it is closed. Toggles are recorded even inside hidden
        // sections, since later blocks rely on them.
        const bool seen = w.seenToggles.contains(level.listID);
        if (!seen)
            w.seenToggles.insert(level.listID);
        if (seen && !level.kind.isOpen()) {
            hidden = true;
            if (out)
                out->toggles.push_back(level.listID);
        }
    }
    if (out)
        out->hidden = hidden;
    // Opened after the hidden test; done earlier, a collapsed heading would hide itself.
    if (block.kind.isHeading())
        w.sections.push_back(sectionFor(block, w.index));
    // Section indices match positions in the block array only if every block is visited once,
    // starting with the first.
    ++w.index;
    return hidden;
}

} // namespace

Folds::Walker::Visit Folds::Walker::visit(const Block &block)
{
    Visit v;
    walkStep(*this, block, &v);
    return v;
}

bool Folds::Walker::visitHidden(const Block &block)
{
    return walkStep(*this, block, nullptr);
}

bool Folds::Walker::startsToggle(const Block &block) const
{
    for (const ListLevel &level : block.levels())
        if (level.kind.isToggle() && !seenToggles.contains(level.listID))
            return true;
    return false;
}

std::vector<qsizetype> Folds::Walker::owners(const Block &before) const
{
    // Applies the closing rule of the walk to a count instead of the stack, which lets the method
    // stay const.
    std::size_t open = sections.size();
    while (open > 0 && sections[open - 1].endsAt(before))
        --open;
    std::vector<qsizetype> out;
    out.reserve(open);
    for (std::size_t i = 0; i < open; ++i)
        out.push_back(sections[i].index);
    return out;
}

std::vector<bool> Folds::hidden(const std::vector<Block> &blocks)
{
    Walker walker;
    std::vector<bool> out;
    out.reserve(blocks.size());
    for (const Block &b : blocks)
        out.push_back(walker.visit(b).hidden);
    return out;
}

Folds::Hiders Folds::hiders(qsizetype index, const std::vector<Block> &blocks)
{
    if (index < 0 || index >= qsizetype(blocks.size()))
        return {};
    Walker walker;
    for (qsizetype i = 0; i < index; ++i)
        walker.visit(blocks[i]);
    Walker::Visit v = walker.visit(blocks[index]);
    return {std::move(v.headings), std::move(v.toggles)};
}

std::vector<qsizetype> Folds::owners(qsizetype index, const std::vector<Block> &blocks)
{
    if (index < 0 || index >= qsizetype(blocks.size()))
        return {};
    Walker walker;
    for (qsizetype i = 0; i < index; ++i)
        walker.visit(blocks[i]);
    // The block itself is not visited, so a heading is not listed as its own owner.
    return walker.owners(blocks[index]);
}

Folds::Range Folds::section(qsizetype index, const std::vector<Block> &blocks)
{
    if (index < 0 || index >= qsizetype(blocks.size()) || !blocks[index].kind.isHeading())
        return {index, index};
    const Walker::Section s = sectionFor(blocks[index], index);
    // A heading at index 4 whose section is ended by block 7 gives the range 5 to 7, upper end
    // excluded. A section nothing ends runs to the end of the array.
    qsizetype end = index + 1;
    while (end < qsizetype(blocks.size()) && !s.endsAt(blocks[end]))
        ++end;
    return {index + 1, end};
}

} // namespace tovra
