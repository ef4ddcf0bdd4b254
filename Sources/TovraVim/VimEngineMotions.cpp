// Motions: evaluation, the goal column, display lines, finds and landing outside folds.
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimText.h"

#include <limits>

namespace tovra {

using Kind = VimMotion::Kind;

// With an operator pending, the motion only describes its target, and the typed input is left for
// runOperator() to use. Otherwise the motion moves the caret, or the head of the selection in
// Visual mode.
void VimEngine::runMotion(const VimMotion &motion)
{
    if (input_.op) {
        runOperator(*input_.op, OperatorTarget::of(motion));
        return;
    }
    // Both count values are read before resetInput(), which discards the typed input they come
    // from.
    const int count = effectiveCount();
    const bool counted = hasCount();
    resetInput();
    if (isVisual()) {
        const auto result = evaluate(motion, visualHead_, count, counted, std::nullopt, false);
        // A failed motion leaves the caret and the goal column as they were.
        if (!result)
            return;
        if (!result->keepsGoal)
            clearGoals();
        visualHead_ = landing(clampCursor(result->position), visualHead_, &motion);
        updateVisualSelection();
        return;
    }
    const int from = selectionCursor();
    const auto result = evaluate(motion, from, count, counted, std::nullopt, false);
    if (!result)
        return;
    const int target = landing(clampCursor(result->position), from, &motion);
    // Goals are dropped only after evaluate() has run, since vertical moves read them there. Up,
    // Down and LineEnd ask to keep them.
    if (!result->keepsGoal)
        clearGoals();
    selectCaret(target, true);
}

// Walks by text lines, passing over folded ones, and returns the start of the line it reaches. A
// move that runs out of lines stops at the last one reached: five down with two lines below goes
// two down. The result is empty only if not even one step was possible.
std::optional<int> VimEngine::visibleLineMove(const VimText &t, int p, int by) const
{
    if (by == 0)
        return std::nullopt;
    int cur = t.lineStart(p);
    std::optional<int> reached;
    for (int i = 0; i < std::abs(by); ++i) {
        if (by > 0) {
            const auto q = t.nextLine(cur);
            if (!q)
                break;
            int next = *q;
            // A folded line is left in one jump to the end of the hidden range. If that is the end
            // of the text, no visible line follows and the walk stays put.
            if (const auto hidden = buffer_->hiddenRange(next)) {
                next = hidden->end();
                if (next >= t.length())
                    break;
            }
            cur = next;
        } else {
            if (cur == 0)
                break;
            // cur is a line start, so cur - 1 is the break that closes the line above.
            int prevStart = t.lineStart(cur - 1);
            if (const auto hidden = buffer_->hiddenRange(prevStart)) {
                if (hidden->location == 0)
                    break;
                // The character before the hidden range belongs to the line the fold hangs from,
                // which counts as the next line up.
                prevStart = t.lineStart(hidden->location - 1);
            }
            cur = prevStart;
        }
        reached = cur;
    }
    return reached;
}

// Searches only the line that holds from, one whole character at a time, so a character of several
// UTF-16 units is compared as one. In "a,b,c" from 0, the second comma is at 3: f returns 3 and t
// returns 2.
std::optional<int> VimEngine::findTarget(const VimText &t, FindKind kind, const QString &ch, int count, int from,
                                         bool isRepeat) const
{
    const int ls = t.lineStart(from);
    const int le = t.contentEnd(from);
    auto matches = [&](int q) { return QStringView(t.text()).mid(q, t.next(q) - q) == ch; };
    int found = 0;
    if (kind == FindKind::f || kind == FindKind::t) {
        int q = from < le ? t.next(from) : le;
        // After a t the caret sits right before its match, and a plain repeat would find that
        // match again and not move. In "a,b,c" from 0 the repeat skips the comma at 1 and returns
        // 2. A larger count gets past it unaided.
        if (isRepeat && kind == FindKind::t && count == 1 && q < le)
            q = t.next(q);
        for (; q < le; q = t.next(q)) {
            if (matches(q) && ++found == count)
                return kind == FindKind::f ? q : t.prev(q);
        }
        return std::nullopt;
    }
    if (from <= ls)
        return std::nullopt;
    int q = t.prev(from);
    // The mirror case: T leaves the caret right after its match, so the repeat starts one
    // character further left, or fails at the line start.
    if (isRepeat && kind == FindKind::T && count == 1) {
        if (q <= ls)
            return std::nullopt;
        q = t.prev(q);
    }
    while (true) {
        // The test comes before the line start check, so the first character of the line can match
        // too.
        if (matches(q) && ++found == count)
            return kind == FindKind::F ? q : t.next(q);
        if (q <= ls)
            return std::nullopt;
        q = t.prev(q);
    }
}

// Works out where a motion leads without moving the caret. The position is raw: callers still
// clamp it and take it out of folds. It isn't free of side effects, since LineEnd sets the goals
// and SearchNext may set an error. The returned kind tells an operator whether the end character
// or whole lines belong to the range.
std::optional<VimEngine::MotionResult> VimEngine::evaluate(const VimMotion &m, int p, int n, bool counted,
                                                           std::optional<VimOperator> pendingOp, bool changeWord)
{
    const VimText t(buffer_->text());
    const int len = t.length();
    // Empty text has no place to move to, and later cases rely on a last character at len - 1.
    if (len == 0)
        return std::nullopt;
    using RK = MotionResult::Kind;
    const bool op = pendingOp.has_value();
    auto result = [](int pos, RK kind, bool keeps = false) { return std::optional<MotionResult>(MotionResult{pos, kind, keeps}); };
    // Such a target is pulled back onto that character, and the true flag marks it inclusive so an
    // operator still covers it. In "ab\ncd", a move from 0 to the break at 2 becomes 1, inclusive,
    // and the line break stays out of the range.
    auto settleAtLineEnd = [&](int start, int target) {
        // A forward move that ends on a line break or the end, right after a character.
        if (target > start && (target >= len || t.isBreak(target)) && target > 0 && !t.isBreak(target - 1))
            return std::make_pair(t.prev(target), true);
        return std::make_pair(target, false);
    };
    switch (m.kind) {
    case Kind::Left: {
        const int ls = t.lineStart(p);
        if (p <= ls)
            return std::nullopt;
        int q = p;
        for (int i = 0; i < n && q > ls; ++i)
            q = t.prev(q);
        return result(std::max(q, ls), RK::Exclusive);
    }
    case Kind::Right: {
        // The caret stops on the last character, but an operator may go one past it; otherwise its
        // exclusive range would miss that character. In "abc" the limits are 2 and 3.
        int e = t.contentEnd(p);
        if (!op && e > t.lineStart(p))
            e = t.prev(e);
        if (p >= e)
            return std::nullopt;
        return result(t.advance(p, n, e), RK::Exclusive);
    }
    case Kind::Down:
    case Kind::Up: {
        const int d = m.kind == Kind::Down ? n : -n;
        // Operators count text lines, folded ones included, and take them whole.
        if (op) {
            const auto q = t.lineMove(p, d);
            if (!q)
                return std::nullopt;
            return result(*q, RK::Linewise);
        }
        // The flag inverts the option, so either style of movement stays within reach whatever the
        // setting.
        if (options_.jkDisplayLines != m.flag) {
            if (const auto q = buffer_->displayLineMove(p, d, goalX_))
                return result(*q, RK::Exclusive, true);
            // No laid-out line to move to (the note isn't laid out yet): by text lines, which
            // have none either where the display lines end.
        }
        const auto line = visibleLineMove(t, p, d);
        if (!line)
            return std::nullopt;
        // The column is noted on the first vertical move and reused by those that follow, so
        // crossing a short line doesn't lose it: from column 8 over a line of 3 characters, the
        // caret returns to 8 on the next long one.
        if (!goalColumn_)
            goalColumn_ = t.count(t.lineStart(p), p);
        return result(t.position(*goalColumn_, *line, false), RK::Exclusive, true);
    }
    case Kind::WordForward: {
        int q = p;
        t.fwdWord(q, n, m.flag, op);
        const auto [target, inclusive] = settleAtLineEnd(p, q);
        return result(target, inclusive ? RK::Inclusive : RK::Exclusive);
    }
    case Kind::WordBackward: {
        int q = p;
        t.bckWord(q, n, m.flag);
        return result(q, RK::Exclusive);
    }
    case Kind::WordEnd: {
        int q = p;
        t.endWord(q, n, m.flag, changeWord);
        return result(settleAtLineEnd(p, q).first, RK::Inclusive);
    }
    case Kind::LineStart:
        return result(t.lineStart(p), RK::Exclusive);
    case Kind::FirstNonBlank:
        return result(t.firstNonBlankCursor(p), RK::Exclusive);
    case Kind::LineEnd: {
        int line = t.lineStart(p);
        // A count includes the current line, so 3 means the end of the line two below.
        if (n > 1) {
            const auto q = op ? t.lineMove(p, n - 1) : visibleLineMove(t, p, n - 1);
            if (!q)
                return std::nullopt;
            line = *q;
        }
        const int e = t.contentEnd(line);
        const int target = e > line ? t.prev(e) : e;
        // Goals past the end of any line make later Up and Down moves follow the line ends. The
        // result keeps its goal for this reason; runMotion() would otherwise clear them at once.
        if (!op) {
            goalX_ = std::numeric_limits<double>::infinity();
            goalColumn_ = std::numeric_limits<int>::max();
        }
        return result(target, RK::Inclusive, true);
    }
    case Kind::NextLine:
    case Kind::PreviousLine: {
        const int d = m.kind == Kind::NextLine ? n : -n;
        const auto q = op ? t.lineMove(p, d) : visibleLineMove(t, p, d);
        if (!q)
            return std::nullopt;
        return result(t.firstNonBlankCursor(*q), RK::Linewise);
    }
    case Kind::GotoFirst:
    case Kind::GotoLast: {
        int line;
        // A typed count is a line number and makes both kinds act alike. Without one, GotoLast
        // starts from the last character, so a final line break counts as part of the last line
        // and not as a line after it.
        if (counted)
            line = t.lineStartOfNumber(n);
        else if (m.kind == Kind::GotoFirst)
            line = 0;
        else
            line = t.lineStart(len - 1);
        return result(t.firstNonBlankCursor(line), RK::Linewise);
    }
    case Kind::Find: {
        const auto q = findTarget(t, m.find, m.text, n, p, false);
        if (!q)
            return std::nullopt;
        // Forward finds are inclusive, so an operator takes the character arrived at. Backward
        // ones are exclusive and leave out the character under the caret.
        return result(*q, (m.find == FindKind::f || m.find == FindKind::t) ? RK::Inclusive : RK::Exclusive);
    }
    case Kind::RepeatFind: {
        if (!lastFind_)
            return std::nullopt;
        FindKind k = lastFind_->kind;
        if (m.flag) {
            // Indexed by the enum value, so it depends on FindKind being numbered f, F, t, T from
            // 0. Only the local k is swapped; lastFind_ keeps its direction for the next repeat.
            static const FindKind swapped[] = {FindKind::F, FindKind::f, FindKind::T, FindKind::t};
            k = swapped[int(k)];
        }
        const auto q = findTarget(t, k, lastFind_->ch, n, p, true);
        if (!q)
            return std::nullopt;
        return result(*q, (k == FindKind::f || k == FindKind::t) ? RK::Inclusive : RK::Exclusive);
    }
    case Kind::ParagraphForward:
    case Kind::ParagraphBackward: {
        const auto r = t.findParagraph(p, n, m.kind == Kind::ParagraphForward);
        if (!r)
            return std::nullopt;
        return result(r->first, r->second ? RK::Inclusive : RK::Exclusive);
    }
    case Kind::Search: {
        const auto q = searchMatch(m.text, m.flag, p, n, false);
        if (!q)
            return std::nullopt;
        return result(*q, RK::Exclusive);
    }
    case Kind::SearchNext: {
        if (!lastSearch_) {
            setError(QStringLiteral("E35: No previous regular expression"));
            return std::nullopt;
        }
        // The flag reverses the stored direction for this move only, as lastSearch_ isn't written
        // here.
        const bool forward = m.flag ? !lastSearch_->forward : lastSearch_->forward;
        const auto q = searchMatch(lastSearch_->pattern, forward, p, n, false);
        if (!q)
            return std::nullopt;
        return result(*q, RK::Exclusive);
    }
    }
    return std::nullopt;
}

// Takes a position out of a fold, or returns it unchanged if it isn't hidden. from serves only to
// tell the direction of the move.
int VimEngine::landing(int q, int from, const VimMotion *m)
{
    auto hidden = buffer_->hiddenRange(q);
    if (!hidden)
        return q;
    // A search match should be seen, so its fold is asked to open. The range is looked up again
    // because the position may still be hidden, in which case the search lands like other motions.
    if (m && (m->kind == Kind::Search || m->kind == Kind::SearchNext)) {
        buffer_->reveal(q);
        hidden = buffer_->hiddenRange(q);
        if (!hidden)
            return q;
    }
    const VimText t(buffer_->text());
    std::optional<int> before;
    std::optional<int> after;
    // The candidates are the nearest positions on either side of the fold. One is missing when the
    // fold touches that end of the text; if both are, q itself is returned.
    if (hidden->location > 0)
        before = clampCursor(t, hidden->location - 1);
    if (hidden->end() < t.length())
        after = clampCursor(t, hidden->end());
    if (!m || m->kind == Kind::GotoFirst || m->kind == Kind::GotoLast) {
        if (before)
            return t.firstNonBlankCursor(*before);
        return after.value_or(q);
    }
    // The caret leaves the fold on the side it was heading for, so repeated moves don't get stuck
    // at its edge.
    if (q < from)
        return before ? *before : after.value_or(q);
    return after ? *after : before.value_or(q);
}

VimRange VimEngine::rangeOf(const VimText &t, const VimRegion &region, bool linewise) const
{
    if (linewise) {
        const int s = t.lineStart(region.start);
        return {s, t.paragraphEnd(region.end) - s};
    }
    // An inclusive end is widened by one character, but not over a line break: start 2 and end 4
    // in plain letters give a length of 3.
    int end = region.end;
    if (region.inclusive && end < t.length() && !t.isBreak(end))
        end = t.next(end);
    return {region.start, std::max(0, end - region.start)};
}

// The bool in the pair says whether the region is to be taken as whole lines, which only
// paragraphs are. An empty result means there is no such object at this place.
std::optional<std::pair<VimRegion, bool>> VimEngine::textObjectRegion(const TextObject &object, int at, int count) const
{
    const VimText t(buffer_->text());
    if (t.length() == 0)
        return std::nullopt;
    using OK = TextObjectKind::Kind;
    switch (object.kind.kind) {
    case OK::Word: {
        const VimRange r = t.wordObject(at, count, object.around, object.kind.flag);
        return std::make_pair(VimRegion{r.location, r.end(), false}, false);
    }
    case OK::Quote: {
        const auto r = t.quoteObject(at, object.kind.flag, count, object.around);
        if (!r)
            return std::nullopt;
        return std::make_pair(VimRegion{r->location, r->end(), false}, false);
    }
    case OK::Block: {
        const auto r = t.blockObject(at, count, object.around, object.kind.open, object.kind.close);
        if (!r)
            return std::nullopt;
        return std::make_pair(*r, false);
    }
    case OK::Paragraph: {
        const auto r = t.paragraphObject(at, count, object.around);
        if (!r)
            return std::nullopt;
        // The range's end is exclusive and may already be the start of the next line, so the
        // region ends one earlier. In "a\nb\nc" a range of 0 to 4 would otherwise draw in the line
        // "c".
        return std::make_pair(VimRegion{r->location, r->end() - 1, true}, true);
    }
    }
    return std::nullopt;
}

} // namespace tovra
