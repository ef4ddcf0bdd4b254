#include "TovraEditor/FloatPictureLayout.h"

#include "TovraEditor/ResourceAttachment.h"
#include "TovraEditor/ResourceRendering.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"
#include "TovraText/TextLayoutEngine.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

const QChar floatObjectCharacter(Projection::attachmentCharacter);

bool holdsWrappedPicture(const AttributedText &text, TextRange range)
{
    for (qsizetype i = text.indexOf(floatObjectCharacter, range.location); i >= 0 && i < range.end();
         i = text.indexOf(floatObjectCharacter, i + 1)) {
        const ImageAttributes *image = Projection::blockAttribute(text, i)->kind().imageAttributes();
        if (image && image->wrap)
            return true;
    }
    return false;
}

} // namespace

FloatPictureLayout::FloatPictureLayout(TovraTextView &view, TextLayoutEngine &engine, double padding)
    : m_view(view), m_engine(engine), m_padding(padding)
{
    m_view.addObserver(this);
}

FloatPictureLayout::~FloatPictureLayout() { m_view.removeObserver(this); }

void FloatPictureLayout::storageReported(const TextStorage::EditReport &report)
{
    if (m_applying)
        return;
    const TextRange edited = report.editedRange;
    const qsizetype delta = report.changeInLength;
    const qsizetype oldEnd = edited.end() - delta;
    for (Stored &stored : m_floats) {
        if (stored.anchor >= oldEnd)
            stored.anchor += delta;
        else if (stored.anchor >= edited.location)
            m_full = true;
    }
    // A picture itself changed, came or went: everything is placed again. Only the edited
    // span is looked at: typing must not scan on to the next picture.
    const TextRange within = edited.clamped(m_view.textStorage().length());
    m_view.textStorage().text().forEachPiece(within, [&](QStringView piece) {
        if (piece.contains(floatObjectCharacter))
            m_full = true;
    });
    if (m_dirty) {
        qsizetype start = m_dirty->location;
        qsizetype end = m_dirty->end();
        if (end >= oldEnd)
            end += delta;
        else if (end > edited.location)
            end = edited.end();
        start = std::min(start, edited.location);
        end = std::max({end, edited.end(), start});
        m_dirty = TextRange(start, end - start);
    } else {
        m_dirty = edited;
    }
}

double FloatPictureLayout::anchorParagraphTop(const Stored &stored) const
{
    return m_engine.paragraphCount() ? m_engine.top(m_engine.paragraphIndex(stored.anchor)) : 0;
}

QRectF FloatPictureLayout::rectOf(const Stored &stored) const
{
    return QRectF(QPointF(stored.x, anchorParagraphTop(stored) + stored.dy), stored.size);
}

FloatPictureLayout::Placement FloatPictureLayout::placementOf(const Stored &stored) const
{
    return Placement{rectOf(stored), stored.side, stored.anchor};
}

std::vector<FloatPictureLayout::Placement> FloatPictureLayout::floats() const
{
    std::vector<Placement> out;
    out.reserve(m_floats.size());
    for (const Stored &stored : m_floats)
        out.push_back(placementOf(stored));
    return out;
}

std::vector<qsizetype> FloatPictureLayout::placedPictures() const
{
    std::vector<qsizetype> out;
    out.reserve(m_floats.size());
    for (const Stored &stored : m_floats)
        out.push_back(stored.anchor);
    return out;
}

std::vector<FloatPictureLayout::Anchor> FloatPictureLayout::anchors(const TextStorage &storage, TextRange range)
{
    const AttributedText &text = storage.text();
    range = range.clamped(text.length());
    std::vector<Anchor> out;
    for (qsizetype i = text.indexOf(floatObjectCharacter, range.location); i >= 0 && i < range.end();
         i = text.indexOf(floatObjectCharacter, i + 1)) {
        const auto block = Projection::blockAttribute(text, i);
        const ImageAttributes *image = block->kind().imageAttributes();
        if (!image || !image->wrap || storage.isHidden(i))
            continue;
        out.push_back(Anchor{i, *image, block->depth()});
    }
    return out;
}

bool FloatPictureLayout::clearsFloats(const AttributedText &text, qsizetype location)
{
    if (location < 0 || location >= text.length() || !text.attribute(AttributeKey::Block, location))
        return false;
    const auto block = Projection::blockAttribute(text, location);
    if (block->kind().isCodeBlock() || block->kind().isAtom())
        return true;
    if (const auto &list = block->list())
        for (const ListLevel &level : list->levels)
            if (!level.kind.hasItems())
                return true;
    return false;
}

void FloatPictureLayout::noteEdit(TextRange range, const TextStorage &storage)
{
    if (!m_mayHaveFloats && holdsWrappedPicture(storage.text(), range))
        m_mayHaveFloats = true;
    if (m_mayHaveFloats)
        setNeedsLayout();
}

void FloatPictureLayout::setNeedsLayout()
{
    if (needsLayout)
        return;
    needsLayout = true;
    // A turn already asked for serves: typing lays out at once and would only pile up turns.
    if (m_turnPending)
        return;
    m_turnPending = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [this, alive] {
        if (alive.expired())
            return;
        m_turnPending = false;
        if (!needsLayout)
            return;
        needsLayout = false;
        layout();
    });
}

double FloatPictureLayout::columnWidth() const
{
    return m_view.host() ? m_view.host()->textContainerWidth() : m_engine.width() + 2 * m_padding;
}

std::optional<double> FloatPictureLayout::anchorTop(qsizetype location)
{
    if (m_engine.paragraphCount() == 0)
        return std::nullopt;
    const int index = m_engine.paragraphIndex(location);
    const ParagraphLayout &layout = m_engine.layout(index);
    const double lineTop = layout.lines().empty() ? 0 : layout.lines().front().frame.top();
    return m_engine.top(index) + lineTop;
}

FloatInset FloatPictureLayout::insetFor(qsizetype paragraphStart, double top, const std::vector<Placement> &beside,
                                        bool isAnchor)
{
    double clear = 0;
    for (const Placement &p : beside)
        clear = std::max(clear, p.rect.bottom() + gapBelow - top);
    const AttributedText &text = m_view.textStorage().text();
    if (isAnchor || clearsFloats(text, paragraphStart))
        return FloatInset(0, 0, clear);
    const double width = columnWidth();
    double left = 0;
    double right = 0;
    for (const Placement &p : beside) {
        if (p.side == ImageAttributes::Wrap::left)
            left = std::max(left, p.rect.right() + gapBeside - m_padding);
        else
            right = std::max(right, width - m_padding - (p.rect.left() - gapBeside));
    }
    const double depth = double(Projection::blockAttribute(text, paragraphStart)->depth());
    if (width - 2 * m_padding - depth * m_view.style().indentPerLevel() - left - right < narrowestText)
        return FloatInset(0, 0, clear);
    return FloatInset(left, right, 0);
}

bool FloatPictureLayout::apply(const FloatInset &inset, TextRange range)
{
    TextStorage &storage = m_view.textStorage();
    range = range.clamped(storage.length());
    if (range.isEmpty())
        return false;
    const AttributeValue *current = storage.text().attribute(AttributeKey::FloatInset, range.location);
    const FloatInset *old = current ? current->as<FloatInset>() : nullptr;
    if (old ? old->equals(inset) : inset.isEmpty())
        return false;
    EditorTextSystem &system = m_view.textSystem();
    const bool was = system.applyingDisplayAttributes;
    system.applyingDisplayAttributes = true;
    m_applying = true;
    storage.beginEditing();
    if (inset.isEmpty())
        storage.removeAttribute(AttributeKey::FloatInset, range);
    else
        storage.addAttribute(AttributeKey::FloatInset, AttributeValue(std::make_shared<const FloatInset>(inset)), range);
    m_view.style().restyle(storage, range, std::nullopt, false, false);
    storage.endEditing();
    m_applying = false;
    system.applyingDisplayAttributes = was;
    return true;
}

QRectF FloatPictureLayout::place(const Anchor &anchor, double top)
{
    const double indent = m_view.style().indentPerLevel();
    const double width = columnWidth();
    const double available = std::max(width - 2 * m_padding - indent * double(anchor.depth), 60.0);
    const double offered = anchor.image.displayWidth ? std::max(available - narrowestText - gapBeside, 80.0)
                                                     : available * 0.5;
    const auto *renderer = dynamic_cast<const ResourceRendering *>(m_view.layoutHelpers().resourceRendering);
    BlockKind flowing = BlockKind::image([&] {
        ImageAttributes image = anchor.image;
        image.wrap.reset();
        return image;
    }());
    const QSizeF size = ResourceAttachment::layout(flowing, ResourceAttachment::info(flowing, renderer), offered).size;
    const double x = anchor.image.wrap == ImageAttributes::Wrap::right ? width - m_padding - size.width()
                                                                      : m_padding + indent * double(anchor.depth);
    return QRectF(std::round(x), std::round(top), std::round(size.width()), std::round(size.height()));
}

void FloatPictureLayout::removeInsets(const std::set<qsizetype> &keep)
{
    const AttributedText &text = m_view.textStorage().text();
    std::vector<TextRange> stale;
    text.enumerateRuns(TextRange(0, text.length()), [&](TextRange run, const AttributeSet &attributes) {
        if (!attributes.contains(AttributeKey::FloatInset))
            return;
        for (const auto &p : Projection::paragraphs(text, run))
            if (!keep.contains(p.content.location) && (stale.empty() || stale.back() != p.full()))
                stale.push_back(p.full());
    });
    for (const TextRange &range : stale)
        apply(FloatInset(), range);
}

void FloatPictureLayout::layoutPass(std::vector<Anchor> found, std::size_t next, std::vector<Placement> placed,
                                    std::optional<qsizetype> stopAfter, std::size_t storedUntil)
{
    const qsizetype L = m_view.length();
    // `found` starts at the picture `next`. Past what it holds, the stored pictures up to
    // `storedUntil` follow, taken only once the pass reaches them: typing seldom goes past the
    // next picture.
    const std::size_t base = next;
    const auto has = [&](std::size_t k) {
        while (base + found.size() <= k && base + found.size() < storedUntil) {
            const Stored &s = m_floats[base + found.size()];
            found.push_back(Anchor{s.anchor, s.image, s.depth});
        }
        return k < base + found.size();
    };
    const auto at = [&](std::size_t k) -> const Anchor & { return found[k - base]; };
    std::set<qsizetype> keep;
    // The pictures above `next` keep their places, and those past the edit stay as last
    // placed: only the ones between are replaced, without copying the rest.
    const std::size_t keptAbove = std::min(next, m_floats.size());
    std::size_t keptFrom = m_floats.size();
    std::vector<Stored> stored;
    qsizetype position = has(next) ? at(next).location : L;
    while (position < L && m_engine.paragraphCount() > 0) {
        const Projection::Paragraph paragraph = Projection::paragraph(m_view.textStorage().text(), position);
        const TextRange full = paragraph.full();
        const bool isAnchor = has(next) && paragraph.content.location == at(next).location;
        const int index = m_engine.paragraphIndex(paragraph.content.location);
        m_engine.layout(index);
        const double top = m_engine.top(index);
        std::vector<Placement> beside;
        for (const Placement &p : placed)
            if (top < p.rect.bottom() + gapBelow)
                beside.push_back(p);
        if (beside.empty() && !isAnchor) {
            if (stopAfter && position > *stopAfter) {
                // Past the edit, beside nothing and inset by nothing: what follows is as it was.
                if (m_view.textStorage().text().attribute(AttributeKey::FloatInset, paragraph.content.location)) {
                    apply(FloatInset(), full);
                    position = std::max(full.end(), position + 1);
                    continue;
                }
                keptFrom = std::size_t(std::find_if(m_floats.begin(), m_floats.end(),
                                                    [&](const Stored &s) { return s.anchor >= position; })
                                       - m_floats.begin());
                break;
            }
            if (!has(next) || at(next).location >= L)
                break;
            position = at(next).location;
            continue;
        }
        const FloatInset inset = insetFor(paragraph.content.location, top, beside, isAnchor);
        if (!inset.isEmpty())
            keep.insert(paragraph.content.location);
        if (apply(inset, full))
            m_engine.layout(m_engine.paragraphIndex(paragraph.content.location));
        if (isAnchor) {
            const auto anchorY = anchorTop(at(next).location);
            if (!anchorY)
                break;
            const QRectF rect = place(at(next), *anchorY);
            const auto side = at(next).image.wrap.value_or(ImageAttributes::Wrap::left);
            placed.push_back(Placement{rect, side, at(next).location});
            const double paragraphTop = m_engine.top(m_engine.paragraphIndex(at(next).location));
            stored.push_back(Stored{at(next).location, side, rect.x(), rect.y() - paragraphTop, rect.size(),
                                    at(next).image, at(next).depth});
            ++next;
        }
        position = std::max(full.end(), position + 1);
    }
    if (!stopAfter) {
        removeInsets(keep);
        m_mayHaveFloats = !found.empty();
    }
    if (keptFrom == m_floats.size() && keptAbove == 0) {
        m_floats = std::move(stored);
    } else {
        const auto from = m_floats.begin() + qsizetype(keptAbove);
        const std::size_t replaced = std::max(keptFrom, keptAbove) - keptAbove;
        const std::size_t common = std::min(replaced, stored.size());
        std::move(stored.begin(), stored.begin() + qsizetype(common), from);
        if (replaced > common)
            m_floats.erase(from + qsizetype(common), from + qsizetype(replaced));
        else
            m_floats.insert(from + qsizetype(common), std::make_move_iterator(stored.begin() + qsizetype(common)),
                            std::make_move_iterator(stored.end()));
    }
    m_extent = 0;
    for (const Stored &s : m_floats)
        m_extent = std::max(m_extent, s.dy + s.size.height());
}

bool FloatPictureLayout::incrementalPass()
{
    if (!m_dirty)
        return true;
    const TextRange dirty = *m_dirty;
    if (m_floats.empty())
        return true;
    // The last picture at or above the edit; the pictures above it stay placed.
    std::size_t next = 0;
    while (next + 1 < m_floats.size() && m_floats[next + 1].anchor <= dirty.location)
        ++next;
    if (m_floats[next].anchor > dirty.end())
        return true;
    // The pass reads the pictures from `next` on; those above it keep their stored places.
    // The pictures up to the first past the edit are read from the text again; any edit of a
    // later one has already asked for a full layout, so those are taken as stored.
    std::vector<Anchor> found;
    const AttributedText &text = m_view.textStorage().text();
    for (std::size_t i = next; i < m_floats.size(); ++i) {
        const Stored &s = m_floats[i];
        if (i > next && m_floats[i - 1].anchor > dirty.end())
            break;
        if (s.anchor < 0 || s.anchor >= text.length())
            return false;
        const auto block = Projection::blockAttribute(text, s.anchor);
        const ImageAttributes *image = block->kind().imageAttributes();
        if (!image || !image->wrap || text.characterAt(s.anchor) != floatObjectCharacter)
            return false;
        found.push_back(Anchor{s.anchor, *image, block->depth()});
    }
    // Of the pictures above, only those reaching down to the picture at `next` can sit beside
    // what the pass lays out. Anchor tops grow down the text, so the walk up stops at the
    // first picture that cannot reach that far.
    const double from = anchorParagraphTop(m_floats[next]);
    std::vector<Placement> placed;
    for (std::size_t i = next; i-- > 0;) {
        if (anchorParagraphTop(m_floats[i]) + m_extent + gapBelow <= from)
            break;
        placed.push_back(placementOf(m_floats[i]));
    }
    std::reverse(placed.begin(), placed.end());
    layoutPass(std::move(found), next, std::move(placed), dirty.end(), m_floats.size());
    return true;
}

void FloatPictureLayout::layout()
{
    const double width = columnWidth();
    const bool full = m_full || width != m_laidOutWidth || !m_mayHaveFloats;
    m_full = false;
    m_lastFull = full;
    m_laidOutWidth = width;
    m_lastPasses = 0;
    if (!full && incrementalPass()) {
        m_dirty.reset();
        m_lastPasses = 1;
    } else {
        m_dirty.reset();
        m_lastFull = true;
        const AttributedText &text = m_view.textStorage().text();
        for (int pass = 0; pass < maximumPasses; ++pass) {
            layoutPass(m_mayHaveFloats ? anchors(m_view.textStorage(), TextRange(0, text.length())) : std::vector<Anchor>{}, 0, {},
                       std::nullopt, 0);
            ++m_lastPasses;
            const bool settled = std::all_of(m_floats.begin(), m_floats.end(), [this](const Stored &s) {
                const auto top = anchorTop(s.anchor);
                return !top || std::abs(*top - rectOf(s).top()) <= 1;
            });
            if (settled)
                break;
        }
    }
    m_dirty.reset();
    if (TextViewHost *host = m_view.host())
        host->needsDisplay();
}

void FloatPictureLayout::resourcesChanged()
{
    if (!m_mayHaveFloats)
        return;
    m_full = true;
    setNeedsLayout();
}

void FloatPictureLayout::selectionChanged()
{
    if (!m_floats.empty() && m_view.host())
        m_view.host()->needsDisplay();
}

std::optional<QRectF> FloatPictureLayout::frame(qsizetype location) const
{
    for (const Stored &s : m_floats)
        if (s.anchor == location)
            return rectOf(s);
    return std::nullopt;
}

double FloatPictureLayout::bottom() const
{
    // From the last picture up, until no picture above can reach lower (see incrementalPass).
    double lowest = 0;
    for (std::size_t i = m_floats.size(); i-- > 0;) {
        const double top = anchorParagraphTop(m_floats[i]);
        if (top + m_extent <= lowest)
            break;
        lowest = std::max(lowest, top + m_floats[i].dy + m_floats[i].size.height());
    }
    return lowest;
}

void FloatPictureLayout::paint(QPainter &painter, QPointF origin, bool dark) const
{
    const AttributedText &text = m_view.textStorage().text();
    auto *renderer = dynamic_cast<ResourceRendering *>(m_view.layoutHelpers().resourceRendering);
    const TextRange selection = m_view.selection().selectedRange();
    const QRectF clip = painter.clipBoundingRect();
    for (const Stored &s : m_floats) {
        const Placement p = placementOf(s);
        const QRectF rect = p.rect.translated(origin);
        if (!clip.isEmpty() && !clip.intersects(rect))
            continue;
        if (p.anchor >= text.length())
            continue;
        const BlockKind &kind = Projection::blockAttribute(text, p.anchor)->kind();
        if (!kind.imageAttributes())
            continue;
        const bool selected = selection.length == 1 && selection.location == p.anchor;
        ResourceAttachment::draw(painter, kind, renderer, selected, rect, dark);
    }
}

} // namespace tovra
