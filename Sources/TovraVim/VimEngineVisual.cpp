// Visual and visual-line mode: the selection, its operations and their repeat by shape.
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimText.h"

namespace tovra {

// Anchor and head start together at the cursor. The mode must be set before the selection is
// updated, because visualRegion reads it to choose between characters and whole lines.
void VimEngine::enterVisual(VimMode mode)
{
    resetInput();
    visualAnchor_ = visualHead_ = selectionCursor();
    setMode(mode);
    updateVisualSelection();
}

void VimEngine::exitVisual(std::optional<int> to)
{
    resetInput();
    const int p = to.value_or(visualHead_);
    setMode(VimMode::Normal);
    placeCursor(p);
}

// The range the operators act on, and whether it is linewise. Anchor and head may be in either
// order.
std::pair<VimRange, bool> VimEngine::visualRegion() const
{
    const VimText t(buffer_->text());
    const int lo = std::min(visualAnchor_, visualHead_);
    const int hi = std::max(visualAnchor_, visualHead_);
    if (mode_ == VimMode::VisualLine) {
        const int s = t.lineStart(lo);
        return {{s, t.paragraphEnd(hi) - s}, true};
    }
    // The character under the later end is included: one unit if it is a line break, otherwise the
    // whole character.
    int end = (hi >= t.length() || t.isBreak(hi)) ? hi + 1 : t.next(hi);
    // Stops before the text's final character, and never before `lo`, so the length can't be
    // negative. In "ab\n" from 0 to 1 the range is {0, 2}, and stays so with the head on the
    // break; in a text of just "\n" it is empty.
    end = std::max(lo, std::min(end, t.prev(t.length())));
    return {{lo, end - lo}, false};
}

void VimEngine::updateVisualSelection()
{
    const VimText t(buffer_->text());
    visualAnchor_ = clampCursor(t, visualAnchor_);
    visualHead_ = clampCursor(t, visualHead_);
    VimRange r = visualRegion().first;
    // The text's final character (its closing line break) is never shown selected.
    const int last = t.prev(t.length());
    // Shortens only what is shown. Operators take their range from visualRegion, so a linewise one
    // still gets the lines in full.
    if (r.end() > last)
        r.length = std::max(0, last - r.location);
    select(r, true);
}

// The shape that repeatVisual lays out again at another cursor. On one line, columns is the number
// of selected characters; over several lines, it is the number of characters before the later end
// on its line. In "abc\ndef", offsets 1 to 5 give two lines and one column.
VisualExtent VimEngine::visualExtent() const
{
    const VimText t(buffer_->text());
    const int lo = std::min(visualAnchor_, visualHead_);
    const int hi = std::max(visualAnchor_, visualHead_);
    const int loLine = t.lineStart(lo);
    const int hiLine = t.lineStart(hi);
    const int lines = 1 + int(QStringView(t.text()).mid(loLine, hiLine - loLine).count(u'\n'));
    if (mode_ == VimMode::VisualLine)
        return {true, lines, 0};
    if (lines == 1)
        return {false, 1, t.count(lo, t.next(hi))};
    return {false, lines, t.count(hiLine, hi)};
}

void VimEngine::visualOperate(const VisualOperation &op)
{
    const int count = effectiveCount();
    const bool counted = hasCount();
    resetInput();
    // Region and extent both depend on mode_, so they are taken before the switch to Normal.
    const auto [range, linewise] = visualRegion();
    const VisualExtent extent = visualExtent();
    setMode(VimMode::Normal);
    RepeatCommand record;
    record.count = counted ? std::optional<int>(count) : std::nullopt;
    record.action.kind = RepeatAction::Kind::Visual;
    record.action.visual = op;
    record.action.extent = extent;
    // An operation that reports no change leaves the previous repeat record alone. Change gets the
    // record through performVisual, which passes it on to change().
    if (performVisual(op, range, linewise, count, std::nullopt, record) && op.kind != VisualOperation::Kind::Change)
        lastChange_ = record;
}

// Shared by a live selection, which passes no `replay`, and by repeatVisual. The result says
// whether the operation is to be recorded as a change; `replay` and `record` are used by Change
// alone.
bool VimEngine::performVisual(const VisualOperation &op, VimRange range, bool linewise, int n,
                              const std::optional<QString> &replay, const RepeatCommand &record)
{
    using K = VisualOperation::Kind;
    switch (op.kind) {
    case K::Delete: {
        if (range.length == 0) {
            placeCursor(range.location);
            return false;
        }
        beginGroup();
        // The payload is read from the buffer, so it has to be taken before the deletion.
        setRegister(buffer_->payload(range, linewise));
        placeCursor(deleteRange(range, linewise));
        endGroup();
        return true;
    }
    case K::Change:
        change(range, linewise, replay, record);
        return true;
    case K::ShiftRight:
    case K::ShiftLeft:
        shiftLines(range, op.kind == K::ShiftRight ? n : -n);
        return true;
    case K::ToggleCase:
        beginGroup();
        toggleCase(range);
        placeCursor(range.location);
        endGroup();
        return true;
    case K::Join: {
        const int lines = [&] {
            const VimText t(buffer_->text());
            // Looks at the last unit inside the range rather than at its end, which may already be
            // the start of the next line and would count one line too many.
            const int lastUnit = range.length > 0 ? range.end() - 1 : range.location;
            const int first = t.lineStart(range.location);
            return 1 + int(QStringView(t.text()).mid(first, t.lineStart(lastUnit) - first).count(u'\n'));
        }();
        placeCursor(range.location);
        // A selection within one or two lines joins two, so a single line is joined with the one
        // after it.
        return join(lines < 3 ? 2 : lines);
    }
    case K::Replace: {
        const bool lineBreak = op.replacement == QLatin1String("\n");
        // Each line's part of the range and its length in characters.
        struct Part {
            int start;
            int end;
            int characters;
        };
        std::vector<Part> parts;
        {
            const VimText t(buffer_->text());
            // Steps over the break after each line's content, so existing breaks survive and empty
            // lines yield no part.
            for (int p = range.location; p < range.end();) {
                const int e = std::min(t.contentEnd(p), range.end());
                if (e > p)
                    parts.push_back({p, e, t.count(p, e)});
                p = e + 1;
            }
        }
        // Summed in 64 bits and checked before the first edit, so an oversized replacement changes
        // nothing. A line break counts once per part, not once per character.
        qint64 total = 0;
        for (const Part &part : parts)
            total += lineBreak ? 1 : qint64(op.replacement.size()) * part.characters;
        if (total > maxInsertion) {
            setError(QStringLiteral("E: the text would be too long"));
            placeCursor(range.location);
            return false;
        }
        beginGroup();
        // Works from the back so that the offsets of earlier parts stay valid. In "abc\nde",
        // offsets 1 to 6 replaced with "x" give "axx\nxx".
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            const QString with = lineBreak ? op.replacement : op.replacement.repeated(it->characters);
            replaceText({it->start, it->end - it->start}, with);
        }
        placeCursor(range.location);
        endGroup();
        return true;
    }
    }
    return false;
}

// The region is read while the visual mode is still set. An empty one leaves the register alone,
// and the cursor goes to the earlier end either way.
void VimEngine::visualYank()
{
    resetInput();
    const auto [range, linewise] = visualRegion();
    if (range.length > 0)
        setRegister(buffer_->payload(range, linewise));
    exitVisual(std::min(visualAnchor_, visualHead_));
}

// Swaps the selection with the register: the register is read first, the selected text is saved
// before any edit, and it is stored only after the put.
void VimEngine::visualPut()
{
    resetInput();
    const auto [range, linewise] = visualRegion();
    setMode(VimMode::Normal);
    std::optional<VimPayload> payload = readRegister();
    if (!payload || payload->text.isEmpty()) {
        placeCursor(visualHead_);
        return;
    }
    if (payload->text.size() > maxInsertion) {
        setError(QStringLiteral("E: the text would be too long"));
        placeCursor(visualHead_);
        return;
    }
    // A payload marked linewise without a closing line break is put as characters.
    const bool linePayload = payload->linewise && payload->text.endsWith(u'\n');
    payload->linewise = linePayload;
    beginGroup();
    std::optional<VimPayload> replaced;
    if (range.length > 0)
        replaced = buffer_->payload(range, linewise);
    const int at = range.location;
    // Text on a single line leaves the cursor on its last character; text with a line break, or an
    // insertion that added nothing, leaves it at the start.
    auto characterwiseCursor = [&](int grown) {
        if (!payload->text.contains(u'\n') && grown > 0) {
            const VimText now(buffer_->text());
            return now.prev(at + grown);
        }
        return at;
    };
    int target = at;
    if (linewise && linePayload) {
        // The new lines go in ahead of the old ones, which then begin at at + grown.
        const int grown = buffer_->insert(*payload, at).length;
        deleteRange({at + grown, range.length}, true);
        const VimText now(buffer_->text());
        target = now.firstNonBlankCursor(std::min(at, std::max(0, now.length() - 1)));
    } else if (linewise) {
        // Keeps the last unit of the range, so a break that ends the selected lines still
        // separates the new text from the next line.
        if (range.length > 1)
            replaceText({at, range.length - 1}, QString());
        target = characterwiseCursor(buffer_->insert(*payload, at).length);
    } else if (linePayload) {
        // Splits the line at `at` and puts the lines after the new break. With "b" selected in
        // "abc" and "x\n" in the register, the result is "a", "x" and "c" on lines of their own.
        replaceText(range, QString());
        replaceText({at, 0}, QStringLiteral("\n"));
        buffer_->insert(*payload, at + 1);
        const VimText now(buffer_->text());
        target = now.firstNonBlankCursor(at + 1);
    } else {
        replaceText(range, QString());
        target = characterwiseCursor(buffer_->insert(*payload, at).length);
    }
    placeCursor(target);
    endGroup();
    if (replaced)
        setRegister(*replaced);
}

// Rebuilds a range of the recorded shape from the current cursor and runs the operation on it. An
// empty text has nothing to act on and returns false.
bool VimEngine::repeatVisual(const VisualOperation &op, const VisualExtent &x, int n, const std::optional<QString> &replay)
{
    VimRange range;
    {
        const VimText t(buffer_->text());
        const int len = t.length();
        if (len == 0)
            return false;
        const int c = clampCursor(t, buffer_->selection().location);
        int lastLine = t.lineStart(c);
        // If lineMove yields no line that far away, the cursor's own line is used.
        if (x.lines > 1)
            lastLine = t.lineMove(c, x.lines - 1).value_or(lastLine);
        if (x.linewise) {
            const int s = t.lineStart(c);
            range = {s, t.paragraphEnd(lastLine) - s};
        } else if (x.lines == 1) {
            // Stops at the end of the line's content: three recorded characters cover two when
            // only two remain.
            range = {c, t.advance(c, x.columns, t.contentEnd(c)) - c};
        } else {
            // The counterpart of visualExtent: `columns` characters into the last line lies the
            // final character, which is included and capped as in visualRegion.
            const int target = t.advance(lastLine, x.columns, t.contentEnd(lastLine));
            int end = (target >= len || t.isBreak(target)) ? target + 1 : t.next(target);
            end = std::max(c, std::min(end, t.prev(len)));
            range = {c, end - c};
        }
    }
    RepeatCommand record;
    record.count = n;
    record.action.kind = RepeatAction::Kind::Visual;
    record.action.visual = op;
    record.action.extent = x;
    return performVisual(op, range, x.linewise, n, replay, record);
}

// The object is looked up from the head and replaces the whole selection, anchor included. When
// none is found or it is empty, the selection stays as it was, though the pending input is already
// reset.
void VimEngine::selectTextObject(const TextObject &object)
{
    const int count = effectiveCount();
    resetInput();
    const auto region = textObjectRegion(object, visualHead_, count);
    if (!region)
        return;
    const VimText t(buffer_->text());
    const VimRange range = rangeOf(t, region->first, region->second);
    if (range.length == 0)
        return;
    visualAnchor_ = range.location;
    // The range's end is exclusive while the head sits on a character, hence one step back.
    visualHead_ = clampCursor(t, t.prev(range.end()));
    // A linewise object turns character selection into line selection, before the update below
    // reads the mode. A characterwise object does not switch line selection back.
    if (region->second && mode_ == VimMode::Visual)
        setMode(VimMode::VisualLine);
    clearGoals();
    updateVisualSelection();
}

} // namespace tovra
