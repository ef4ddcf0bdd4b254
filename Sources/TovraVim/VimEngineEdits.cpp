// Operators, simple edits, inserts and the dot repeat.
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimText.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <optional>
#include <tuple>

namespace tovra {

namespace {

QString caseMapped(const QString &s, bool upper)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto src = reinterpret_cast<const UChar *>(s.utf16());
    const int32_t srcLength = int32_t(s.size());
    // Mapping can lengthen the text, as ß becomes SS, so the buffer holds three units per input
    // unit and a few more. If ICU reports a failure, the input is returned unchanged.
    QString out(s.size() * 3 + 4, Qt::Uninitialized);
    auto dst = reinterpret_cast<UChar *>(out.data());
    const int32_t length = upper ? u_strToUpper(dst, int32_t(out.size()), src, srcLength, "", &status)
                                 : u_strToLower(dst, int32_t(out.size()), src, srcLength, "", &status);
    if (U_FAILURE(status))
        return s;
    out.truncate(length);
    return out;
}

// The case toggle of one character: upper to lower, else lower to upper, else unchanged.
QString toggledCharacter(const QString &g)
{
    const QList<uint> scalars = g.toUcs4();
    // The ICU property tests apply to one code point; a character made of several is judged by
    // comparing it with its two mappings.
    const bool single = scalars.size() == 1;
    const QString up = caseMapped(g, true);
    const QString low = caseMapped(g, false);
    const bool isUpper = (single && u_isUUppercase(UChar32(scalars.front())))
        || (up == g && ((single && u_hasBinaryProperty(UChar32(scalars.front()), UCHAR_CASED)) || low != g));
    if (isUpper)
        return low;
    const bool isLower = (single && u_isULowercase(UChar32(scalars.front())))
        || (low == g && ((single && u_hasBinaryProperty(UChar32(scalars.front()), UCHAR_CASED)) || up != g));
    return isLower ? up : g;
}

// Takes 64 bits because callers multiply a length by a count, which could overflow an int. A
// length equal to the limit passes.
bool tooLong(qint64 units)
{
    return units > VimEngine::maxInsertion;
}

} // namespace

void VimEngine::runOperator(VimOperator op, const OperatorTarget &target)
{
    const int count = effectiveCount();
    const bool counted = hasCount();
    resetInput();
    applyOperator(op, target, count, counted, std::nullopt);
}

// Works out start and end from the target, adjusts them, turns them into a range and then runs op.
// n is the count and h tells whether one was typed. replay holds the text that Change inserts in
// place of opening insert mode. Returns false when there is nothing to act on, and lastChange_
// then keeps its value.
bool VimEngine::applyOperator(VimOperator op, const OperatorTarget &target, int n, bool h,
                              const std::optional<QString> &replay)
{
    // The snapshot goes before the first edit: an edit while it shares the text would copy the
    // whole note.
    std::optional<VimText> snapshot(std::in_place, buffer_->text());
    const VimText &t = *snapshot;
    const int len = t.length();
    if (len == 0)
        return false;
    const int v = clampCursor(t, buffer_->selection().location);
    int start = v;
    int end = v;
    bool inclusive = false;
    bool linewise = false;
    bool exclusive = false;
    switch (target.kind) {
    case OperatorTarget::Kind::Motion: {
        VimMotion m = target.motion;
        bool changeWord = false;
        bool empty = false;
        if (op == VimOperator::Change) {
            if (m.kind == VimMotion::Kind::WordForward && v < len && !t.isBreak(v)
                && VimText::charClass(t.scalar(v)) != 0) {
                // cw on a character of a nonzero class runs as ce, so in "foo bar" it changes
                // "foo" and leaves the space.
                m = VimMotion::of(VimMotion::Kind::WordEnd, m.flag);
                changeWord = true;
            } else if (m.kind == VimMotion::Kind::Right && (v >= len || t.isEmptyLine(v))) {
                // On an empty line there is nothing to the right, yet s must still open insert
                // mode, so the motion is skipped and the range stays empty.
                empty = true;
            }
        }
        if (!empty) {
            const auto r = evaluate(m, v, n, h, op, changeWord);
            if (!r)
                return false;
            start = std::min(v, r->position);
            end = std::max(v, r->position);
            linewise = r->kind == MotionResult::Kind::Linewise;
            inclusive = r->kind == MotionResult::Kind::Inclusive;
            exclusive = r->kind == MotionResult::Kind::Exclusive;
        }
        break;
    }
    case OperatorTarget::Kind::TextObject: {
        const auto r = textObjectRegion(target.object, v, n);
        if (!r)
            return false;
        start = r->first.start;
        end = r->first.end;
        linewise = r->second;
        inclusive = !linewise && r->first.inclusive;
        exclusive = !linewise && !inclusive;
        break;
    }
    case OperatorTarget::Kind::Line: {
        // 2dd on the last line does nothing; it does not fall back to one line.
        if (n > 1 && t.isLastParagraph(v))
            return false;
        start = t.lineStart(v);
        end = n > 1 ? t.lineMove(v, n - 1).value_or(start) : start;
        linewise = true;
        break;
    }
    }
    // An exclusive region that ends just after a line break is pulled back. In "ab\ncd\n" with end
    // 3, a start of 0 turns linewise and takes the line "ab", while a start of 1 ends inclusively
    // at 1 and takes "b", so the lines are not joined. If the last line of the region is empty,
    // just its break is left out.
    if (exclusive && start < end && end < len && t.isBreak(end - 1)) {
        if (start <= t.firstNonBlank(start)) {
            end -= 1;
            linewise = true;
        } else if (!t.isEmptyLine(t.lineStart(end - 1))) {
            end = t.prev(end - 1);
            inclusive = true;
        } else {
            end -= 1;
        }
    }
    // A delete over several lines becomes linewise if it starts at or before the first nonblank
    // and has nothing but blanks after it on its last line. q is the first position after the
    // region: from the a to the d of "  ab\n cd  \nx", q moves from 8 to the break at 10, and both
    // lines go whole.
    if (op == VimOperator::Delete && !linewise && end > t.contentEnd(start) && start <= t.firstNonBlank(start)) {
        int q = inclusive ? t.next(end) : end;
        while (q < len && t.isSpaceOrTab(q))
            ++q;
        if (q >= len || t.isBreak(q))
            linewise = true;
    }
    const VimRange range = rangeOf(t, {start, end, inclusive}, linewise);
    // Where a linewise yank leaves the cursor: the cursor's column on the range's first line.
    std::optional<int> yankCursor;
    if (op == VimOperator::Yank && linewise && t.lineStart(range.location) != t.lineStart(v))
        yankCursor = t.position(t.count(t.lineStart(v), v), t.lineStart(range.location), false);
    // From here on t refers to nothing and must not be used; range and yankCursor carry what the
    // edits need.
    snapshot.reset();
    RepeatCommand record;
    record.count = h ? std::optional<int>(n) : std::nullopt;
    record.action.kind = RepeatAction::Kind::Op;
    record.action.op = op;
    record.action.target = target;
    switch (op) {
    case VimOperator::Delete: {
        if (range.length == 0)
            return false;
        beginGroup();
        setRegister(buffer_->payload(range, linewise));
        placeCursor(deleteRange(range, linewise));
        endGroup();
        break;
    }
    case VimOperator::Change:
        // The record goes along because the typed text is not known yet; it ends up in
        // insertSession_ and not in lastChange_.
        change(range, linewise, replay, record);
        return true;
    case VimOperator::Yank: {
        if (range.length == 0)
            return false;
        setRegister(buffer_->payload(range, linewise));
        if (!linewise)
            placeCursor(range.location);
        else if (yankCursor)
            placeCursor(*yankCursor);
        // Returning here keeps a yank out of lastChange_, so the dot does not repeat it.
        return true;
    }
    case VimOperator::ShiftRight:
    case VimOperator::ShiftLeft:
        shiftLines(range, op == VimOperator::ShiftRight ? 1 : -1);
        break;
    case VimOperator::ToggleCase: {
        if (range.length == 0)
            return false;
        beginGroup();
        toggleCase(range);
        placeCursor(range.location);
        endGroup();
        break;
    }
    }
    if (!replay)
        lastChange_ = record;
    return true;
}

void VimEngine::shiftLines(VimRange range, int levels)
{
    const auto [first, end] = [&] {
        const VimText t(buffer_->text());
        // Uses the last unit inside the range, not its end: for 0 to 3 in "ab\ncd", unit 2 is
        // still on the first line, while 3 would draw in the second.
        const int lastUnit = range.length > 0 ? range.end() - 1 : range.location;
        return std::pair(t.lineStart(range.location), t.paragraphEnd(lastUnit));
    }();
    beginGroup();
    buffer_->shiftParagraphs({first, std::max(0, end - first)}, levels);
    const VimText after(buffer_->text());
    placeCursor(after.firstNonBlankCursor(first));
    endGroup();
}

int VimEngine::deleteRange(VimRange range, bool linewise)
{
    // The text's last character ends the last line and stays.
    const auto [n, last] = [&] {
        const VimText before(buffer_->text());
        return std::pair(before.length(), before.prev(before.length()));
    }();
    if (!linewise) {
        if (range.end() > last)
            range.length = std::max(0, last - range.location);
        if (range.length > 0)
            replaceText(range, QString());
        return clampCursor(range.location);
    }
    // Lines at the end of the text take the break before them instead of the last character. In
    // "a\nb\n", deleting the range at 2 with length 2 removes 2 units from 1 and leaves "a\n". If
    // the range starts at 0, the last character alone remains.
    if (range.end() < n)
        replaceText(range, QString());
    else if (range.location > 0)
        replaceText({range.location - 1, std::max(0, last - range.location + 1)}, QString());
    else
        replaceText({0, last}, QString());
    const VimText t(buffer_->text());
    const int p = std::max(0, std::min(range.location, t.length() - 1));
    return t.firstNonBlankCursor(p);
}

void VimEngine::change(VimRange range, bool linewise, const std::optional<QString> &replay, const RepeatCommand &record)
{
    beginGroup();
    if (range.length > 0)
        setRegister(buffer_->payload(range, linewise));
    // A linewise change keeps one line break, so an emptied line is left to type on. For units 0
    // to 5 of "ab\ncd\nef\n", f is 2: units 3 to 5 go first, then 0 and 1, leaving "\nef\n". Going
    // from back to front keeps the first offsets valid.
    if (linewise) {
        const auto [f, length, last] = [&] {
            const VimText t(buffer_->text());
            return std::tuple(t.contentEnd(range.location), t.length(), t.prev(t.length()));
        }();
        const bool spans = range.end() > f + 1;
        if (spans && range.end() >= length) {
            replaceText({range.location, std::max(0, last - range.location)}, QString());
        } else {
            if (spans)
                replaceText({f + 1, range.end() - (f + 1)}, QString());
            if (f > range.location)
                replaceText({range.location, f - range.location}, QString());
        }
    } else if (!replay && range.length > 0) {
        replaceText(range, QString());
    }
    // In a repeat, a charwise range has not been removed yet and is swapped for the text in one
    // replacement; a linewise range is already emptied and receives it. The group is closed here,
    // since no typing follows.
    if (replay) {
        if (!linewise && (range.length > 0 || !replay->isEmpty()))
            replaceText(range, *replay);
        else if (linewise && !replay->isEmpty())
            replaceText({range.location, 0}, *replay);
        placeCursor(escCursor(range.location + int(replay->size())));
        endGroup();
        return;
    }
    // beginGroup() has no matching endGroup() on this path. The flag marks the group as open, so
    // the deletion and the typing after it can be undone together.
    undoGroupOpen_ = true;
    clearGoals();
    setMode(VimMode::Insert);
    selectCaret(range.location, true);
    insertSession_ = InsertSession{range.location, record};
}

// Returns by how much the text grew. Neighbouring characters that change are merged into one
// replacement and unchanged ones are not touched: "ab1c" gives the runs "AB" and "C".
int VimEngine::toggleCase(VimRange range)
{
    if (range.length <= 0)
        return 0;
    struct Run {
        int start;
        int end;
        QString text;
    };
    std::vector<Run> runs;
    {
        const VimText t(buffer_->text());
        const int end = std::min(range.end(), t.length());
        for (int p = range.location; p < end;) {
            const int q = std::min(t.next(p), end);
            const QString g = t.text().mid(p, q - p);
            const QString toggled = toggledCharacter(g);
            if (toggled != g) {
                if (!runs.empty() && runs.back().end == p) {
                    runs.back().end = q;
                    runs.back().text += toggled;
                } else {
                    runs.push_back({p, q, toggled});
                }
            }
            p = q;
        }
    }
    int delta = 0;
    // Goes from last to first, so a replacement that changes length, as ß to SS, does not shift
    // the runs still to be done.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        const VimRange done = replaceText({it->start, it->end - it->start}, it->text);
        delta += done.length - (it->end - it->start);
    }
    return delta;
}

// The count is copied before resetInput() clears it. A command that returns false, such as J on
// the last line, does not become the one the dot repeats.
void VimEngine::simpleCommand(const RepeatAction &action)
{
    RepeatCommand command;
    if (hasCount())
        command.count = effectiveCount();
    command.action = action;
    resetInput();
    if (execute(command, false))
        lastChange_ = command;
}

bool VimEngine::execute(const RepeatCommand &command, bool replay)
{
    const int n = command.count.value_or(1);
    // A repeat passes a text even when nothing was inserted, because nullopt would make
    // insertCommand() and change() switch to insert mode.
    const std::optional<QString> text = replay ? std::optional<QString>(command.inserted.value_or(QString())) : std::nullopt;
    const RepeatAction &a = command.action;
    switch (a.kind) {
    case RepeatAction::Kind::Op:
        return applyOperator(a.op, a.target, n, command.count.has_value(), text);
    case RepeatAction::Kind::Insert:
        insertCommand(a.insert, text);
        return true;
    case RepeatAction::Kind::Put:
        return put(a.after, n);
    case RepeatAction::Kind::ReplaceChar:
        return replaceCharacters(a.text, n);
    case RepeatAction::Kind::Visual:
        return repeatVisual(a.visual, a.extent, n, text);
    case RepeatAction::Kind::Join:
        // The count is a number of lines: J, 1J and 2J join two, 3J joins three.
        return join(n < 3 ? 2 : n);
    case RepeatAction::Kind::Tilde:
        return tilde(n);
    }
    return false;
}

void VimEngine::insertCommand(InsertKind kind, const std::optional<QString> &replay)
{
    std::optional<VimText> snapshot(std::in_place, buffer_->text());
    const VimText &t = *snapshot;
    const int cursor = clampCursor(t, buffer_->selection().location);
    const int contentEnd = t.contentEnd(cursor);
    const int lineStart = t.lineStart(cursor);
    int pos = cursor;
    if (kind == InsertKind::a)
        pos = (cursor >= t.length() || t.isBreak(cursor)) ? cursor : t.next(cursor);
    else if (kind == InsertKind::I)
        pos = t.firstNonBlank(cursor);
    else if (kind == InsertKind::A)
        pos = contentEnd;
    snapshot.reset();
    beginGroup();
    switch (kind) {
    case InsertKind::i:
    case InsertKind::a:
    case InsertKind::I:
    case InsertKind::A:
        break;
    case InsertKind::o:
        selectCaret(contentEnd, false);
        buffer_->insertNewline();
        pos = buffer_->selection().location;
        break;
    case InsertKind::O:
        selectCaret(lineStart, false);
        buffer_->insertNewline();
        // The caret is after the new break, on the old line; one back is the new empty line. With
        // the line starting at 5 and the caret at 6, pos becomes 5.
        pos = std::max(0, buffer_->selection().location - 1);
        break;
    }
    if (replay) {
        if (!replay->isEmpty())
            replaceText({pos, 0}, *replay);
        placeCursor(escCursor(pos + int(replay->size())));
        endGroup();
        return;
    }
    undoGroupOpen_ = true;
    clearGoals();
    setMode(VimMode::Insert);
    selectCaret(pos, true);
    RepeatCommand command;
    command.action.kind = RepeatAction::Kind::Insert;
    command.action.insert = kind;
    insertSession_ = InsertSession{pos, command};
}

bool VimEngine::put(bool after, int n)
{
    std::optional<VimPayload> payload = readRegister();
    std::optional<VimText> snapshot(std::in_place, buffer_->text());
    const VimText &t = *snapshot;
    const int len = t.length();
    if (!payload || payload->text.isEmpty() || len == 0)
        return false;
    if (tooLong(qint64(payload->text.size()) * n)) {
        setError(QStringLiteral("E: the text would be too long"));
        return false;
    }
    // A linewise payload without a final newline is put as plain characters, since the code for
    // lines relies on that newline.
    const bool linewise = payload->linewise && payload->text.endsWith(u'\n');
    payload->linewise = linewise;
    const int cursor = clampCursor(t, buffer_->selection().location);
    const bool onLastParagraph = t.isLastParagraph(cursor);
    const bool endsWithBreak = t.isBreak(len - 1);
    const int paragraphEnd = t.paragraphEnd(cursor);
    const int lineStart = t.lineStart(cursor);
    const int afterCursor = after && cursor < len && !t.isBreak(cursor) ? t.next(cursor) : cursor;
    snapshot.reset();
    beginGroup();
    auto insertTimes = [&](int at) {
        int location = at;
        for (int i = 0; i < n; ++i)
            location += buffer_->insert(*payload, location).length;
        return location - at;
    };
    int target;
    if (linewise) {
        int at;
        // Below the last line there is no line start to insert at, so a break is added and the
        // payload's final newline is removed afterwards. "a\n" with "b\n" becomes "a\n\n", then
        // "a\nb\n\n", then "a\nb\n"; "a" ends as "a\nb", still without a final break.
        if (after && onLastParagraph) {
            if (endsWithBreak) {
                replaceText({len - 1, 0}, QStringLiteral("\n"));
                at = len;
            } else {
                replaceText({len, 0}, QStringLiteral("\n"));
                at = len + 1;
            }
            const int grown = insertTimes(at);
            if (grown > 0)
                replaceText({at + grown - 1, 1}, QString());
        } else {
            at = after ? paragraphEnd : lineStart;
            insertTimes(at);
        }
        const VimText now(buffer_->text());
        target = now.firstNonBlankCursor(at);
    } else {
        const int at = afterCursor;
        const int grown = insertTimes(at);
        if (!payload->text.contains(u'\n') && grown > 0) {
            const VimText now(buffer_->text());
            target = now.prev(at + grown);
        } else {
            target = at;
        }
    }
    placeCursor(target);
    endGroup();
    return true;
}

bool VimEngine::join(int lines)
{
    int cursor = 0;
    int first = 0;
    {
        const VimText t(buffer_->text());
        if (t.length() == 0)
            return false;
        cursor = clampCursor(t, buffer_->selection().location);
        if (t.isLastParagraph(cursor))
            return false;
        first = t.lineStart(cursor);
    }
    beginGroup();
    int last = cursor;
    // Makes up to lines - 1 joins on the same first line. Its start stays valid because no edit
    // lies before it, but its end is read anew in each round. Running out of lines ends the loop
    // and keeps the joins already made.
    for (int i = 0; i < lines - 1; ++i) {
        int b = 0;
        int j = 0;
        bool none = false;
        {
            const VimText now(buffer_->text());
            b = now.contentEnd(first);
            if (b >= now.length() - 1)
                break;
            const int e = now.contentEnd(b + 1);
            j = now.firstNonBlank(b + 1);
            // No space is added if the next line is blank, the first is empty or ends in a blank,
            // or the next starts with ')'. "foo\n  bar" gives b 3 and j 6 and becomes "foo bar";
            // "f(a\n)" becomes "f(a)".
            none = j == e || b == first || now.isSpaceOrTab(b - 1) || now.unit(j) == u')';
        }
        replaceText({b, j - b}, none ? QString() : QStringLiteral(" "));
        last = b;
    }
    placeCursor(last);
    endGroup();
    return true;
}

bool VimEngine::replaceCharacters(const QString &s, int n)
{
    int c = 0;
    int q = 0;
    {
        const VimText t(buffer_->text());
        if (t.length() == 0)
            return false;
        c = clampCursor(t, buffer_->selection().location);
        const int le = t.contentEnd(c);
        q = c;
        for (int i = 0; i < n; ++i) {
            // Too few characters left on the line fail the whole command: 3rx on "ab" changes
            // nothing.
            if (q >= le)
                return false;
            q = t.next(q);
        }
    }
    if (tooLong(qint64(s.size()) * n)) {
        setError(QStringLiteral("E: the text would be too long"));
        return false;
    }
    beginGroup();
    // However many characters are replaced, one break takes their place, and the cursor goes to
    // the new line. Otherwise it ends on the last copy: from 2 with a count of 3 and a text of one
    // unit, at 4.
    if (s == QLatin1String("\n")) {
        replaceText({c, q - c}, s);
        placeCursor(c + 1);
    } else {
        replaceText({c, q - c}, s.repeated(n));
        placeCursor(c + (n - 1) * int(s.size()));
    }
    endGroup();
    return true;
}

bool VimEngine::tilde(int n)
{
    int c = 0;
    int q = 0;
    {
        const VimText t(buffer_->text());
        if (t.length() == 0)
            return false;
        c = clampCursor(t, buffer_->selection().location);
        if (t.isEmptyLine(t.lineStart(c)) && t.isBreak(c))
            return false;
        // Unlike r, a count that is too large is cut at the end of the line.
        q = t.advance(c, n, t.contentEnd(c));
    }
    beginGroup();
    const int delta = toggleCase({c, q - c});
    // delta moves the cursor along with any growth: ß at 0 gives q 1 and delta 1, so the cursor
    // goes to 2, after SS.
    placeCursor(q + delta);
    endGroup();
    return true;
}

// A new count replaces the stored one and stays: after 3x, typing 5 and the dot deletes five, and
// so does the next plain dot. The pending count is read before resetInput() clears it.
void VimEngine::repeatLastChange()
{
    const bool counted = hasCount();
    const int count = effectiveCount();
    resetInput();
    if (!lastChange_)
        return;
    RepeatCommand command = *lastChange_;
    if (counted)
        command.count = count;
    beginGroup();
    execute(command, true);
    endGroup();
    lastChange_ = command;
}

} // namespace tovra
