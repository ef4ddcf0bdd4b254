/*
 * Draws the contents card, keeps the outline it shows and turns clicks on its rows into jumps to
 * headings. The outline is built from the heading paragraphs on first use and cached until an edit
 * touches it. Such an edit also asks for one refresh, which stays pending until redraw() lays the
 * cards out again. Sizing, drawing and hit testing share the same row arithmetic and must change
 * together.
 */
#include "TovraEditor/TableOfContents.h"

#include "TovraEditor/Folding.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include <cmath>

namespace tovra {

namespace {

// Padding and caption band put the first row 34 below the card's top; with the padding below the
// rows they make up the 46 in size().
constexpr double tocPadding = 12;
constexpr double tocCaptionBand = 22;
constexpr double tocIndent = 16;

QString tocCleanedHeading(QStringView content)
{
    QString text = content.toString();
    // U+2028 is a line separator, not a space separator, so the trimming below would stop at it.
    // Replaced first, it is trimmed at the ends and kept as a space in the middle.
    text.replace(QChar(0x2028), QLatin1Char(' '));
    // Spaces and tabs only: the content holds no line breaks any more.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QFont tocFont(double pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // setPixelSize takes whole pixels, so a size of 14.6 becomes 15.
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

QColor tocSecondary(bool dark) { return dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153); }
QColor tocTertiary(bool dark) { return dark ? QColor(235, 235, 245, 77) : QColor(60, 60, 67, 77); }
QColor tocLink(bool dark) { return dark ? QColor(64, 156, 255) : QColor(0, 104, 218); }

} // namespace

// ---------------------------------------------------------------------------
// The card

double TableOfContentsLayout::rowHeight(double baseSize)
{
    // Rounded to whole units so that the rows stay evenly spaced: a base size of 16 gives 26.4,
    // taken as 26.
    return std::round(baseSize * 1.65);
}

// An unbounded or NaN width gets the widest card. An empty outline still counts as one row, which
// holds the hint text: at base size 16 that is 46 + 26 = 72, and three entries take 124.
QSizeF TableOfContentsLayout::size(double available, std::size_t entries, double baseSize)
{
    const double width = std::isfinite(available) ? std::clamp(available, 120.0, 560.0) : 560.0;
    return QSizeF(width, 46 + rowHeight(baseSize) * double(std::max<std::size_t>(entries, 1)));
}

void TableOfContentsLayout::draw(QPainter &painter, const std::vector<OutlineEntry> &entries, double baseSize,
                                 bool selected, const QRectF &rect, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(card, EditorStyle::codeBlockBackground().resolved(dark));
    if (selected)
        painter.strokePath(card, QPen(QColor(10, 132, 255), 2));

    QFont caption = tocFont(10, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    painter.setFont(caption);
    painter.setPen(tocSecondary(dark));
    const QFontMetricsF captionMetrics(caption);
    // Drawing text at a point places its baseline there, so the ascent is added to put the top of
    // the caption 14 below the card's.
    painter.drawText(QPointF(rect.left() + tocPadding, rect.top() + 14 + captionMetrics.ascent()),
                     QStringLiteral("CONTENTS"));

    const double row = rowHeight(baseSize);
    const double firstRow = rect.top() + tocPadding + tocCaptionBand;
    // Centres a line of 1.25 times the base size in its row: at 16, (26 - 20) / 2 = 3 above the
    // text.
    const double offset = (row - 1.25 * baseSize) / 2;
    if (entries.empty()) {
        painter.setFont(tocFont(baseSize, QFont::Normal));
        painter.setPen(tocTertiary(dark));
        painter.drawText(QRectF(rect.left() + tocPadding, firstRow + offset, std::max(rect.width() - 2 * tocPadding, 0.0),
                                row),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QStringLiteral("Headings you add appear here."));
        painter.restore();
        return;
    }
    // Indents count from the smallest level present, so a note with only levels 2 and 3 starts
    // level 2 at the left edge and level 3 at 16 further in.
    int smallest = entries.front().level;
    for (const OutlineEntry &e : entries)
        smallest = std::min(smallest, e.level);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const OutlineEntry &e = entries[k];
        const double x = rect.left() + tocPadding + tocIndent * (e.level - smallest);
        // Deep levels on a narrow card can push x past the right edge; the width then stays at 0
        // instead of going negative.
        const double width = std::max(rect.right() - tocPadding - x, 0.0);
        const bool untitled = e.text.isEmpty();
        const QFont font = tocFont(baseSize, e.level == smallest ? QFont::Medium : QFont::Normal);
        painter.setFont(font);
        painter.setPen(untitled ? tocTertiary(dark) : tocLink(dark));
        const QString text = QFontMetricsF(font).elidedText(untitled ? QStringLiteral("Untitled heading") : e.text,
                                                            Qt::ElideRight, width);
        painter.drawText(QRectF(x, firstRow + double(k) * row + offset, width, row),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    painter.restore();
}

std::optional<int> TableOfContentsLayout::entry(double y, int count, double baseSize)
{
    // At base size 16, y = 90 lies 56 below the start of the rows, and 56 / 26 gives entry 2.
    // Negative values must be turned away before the division, because the cast truncates towards
    // zero and would make -5 / 26 entry 0.
    const double below = y - tocPadding - tocCaptionBand;
    if (below < 0 || !std::isfinite(below))
        return std::nullopt;
    const auto index = static_cast<long long>(below / rowHeight(baseSize));
    // Covers the padding under the last row and, with a count of 0, the row of the hint text.
    if (index >= count)
        return std::nullopt;
    return int(index);
}

// ---------------------------------------------------------------------------
// The outline and its blocks

TableOfContents::TableOfContents(TovraTextView &view) : m_view(view)
{
    // Scans the whole text once; while this is false, noteEdit() looks only at the edited range
    // for a contents block.
    m_mayHave = !characters(view, TextRange(0, view.length())).empty();
    view.layoutHelpers().tableOfContents = this;
}

TableOfContents::~TableOfContents()
{
    // Clears the registration only if it is still this object's, so another one registered on the
    // same view since then is left in place.
    if (m_view.layoutHelpers().tableOfContents == this)
        m_view.layoutHelpers().tableOfContents = nullptr;
}

TableOfContents *TableOfContents::of(const TovraTextView &view)
{
    return dynamic_cast<TableOfContents *>(view.layoutHelpers().tableOfContents);
}

std::vector<OutlineEntry> TableOfContents::buildOutline(const AttributedText &text)
{
    std::vector<OutlineEntry> out;
    if (text.isEmpty())
        return out;
    for (const Projection::Paragraph &p : Projection::paragraphs(text.string(), TextRange(0, text.length()))) {
        // A paragraph without any character, not even a break, has no place to read a block from.
        if (p.full().isEmpty())
            continue;
        const auto block = Projection::blockAttribute(text, p.content.location);
        const auto level = block->kind().headingLevel();
        if (!level)
            continue;
        // A heading with no text is listed too, with an empty string that the card shows as an
        // untitled heading.
        out.push_back(OutlineEntry{int(*level), tocCleanedHeading(QStringView(text.string()).mid(p.content.location,
                                                                                                 p.content.length)),
                                   block->anchorID()});
    }
    return out;
}

std::vector<qsizetype> TableOfContents::characters(const TovraTextView &view, TextRange range)
{
    std::vector<qsizetype> out;
    for (const auto &c : view.structure().resourceCharacters(range))
        if (c.block->kind().tag() == BlockKind::Tag::tableOfContents)
            out.push_back(c.location);
    return out;
}

// The reference holds only until noteEdit() drops the cache; copy the entries to keep them across
// an edit.
const std::vector<OutlineEntry> &TableOfContents::outline()
{
    if (!m_cache)
        m_cache = buildOutline(m_view.textStorage().text());
    return *m_cache;
}

void TableOfContents::noteEdit(TextRange range, bool structural, const TextStorage &storage)
{
    const AttributedText &text = storage.text();
    // Typing outside a heading leaves the outline as it is, judged by the block at the start of
    // the range. At the end of the text there is no character to ask, so only a structural edit
    // counts there.
    if (range.location < text.length()) {
        if (!structural && !Projection::blockAttribute(text, range.location)->isHeading())
            return;
    } else if (!structural) {
        return;
    }
    // Dropped even when the note has no contents block, so that outline() never returns entries
    // from before the edit.
    m_cache.reset();
    if (!m_mayHave) {
        if (characters(m_view, range).empty())
            return;
        m_mayHave = true;
    }
    // Several heading edits before the next redraw() ask for one refresh only.
    if (std::exchange(m_pending, true))
        return;
    m_view.pipeline().requestTableOfContentsRefresh();
    if (!QCoreApplication::instance())
        return;
    // The queued call belongs to the application object, so it can run after this one is
    // destroyed. The weak pointer has expired by then, and the view is not touched.
    std::weak_ptr<bool> alive = m_alive;
    TovraTextView *view = &m_view;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, view] {
            if (!alive.expired())
                view->flushDeferredLayout();
        },
        Qt::QueuedConnection);
}

void TableOfContents::redraw()
{
    // Cleared before the early returns; left set, it would keep every later edit from asking for a
    // refresh.
    m_pending = false;
    if (!m_mayHave)
        return;
    const auto found = characters(m_view, TextRange(0, m_view.length()));
    // Once the last contents block is deleted this turns false, and later edits go back to the
    // short check.
    m_mayHave = !found.empty();
    TextViewHost *host = m_view.host();
    if (!host)
        return;
    // The card's height follows the number of entries, so its layout has to be redone, not just
    // its painting.
    for (qsizetype c : found)
        host->invalidateLayout(TextRange(c, 1));
    if (!found.empty())
        host->needsDisplay();
}

// ---------------------------------------------------------------------------
// Commands and clicks

void TableOfContents::insert(TovraTextView &view)
{
    ResourceEditing::insertResources(view, {BlockKind::tableOfContents()}, QStringLiteral("Table of Contents"));
}

bool TableOfContents::handleClick(TovraTextView &view, const TovraTextView::MouseEvent &event)
{
    // False leaves the click to the caller: other buttons, double clicks and Shift clicks are not
    // jumps, nor is a press on the card outside its entries.
    if (!event.leftButton || event.clickCount != 1 || (event.modifiers & Qt::ShiftModifier))
        return false;
    const auto hit = ResourceEditing::resourceHit(view, event.point);
    if (!hit)
        return false;
    if (Projection::blockAttribute(view.textStorage().text(), hit->location)->kind().tag()
        != BlockKind::Tag::tableOfContents)
        return false;
    TextViewHost *host = view.host();
    const auto frame = host ? host->attachmentFrame(hit->location) : std::nullopt;
    if (!frame)
        return false;
    TableOfContents *toc = of(view);
    // Takes a copy in both cases, so the entry used below doesn't depend on the cache staying in
    // place.
    const std::vector<OutlineEntry> entries = toc ? toc->outline() : buildOutline(view.textStorage().text());
    const auto index = TableOfContentsLayout::entry(event.point.y() - frame->top(), int(entries.size()),
                                                    view.style().baseSize());
    if (!index)
        return false;
    const OutlineEntry &entry = entries[std::size_t(*index)];
    if (!entry.anchorID)
        return false;
    // The outline stores no positions, since edits move them; the anchor is looked up in the
    // current structure at the time of the click.
    const auto location = view.structure().headingLocation(*entry.anchorID);
    if (!location)
        return false;
    revealHeading(view, *location);
    return true;
}

void TableOfContents::revealHeading(TovraTextView &view, qsizetype location)
{
    // Unfolding goes first, so the paragraph, the caret and the scroll are all worked out on the
    // text as it stands afterwards. The caret moves even when the view has no host to scroll.
    Folding::reveal(view, location, QStringLiteral("Expand"));
    const auto p = view.structure().paragraph(location);
    view.selection().setSelectedRange(TextRange(p.content.location, 0));
    TextViewHost *host = view.host();
    if (!host)
        return;
    host->scrollLocationToTop(p.content.location, headingMargin);
    // An empty heading has no text to mark; an earlier jump's marker goes.
    host->showFindIndicator(p.content);
}

} // namespace tovra
