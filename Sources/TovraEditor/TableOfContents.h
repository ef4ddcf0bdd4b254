// Table-of-contents blocks: the outline of the note's headings (cached between edits that
// leave headings alone), the card each block draws, clicks on its entries, the jump to a
// heading and the insert command. Main thread only.
#pragma once

#include "TovraEditor/EditorLayoutHooks.h"
#include "TovraEditor/TovraTextView.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tovra {

struct OutlineEntry {
    int level = 1;
    // The heading's text on one line: hard line breaks become spaces, spaces and tabs trimmed.
    QString text;
    std::optional<QString> anchorID;
    friend bool operator==(const OutlineEntry &, const OutlineEntry &) = default;
};

// The card's geometry and drawing, in view coordinates.
namespace TableOfContentsLayout {
// round(baseSize × 1.65).
double rowHeight(double baseSize);
// The available width clamped to 120 … 560; 46 plus a row per entry (one at least) high.
QSizeF size(double available, std::size_t entries, double baseSize);
void draw(QPainter &painter, const std::vector<OutlineEntry> &entries, double baseSize, bool selected,
          const QRectF &rect, bool dark);
// The entry under a y measured from the block's top; none above the first row or below the last.
std::optional<int> entry(double y, int count, double baseSize);
} // namespace TableOfContentsLayout

class TableOfContents final : public TableOfContentsHook {
public:
    // Installs itself as the view's table-of-contents hook; the view must outlive it.
    explicit TableOfContents(TovraTextView &view);
    ~TableOfContents() override;
    TableOfContents(const TableOfContents &) = delete;
    TableOfContents &operator=(const TableOfContents &) = delete;

    static TableOfContents *of(const TovraTextView &view);
    // Every heading paragraph of the text in order, folded ones included.
    static std::vector<OutlineEntry> buildOutline(const AttributedText &text);
    // The offsets of table-of-contents characters in the range.
    static std::vector<qsizetype> characters(const TovraTextView &view, TextRange range);

    // The view's outline, built on first use after an edit that touched a heading.
    const std::vector<OutlineEntry> &outline();
    bool mayHaveTableOfContents() const { return m_mayHave; }
    bool hasCachedOutline() const { return m_cache.has_value(); }

    void noteEdit(TextRange range, bool structural, const TextStorage &storage) override;
    void redraw() override;

    // ---- On a view ----
    static void insert(TovraTextView &view);
    // A single left click without Shift on an entry jumps to its heading; true when it did.
    static bool handleClick(TovraTextView &view, const TovraTextView::MouseEvent &event);
    // Unfolds the heading at `location` when folded (one undo step), puts the caret at its start,
    // scrolls it to `headingMargin` points below the top of the visible area and flashes the find
    // indicator over a heading with text. Every jump to a heading ends here.
    static void revealHeading(TovraTextView &view, qsizetype location);
    static constexpr double headingMargin = 24;

private:
    TovraTextView &m_view;
    std::optional<std::vector<OutlineEntry>> m_cache;
    bool m_mayHave = false;
    bool m_pending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tovra
