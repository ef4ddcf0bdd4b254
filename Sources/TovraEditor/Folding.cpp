#include "TovraEditor/Folding.h"

#include "TovraCore/Folds.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <algorithm>

namespace tovra {

namespace {

const AttributedText &foldText(const TovraTextView &view) { return view.textStorage().text(); }

void foldBeep(const TovraTextView &view)
{
    if (view.host())
        view.host()->beep();
}

bool foldHasClosedToggle(const BlockAttribute &b)
{
    if (!b.list())
        return false;
    return std::any_of(b.list()->levels.begin(), b.list()->levels.end(),
                       [](const ListLevel &l) { return l.kind.isToggle() && !l.kind.isOpen(); });
}

// Every paragraph of the text with the shape of its block; shapes of paragraphs sharing one
// attribute are built once.
struct FoldShapes {
    std::vector<Projection::Paragraph> paragraphs;
    std::vector<Block> blocks;
};

FoldShapes foldShapes(const TovraTextView &view)
{
    FoldShapes out;
    const AttributedText &text = foldText(view);
    if (text.length() == 0)
        return out;
    out.paragraphs = Projection::paragraphs(text.string(), TextRange(0, text.length()));
    out.blocks.reserve(out.paragraphs.size());
    const BlockAttribute *last = nullptr;
    for (const auto &p : out.paragraphs) {
        const auto b = Projection::blockAttribute(text, p.content.location);
        if (b.get() == last)
            out.blocks.push_back(out.blocks.back());
        else
            out.blocks.push_back(b->shape());
        last = b.get();
    }
    return out;
}

// Runs `work` on the next turn unless `alive` is gone by then.
void foldNextTurn(const std::shared_ptr<bool> &alive, std::function<void()> work)
{
    if (!QCoreApplication::instance())
        return;
    std::weak_ptr<bool> weak = alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, work = std::move(work)] {
            if (!weak.expired())
                work();
        },
        Qt::QueuedConnection);
}

// The start of the innermost heading whose section holds the paragraph at `start`. Sections
// nest (one a later paragraph ends, it ends those opened inside it too), so that is the
// nearest heading before it that no paragraph in between ends: only the paragraphs back to
// it are read.
std::optional<qsizetype> foldOwner(const TovraTextView &view, qsizetype start)
{
    const AttributedText &text = foldText(view);
    std::vector<Block> after; // the paragraphs after the heading looked at, up to `start`
    const BlockAttribute *last = nullptr;
    const auto shapeOf = [&](qsizetype at) {
        const auto b = Projection::blockAttribute(text, at);
        if (b.get() != last || after.empty())
            after.push_back(b->shape());
        else
            after.push_back(after.back());
        last = b.get();
        return b;
    };
    shapeOf(start);
    for (qsizetype at = start; at > 0;) {
        at = Projection::paragraphStart(text.string(), at - 1);
        const auto b = Projection::blockAttribute(text, at);
        if (b->isHeading()) {
            Folds::Walker walker;
            walker.visitHidden(b->shape());
            const Folds::Walker::Section &section = walker.sections.back();
            if (std::none_of(after.begin(), after.end(), [&](const Block &x) { return section.endsAt(x); }))
                return at;
        }
        shapeOf(at);
    }
    return std::nullopt;
}

// The fold at a location: a heading paragraph start, or a toggle with its state.
struct FoldAt {
    std::optional<qsizetype> heading;
    std::optional<std::pair<QString, bool>> toggle;
};

FoldAt foldAt(const TovraTextView &view, qsizetype location)
{
    FoldAt out;
    const auto p = view.structure().paragraph(location);
    const auto b = Projection::blockAttribute(foldText(view), p.content.location);
    if (b->isHeading()) {
        out.heading = p.content.location;
        return out;
    }
    if (b->list())
        for (auto it = b->list()->levels.rbegin(); it != b->list()->levels.rend(); ++it)
            if (it->kind.isToggle()) {
                out.toggle = std::pair(it->listID, it->kind.isOpen());
                return out;
            }
    out.heading = foldOwner(view, p.content.location);
    return out;
}

// Calls `visit(start, block)` for each paragraph in order (`ends`: where each ends), reading
// the runs with one forward cursor instead of a search per paragraph.
template <typename Visit>
void foldEachBlock(const AttributedText &text, const std::vector<qsizetype> &ends, Visit &&visit)
{
    std::size_t run = 0;
    qsizetype position = 0;
    // Like paragraphs share their first run's set and their block attribute: each is read
    // only when it changes.
    const AttributeSet *lastSet = nullptr;
    const AttributeObject *lastObject = nullptr;
    const BlockAttribute *block = BlockAttribute::paragraph().get();
    for (const qsizetype end : ends) {
        while (run + 1 < text.runCount() && text.runStart(run + 1) <= position)
            ++run;
        // The block as the run holds it: no owner counted for each of thousands of paragraphs.
        const AttributeSet &set = text.runAttributes(run);
        if (!lastSet || set != *lastSet) {
            lastSet = &set;
            const AttributeValue *value = set.value(AttributeKey::Block);
            const AttributeObject *object = value ? value->object() : nullptr;
            if (object != lastObject) {
                const auto *cast = object ? dynamic_cast<const BlockAttribute *>(object) : nullptr;
                block = cast ? cast : BlockAttribute::paragraph().get();
                lastObject = object;
            }
        }
        visit(position, *block);
        position = end;
    }
}

// Where each paragraph of the text ends (after its line feed).
std::vector<qsizetype> foldParagraphEnds(const QString &string)
{
    std::vector<qsizetype> ends;
    for (qsizetype position = 0; position < string.size();) {
        const auto terminator = Projection::nextTerminator(string, position);
        position = terminator ? *terminator + 1 : string.size();
        ends.push_back(position);
    }
    return ends;
}

void foldCaretToContentEnd(TovraTextView &view, qsizetype paragraphStart)
{
    const auto p = view.structure().paragraph(paragraphStart);
    view.selection().setSelectedRange(TextRange(p.content.end(), 0));
}

} // namespace

// ---------------------------------------------------------------------------
// The layout

Folding::Folding(TovraTextView &view) : m_view(view)
{
    m_mayHaveFolds = containsFold(foldText(view), TextRange(0, view.length()));
    view.layoutHelpers().foldLayout = this;
    // Hidden paragraphs are display state: a text opened with folds shows them folded at once.
    if (m_mayHaveFolds)
        update();
}

Folding::~Folding()
{
    if (m_view.layoutHelpers().foldLayout == this)
        m_view.layoutHelpers().foldLayout = nullptr;
}

Folding *Folding::of(const TovraTextView &view) { return dynamic_cast<Folding *>(view.layoutHelpers().foldLayout); }

bool Folding::containsFold(const AttributedText &text, TextRange range)
{
    range = range.clamped(text.length());
    bool found = false;
    text.enumerateRuns(range, [&](TextRange, const AttributeSet &a) {
        if (found)
            return;
        const auto b = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
        found = b->collapsed() || foldHasClosedToggle(*b);
    });
    return found;
}

void Folding::setNeedsUpdate()
{
    if (std::exchange(needsUpdate, true))
        return;
    TovraTextView *view = &m_view;
    foldNextTurn(m_alive, [view] { view->flushDeferredLayout(); });
}

void Folding::noteEdit(TextRange range, bool structural, const TextStorage &storage)
{
    // Typing inside a paragraph never changes what is folded.
    if (!structural)
        return;
    // A fold change's own edit carries its hidden state: only what follows it is left.
    if (std::exchange(m_ownEdit, false)) {
        needsUpdate = true;
        return;
    }
    if (!m_mayHaveFolds) {
        if (!containsFold(storage.text(), range))
            return;
        m_mayHaveFolds = true;
    }
    setNeedsUpdate();
}

void Folding::update()
{
    // A fold change wrote its hidden state in its own edit: what is left is what follows it.
    if (const auto applied = std::exchange(m_appliedInEdit, std::nullopt)) {
        if (*applied)
            afterHiddenChange();
        return;
    }
    if (m_view.selection().hasMarkedText() || m_view.length() == 0)
        return;
    const std::vector<FoldChange> changes = hiddenChanges({}, false);
    if (changes.empty())
        return;
    TextStorage &storage = m_view.textStorage();
    {
        EditorTextSystem &system = m_view.textSystem();
        const bool was = std::exchange(system.applyingDisplayAttributes, true);
        const quint64 revision = storage.revision();
        storage.beginEditing();
        storage.setHidden(changes);
        storage.endEditing();
        keepCheckpointsAfter(revision);
        system.applyingDisplayAttributes = was;
    }
    afterHiddenChange();
}

std::vector<Folding::FoldChange> Folding::hiddenChanges(const std::vector<TextRange> &changed, bool fromCheckpoint)
{
    const AttributedText &text = foldText(m_view);
    const std::vector<qsizetype> &ends = paragraphEnds();
    const auto paragraphIndex = [&](qsizetype location) {
        return qsizetype(std::upper_bound(ends.begin(), ends.end(), location) - ends.begin());
    };
    const auto paragraphStart = [&](qsizetype index) { return index > 0 ? ends[std::size_t(index - 1)] : 0; };
    // Wanted hidden state per paragraph, walking the blocks once.
    std::vector<FoldChange> changes;
    Folds::Walker walker;
    std::size_t from = 0;
    // A fold change reaches only its changed paragraphs and the sections of its headings:
    // the walk starts at the checkpoint before the first and stops once past them. Fold flags
    // are the only block change it follows, and the walker keeps of them only whether an
    // open section is collapsed, which is read again.
    const bool partial = fromCheckpoint && !changed.empty() && checkpointsValid();
    std::vector<qsizetype> changedParagraphs;
    if (partial) {
        changedParagraphs.reserve(changed.size());
        for (TextRange r : changed)
            changedParagraphs.push_back(paragraphIndex(r.location));
        const qsizetype first = changedParagraphs.front();
        auto it = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), first,
                                   [](qsizetype i, const Checkpoint &c) { return i < c.paragraph; });
        --it; // the first checkpoint is at paragraph 0
        walker = it->walker;
        from = std::size_t(it->paragraph);
        for (Folds::Walker::Section &section : walker.sections)
            section.collapsed = Projection::blockAttribute(text, paragraphStart(section.index))->collapsed();
    } else {
        m_checkpoints.clear();
    }
    bool any = false;
    bool haveShape = false;
    const AttributeObject *lastObject = nullptr;
    Block shape;
    qsizetype position = paragraphStart(qsizetype(from));
    // The positions read ascend, so one forward walk over the runs answers them all.
    std::size_t run = position > 0 ? text.runAt(position, std::size_t(-1)) : 0;
    const auto attributesAt = [&](qsizetype index) -> const AttributeSet & {
        while (run + 1 < text.runCount() && text.runStart(run + 1) <= index)
            ++run;
        return text.runAttributes(run);
    };
    // So do the hidden ranges.
    const std::vector<TextRange> &hiddenRanges = m_view.textStorage().hiddenRanges();
    std::size_t hiddenAt = std::size_t(std::lower_bound(hiddenRanges.begin(), hiddenRanges.end(), position,
                                                        [](const TextRange &r, qsizetype l) { return r.end() <= l; })
                                       - hiddenRanges.begin());
    const qsizetype changedEnd = changed.empty() ? 0 : changed.back().end();
    for (std::size_t i = from; i < ends.size(); ++i) {
        if (!partial && i % checkpointSpacing == 0)
            m_checkpoints.push_back(Checkpoint{qsizetype(i), walker});
        // Past every changed paragraph and every section a changed heading opened.
        if (partial && position >= changedEnd
            && std::none_of(walker.sections.begin(), walker.sections.end(), [&](const Folds::Walker::Section &s) {
                   return std::binary_search(changedParagraphs.begin(), changedParagraphs.end(), s.index);
               }))
            break;
        const qsizetype end = ends[i];
        const AttributeSet &first = attributesAt(position);
        // Like paragraphs share their block attribute: compared by identity, cast only when new.
        const AttributeValue *blockValue = first.value(AttributeKey::Block);
        const AttributeObject *object = blockValue ? blockValue->object() : nullptr;
        if (!haveShape || object != lastObject) {
            const auto b = TextAttributes::blockAttribute(blockValue);
            // The walker reads only these; a whole shape copies far more per paragraph.
            shape.kind = b->kind();
            shape.collapsed = b->collapsed();
            shape.list = b->list();
            haveShape = true;
            lastObject = object;
            any = any || b->collapsed() || foldHasClosedToggle(*b);
        }
        const bool hidden = walker.visitHidden(shape);
        // Hidden when one range holds the whole paragraph, shown when none meets it.
        while (hiddenAt < hiddenRanges.size() && hiddenRanges[hiddenAt].end() <= position)
            ++hiddenAt;
        const bool isHidden = hiddenAt < hiddenRanges.size() && hiddenRanges[hiddenAt].location <= position
                              && hiddenRanges[hiddenAt].end() >= end;
        const bool isShown = hiddenAt >= hiddenRanges.size() || hiddenRanges[hiddenAt].location >= end;
        if (hidden ? !isHidden : !isShown) {
            if (!changes.empty() && changes.back().second == hidden && changes.back().first.end() == position)
                changes.back().first.length = end - changes.back().first.location;
            else
                changes.emplace_back(TextRange(position, end - position), hidden);
        }
        position = end;
    }
    if (partial) {
        // Only part of the text was seen: a fold found keeps the flag up.
        m_mayHaveFolds = m_mayHaveFolds || any;
    } else {
        m_mayHaveFolds = any;
        m_checkpointsRevision = m_view.textStorage().revision();
        m_checkpointsCharacters = m_view.textStorage().charactersRevision();
    }
    return changes;
}

bool Folding::checkpointsValid() const
{
    const TextStorage &storage = m_view.textStorage();
    return !m_checkpoints.empty() && m_checkpointsRevision == storage.revision()
           && m_checkpointsCharacters == storage.charactersRevision();
}

void Folding::keepCheckpointsAfter(quint64 revisionBefore)
{
    // The edit that just ended changed only fold flags and the look of what they hide.
    const TextStorage &storage = m_view.textStorage();
    if (m_checkpointsRevision == revisionBefore && m_checkpointsCharacters == storage.charactersRevision()
        && storage.revision() == revisionBefore + 1)
        m_checkpointsRevision = storage.revision();
}

bool Folding::writeHiddenInEdit(TextStorage &storage, const std::vector<TextRange> &changed, bool fromCheckpoint)
{
    if (m_view.selection().hasMarkedText() || storage.length() == 0)
        return false;
    std::vector<FoldChange> changes;
    if (std::exchange(m_showingAll, false)) {
        // Every fold opens: what is hidden shows, with no walk to find it.
        for (TextRange r : storage.hiddenRanges())
            changes.emplace_back(r, false);
        m_mayHaveFolds = false;
        m_checkpoints.clear();
    } else {
        changes = hiddenChanges(changed, fromCheckpoint);
    }
    // Hidden paragraphs keep their look: only the flags change, in the same batch.
    storage.setHidden(changes);
    m_appliedInEdit = !changes.empty();
    m_ownEdit = true;
    return true;
}

void Folding::afterHiddenChange()
{
    forgetHover();
    if (FloatLayout *floats = m_view.layoutHelpers().floatLayout)
        floats->needsLayout = true;
    m_view.pipeline().requestTableOfContentsRefresh();
    // The storage reports reached the layout already.
    if (m_view.host())
        m_view.host()->needsDisplay();
    moveSelectionOutOfFolds(m_view);
}

const std::vector<qsizetype> &Folding::paragraphEnds()
{
    const TextStorage &storage = m_view.textStorage();
    if (m_endsRevision && *m_endsRevision == storage.charactersRevision() && m_endsLength == storage.length())
        return m_paragraphEnds;
    m_paragraphEnds = foldParagraphEnds(storage.string());
    m_endsRevision = storage.charactersRevision();
    m_endsLength = storage.length();
    return m_paragraphEnds;
}

void Folding::forgetHover()
{
    if (!std::exchange(m_hovered, std::nullopt))
        return;
    // A fold change restyles only toggles: the heading would keep its chevron, and the next
    // hover, finding nothing hovered, would leave it there. Edits since the hover may have
    // moved the paragraph, so the mark is looked for wherever it is.
    TextStorage &storage = m_view.textStorage();
    std::vector<TextRange> marked;
    storage.text().enumerateRuns(TextRange(0, storage.length()), [&](TextRange r, const AttributeSet &a) {
        if (a.value(AttributeKey::FoldHover))
            marked.push_back(r);
    });
    if (marked.empty())
        return;
    // Only the look changes: what the walk remembered still holds.
    const bool keep = checkpointsValid();
    EditorTextSystem &system = m_view.textSystem();
    const bool was = std::exchange(system.applyingDisplayAttributes, true);
    storage.beginEditing();
    storage.removeAttribute(AttributeKey::FoldHover, marked);
    storage.endEditing();
    system.applyingDisplayAttributes = was;
    if (keep)
        m_checkpointsRevision = storage.revision();
}

void Folding::hover(std::optional<qsizetype> paragraph)
{
    if (paragraph == m_hovered)
        return;
    TextStorage &storage = m_view.textStorage();
    EditorTextSystem &system = m_view.textSystem();
    const bool was = std::exchange(system.applyingDisplayAttributes, true);
    storage.beginEditing();
    if (m_hovered && *m_hovered < storage.length()) {
        const TextRange full = m_view.structure().paragraph(*m_hovered).full();
        if (!full.isEmpty())
            storage.removeAttribute(AttributeKey::FoldHover, full);
    }
    m_hovered.reset();
    if (paragraph && *paragraph >= 0 && *paragraph < storage.length()) {
        const auto p = m_view.structure().paragraph(*paragraph);
        if (!p.full().isEmpty()) {
            storage.addAttribute(AttributeKey::FoldHover, AttributeValue(true), p.full());
            m_hovered = p.content.location;
        }
    }
    storage.endEditing();
    system.applyingDisplayAttributes = was;
    if (m_view.host())
        m_view.host()->needsDisplay();
}

// ---------------------------------------------------------------------------
// Fold changes and reveals

std::optional<TextRange> Folding::foldedRun(const TovraTextView &view, qsizetype location)
{
    if (location < 0 || location >= view.length())
        return std::nullopt;
    return view.textStorage().hiddenRun(location);
}

void Folding::setFolds(TovraTextView &view, const std::map<qsizetype, bool> &headings,
                       const std::map<QString, bool> &toggles, const QString &actionName)
{
    const AttributedText &text = foldText(view);
    if (text.length() == 0)
        return;
    struct Pick {
        Projection::Paragraph paragraph;
        BlockAttribute::Pointer next;
        bool listChanged = false;
    };
    std::vector<Pick> picks;
    // Headings alone are found where they start; toggles may be anywhere.
    std::vector<Projection::Paragraph> candidates;
    if (toggles.empty()) {
        for (const auto &[location, collapsed] : headings)
            if (location >= 0 && location < text.length())
                if (const auto p = view.structure().paragraph(location); p.content.location == location)
                    candidates.push_back(p);
    } else {
        candidates = view.structure().paragraphs(TextRange(0, text.length()));
    }
    for (const auto &p : candidates) {
        if (p.full().isEmpty())
            continue;
        const auto b = Projection::blockAttribute(text, p.content.location);
        BlockAttribute::Changes changes;
        bool changed = false;
        if (const auto h = headings.find(p.content.location); h != headings.end() && b->isHeading()
            && b->collapsed() != h->second) {
            changes.collapsed = h->second;
            changed = true;
        }
        if (b->list() && !toggles.empty()) {
            ListContext list = *b->list();
            bool listChanged = false;
            for (ListLevel &level : list.levels) {
                if (!level.kind.isToggle())
                    continue;
                const auto t = toggles.find(level.listID);
                if (t != toggles.end() && t->second != level.kind.isOpen()) {
                    level.kind = ListKind::toggle(t->second);
                    listChanged = true;
                }
            }
            if (listChanged) {
                changes.list = std::optional<ListContext>(list);
                changed = true;
            }
        }
        if (changed)
            picks.push_back(Pick{p, b->with(changes), changes.list.has_value()});
    }
    if (picks.empty())
        return;
    const TextRange range(picks.front().paragraph.content.location,
                          picks.back().paragraph.full().end() - picks.front().paragraph.content.location);
    auto changing = view.pipeline().changingFolds();
    const auto write = [&](TextStorage &storage) {
        // One batch: an atom's own block follows its paragraph's write.
        std::vector<std::pair<TextRange, AttributeValue>> writes;
        for (const Pick &pick : picks) {
            const auto atoms = view.structure().resourceCharacters(pick.paragraph.full());
            qsizetype from = pick.paragraph.full().location;
            for (const auto &atom : atoms) {
                if (!atom.block->kind().isAtom())
                    continue;
                BlockAttribute::Changes own;
                own.list = pick.next->list();
                if (atom.location > from)
                    writes.emplace_back(TextRange(from, atom.location - from), AttributeValue(pick.next));
                writes.emplace_back(TextRange(atom.location, 1), AttributeValue(atom.block->with(own)));
                from = atom.location + 1;
            }
            if (pick.paragraph.full().end() > from)
                writes.emplace_back(TextRange(from, pick.paragraph.full().end() - from), AttributeValue(pick.next));
        }
        storage.addAttribute(AttributeKey::Block, writes);
    };
    Folding *layout = of(view);
    // The hidden state follows the rewritten paragraphs. Of them only toggles change their
    // look (their markers); a heading looks the same collapsed or not. Nothing else in the
    // text changes, so the undo step keeps only these paragraphs' runs.
    std::vector<TextRange> rewritten;
    std::vector<TextRange> restyled;
    rewritten.reserve(picks.size());
    for (const Pick &pick : picks) {
        rewritten.push_back(pick.paragraph.full());
        if (pick.listChanged)
            restyled.push_back(pick.paragraph.full());
    }
    // With a fold layout the same edit writes the hidden state, so the change reaches the
    // layout as one report; the text system restyles only the toggles.
    bool inEdit = false;
    // An update still pending (another edit's) needs the whole walk.
    const bool fromCheckpoint = layout && !layout->needsUpdate;
    const quint64 revision = view.textStorage().revision();
    const auto writeAll = [&](TextStorage &storage) {
        write(storage);
        inEdit = layout && layout->writeHiddenInEdit(storage, rewritten, fromCheckpoint);
    };
    view.textSystem().restyleOnly = restyled;
    if (view.isEditable()) {
        // Folds never disturb the history of edits: with redo steps waiting, a step would
        // drop them, so the change registers none (docs/ARCHITECTURE.md, "Folds and block moves").
        TextUndo &undo = view.undoManager();
        const bool paused = std::exchange(undo.paused, undo.paused || undo.canRedo());
        const bool keeping = std::exchange(undo.keepingSelection, true);
        view.rewriteBlocks(range, writeAll, actionName, rewritten);
        undo.keepingSelection = keeping;
        undo.paused = paused;
    } else {
        view.pipeline().markStructural();
        TextStorage &storage = view.textStorage();
        storage.beginEditing();
        writeAll(storage);
        storage.endEditing();
        if (layout && !inEdit)
            layout->setNeedsUpdate();
    }
    view.textSystem().restyleOnly.reset();
    if (layout && layout->needsUpdate) {
        layout->needsUpdate = false;
        layout->update();
    }
    // Meant for this change only, whether or not its report came back.
    if (layout) {
        if (inEdit)
            layout->keepCheckpointsAfter(revision);
        layout->m_ownEdit = false;
        if (const auto applied = std::exchange(layout->m_appliedInEdit, std::nullopt); applied && *applied)
            layout->afterHiddenChange();
    }
}

bool Folding::reveal(TovraTextView &view, qsizetype location, const QString &actionName)
{
    if (!view.structure().isFolded(location))
        return false;
    const FoldShapes shapes = foldShapes(view);
    for (std::size_t i = 0; i < shapes.paragraphs.size(); ++i) {
        if (!shapes.paragraphs[i].full().contains(location))
            continue;
        const Folds::Hiders hiders = Folds::hiders(qsizetype(i), shapes.blocks);
        std::map<qsizetype, bool> headings;
        for (qsizetype h : hiders.headings)
            headings[shapes.paragraphs[std::size_t(h)].content.location] = false;
        std::map<QString, bool> toggles;
        for (const QString &t : hiders.toggles)
            toggles[t] = true;
        setFolds(view, headings, toggles, actionName);
        return true;
    }
    return false;
}

void Folding::revealInsertedText(TovraTextView &view, TextRange range)
{
    const Folding *layout = of(view);
    if (!layout || !layout->mayHaveFolds() || range.isEmpty())
        return;
    range = range.clamped(view.length());
    std::optional<qsizetype> first;
    const auto &hidden = view.textStorage().hiddenRanges();
    const auto it = std::lower_bound(hidden.begin(), hidden.end(), range.location,
                                     [](const TextRange &r, qsizetype l) { return r.end() <= l; });
    if (it != hidden.end() && it->location < range.end())
        first = std::max(it->location, range.location);
    if (first)
        reveal(view, *first, QStringLiteral("Expand"));
}

bool Folding::revealBeforeDeleting(TovraTextView &view, bool forward)
{
    const Folding *layout = of(view);
    const TextRange sel = view.selection().selectedRange();
    if (!layout || !layout->mayHaveFolds() || !sel.isEmpty())
        return false;
    const auto p = view.structure().paragraph(sel.location);
    qsizetype index = -1;
    if (forward) {
        if (sel.location != p.content.end() || !p.hasTerminator)
            return false;
        index = p.content.end() + 1;
    } else {
        if (sel.location != p.content.location || sel.location == 0)
            return false;
        index = sel.location - 1;
    }
    return view.structure().isFolded(index) && reveal(view, index, QStringLiteral("Expand"));
}

void Folding::moveSelectionOutOfFolds(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty())
        return;
    const auto run = foldedRun(view, sel.location);
    if (!run)
        return;
    const qsizetype to = run->location > 0 ? run->location - 1
                                           : std::min(run->end(), std::max<qsizetype>(view.length() - 1, 0));
    view.selection().setSelectedRange(TextRange(to, 0));
}

std::vector<TextRange> Folding::unfoldedSelection(TovraTextView &view, std::vector<TextRange> ranges)
{
    const Folding *layout = of(view);
    if (ranges.size() != 1 || !layout || !layout->mayHaveFolds())
        return ranges;
    TextRange r = ranges.front();
    const qsizetype last = std::max<qsizetype>(view.length() - 1, 0);
    if (r.isEmpty()) {
        const auto run = foldedRun(view, r.location);
        if (!run)
            return ranges;
        qsizetype to = r.location;
        if (run->end() >= view.length()) {
            to = run->location > 0 ? run->location - 1 : r.location;
        } else if (r.location < view.selection().selectedRange().location) {
            to = run->location > 0 ? run->location - 1 : run->end();
        } else {
            to = run->end();
        }
        return {TextRange(std::clamp<qsizetype>(to, 0, last), 0)};
    }
    const auto startRun = foldedRun(view, r.location);
    const auto endRun = foldedRun(view, r.end() - 1);
    if (startRun && endRun)
        return ranges;
    qsizetype start = r.location;
    qsizetype end = r.end();
    if (startRun && startRun->location < start)
        start = std::min(startRun->end(), end);
    if (endRun && endRun->end() > end)
        end = std::max(endRun->location, start);
    return {TextRange(start, end - start)};
}

void Folding::revealSelectionIfFolded(TovraTextView &view)
{
    Folding *layout = of(view);
    const TextRange sel = view.selection().selectedRange();
    if (!layout || sel.isEmpty() || sel.end() > view.length())
        return;
    if (!view.structure().isFolded(sel.location) || !view.structure().isFolded(sel.end() - 1))
        return;
    view.pipeline().requestFoldReveal(sel);
    TovraTextView *target = &view;
    foldNextTurn(layout->m_alive, [target] { target->flushDeferredLayout(); });
}

// ---------------------------------------------------------------------------
// Commands

bool Folding::setFold(TovraTextView &view, std::optional<bool> fold)
{
    const FoldAt at = foldAt(view, view.selection().selectedRange().location);
    if (at.heading) {
        const bool collapse = fold.value_or(!Projection::blockAttribute(foldText(view), *at.heading)->collapsed());
        setFolds(view, {{*at.heading, collapse}}, {},
                 collapse ? QStringLiteral("Collapse Section") : QStringLiteral("Expand Section"));
        if (collapse)
            foldCaretToContentEnd(view, *at.heading);
        return true;
    }
    if (at.toggle) {
        const bool close = fold.value_or(at.toggle->second);
        setFolds(view, {}, {{at.toggle->first, !close}},
                 close ? QStringLiteral("Close Toggle") : QStringLiteral("Open Toggle"));
        if (close)
            if (const auto first = firstParagraph(view, at.toggle->first))
                foldCaretToContentEnd(view, *first);
        return true;
    }
    return false;
}

std::vector<qsizetype> Folding::ends(TovraTextView &view)
{
    if (Folding *layout = of(view))
        return layout->paragraphEnds();
    return foldParagraphEnds(view.string());
}

void Folding::toggleFold(TovraTextView &view)
{
    if (!setFold(view, std::nullopt))
        foldBeep(view);
}

void Folding::collapseAllSections(TovraTextView &view)
{
    std::map<qsizetype, bool> headings;
    foldEachBlock(foldText(view), ends(view), [&](qsizetype start, const BlockAttribute &b) {
        if (b.isHeading())
            headings.emplace_hint(headings.end(), start, true);
    });
    if (headings.empty()) {
        foldBeep(view);
        return;
    }
    const FoldAt at = foldAt(view, view.selection().selectedRange().location);
    setFolds(view, headings, {}, QStringLiteral("Collapse All Sections"));
    const TextRange sel = view.selection().selectedRange();
    if (at.heading && (view.structure().isFolded(sel.location) || *at.heading < sel.location))
        foldCaretToContentEnd(view, *at.heading);
}

void Folding::expandAll(TovraTextView &view)
{
    std::map<qsizetype, bool> headings;
    std::map<QString, bool> toggles;
    foldEachBlock(foldText(view), ends(view), [&](qsizetype start, const BlockAttribute &b) {
        if (b.collapsed())
            headings.emplace_hint(headings.end(), start, false);
        if (b.list())
            for (const ListLevel &l : b.list()->levels)
                if (l.kind.isToggle() && !l.kind.isOpen())
                    toggles[l.listID] = true;
    });
    if (headings.empty() && toggles.empty())
        return;
    // Every collapsed heading and closed toggle opens: nothing stays hidden.
    Folding *layout = of(view);
    if (layout)
        layout->m_showingAll = true;
    setFolds(view, headings, toggles, QStringLiteral("Expand All"));
    if (layout)
        layout->m_showingAll = false;
}

std::optional<qsizetype> Folding::firstParagraph(const TovraTextView &view, const QString &toggle)
{
    const AttributedText &text = foldText(view);
    std::optional<qsizetype> found;
    text.enumerateRuns(TextRange(0, text.length()), [&](TextRange r, const AttributeSet &a) {
        if (found)
            return;
        const auto b = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
        if (b->list() && std::any_of(b->list()->levels.begin(), b->list()->levels.end(),
                                     [&](const ListLevel &l) { return l.listID == toggle; }))
            found = Projection::paragraphStart(text.string(), r.location);
    });
    return found;
}

std::optional<TextRange> Folding::paragraphs(const TovraTextView &view, const QString &toggle)
{
    const auto first = firstParagraph(view, toggle);
    if (!first)
        return std::nullopt;
    const AttributedText &text = foldText(view);
    qsizetype end = *first;
    while (end < text.length()) {
        const auto b = Projection::blockAttribute(text, end);
        if (!b->list() || std::none_of(b->list()->levels.begin(), b->list()->levels.end(),
                                       [&](const ListLevel &l) { return l.listID == toggle; }))
            break;
        end = view.structure().paragraph(end).full().end();
    }
    return TextRange(*first, end - *first);
}

bool Folding::handleReturnAtFold(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    const AttributedText &text = foldText(view);
    const auto A = view.structure().paragraph(sel.location);
    const auto X = Projection::blockAttribute(text, A.content.location);
    if (const auto &list = X->list()) {
        for (auto it = list->levels.rbegin(); it != list->levels.rend(); ++it) {
            if (!it->kind.isToggle() || it->kind.isOpen())
                continue;
            if (firstParagraph(view, it->listID) != A.content.location)
                continue;
            const auto range = paragraphs(view, it->listID);
            if (!range)
                break;
            if (sel.isEmpty() && sel.location == A.content.end()) {
                std::optional<ListContext> outer;
                const std::size_t keep = std::size_t(list->levels.rend() - it) - 1;
                if (keep > 0) {
                    ListContext c;
                    c.levels.assign(list->levels.begin(), list->levels.begin() + std::ptrdiff_t(keep));
                    c.continuation = c.levels.back().kind.hasItems();
                    outer = c;
                }
                const auto block = std::make_shared<const BlockAttribute>(BlockKind::paragraph(), std::nullopt,
                                                                          false, outer, X->textAlign());
                const AttributedText line(QStringLiteral("\n"),
                                          view.style().typingAttributes(block, MarkSet(), std::nullopt,
                                                                        TextColors::none()));
                view.replaceStructure(TextRange(range->end(), 0), line, QStringLiteral("Typing"),
                                      TextRange(range->end(), 0));
                if (view.host())
                    view.host()->scrollRangeToVisible(view.selection().selectedRange());
                return true;
            }
            setFolds(view, {}, {{it->listID, true}}, QStringLiteral("Open Toggle"));
            return false;
        }
    }
    const auto B = view.structure().paragraph(sel.end());
    if (X->collapsed() && A == B && sel.end() == A.content.end())
        setFolds(view, {{A.content.location, false}}, {}, QStringLiteral("Expand Section"));
    return false;
}

bool Folding::handleFoldClick(TovraTextView &view, const TovraTextView::MouseEvent &event)
{
    if (!event.leftButton || event.clickCount != 1 || !view.host())
        return false;
    const auto hit = view.host()->foldChevronAt(event.point, 4);
    if (!hit)
        return false;
    if (hit->toggle) {
        const bool wasOpen = hit->open;
        setFolds(view, {}, {{*hit->toggle, !wasOpen}},
                 wasOpen ? QStringLiteral("Close Toggle") : QStringLiteral("Open Toggle"));
        const TextRange sel = view.selection().selectedRange();
        if (wasOpen && (view.structure().isFolded(sel.location) || sel.location > hit->paragraph))
            moveSelectionOutOfFolds(view);
        return true;
    }
    const bool collapsed = Projection::blockAttribute(foldText(view), hit->paragraph)->collapsed();
    setFolds(view, {{hit->paragraph, !collapsed}}, {},
             collapsed ? QStringLiteral("Expand Section") : QStringLiteral("Collapse Section"));
    // The pointer is still on the heading: its chevron stays drawn for the next click.
    if (Folding *folds = of(view))
        folds->hover(hit->paragraph);
    return true;
}

} // namespace tovra
