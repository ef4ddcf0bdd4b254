// The edit gate: refuses or rewrites edits that would remove the final "\n", records what
// the post-edit pipeline must repair and canonicalise, and asks for a revision before a
// large paste or deletion. Also the canonicalisation of the edited paragraphs' structure.
#include "TovraEditor/TovraTextView.h"

#include <numeric>
#include <typeinfo>

namespace tovra {

namespace {

constexpr qsizetype largePaste = 5000;
constexpr qsizetype largeDeletion = 2000;
constexpr double quietSeconds = 1.0;
constexpr std::size_t rememberedStates = 16;

bool holdsStructure(QStringView text)
{
    return text.contains(QChar(Projection::terminator)) || text.contains(QChar(Projection::attachmentCharacter));
}

bool holdsStructure(const AttributedText &text, TextRange range)
{
    bool holds = false;
    text.forEachPiece(range, [&](QStringView piece) { holds = holds || holdsStructure(piece); });
    return holds;
}

} // namespace

bool TovraTextView::shouldChangeText(TextRange range, const std::optional<QString> &string)
{
    std::optional<std::vector<QString>> strings;
    if (string)
        strings = std::vector<QString>{*string};
    return shouldChangeText(std::vector<TextRange>{range}, strings);
}

bool TovraTextView::shouldChangeText(const std::vector<TextRange> &ranges,
                                     const std::optional<std::vector<QString>> &strings)
{
    if (!isEditable())
        return false;
    if (m_delegate && ranges.size() == 1 && strings && strings->size() == 1
        && !m_delegate->allowsTextChange(ranges.front(), strings->front()))
        return false;
    m_pipeline.cancelGripForCaret();
    if (m_pastedTodos->hasOffer())
        dismissPastedTodoOffer();
    if (m_pipeline.beginTurnEdit())
        onNextTurn([this] { m_pipeline.endTurn(); });
    const auto checkpoint = largeEditCheckpoint(ranges, strings);
    const qsizetype L = length();

    // Post-edit starts: each range shifted by the edits of the ranges before it.
    std::vector<std::size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ranges[a].location < ranges[b].location; });
    std::vector<qsizetype> start(ranges.size());
    qsizetype shift = 0;
    for (std::size_t i : order) {
        start[i] = ranges[i].location + shift;
        if (strings && i < strings->size())
            shift += (*strings)[i].size() - ranges[i].length;
    }

    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const TextRange range = ranges[i];
        const QString *r = strings && i < strings->size() ? &(*strings)[i] : nullptr;
        if (r && L >= 1 && range.end() >= L && !r->endsWith(QChar(Projection::terminator))) {
            // The edit would remove the final "\n": make it without it, or refuse it.
            const qsizetype shorter = L - 1 - range.location;
            if (ranges.size() == 1 && range.length >= 1 && (shorter >= 1 || !r->isEmpty())) {
                const TextRange rewritten(range.location, std::max<qsizetype>(shorter, 0));
                if (checkpoint)
                    checkpoint();
                noteStructuralChange(rewritten, r->size(), rewritten, *r);
                m_pipeline.recordResource(TextRange(range.location, r->size()));
                replaceCharacters(rewritten, AttributedText(*r, m_typingAttributes));
                m_selectedRanges = {TextRange(range.location + r->size(), 0)};
                didChangeText();
                setSelectedRanges(m_selectedRanges);
            }
            return false;
        }
        if (r && !range.isEmpty() && m_hasTaskProvider)
            for (const TaskBlock &task : taskBlocks(range))
                m_removedTaskCandidates.push_back(task);
        const qsizetype n = r ? r->size() : range.length;
        const bool structural = !r || holdsStructure(*r)
            || (!range.isEmpty() && holdsStructure(m_storage.text(), range));
        if (structural) {
            m_pipeline.markStructural();
            m_pipeline.recordCanonical(TextRange(start[i], n));
        }
        m_pipeline.recordResource(TextRange(start[i], n));
        if (r && !r->isEmpty())
            m_pipeline.recordInserted(TextRange(start[i], r->size()));
    }
    if (checkpoint)
        checkpoint();
    return true;
}

void TovraTextView::noteStructuralChange(TextRange range, qsizetype replacementLength, TextRange replaced,
                                         const std::optional<QString> &replacement)
{
    const bool structural = !replacement || holdsStructure(*replacement)
        || (!replaced.isEmpty() && holdsStructure(m_storage.text(), replaced));
    if (!structural)
        return;
    m_pipeline.markStructural();
    m_pipeline.recordCanonical(TextRange(range.location, replacementLength));
}

std::function<void()> TovraTextView::largeEditCheckpoint(const std::vector<TextRange> &ranges,
                                                         const std::optional<std::vector<QString>> &strings)
{
    if (!m_delegate || m_pipeline.isRewriting() || m_pipeline.isMovingBlocks() || length() == 0 || !strings)
        return {};
    qsizetype inserted = 0;
    for (const QString &s : *strings)
        inserted += s.size();
    EditCheckpoint reason;
    if (inserted >= largePaste)
        reason = EditCheckpoint::largePaste;
    else if (removedSize(ranges) >= largeDeletion)
        reason = EditCheckpoint::largeDeletion;
    else
        return {};
    const double now = m_delegate->now();
    if (m_lastCheckpoint && m_lastCheckpoint->reason == reason && now - m_lastCheckpoint->at < quietSeconds)
        return {};
    const std::size_t h = m_storage.text().contentHash();
    if (std::find(m_recordedStates.begin(), m_recordedStates.end(), h) != m_recordedStates.end())
        return {};
    return [this, now, reason, h] {
        m_lastCheckpoint = Checkpoint{now, reason};
        m_recordedStates.push_back(h);
        if (m_recordedStates.size() > rememberedStates)
            m_recordedStates.erase(m_recordedStates.begin());
        m_delegate->checkpoint(snapshot(), reason);
    };
}

qsizetype TovraTextView::removedSize(const std::vector<TextRange> &ranges) const
{
    qsizetype total = 0;
    for (const TextRange &r : ranges)
        total += r.length;
    if (total >= largeDeletion)
        return total;
    for (const TextRange &r : ranges)
        m_storage.text().enumerateRuns(r.clamped(length()), [&](TextRange, const AttributeSet &a) {
            const auto b = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
            if (const TableData *table = b->kind().tableData())
                total += table->plainText().size();
        });
    return total;
}

void TovraTextView::canonicalizeStructure(TextRange around)
{
    const qsizetype L = length();
    if (L == 0)
        return;
    const AttributedText &text = m_storage.text();
    auto hasList = [&](qsizetype paragraphStart) { return bool(Projection::blockAttribute(text, paragraphStart)->list()); };

    qsizetype windowStart = Projection::paragraphStart(text, std::min(around.location, L - 1));
    while (windowStart > 0) {
        const qsizetype before = Projection::paragraphStart(text, windowStart - 1);
        if (!hasList(before))
            break;
        windowStart = before;
    }
    qsizetype windowEnd = Projection::paragraph(text, std::min(around.end(), L - 1)).full().end();
    while (windowEnd < L && hasList(windowEnd))
        windowEnd = Projection::paragraph(text, windowEnd).full().end();

    const auto paras = Projection::paragraphs(text, TextRange(windowStart, windowEnd - windowStart));
    std::vector<Block> shapes;
    shapes.reserve(paras.size());
    for (const auto &p : paras)
        shapes.push_back(Projection::blockAttribute(text, p.content.location)->shape());

    QSet<QString> reserved;
    auto collectAnchors = [&](TextRange r) {
        // The runs of one paragraph share its block attribute: look at each once.
        const AttributeObject *last = nullptr;
        text.enumerateRuns(r, [&](TextRange, const AttributeSet &a) {
            const auto &entries = a.entries();
            if (entries.empty() || entries.front().first != AttributeKey::Block)
                return;
            const AttributeObject *o = entries.front().second.object();
            if (!o || o == last || typeid(*o) != typeid(BlockAttribute))
                return;
            last = o;
            const auto *b = static_cast<const BlockAttribute *>(o);
            if (b->isHeading() && b->anchorID())
                reserved.insert(*b->anchorID());
        });
    };
    // Only headings take anchors, so a window without one needs no scan of the rest.
    if (std::any_of(shapes.begin(), shapes.end(), [](const Block &b) { return b.kind.isHeading(); })) {
        collectAnchors(TextRange(0, windowStart));
        collectAnchors(TextRange(windowEnd, L - windowEnd));
    }

    const std::vector<Block> canonical = Blocks::canonicalize(shapes, reserved, {}, [this] { return delegate().makeID(); });
    if (canonical.size() != shapes.size())
        return;
    std::vector<std::pair<TextRange, BlockAttribute::Pointer>> changes;
    for (std::size_t i = 0; i < paras.size(); ++i) {
        auto wanted = BlockAttribute::make(canonical[i]);
        bool same = true;
        text.enumerateRuns(paras[i].full(), [&](TextRange, const AttributeSet &a) {
            const AttributeValue *v = a.value(AttributeKey::Block);
            const BlockAttribute *b = v ? v->as<BlockAttribute>() : nullptr;
            if (!b || !b->equals(*wanted))
                same = false;
        });
        if (!same)
            changes.emplace_back(paras[i].full(), std::move(wanted));
    }
    if (changes.empty())
        return;

    const auto guard = m_pipeline.canonicalizing();
    const TextRange span(changes.front().first.location, changes.back().first.end() - changes.front().first.location);
    if (!span.isEmpty()) {
        const QString name = m_undo.undoActionName().isEmpty() ? TextUndo::typingName : m_undo.undoActionName();
        m_pipeline.markStructural();
        const auto savedSelection = m_selectedRanges;
        if (shouldChangeText(span, std::nullopt)) {
            rewriteAttributes(span, [&](TextStorage &storage) {
                for (const auto &[range, attribute] : changes) {
                    std::vector<ResourceCharacter> resources;
                    if (!attribute->kind().isAtom())
                        resources = resourceCharacters(range);
                    storage.addAttribute(AttributeKey::Block, AttributeValue(attribute), range);
                    for (const auto &r : resources)
                        storage.addAttribute(AttributeKey::Block, AttributeValue(r.block), TextRange(r.location, 1));
                }
            });
            didChangeText();
            m_undo.setActionName(name);
            m_selectedRanges = savedSelection;
            setSelectedRanges(savedSelection);
        }
    }
}

} // namespace tovra
