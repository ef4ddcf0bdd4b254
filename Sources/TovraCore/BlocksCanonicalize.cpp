#include "TovraCore/Blocks.h"

#include "TovraFoundation/ID.h"

#include <QtCore/QHash>

namespace tovra {

namespace {
constexpr std::size_t maxLevels = 32;
} // namespace

std::vector<Block> Blocks::canonicalize(const std::vector<Block> &blocks, const QSet<QString> &reservedAnchors,
                                        const std::vector<ListLevel> &context, const MakeID &makeIDArg)
{
    const MakeID makeID = makeIDArg ? makeIDArg : MakeID([] { return ID::make(); });

    std::vector<ListLevel> prev = context;
    QSet<QString> usedLists;
    for (const ListLevel &level : context)
        usedLists.insert(level.listID);
    QHash<QString, QString> renamed;
    QSet<QString> usedAnchors = reservedAnchors;

    std::vector<Block> out;
    out.reserve(blocks.size());
    for (const Block &given : blocks) {
        Block block;
        block.kind = given.kind;

        // Headings keep their anchor and fold state (anchor checked below); nothing else has them.
        if (auto level = given.kind.headingLevel()) {
            block.kind = BlockKind::heading(std::clamp<std::int64_t>(*level, 1, 4));
            block.collapsed = given.collapsed;
        }

        const std::vector<ListLevel> &incoming = given.levels();
        const std::size_t incomingCount = std::min(incoming.size(), maxLevels);

        // Rebuild the levels against the previous block's.
        std::vector<ListLevel> levels;
        bool opened = false;
        for (std::size_t k = 0; k < incomingCount; ++k) {
            const ListLevel &own = incoming[k];
            // Below a newly opened level everything is new: matching the previous block's
            // deeper levels there would let one listID name lists under two parents.
            if (!opened && k < prev.size()) {
                const QString mapped = renamed.value(own.listID, own.listID);
                if (mapped == prev[k].listID) {
                    levels.push_back(prev[k]);
                    continue;
                }
            }
            QString chosen = own.listID;
            if (usedLists.contains(chosen))
                chosen = makeID();
            usedLists.insert(own.listID);
            usedLists.insert(chosen);
            renamed.insert(own.listID, chosen);
            levels.push_back(ListLevel(own.kind, chosen, own.start, own.orderedType));
            opened = true;
            // A block opens at most one new list item, and it is the innermost level.
            if (own.kind.hasItems())
                break;
        }

        bool continuation = given.list && given.list->continuation && !opened && !levels.empty()
            && levels.back().kind.hasItems();

        // Only paragraphs open list items: anything else moves out to the nearest container.
        if (!given.kind.isParagraph() && !continuation && !levels.empty()) {
            while (!levels.empty() && levels.back().kind.hasItems())
                levels.pop_back();
            continuation = false;
        }

        if (given.kind.isAtom()) {
            // Atoms carry no text.
        } else if (given.kind.isCodeBlock()) {
            block.inlines.reserve(given.inlines.size());
            for (const Inline &run : given.inlines)
                block.inlines.push_back(Inline::run(run.isHardBreak() ? QStringLiteral("\n") : run.text));
        } else {
            block.inlines = given.inlines;
        }

        if (given.kind.takesTextAlign())
            block.textAlign = given.textAlign;

        if (TableData *table = block.kind.tableData())
            *table = table->normalized();

        if (!levels.empty()) {
            ListContext ctx;
            ctx.levels = levels;
            ctx.continuation = continuation;
            ctx.checked = levels.back().kind.tag() == ListKind::Tag::task && !continuation && given.list
                && given.list->checked;
            block.list = std::move(ctx);
        }

        if (block.kind.isHeading()) {
            const bool keep = given.anchorID && !given.anchorID->isEmpty() && !usedAnchors.contains(*given.anchorID);
            block.anchorID = keep ? *given.anchorID : makeID();
            usedAnchors.insert(*block.anchorID);
        }

        // Lists deeper than this block have ended: a later block with the same incoming id starts afresh.
        for (std::size_t depth = levels.size(); depth < prev.size(); ++depth) {
            const QString &ended = prev[depth].listID;
            for (auto it = renamed.begin(); it != renamed.end();) {
                if (it.value() == ended)
                    it = renamed.erase(it);
                else
                    ++it;
            }
        }

        out.push_back(std::move(block));
        prev = std::move(levels);
    }
    return out;
}

} // namespace tovra
