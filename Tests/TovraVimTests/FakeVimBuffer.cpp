/*
 * An in-memory text buffer gives a Vim engine something to edit, with undo, folds and wrapped
 * lines worked out from plain offsets. Edits pass through replace, which takes the undo snapshot,
 * moves selection and folds, and then tells the engine. runKeys offers each key to the engine
 * first and lets the buffer type what the engine leaves. Caret positions in test text are written
 * as a bar, which parseCaret and markCaret convert.
 */
#include "FakeVimBuffer.h"

#include "TovraVim/VimEngine.h"
#include "TovraVim/VimText.h"

#include <algorithm>

namespace tovra {

// The caret is stored as given, without the clamping that setSelection does.
FakeVimBuffer::FakeVimBuffer(const QString &text, int caret)
    : text_(text), selection_{caret, 0}
{
}

void FakeVimBuffer::notifySelection()
{
    if (engine_)
        engine_->externalSelectionChange();
}

// The length is clamped against the clamped location: in a text of 5, {3, 9} becomes {3, 2}.
void FakeVimBuffer::setSelection(VimRange range, bool)
{
    const int n = int(text_.size());
    const int location = std::clamp(range.location, 0, n);
    selection_ = {location, std::clamp(range.length, 0, n - location)};
    notifySelection();
}

// Must run before the text changes, since it saves the state that undo returns to. Inside a group
// only the first edit saves one, so the whole group is undone in one step.
void FakeVimBuffer::willEdit()
{
    redo_.clear();
    if (groupDepth_ > 0) {
        if (groupHasSnapshot_)
            return;
        groupHasSnapshot_ = true;
    }
    undo_.push_back({text_, selection_});
}

// Returns the range of the inserted text after clamping. A refused edit gives length 0, which
// callers use to leave the selection alone.
VimRange FakeVimBuffer::replace(VimRange range, const QString &text)
{
    const int n = int(text_.size());
    const int location = std::clamp(range.location, 0, n);
    const int length = std::clamp(range.length, 0, n - location);
    // Comes before willEdit, so a refused edit neither adds an undo step nor clears redo.
    if (refuseEdits)
        return {location, 0};
    willEdit();
    text_.replace(location, length, text);
    const int delta = int(text.size()) - length;
    // Replacing {2, 3} by one character gives delta -2: position 7 becomes 5, 4 is pulled back to
    // 3 and 1 stays. With an insertion at the caret, the caret ends up behind the new text.
    auto shift = [&](int p) { return p >= location + length ? p + delta : std::min(p, location + int(text.size())); };
    const int start = shift(selection_.location);
    const int end = shift(selection_.end());
    selection_ = {start, std::max(0, end - start)};
    for (Fold &f : folds_) {
        if (f.range.location >= location + length)
            f.range.location += delta;
    }
    // Told last, so the engine sees text, selection and folds that already agree.
    if (engine_)
        engine_->textDidChange({location, int(text.size())}, delta);
    return {location, int(text.size())};
}

VimPayload FakeVimBuffer::payload(VimRange range, bool linewise)
{
    const QString piece = text_.mid(range.location, range.length);
    // The "rich:" value travels beside the plain text, so a test can see whether the engine handed
    // the payload on intact.
    return {piece, linewise, std::any(QStringLiteral("rich:") + piece)};
}

VimRange FakeVimBuffer::insert(const VimPayload &payload, int location)
{
    const VimRange done = replace({location, 0}, payload.text);
    return {done.location, done.length};
}

void FakeVimBuffer::beginUndoGroup()
{
    // Only the outermost begin clears the flag; a nested one must not cause a second snapshot. A
    // group without edits leaves no undo step.
    if (groupDepth_++ == 0)
        groupHasSnapshot_ = false;
}

void FakeVimBuffer::endUndoGroup()
{
    // A surplus end is ignored, so the depth cannot become negative.
    if (groupDepth_ > 0)
        --groupDepth_;
}

// Undo and redo are the same move with the stacks swapped. Folds are not restored and the engine
// is not notified; the caller gets the selection, or nothing when the stack is empty.
std::optional<VimRange> FakeVimBuffer::step(std::vector<Snapshot> &from, std::vector<Snapshot> &to)
{
    if (from.empty())
        return std::nullopt;
    // The current state has to be saved before it is overwritten, or the opposite command could
    // not return to it.
    to.push_back({text_, selection_});
    text_ = from.back().text;
    selection_ = from.back().selection;
    from.pop_back();
    return selection_;
}

std::optional<VimRange> FakeVimBuffer::undo()
{
    return step(undo_, redo_);
}

std::optional<VimRange> FakeVimBuffer::redo()
{
    return step(redo_, undo_);
}

void FakeVimBuffer::insertNewline()
{
    const VimRange at = selection_;
    const VimRange done = replace(at, QStringLiteral("\n"));
    // After replacing {2, 3} the selection is {2, 1}, covering the newline, so it is collapsed
    // behind it.
    if (done.length > 0)
        setSelection({done.end(), 0}, true);
}

void FakeVimBuffer::shiftParagraphs(VimRange range, int levels)
{
    if (levels == 0)
        return;
    const VimText t(text_);
    std::vector<int> starts;
    // Line starts are collected before any edit, while range.end() still fits the text. The first
    // line is taken even for an empty range; later ones only if they start before the end.
    for (int p = t.lineStart(range.location); p < t.length();) {
        starts.push_back(p);
        const auto next = t.nextLine(p);
        if (!next || *next >= range.end())
            break;
        p = *next;
    }
    // From the bottom up, so that added or removed tabs do not shift the starts still to come.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        if (levels > 0) {
            replace({*it, 0}, QString(levels, u'\t'));
        } else {
            // Takes at most -levels tabs: with levels -3, a line that has one tab loses one.
            int tabs = 0;
            while (tabs < -levels && *it + tabs < int(text_.size()) && text_.at(*it + tabs) == u'\t')
                ++tabs;
            if (tabs > 0)
                replace({*it, tabs}, QString());
        }
    }
}

std::vector<int> FakeVimBuffer::displayStarts() const
{
    const VimText t(text_);
    std::vector<int> starts;
    // The second condition lets an empty text through once, so it still has a display line at 0.
    for (int ls = 0; ls < t.length() || ls == 0;) {
        const int le = t.contentEnd(ls);
        // With wrapColumn 10, a line of 25 gives starts 0, 10 and 20, and a line of exactly 10
        // gives one. An empty line still gets its own start.
        for (int p = ls; p == ls || p < le; p += wrapColumn) {
            if (!hiddenRange(p))
                starts.push_back(p);
        }
        const auto next = t.nextLine(ls);
        if (!next)
            break;
        ls = *next;
    }
    return starts;
}

VimRange FakeVimBuffer::displayLineRange(int location)
{
    const std::vector<int> starts = displayStarts();
    // Finds the first start after the location; the one before it begins the display line. Starts
    // inside closed folds are absent, so a line in front of such a fold reaches across the hidden
    // text.
    auto it = std::upper_bound(starts.begin(), starts.end(), location);
    const int start = it == starts.begin() ? 0 : *std::prev(it);
    const int end = it == starts.end() ? int(text_.size()) : *it;
    return {start, end - start};
}

std::optional<int> FakeVimBuffer::displayLineMove(int location, int lines, std::optional<double> &goalX)
{
    if (!laidOut)
        return std::nullopt;
    const std::vector<int> starts = displayStarts();
    auto it = std::upper_bound(starts.begin(), starts.end(), location);
    const qsizetype index = (it == starts.begin() ? 0 : (it - starts.begin()) - 1) + lines;
    if (index < 0 || index >= qsizetype(starts.size()))
        return std::nullopt;
    const int current = it == starts.begin() ? 0 : *std::prev(it);
    // Set on the first move and then kept by the caller, so passing a short line does not lose the
    // column.
    if (!goalX)
        goalX = double(location - current);
    const VimText t(text_);
    const int start = starts[index];
    const int lineEnd = t.contentEnd(start);
    const int chunkEnd = std::min(start + wrapColumn, lineEnd);
    // The caret may stand at the end of a line, but at a wrap that offset already belongs to the
    // next row. With wrapColumn 10 and a line of 25, the first row ends at 9 and the last at 25.
    const int last = chunkEnd == lineEnd ? lineEnd : chunkEnd - 1;
    const double wanted = std::min(*goalX, double(last - start));
    return start + int(wanted);
}

bool FakeVimBuffer::fold(VimFoldCommand command)
{
    bool changed = false;
    if (command == VimFoldCommand::OpenAll || command == VimFoldCommand::CloseAll) {
        for (Fold &f : folds_) {
            const bool closed = command == VimFoldCommand::CloseAll;
            changed = changed || f.closed != closed;
            f.closed = closed;
        }
        return changed;
    }
    const VimText t(text_);
    const int caret = selection_.location;
    for (Fold &f : folds_) {
        // A fold also answers when the caret is on the line directly above it, so it can be
        // reopened from there once closed.
        const bool here = (caret >= f.range.location && caret < f.range.end()) || t.nextLine(caret) == f.range.location;
        if (!here)
            continue;
        const bool closed = command == VimFoldCommand::Toggle ? !f.closed : command == VimFoldCommand::Close;
        changed = f.closed != closed;
        f.closed = closed;
        // Closing would hide the caret, so it goes to the offset just before the fold.
        if (closed && caret >= f.range.location && caret < f.range.end())
            setSelection({std::max(0, f.range.location - 1), 0}, true);
        return changed;
    }
    return false;
}

std::optional<VimRange> FakeVimBuffer::hiddenRange(int location) const
{
    for (const Fold &f : folds_) {
        if (f.closed && location >= f.range.location && location < f.range.end())
            return f.range;
    }
    return std::nullopt;
}

// Opens every fold around the location, since one that stayed closed would still hide it.
void FakeVimBuffer::reveal(int location)
{
    for (Fold &f : folds_) {
        if (location >= f.range.location && location < f.range.end())
            f.closed = false;
    }
}

void FakeVimBuffer::type(const VimKey &key)
{
    if (key.control)
        return;
    if (key.hasCharacter()) {
        const VimRange done = replace(selection_, key.character);
        // Length 0 for a non-empty character means that the edit was refused. An empty character
        // is a real edit that just removes the selection.
        if (done.length > 0 || key.character.isEmpty())
            setSelection({done.end(), 0}, true);
        return;
    }
    const VimText t(text_);
    switch (*key.special) {
    case VimKey::Special::Enter:
        insertNewline();
        break;
    case VimKey::Special::Tab: {
        const VimRange done = replace(selection_, QStringLiteral("\t"));
        setSelection({done.end(), 0}, true);
        break;
    }
    case VimKey::Special::Backspace:
        if (selection_.length > 0) {
            replace(selection_, QString());
        } else if (selection_.location > 0) {
            const int from = t.prev(selection_.location);
            replace({from, selection_.location - from}, QString());
        }
        setSelection({selection_.location, 0}, true);
        break;
    case VimKey::Special::Left:
        setSelection({t.prev(selection_.location), 0}, true);
        break;
    case VimKey::Special::Right:
        setSelection({t.next(selection_.location), 0}, true);
        break;
    default:
        break;
    }
}

QList<VimKey> vimKeys(const QString &notation)
{
    // The index is cast to VimKey::Special, so the order must match that enumeration.
    static const QStringList names{"Esc", "CR", "BS", "Tab", "Left", "Right", "Up", "Down"};
    QList<VimKey> keys;
    const VimText t(notation);
    int p = 0;
    while (p < t.length()) {
        if (notation.at(p) == u'<') {
            const qsizetype close = notation.indexOf(u'>', p + 1);
            // A "<" without a closing bracket, or "<>", fails here and is read as a literal
            // character.
            if (close > p + 1) {
                QString inner = notation.mid(p + 1, close - p - 1);
                const bool control = inner.startsWith(QLatin1String("C-"));
                if (control)
                    inner = inner.mid(2);
                const qsizetype named = names.indexOf(inner);
                // After "C-" a name or exactly one character is accepted. Anything else, such as
                // "<x>", falls through and becomes the three keys "<", "x" and ">".
                if (named >= 0 || (control && !inner.isEmpty() && VimText(inner).next(0) == inner.size())) {
                    keys.append(named >= 0 ? VimKey(VimKey::Special(named), control) : VimKey(inner, true));
                    p = int(close) + 1;
                    continue;
                }
            }
        }
        const int q = t.next(p);
        keys.append(VimKey(notation.mid(p, q - p), false));
        p = q;
    }
    return keys;
}

void runKeys(VimEngine &engine, FakeVimBuffer &buffer, const QString &notation)
{
    for (const VimKey &key : vimKeys(notation)) {
        if (!engine.handle(key))
            buffer.type(key);
    }
}

// Only the first bar is the caret: "ab|c" gives "abc" and 2. Without a bar the caret is 0.
std::pair<QString, int> parseCaret(const QString &marked)
{
    const qsizetype at = marked.indexOf(u'|');
    if (at < 0)
        return {marked, 0};
    QString text = marked;
    text.remove(at, 1);
    return {text, int(at)};
}

QString markCaret(const QString &text, int caret)
{
    QString out = text;
    // Clamped because QString::insert would pad with spaces when the position lies beyond the end.
    out.insert(std::clamp(caret, 0, int(text.size())), u'|');
    return out;
}

} // namespace tovra
