// Moving blocks of a note: the paragraph table every move reads (cached per storage edit),
// the move unit of a paragraph (an item with its subtree, a whole top-level list or
// container, a collapsed heading with its section, or one block), its sibling units, and
// the move itself: one undoable replacement that relevels the moved items, keeps the
// selection on them and announces where they went. Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/TextRange.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

class TovraTextView;

struct MoveParagraph {
    TextRange full; // content and terminator
    BlockAttribute::Pointer block;
    bool hidden = false;
};

struct MoveUnit {
    TextRange range; // whole paragraphs
    std::size_t depth = 0; // 0: a block or a whole top-level container; n: an item at level n
    friend bool operator==(const MoveUnit &, const MoveUnit &) = default;
};

struct MoveTarget {
    qsizetype boundary = 0; // a paragraph start or the text length
    std::size_t depth = 0;
    std::vector<ListLevel> prefix; // the root's levels there, `depth` of them
    std::optional<qsizetype> parent;
    friend bool operator==(const MoveTarget &, const MoveTarget &) = default;
};

class BlockMoving {
public:
    using Table = std::vector<MoveParagraph>;

    // The view's paragraph table: one scan of the text, kept by the view's canvas until the
    // text changes.
    static Table paragraphs(const TovraTextView &view);
    static Table scanParagraphs(const TovraTextView &view);
    static std::optional<std::size_t> paragraphIndex(qsizetype location, const Table &table);
    struct Root {
        std::size_t index = 0;
        bool container = false;
    };
    static Root unitRoot(std::size_t index, const Table &table);
    static std::optional<MoveUnit> moveUnit(std::size_t root, const Table &table, bool container);
    static std::optional<MoveUnit> topLevelUnit(std::size_t index, const Table &table);
    static std::size_t topLevelRoot(std::size_t before, const Table &table);
    // The unit of the paragraph at a character index.
    static std::optional<MoveUnit> unitAt(qsizetype location, const Table &table);
    // The previous (offset < 0) or next sibling unit.
    static std::optional<MoveUnit> siblingUnit(const MoveUnit &unit, int offset, const Table &table,
                                               qsizetype textLength);

    // The places the unit may land at the paragraph boundary at or after `location`, deepest
    // first; on the unit itself, its own place with its own levels among them.
    static std::vector<MoveTarget> moveTargets(const TovraTextView &view, const MoveUnit &unit, qsizetype location,
                                               const Table &table);
    // The target nearest to the wanted depth; on a tie the one whose innermost level has
    // `kind` (or no level when no kind is given), then the deeper one, then the earlier.
    static std::optional<MoveTarget> closest(const std::vector<MoveTarget> &targets, std::size_t wanted,
                                             const std::optional<ListKind> &kind);
    // The unit's own place at its own depth and levels, moved to `boundary`.
    static MoveTarget sameLevelTarget(const TovraTextView &view, const MoveUnit &unit, qsizetype boundary);

    // Moves the unit to the target as one undo step ("Move Item" or "Move Block" unless named);
    // false, with text and selection unchanged, when refused or when nothing would change.
    static bool performMove(TovraTextView &view, const MoveUnit &unit, const MoveTarget &target,
                            const std::optional<QString> &actionName = std::nullopt);
    // Whether the move would take a checked task item's checkmark away.
    static bool moveLosesCheckmark(const TovraTextView &view, const MoveUnit &unit, const MoveTarget &target);
    // Move Up (-1) and Move Down (+1) of the unit at the selection, or past every sibling
    // that way (Move to Top, Move to Bottom); beeps when nothing moves.
    static bool moveCurrentUnit(TovraTextView &view, int offset, bool toEnd = false);
    static bool moveBySiblings(TovraTextView &view, const MoveUnit &unit, int offset, bool toEnd, const Table &table);
    static bool canMoveCurrentUnit(const TovraTextView &view, int offset);
    // What a move to the start of a paragraph says to assistive technologies.
    static QString announcement(const TovraTextView &view, qsizetype location);
};

} // namespace tovra
