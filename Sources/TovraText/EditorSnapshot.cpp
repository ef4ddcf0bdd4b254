/*
 * Turns a stored copy of the editor's text into blocks with draft task rows filtered out, and
 * counts words directly from its characters.
 */
#include "TovraText/EditorSnapshot.h"

#include "TovraText/Projection.h"


namespace tovra {

std::vector<Block> EditorSnapshot::blocks() const
{
    std::vector<Block> blocks = Projection::blocks(storage);
    if (draftTaskIDs.isEmpty())
        return blocks;
    std::erase_if(blocks, [&](const Block &b) {
        const auto *task = b.kind.taskBlock();
        return task && draftTaskIDs.contains(task->taskID);
    });
    // When every block was a draft row, callers still get one default block.
    if (blocks.empty())
        blocks.push_back(Block{});
    return blocks;
}

int EditorSnapshot::wordCount() const
{
    int words = 0;
    bool inWord = false;
    const QString &s = storage.string();
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        {
            c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            ++i;
        }
        // U+FFFC, the object replacement character, ends a word just as a space does: "a", U+FFFC,
        // "b" counts as two.
        const bool separator = QChar::isSpace(c) || c == 0xFFFC;
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

} // namespace tovra
