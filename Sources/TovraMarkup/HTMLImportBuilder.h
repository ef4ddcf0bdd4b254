// The state of one HTML import and the operations on it; shared by the import's sources.
#pragma once

#include "TovraMarkup/HTMLImport.h"

#include <QtCore/QSet>

namespace tovra::htmlimport {

// The elements that end the block in progress at their start and end.
const QSet<QString> &blockElements();

using Attributes = HTMLImport::Attributes;

// The formatting an element passes down to its content.
struct Inherited {
    bool displayNone = false;
    bool invisible = false;
    bool marker = false;
    // Kept apart from marks and merged in by effectiveMarks, so bold can be switched independently
    // of the other marks.
    bool bold = false;
    MarkSet marks{};
    std::optional<QString> link{};
    TextColors colors{};
    bool preserveWhitespace = false;
    std::optional<TextAlignment> align{};

    // Either flag hides the element, and start then opens no block, level or cell for it.
    bool hidden() const { return displayNone || invisible; }
    // Code carries no colours, whatever the elements around it set.
    TextColors allColors() const { return marks.contains(MarkSet::code) ? TextColors() : colors; }
    // Code excludes every other mark: bold and italic text inside "code" comes out as code alone.
    MarkSet effectiveMarks() const
    {
        if (marks.contains(MarkSet::code))
            return MarkSet::code;
        return bold ? marks.united(MarkSet::bold) : marks;
    }
};

// One element on the stack, with what close needs to undo it. start fills it in before pushing a
// copy; later changes to the original have no effect.
struct Open {
    QString name;
    Inherited state;
    // False when the element has nothing to end, for instance a hidden one or a list past the
    // depth limit.
    bool structural = false;
    // Set on an "li" that had to open its own list level, which then ends with the item.
    bool synthetic = false;
    bool enCode = false;
    bool enCodeLine = false;
    // An "aside" that opened a callout level (a plain one is only a block).
    bool calloutLevel = false;
};

// One open level, either a list or a container such as a quote. The item fields matter only where
// the kind has items.
struct ListFrame {
    ListLevel level;
    bool itemOpen = false;
    bool itemHasBlock = false;
    bool checked = false;
};

// Marks, link and colours of a piece of text.
struct Format {
    MarkSet marks{};
    std::optional<QString> link{};
    TextColors colors{};
    friend bool operator==(const Format &, const Format &) = default;
};

// A piece of text under one format, kept outside runs. Code that needs the last character written
// has to look here before the runs.
struct Tail {
    QString text;
    Format format;
};

// Remembers where a spreadsheet formula belongs by zero-based row and cell position, since its
// cell is not yet stored when the attribute is read.
struct SheetsFormula {
    int row = 0;
    int index = 0;
    QString formula;
};

// A table under construction: cell is filled first, then joins row, which joins rows. An empty
// optional means that no cell or row is open.
struct TableBuild {
    std::vector<std::vector<TableCell>> rows;
    std::optional<std::vector<TableCell>> row;
    std::optional<TableCell> cell;
    std::size_t cellListBase = 0;
    // Depth of tables inside the current cell. While it is above 0, row and cell tags only
    // separate text.
    int nested = 0;
    std::vector<std::vector<Inline>> preamble;
    std::vector<SheetsFormula> sheetsFormulas;
};

struct ProcessRead {
    std::vector<ProcessStep> steps;
    ProcessDirection direction = ProcessDirection::right;
    std::optional<ProcessStep> item;
};

// Holds the whole state of one import and serves only once: depths, counts and open levels are not
// reset between documents. Options such as enml and fileImages must be set before the first token.
class Builder {
public:
    static constexpr std::size_t maxOpen = 512;
    // Counts lists, quotes, toggles and callouts together, so 20 quotes leave room for 12 lists.
    static constexpr std::size_t maxLevels = 32;

    std::vector<Block> blocks;
    std::vector<Open> stack;
    // Number of stack records per name, which answers whether an element is open without searching
    // the stack. Names that drop to 0 are removed.
    QHash<QString, int> openCounts;
    std::vector<ListFrame> lists;
    // The kind chosen for the block in progress. It is set after a flush, so that it applies only
    // to the text that follows.
    std::optional<BlockKind> kind;
    std::optional<TextAlignment> blockAlign;
    std::vector<Inline> runs;
    std::optional<Tail> tail;
    int preDepth = 0;
    bool justOpenedPre = false;
    // A space seen but not yet written, with the format it would have; what comes next decides
    // whether it is needed.
    std::optional<Format> pendingSpace;
    std::optional<std::pair<QString, int>> wordList;
    QString wordMarker;
    QHash<QString, std::vector<ListLevel>> wordLevels;
    std::optional<TableBuild> table;
    std::optional<ProcessRead> process;
    std::optional<HTMLImport::ENML> enml;
    bool mediaOnly = false;
    // When set, this takes precedence over pastedImages for an "img" that has a source.
    std::function<std::optional<BlockKind>(const QString &)> fileImages;
    HTMLImport::ImagePolicy pastedImages;
    bool continuesLongTables = false;
    std::function<std::optional<QString>(const QString &)> fileLinks;
    std::vector<Block> tableImages;
    std::optional<bool> pendingTodo;
    std::size_t pendingTodoDepth = 0;
    std::optional<ListLevel> todoLevel;
    int enCodeDepth = 0;
    bool codeLineEmpty = true;
    bool codeLineOpen = false;
    int codeBreaks = 0;

    const Inherited &state() const;

    // Elements (HTMLImport.cpp).
    void start(const QString &name, const Attributes &attributes);
    void close(const Open &record);
    // Evernote markup and process diagrams (HTMLImportENML.cpp).
    bool handleENML(const QString &name, const Attributes &attributes, const QHash<QString, QString> &style,
                    Open &record);
    void codeLine(Open &record);
    void codeBreak();
    void beginProcess(const Attributes &attributes);
    void beginStep(const Attributes &attributes);
    void takeStep();
    void finishProcess();
    // Text and blocks (HTMLImportText.cpp).
    void appendText(const QString &text);
    void appendRaw(const QString &text, const Format &format);
    void sealTail();
    void appendBreak();
    void appendDivider();
    void placeImage(BlockKind kind);
    void flush();
    Format effective() const;
    // Lists (HTMLImportLists.cpp).
    std::optional<ListContext> currentListContext();
    ListContext wordListContext(const std::pair<QString, int> &list);
    // Tables (HTMLImportTables.cpp).
    CellLine cellLine(const BlockKind &kind);
    void finishCell();
    void finishRow();
    void finishTable();
    static void placeSheetsFormulas(TableBuild &build);
    // Presentation (HTMLImportStyle.cpp).
    Inherited adjusted(const QString &name, const Attributes &attributes, const QHash<QString, QString> &style) const;

private:
    bool lastRunIsTextRun() const;
    bool sameListIDs(const Block &block) const;
    void linkedPicture(const QString &href, const QString &text);
    void listLevel(const QString &name, const Attributes &attributes, const QHash<QString, QString> &style,
                   Open &record);
    void containerLevel(const QString &name, const Attributes &attributes, Open &record);
    void listItem(const Attributes &attributes, const QHash<QString, QString> &style, Open &record);
    void tableCell(const QString &name, const Attributes &attributes);
    void appendAtom(BlockKind kind);
};

} // namespace tovra::htmlimport
