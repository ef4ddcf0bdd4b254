// Folded headings and closed toggles over the flat block array: which blocks are
// hidden, what hides a block, which headings own it and where a heading's section
// ends. The folded state itself lives in the blocks. Pure; any thread.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <vector>

namespace tovra {

struct Block;

struct Folds {
    // Walks one document's blocks from the first, one block at a time.
    struct Walker {
        // One open heading section, fixed when the heading is visited.
        struct Section {
            qsizetype index = 0;
            std::int64_t level = 1;
            std::vector<QString> chain; // listIDs of the heading's levels, outermost first
            bool inItem = false;        // the innermost level is a bullet, ordered or task list
            bool collapsed = false;

            // Whether a later block ends the section: it leaves the heading's list chain,
            // is a heading of the same or a higher rank in that chain, or (for a heading
            // in a list item) starts the next item.
            bool endsAt(const Block &block) const;
            friend bool operator==(const Section &, const Section &) = default;
        };

        struct Visit {
            bool hidden = false;
            std::vector<qsizetype> headings; // collapsed headings hiding the block, outermost first
            std::vector<QString> toggles;    // closed toggles hiding the block, outermost first
            friend bool operator==(const Visit &, const Visit &) = default;
        };

        std::vector<Section> sections = {}; // outermost first
        QSet<QString> seenToggles = {};
        qsizetype index = 0; // the next block to visit

        // Advances past the block. A collapsed heading is never hidden by its own section,
        // and the first block of a toggle is never hidden by that toggle.
        Visit visit(const Block &block);
        // The same step, answering only whether the block is hidden.
        bool visitHidden(const Block &block);
        // Whether the block would be the visible first line of a toggle not met yet. Ask
        // before visiting it.
        bool startsToggle(const Block &block) const;
        // The headings of the sections still open at the block, outermost first; the walker
        // is not changed.
        std::vector<qsizetype> owners(const Block &before) const;
    };

    struct Hiders {
        std::vector<qsizetype> headings;
        std::vector<QString> toggles;
        friend bool operator==(const Hiders &, const Hiders &) = default;
    };

    // A half-open range of block indices.
    struct Range {
        qsizetype lower = 0;
        qsizetype upper = 0;
        bool isEmpty() const { return lower >= upper; }
        friend bool operator==(const Range &, const Range &) = default;
    };

    // One flag per block.
    static std::vector<bool> hidden(const std::vector<Block> &blocks);
    // What hides the block at the index; both empty for an index outside the array.
    static Hiders hiders(qsizetype index, const std::vector<Block> &blocks);
    // The headings whose sections contain the block, collapsed or not, outermost first;
    // empty for an index outside the array.
    static std::vector<qsizetype> owners(qsizetype index, const std::vector<Block> &blocks);
    // The body of the heading's section (after the heading up to the block that ends it);
    // the empty range at the index when it is outside the array or not a heading.
    static Range section(qsizetype index, const std::vector<Block> &blocks);
};

} // namespace tovra
