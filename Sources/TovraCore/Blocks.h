// The flat block model of a note: an ordered array of `Block`s whose nesting in lists,
// quotes, callouts and toggles is carried by each block's `ListContext`, plus the table
// payload and the conversions between blocks and the stored document tree (`Blocks`).
// Plain values that own everything they hold; safe to hand between threads once built.
// All functions are pure apart from drawing identifiers, and callable from any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraCore/Marks.h"
#include "TovraCore/ProcessDiagram.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace tovra {

struct Block;

// ---------------------------------------------------------------------------
// Small enumerations

// There is no left case: the natural alignment is an absent alignment.
enum class TextAlignment : std::uint8_t { center, right, justify };
inline constexpr std::array<TextAlignment, 3> allTextAlignments{TextAlignment::center, TextAlignment::right,
                                                               TextAlignment::justify};
QString rawValue(TextAlignment alignment); // "center"
QString title(TextAlignment alignment);    // "Center"
// Exact, case-sensitive match of the raw text.
std::optional<TextAlignment> textAlignmentNamed(QStringView raw);
// Lowercased first, so "Center" gives center; "left" and anything else give absent.
std::optional<TextAlignment> textAlignmentFromValue(const std::optional<QString> &value);

enum class CalloutTone : std::uint8_t { info, note, success, warning, danger };
inline constexpr std::array<CalloutTone, 5> allCalloutTones{CalloutTone::info, CalloutTone::note,
                                                           CalloutTone::success, CalloutTone::warning,
                                                           CalloutTone::danger};
QString rawValue(CalloutTone tone);
std::optional<CalloutTone> calloutToneNamed(QStringView raw);

// ---------------------------------------------------------------------------
// Text runs

// One run of a block's text: a text with its formatting, or a line break inside the block.
struct Inline {
    enum class Kind : std::uint8_t { text, hardBreak };

    Kind kind = Kind::text;
    // The payload of a text run; empty for a hard break.
    QString text{};
    MarkSet marks{};
    std::optional<QString> link{};
    TextColors colors{};

    static Inline run(QString text, MarkSet marks = {}, std::optional<QString> link = std::nullopt,
                      TextColors colors = {})
    {
        return Inline{Kind::text, std::move(text), marks, std::move(link), std::move(colors)};
    }
    static Inline hardBreak() { return Inline{Kind::hardBreak, {}, {}, {}, {}}; }

    bool isHardBreak() const { return kind == Kind::hardBreak; }
    std::size_t hash() const;

    // A hard break equals only a hard break.
    friend bool operator==(const Inline &a, const Inline &b);
    friend bool operator!=(const Inline &a, const Inline &b) { return !(a == b); }
};

// Inline texts concatenated, a hard break as a line feed; formatting dropped.
QString plainText(const std::vector<Inline> &inlines);

// ---------------------------------------------------------------------------
// List context

// The kind of one nesting level; callouts carry a tone, toggles their open state.
class ListKind {
public:
    enum class Tag : std::uint8_t { bullet, ordered, task, quote, callout, toggle };

    static ListKind bullet() { return ListKind(Tag::bullet); }
    static ListKind ordered() { return ListKind(Tag::ordered); }
    static ListKind task() { return ListKind(Tag::task); }
    static ListKind quote() { return ListKind(Tag::quote); }
    static ListKind callout(CalloutTone tone)
    {
        ListKind k(Tag::callout);
        k.m_tone = tone;
        return k;
    }
    static ListKind toggle(bool open)
    {
        ListKind k(Tag::toggle);
        k.m_open = open;
        return k;
    }

    Tag tag() const { return m_tag; }
    // Meaningful for callouts only.
    CalloutTone tone() const { return m_tone; }
    // Meaningful for toggles only.
    bool isOpen() const { return m_open; }

    // Bullet, ordered and task lists are made of items; quotes, callouts and toggles are not.
    bool hasItems() const { return m_tag == Tag::bullet || m_tag == Tag::ordered || m_tag == Tag::task; }
    bool isToggle() const { return m_tag == Tag::toggle; }
    bool isContainer() const { return !hasItems(); }

    friend bool operator==(const ListKind &a, const ListKind &b);
    friend bool operator!=(const ListKind &a, const ListKind &b) { return !(a == b); }

private:
    explicit ListKind(Tag tag) : m_tag(tag) {}
    Tag m_tag;
    CalloutTone m_tone = CalloutTone::info;
    bool m_open = true;
};

// One level of nesting. All blocks of one list share the level's listID.
struct ListLevel {
    ListKind kind = ListKind::bullet();
    QString listID;
    std::int64_t start = 1;
    // The numbering style exactly as the stored list node carried it; null when none.
    JSONValue orderedType;

    // Without a listID a fresh identifier is made.
    explicit ListLevel(ListKind kind);
    ListLevel(ListKind kind, QString listID, std::int64_t start = 1, JSONValue orderedType = {})
        : kind(kind), listID(std::move(listID)), start(start), orderedType(std::move(orderedType))
    {
    }

    friend bool operator==(const ListLevel &a, const ListLevel &b)
    {
        return a.kind == b.kind && a.listID == b.listID && a.start == b.start && a.orderedType == b.orderedType;
    }
    friend bool operator!=(const ListLevel &a, const ListLevel &b) { return !(a == b); }
    std::size_t hash() const;
};

// Where a block stands in lists: its levels (outermost first), whether it continues an
// item an earlier block started, and whether the task item it starts is checked.
struct ListContext {
    std::vector<ListLevel> levels{};
    bool continuation = false;
    bool checked = false;

    std::size_t depth() const { return levels.size(); }
    // Not a continuation and the innermost level has items.
    bool startsItem() const { return !continuation && !levels.empty() && levels.back().kind.hasItems(); }

    friend bool operator==(const ListContext &, const ListContext &) = default;
};

// ---------------------------------------------------------------------------
// Block payloads

struct ImageAttributes {
    enum class Alignment : std::uint8_t { left, center, right };
    enum class Wrap : std::uint8_t { left, right };

    QString resourceID{};
    std::optional<QString> alt{};
    std::optional<double> displayWidth{};
    std::optional<Alignment> alignment{};
    std::optional<Wrap> wrap{};
    bool signature = false;

    // A display width from text such as "320px": numeric characters and "." kept, read as a
    // number, positive and finite, capped at 10000.
    static std::optional<double> width(const std::optional<QString> &text);

    friend bool operator==(const ImageAttributes &, const ImageAttributes &) = default;
};
QString rawValue(ImageAttributes::Alignment alignment);
QString rawValue(ImageAttributes::Wrap wrap);
std::optional<ImageAttributes::Alignment> imageAlignmentNamed(QStringView raw);
std::optional<ImageAttributes::Wrap> imageWrapNamed(QStringView raw);

struct AttachmentAttributes {
    QString resourceID{};
    std::optional<QString> filename{};

    friend bool operator==(const AttachmentAttributes &, const AttachmentAttributes &) = default;
};

// A task row tied to a task record.
struct TaskBlock {
    QString taskID{};  // may be empty
    QString blockID{}; // this row inside the note; task records point back to it

    friend bool operator==(const TaskBlock &, const TaskBlock &) = default;
};

// A calendar event card.
struct EventBlock {
    QString linkID{}; // may be empty
    bool collapsed = false;

    friend bool operator==(const EventBlock &, const EventBlock &) = default;
};

struct TableCell;

// The rows of a table, read and written like a vector of rows. Rows are shared between
// copies and copied on write, one row at a time: a copy of a table costs one pointer per
// row, and changing one cell of the copy copies that cell's row only. Any non-const access
// to a row (indexing, iterating, front, back) makes that row this table's own first.
// A `Row &` taken from a table is good until the table is next copied or hashed.
class TableRows {
public:
    using Row = std::vector<TableCell>;
    using value_type = Row;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Row &;
    using const_reference = const Row &;

private:
    struct Node;
    using NodePointer = std::shared_ptr<Node>;

    template <bool Mutable>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Mutable, Row &, const Row &>;
        using pointer = std::conditional_t<Mutable, Row *, const Row *>;
        using Slot = std::conditional_t<Mutable, NodePointer *, const NodePointer *>;

        Iterator() = default;
        explicit Iterator(Slot slot) : m_slot(slot) {}
        // A mutable iterator reads as a const one.
        operator Iterator<false>() const
            requires Mutable
        {
            return Iterator<false>(m_slot);
        }

        reference operator*() const;
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator &operator++() { ++m_slot; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++m_slot; return old; }
        Iterator &operator--() { --m_slot; return *this; }
        Iterator operator--(int) { Iterator old = *this; --m_slot; return old; }
        Iterator &operator+=(difference_type n) { m_slot += n; return *this; }
        Iterator &operator-=(difference_type n) { m_slot -= n; return *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator &a, const Iterator &b) { return a.m_slot - b.m_slot; }
        friend bool operator==(const Iterator &a, const Iterator &b) { return a.m_slot == b.m_slot; }
        friend auto operator<=>(const Iterator &a, const Iterator &b) { return a.m_slot <=> b.m_slot; }

        Slot slot() const { return m_slot; }

    private:
        Slot m_slot = nullptr;
    };

public:
    using iterator = Iterator<true>;
    using const_iterator = Iterator<false>;

    TableRows() = default;
    TableRows(std::vector<Row> rows);
    TableRows(std::initializer_list<Row> rows);
    TableRows &operator=(std::vector<Row> rows);
    TableRows &operator=(std::initializer_list<Row> rows);
    // A plain copy of every row, for code that holds rows as vectors.
    operator std::vector<Row>() const;

    std::size_t size() const { return m_nodes.size(); }
    bool empty() const { return m_nodes.empty(); }
    void reserve(std::size_t n) { m_nodes.reserve(n); }
    void clear() { m_nodes.clear(); }
    // Whether both hold the very same row objects (a copy that neither side wrote to since).
    bool sharesEveryRow(const TableRows &other) const { return m_nodes == other.m_nodes; }

    const Row &operator[](std::size_t r) const;
    Row &operator[](std::size_t r);
    const Row &at(std::size_t r) const;
    Row &at(std::size_t r);
    const Row &front() const { return (*this)[0]; }
    Row &front() { return (*this)[0]; }
    const Row &back() const { return (*this)[size() - 1]; }
    Row &back() { return (*this)[size() - 1]; }

    const_iterator begin() const { return const_iterator(m_nodes.data()); }
    const_iterator end() const { return const_iterator(m_nodes.data() + m_nodes.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin() { return iterator(m_nodes.data()); }
    iterator end() { return iterator(m_nodes.data() + m_nodes.size()); }

    void push_back(Row row);
    template <typename... Args>
    Row &emplace_back(Args &&...args)
    {
        push_back(Row(std::forward<Args>(args)...));
        return back();
    }
    void pop_back() { m_nodes.pop_back(); }
    iterator insert(const_iterator at, Row row);
    iterator insert(const_iterator at, std::size_t count, const Row &row);
    template <typename It>
    iterator insert(const_iterator at, It first, It last)
    {
        std::vector<NodePointer> made;
        for (; first != last; ++first)
            made.push_back(makeNode(Row(*first)));
        const auto offset = at.slot() - m_nodes.data();
        m_nodes.insert(m_nodes.begin() + offset, made.begin(), made.end());
        return iterator(m_nodes.data() + offset);
    }
    iterator erase(const_iterator at);
    iterator erase(const_iterator first, const_iterator last);
    void resize(std::size_t n);
    void resize(std::size_t n, const Row &row);
    void assign(std::size_t n, const Row &row);
    void swap(TableRows &other) noexcept { m_nodes.swap(other.m_nodes); }

    // Whether row r of this table and row `otherRow` of `other` are one shared row (so
    // certainly equal).
    bool sharesRow(std::size_t r, const TableRows &other, std::size_t otherRow) const
    {
        return m_nodes[r] == other.m_nodes[otherRow];
    }
    // The hash of one row, consistent with row equality; kept with the shared row once made.
    std::size_t rowHash(std::size_t r) const;

    friend bool operator==(const TableRows &a, const TableRows &b);
    friend bool operator!=(const TableRows &a, const TableRows &b) { return !(a == b); }

private:
    static NodePointer makeNode(Row row);
    // The row of a slot, made this table's own (copied when shared) and its hash forgotten.
    static Row &ownRow(NodePointer &node);
    static const Row &constRow(const NodePointer &node);

    std::vector<NodePointer> m_nodes;
};

// A table: rows of cells, top to bottom. Rows may differ in length.
struct TableData {
    TableRows rows;

    static constexpr std::int64_t maxRows = 1000;
    static constexpr std::int64_t maxColumns = 100;

    // Out of line: TableCell is complete only further down.
    TableData();
    explicit TableData(std::vector<std::vector<TableCell>> rows);
    TableData(const TableData &);
    TableData(TableData &&) noexcept;
    TableData &operator=(const TableData &);
    TableData &operator=(TableData &&) noexcept;
    ~TableData();

    // max(rows, 1) by max(columns, 1) empty cells; the first row holds header cells.
    static TableData empty(std::int64_t rows, std::int64_t columns);
    // The largest sum of colspans over the rows; 0 without rows.
    std::int64_t columnCount() const;
    // Fitted to the schema's limits (rows, columns, spans, widths, formulas, rich cells).
    TableData normalized() const;
    // Every cell's text, row after row, joined by line feeds.
    QString plainText() const;
    // Consistent with equality; cheap for a table that shares most rows with one hashed before.
    std::size_t hash() const;
    // Every inline run of every cell's paragraphs through `transform` (hard breaks included);
    // lines, alignments, formulas, spans and widths unchanged. Rows the transform leaves as
    // they were stay shared.
    TableData mapInlines(const std::function<Inline(const Inline &)> &transform) const;

    friend bool operator==(const TableData &a, const TableData &b);
    friend bool operator!=(const TableData &a, const TableData &b) { return !(a == b); }
};

// ---------------------------------------------------------------------------
// Block kinds

// What a block is, with its payload.
class BlockKind {
public:
    enum class Tag : std::uint8_t {
        paragraph,
        heading,
        codeBlock,
        image,
        attachment,
        divider,
        table,
        process,
        tableOfContents,
        taskRef,
        eventRef,
        caption
    };

    BlockKind() = default; // paragraph
    static BlockKind paragraph() { return BlockKind(); }
    static BlockKind heading(std::int64_t level) { return BlockKind(Heading{level}); }
    static BlockKind codeBlock(std::optional<QString> language = std::nullopt)
    {
        return BlockKind(CodeBlock{std::move(language)});
    }
    static BlockKind image(ImageAttributes attributes) { return BlockKind(std::move(attributes)); }
    static BlockKind attachment(AttachmentAttributes attributes) { return BlockKind(std::move(attributes)); }
    static BlockKind divider() { return BlockKind(Divider{}); }
    static BlockKind table(TableData table) { return BlockKind(std::move(table)); }
    static BlockKind process(ProcessDiagram diagram) { return BlockKind(std::move(diagram)); }
    static BlockKind tableOfContents() { return BlockKind(TableOfContents{}); }
    static BlockKind taskRef(TaskBlock task) { return BlockKind(std::move(task)); }
    static BlockKind eventRef(EventBlock event) { return BlockKind(std::move(event)); }
    static BlockKind caption() { return BlockKind(Caption{}); }

    Tag tag() const { return Tag(m_value.index()); }
    bool is(Tag t) const { return tag() == t; }

    bool isAtom() const;
    // Atoms without inner structure (not table, not process).
    bool isLeafAtom() const;
    bool isCaption() const { return is(Tag::caption); }
    bool isParagraph() const { return is(Tag::paragraph); }
    bool isHeading() const { return is(Tag::heading); }
    bool isCodeBlock() const { return is(Tag::codeBlock); }
    bool isResource() const { return is(Tag::image) || is(Tag::attachment); }
    bool isImage() const { return is(Tag::image); }
    bool isTable() const { return is(Tag::table); }
    bool isProcess() const { return is(Tag::process); }
    bool canStartListItem() const { return is(Tag::paragraph); }
    bool takesTextAlign() const { return is(Tag::paragraph) || is(Tag::heading); }

    std::optional<std::int64_t> headingLevel() const;
    // The language of a code block; absent for other kinds and for a code block without one.
    std::optional<QString> codeLanguage() const;
    std::optional<QString> resourceID() const;
    // Payload access: null when the block is of another kind. Valid while this value lives.
    const ImageAttributes *imageAttributes() const { return std::get_if<ImageAttributes>(&m_value); }
    const AttachmentAttributes *attachmentAttributes() const { return std::get_if<AttachmentAttributes>(&m_value); }
    const TableData *tableData() const { return std::get_if<TableData>(&m_value); }
    TableData *tableData() { return std::get_if<TableData>(&m_value); }
    const ProcessDiagram *processDiagram() const { return std::get_if<ProcessDiagram>(&m_value); }
    const TaskBlock *taskBlock() const { return std::get_if<TaskBlock>(&m_value); }
    const EventBlock *eventBlock() const { return std::get_if<EventBlock>(&m_value); }

    friend bool operator==(const BlockKind &a, const BlockKind &b) { return a.m_value == b.m_value; }
    std::size_t hash() const;
    friend bool operator!=(const BlockKind &a, const BlockKind &b) { return !(a == b); }

private:
    struct Paragraph {
        friend bool operator==(const Paragraph &, const Paragraph &) = default;
    };
    struct Heading {
        std::int64_t level = 1;
        friend bool operator==(const Heading &, const Heading &) = default;
    };
    struct CodeBlock {
        std::optional<QString> language;
        friend bool operator==(const CodeBlock &, const CodeBlock &) = default;
    };
    struct Divider {
        friend bool operator==(const Divider &, const Divider &) = default;
    };
    struct TableOfContents {
        friend bool operator==(const TableOfContents &, const TableOfContents &) = default;
    };
    struct Caption {
        friend bool operator==(const Caption &, const Caption &) = default;
    };
    // Alternatives in the order of Tag.
    using Value = std::variant<Paragraph, Heading, CodeBlock, ImageAttributes, AttachmentAttributes, Divider,
                               TableData, ProcessDiagram, TableOfContents, TaskBlock, EventBlock, Caption>;
    template <typename T>
    explicit BlockKind(T payload) : m_value(std::move(payload))
    {
    }
    Value m_value;
};

// ---------------------------------------------------------------------------
// Table cells

// One line of a rich table cell: what kind of block it is and where it stands in lists.
struct CellLine {
    BlockKind kind{};
    std::optional<ListContext> list{};

    static CellLine paragraph() { return CellLine{}; }
    bool isPlain() const { return kind.isParagraph() && !list; }

    friend bool operator==(const CellLine &, const CellLine &) = default;
};

// A table cell. Plain cells hold paragraphs (and maybe a formula); rich cells also hold one
// `CellLine` per paragraph and never a formula. The constructor keeps: at least one paragraph,
// `alignments` empty when all are absent, `lines` empty when all are plain.
struct TableCell {
    bool header = false;
    std::int64_t colspan = 1;
    std::int64_t rowspan = 1;
    // One width per spanned column.
    std::optional<std::vector<std::int64_t>> colwidth{};
    std::vector<std::vector<Inline>> paragraphs{std::vector<Inline>{}};
    // Shorter than `paragraphs`, or empty, when the rest are natural.
    std::vector<std::optional<TextAlignment>> alignments{};
    std::optional<QString> formula{};
    std::vector<CellLine> lines{};

    TableCell() = default;
    TableCell(bool header, std::int64_t colspan, std::int64_t rowspan,
              std::optional<std::vector<std::int64_t>> colwidth,
              std::vector<std::vector<Inline>> paragraphs = {std::vector<Inline>{}},
              std::vector<std::optional<TextAlignment>> alignments = {}, std::optional<QString> formula = std::nullopt,
              std::vector<CellLine> lines = {});
    // A plain cell of one unformatted text (an empty paragraph for the empty text).
    static TableCell withText(const QString &text, bool header = false);

    // The line at the index, or a plain paragraph line beyond the end.
    CellLine line(std::size_t index) const;
    std::optional<TextAlignment> alignment(std::size_t index) const;
    bool isRich() const;

    // The cell as blocks, one per paragraph.
    std::vector<Block> blocks() const;
    // Writes blocks into the cell (made fit and canonical); a cell that becomes rich loses its formula.
    void setBlocks(const std::vector<Block> &blocks);
    // A block made fit to live inside a cell.
    static Block cellBlock(const Block &block);

    QString plainText() const;

    friend bool operator==(const TableCell &, const TableCell &) = default;
    std::size_t hash() const;
};

// ---------------------------------------------------------------------------
// Blocks

struct Block {
    BlockKind kind{};
    // Link target inside the note; set on headings only when read from a document.
    std::optional<QString> anchorID{};
    // A folded heading.
    bool collapsed = false;
    // Absent at the top level of the document.
    std::optional<ListContext> list{};
    // Empty for atoms.
    std::vector<Inline> inlines{};
    // Absent is the natural alignment.
    std::optional<TextAlignment> textAlign{};

    // `list->levels`, or empty.
    const std::vector<ListLevel> &levels() const;
    QString plainText() const;
    // What copying the block as text gives.
    QString copiedText() const;
    // Consistent with equality.
    std::size_t hash() const;

    friend bool operator==(const Block &, const Block &) = default;
};

// ---------------------------------------------------------------------------
// Conversions between blocks and the stored tree

struct Blocks {
    using MakeID = std::function<QString()>;

    // The document's top-level content as blocks. Never fails; unknown nodes are skipped
    // and every reading makes fresh list identifiers.
    static std::vector<Block> flatten(const DocNode &document);
    // The blocks of `nodes` appended to `into`, inside the given list levels; `inItem` and
    // `checked` say whether the nodes are the content of a (ticked) list item.
    static void walk(const std::vector<DocNode> &nodes, const std::vector<ListLevel> &levels, bool inItem,
                     bool checked, std::vector<Block> &into);

    // An "image" or "attachment" node as a block kind; absent without a "resourceId" text.
    static std::optional<BlockKind> resourceKind(const DocNode &node);
    // Whether blocks[index] is an image and the next block its caption at the same list position.
    static bool captionFollows(std::span<const Block> blocks, std::size_t index);

    // Payload readers for "table" and "processDiagram" nodes; never fail, not normalised.
    static TableData table(const DocNode &node);
    static ProcessDiagram process(const DocNode &node);
    // The attributes written on a table cell node.
    static Attrs cellAttributes(const TableCell &cell);

    // The stored tree of a block array. Never fails; `makeID` is called for heading anchors
    // (an empty function means ID::make).
    static DocNode build(const std::vector<Block> &blocks, const MakeID &makeID = {});

    // Imported blocks rewritten into the editor's canonical form (same length and order).
    // `makeID` (empty means ID::make) is called for new list identifiers and anchors.
    static std::vector<Block> canonicalize(const std::vector<Block> &blocks,
                                           const QSet<QString> &reservedAnchors = {},
                                           const std::vector<ListLevel> &context = {},
                                           const MakeID &makeID = {});
};

// ---------------------------------------------------------------------------
// Out-of-line members of TableData, now that TableCell is complete.

struct TableRows::Node {
    explicit Node(Row row) : cells(std::move(row)) {}
    Row cells;
    mutable std::atomic<std::size_t> hash{0};
    mutable std::atomic<bool> hashed{false};
};

inline TableRows::NodePointer TableRows::makeNode(Row row)
{
    return std::make_shared<Node>(std::move(row));
}

inline TableRows::Row &TableRows::ownRow(NodePointer &node)
{
    if (node.use_count() != 1)
        node = makeNode(node->cells);
    else
        std::atomic_thread_fence(std::memory_order_acquire); // other owners' reads came before
    node->hashed.store(false, std::memory_order_relaxed);
    return node->cells;
}

inline const TableRows::Row &TableRows::constRow(const NodePointer &node)
{
    return node->cells;
}

template <bool Mutable>
typename TableRows::Iterator<Mutable>::reference TableRows::Iterator<Mutable>::operator*() const
{
    if constexpr (Mutable)
        return ownRow(*m_slot);
    else
        return constRow(*m_slot);
}

inline TableRows::TableRows(std::vector<Row> rows)
{
    m_nodes.reserve(rows.size());
    for (Row &row : rows)
        m_nodes.push_back(makeNode(std::move(row)));
}

inline TableRows::TableRows(std::initializer_list<Row> rows)
{
    m_nodes.reserve(rows.size());
    for (const Row &row : rows)
        m_nodes.push_back(makeNode(row));
}

inline TableRows &TableRows::operator=(std::vector<Row> rows) { return *this = TableRows(std::move(rows)); }
inline TableRows &TableRows::operator=(std::initializer_list<Row> rows) { return *this = TableRows(rows); }
inline TableRows::operator std::vector<Row>() const { return std::vector<Row>(begin(), end()); }

inline const TableRows::Row &TableRows::operator[](std::size_t r) const { return constRow(m_nodes[r]); }
inline TableRows::Row &TableRows::operator[](std::size_t r) { return ownRow(m_nodes[r]); }
inline const TableRows::Row &TableRows::at(std::size_t r) const { return constRow(m_nodes.at(r)); }
inline TableRows::Row &TableRows::at(std::size_t r) { return ownRow(m_nodes.at(r)); }
inline void TableRows::push_back(Row row) { m_nodes.push_back(makeNode(std::move(row))); }

inline TableData::TableData() = default;
inline TableData::TableData(std::vector<std::vector<TableCell>> r) : rows(std::move(r)) {}
inline TableData::TableData(const TableData &) = default;
inline TableData::TableData(TableData &&) noexcept = default;
inline TableData &TableData::operator=(const TableData &) = default;
inline TableData &TableData::operator=(TableData &&) noexcept = default;
inline TableData::~TableData() = default;
inline bool operator==(const TableData &a, const TableData &b) { return a.rows == b.rows; }

// For GoogleTest failure output: a compact one-line description.
void PrintTo(const Inline &run, std::ostream *os);
void PrintTo(const ListLevel &level, std::ostream *os);
void PrintTo(const ListContext &context, std::ostream *os);
void PrintTo(const BlockKind &kind, std::ostream *os);
void PrintTo(const CellLine &line, std::ostream *os);
void PrintTo(const TableCell &cell, std::ostream *os);
void PrintTo(const TableData &table, std::ostream *os);
void PrintTo(const Block &block, std::ostream *os);

// One line per block, for tests that compare whole block arrays at a glance.
QString debugDump(const std::vector<Block> &blocks);

} // namespace tovra

template <>
struct std::hash<tovra::Block> {
    std::size_t operator()(const tovra::Block &b) const { return b.hash(); }
};
template <>
struct std::hash<tovra::Inline> {
    std::size_t operator()(const tovra::Inline &i) const { return i.hash(); }
};
