// The ":", "/" and "?" lines: keys, history, search preview, searches and "*" / "#".
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimPattern.h"
#include "TovraVim/VimText.h"

#include <unicode/uchar.h>

namespace tovra {

namespace {

// Searches run under a time limit so that a pathological pattern cannot freeze the editor.
constexpr int searchTimeLimit = 1000;
// Used when searchMatch() runs quietly, as the preview does after each edit of the line. It bounds
// one scan, and a search that wraps makes a second one.
constexpr int previewTimeLimit = 100;

} // namespace

// Saves the selection and both visual ends before the preview can move them; restoreOrigin() puts
// them back from here.
void VimEngine::openCommandLine(QChar prompt, const QString &text)
{
    commandOrigin_ = CommandOrigin{buffer_->selection(), visualAnchor_, visualHead_};
    setCommandLine(VimCommandLine{prompt, text});
    historyIndex_.reset();
    setMessage(std::nullopt);
}

// Call this while a command line is open, since commandLine_ is dereferenced at once. The copy in
// line keeps the old text readable while update() replaces the stored one.
void VimEngine::commandLineKey(const VimKey &key)
{
    const VimCommandLine line = *commandLine_;
    auto update = [&](const QString &text) {
        const VimCommandLine changed{line.prompt, text};
        setCommandLine(changed);
        if (line.prompt != u':')
            incrementalSearch(changed);
    };
    auto backspace = [&]() {
        if (line.text.isEmpty()) {
            cancelCommandLine();
            return;
        }
        const VimText t(line.text);
        update(line.text.left(t.prev(t.length())));
    };
    if (key.special) {
        switch (*key.special) {
        case VimKey::Special::Escape: cancelCommandLine(); return;
        case VimKey::Special::Enter: executeCommandLine(); return;
        case VimKey::Special::Backspace: backspace(); return;
        case VimKey::Special::Up: update(historyStep(line, true)); return;
        case VimKey::Special::Down: update(historyStep(line, false)); return;
        default: return;
        }
    }
    if (key.isEscape()) {
        cancelCommandLine();
        return;
    }
    if (key.control) {
        if (key.character == QLatin1String("h"))
            backspace();
        else if (key.character == QLatin1String("u"))
            update(QString());
        else if (key.character == QLatin1String("w"))
            update(droppingLastWord(line.text));
        return;
    }
    // Typing ends the walk through the history, so the next Up takes the new text as its prefix.
    // The deleting keys leave historyIndex_ and the old prefix in place.
    historyIndex_.reset();
    update(line.text + key.character);
}

// Leaves commandOrigin_ set, so the preview can come back here repeatedly. The callers that close
// the line reset it afterwards, and not before, or there would be nothing to restore.
void VimEngine::restoreOrigin()
{
    if (!commandOrigin_)
        return;
    if (isVisual()) {
        visualAnchor_ = commandOrigin_->visualAnchor;
        visualHead_ = commandOrigin_->visualHead;
        updateVisualSelection();
    } else {
        select(commandOrigin_->selection, true);
    }
}

void VimEngine::cancelCommandLine()
{
    restoreOrigin();
    setCommandLine(std::nullopt);
    commandOrigin_.reset();
    resetInput();
}

// Goes back to the origin before it acts, so the search starts where the prompt was opened and not
// at the previewed match. In "ab ab" with the cursor at 0, /ab finds 3; searching again from 3
// would wrap to 0.
void VimEngine::executeCommandLine()
{
    if (!commandLine_)
        return;
    const VimCommandLine line = *commandLine_;
    restoreOrigin();
    setCommandLine(std::nullopt);
    commandOrigin_.reset();
    remember(line.text, line.prompt);
    if (line.prompt == u':') {
        std::optional<LineRange> visual;
        // The line range is taken while visual mode is still on, because exitVisual() follows. The
        // head may lie before the anchor, hence min and max.
        if (isVisual()) {
            const QList<int> starts = lineStarts();
            visual = LineRange{lineOf(std::min(visualAnchor_, visualHead_), starts),
                               lineOf(std::max(visualAnchor_, visualHead_), starts)};
        }
        resetInput();
        if (isVisual())
            exitVisual(std::nullopt);
        runEx(line.text, visual);
        return;
    }
    const bool forward = line.prompt == u'/';
    QString pattern = line.text;
    // An empty pattern reuses the last one but takes its direction from the new prompt. The search
    // path leaves input_ alone, so an operator typed before the prompt, as in d/foo, is still
    // pending in runMotion().
    if (pattern.isEmpty()) {
        if (!lastSearch_) {
            resetInput();
            setError(QStringLiteral("E35: No previous regular expression"));
            return;
        }
        pattern = lastSearch_->pattern;
    }
    lastSearch_ = LastSearch{pattern, forward};
    runMotion(VimMotion::search(pattern, forward));
}

void VimEngine::remember(const QString &text, QChar prompt)
{
    if (text.isEmpty())
        return;
    // Both search prompts share the list under '/'. Removing the text before appending keeps it
    // once, in the newest place.
    QStringList &list = history_[prompt == u':' ? QChar(u':') : QChar(u'/')];
    list.removeAll(text);
    list.append(text);
    while (list.size() > 100)
        list.removeFirst();
}

// pos starts one past the newest entry and skips entries without the prefix typed before the walk.
// With "w", "set a", "s x" and the prefix "s", Up gives "s x", then "set a", then stays there;
// Down goes to "s x" and then back to "s".
QString VimEngine::historyStep(const VimCommandLine &line, bool older)
{
    const QStringList list = history_.value(line.prompt == u':' ? QChar(u':') : QChar(u'/'));
    qsizetype pos;
    if (!historyIndex_) {
        historyPrefix_ = line.text;
        pos = list.size();
    } else {
        pos = *historyIndex_;
    }
    while (true) {
        pos += older ? -1 : 1;
        if (pos < 0)
            return line.text;
        if (pos >= list.size()) {
            historyIndex_.reset();
            return historyPrefix_;
        }
        if (list.at(pos).startsWith(historyPrefix_)) {
            historyIndex_ = int(pos);
            return list.at(pos);
        }
    }
}

void VimEngine::incrementalSearch(const VimCommandLine &line)
{
    if (!commandOrigin_)
        return;
    if (line.text.isEmpty()) {
        restoreOrigin();
        return;
    }
    // Measured from the origin and not from the last preview, so a longer pattern does not creep
    // forward through the text.
    const int start = isVisual() ? commandOrigin_->visualHead : clampCursor(commandOrigin_->selection.location);
    const auto match = searchMatch(line.text, line.prompt == u'/', start, 1, true);
    if (!match) {
        restoreOrigin();
        return;
    }
    const int target = landing(clampCursor(*match), start, nullptr);
    if (isVisual()) {
        visualHead_ = target;
        updateVisualSelection();
    } else {
        selectCaret(target, true);
    }
}

// A match at from itself does not count until the search wraps: forward looks from from + 1,
// backward takes starts below from. With matches at 2 and 9 and from at 9, forward wraps to 2, and
// a count of 2 goes on to 9. An invalid pattern, a miss and a timeout return nullopt, with a
// message unless quiet.
std::optional<int> VimEngine::searchMatch(const QString &pattern, bool forward, int from, int count, bool quiet)
{
    const auto regex = VimRegex::fromVim(pattern);
    if (!regex) {
        if (!quiet)
            setError(QStringLiteral("E383: Invalid search string: ") + pattern);
        return std::nullopt;
    }
    const QString text = buffer_->text();
    const int len = int(text.size());
    const int limit = quiet ? previewTimeLimit : searchTimeLimit;
    bool timedOut = false;
    auto first = [&](int a) -> std::optional<int> {
        std::optional<int> found;
        const auto status = regex->forEachMatch(text, a, len, limit, [&](const VimRegex::Match &m) {
            found = m.range.location;
            return false;
        });
        timedOut = timedOut || status == VimRegex::Status::TimedOut;
        return found;
    };
    auto last = [&](int before) -> std::optional<int> {
        std::optional<int> found;
        const auto status = regex->forEachMatch(text, 0, std::max(before, 0), limit, [&](const VimRegex::Match &m) {
            if (m.range.location < before)
                found = m.range.location;
            return true;
        });
        timedOut = timedOut || status == VimRegex::Status::TimedOut;
        return found;
    };
    int pos = from;
    bool wrapped = false;
    for (int r = 0; r < std::max(1, count); ++r) {
        std::optional<int> found = forward ? first(std::min(pos + 1, len)) : last(pos);
        // A timeout is not a miss, so it must not start the second scan.
        if (!found && !timedOut) {
            wrapped = true;
            found = forward ? first(0) : last(len);
        }
        if (timedOut) {
            if (!quiet)
                setError(QStringLiteral("Interrupted"));
            return std::nullopt;
        }
        if (!found) {
            if (!quiet)
                setError(QStringLiteral("E486: Pattern not found: ") + pattern);
            return std::nullopt;
        }
        pos = *found;
    }
    if (wrapped && !quiet)
        setError(forward ? QStringLiteral("search hit BOTTOM, continuing at TOP")
                         : QStringLiteral("search hit TOP, continuing at BOTTOM"));
    return pos;
}

void VimEngine::searchWordUnderCursor(bool forward)
{
    const int pos = isVisual() ? visualHead_ : selectionCursor();
    const VimRange run = buffer_->classRun(pos, false);
    if (run.length == 0 || buffer_->characterClass(pos, false) != VimCharacterClass::Word) {
        resetInput();
        setError(QStringLiteral("E348: No string under cursor"));
        return;
    }
    const QString word = buffer_->text().mid(run.location, run.length);
    const QString pattern = QStringLiteral("\\<") + VimRegex::vimEscaped(word) + QStringLiteral("\\>");
    lastSearch_ = LastSearch{pattern, forward};
    remember(pattern, u'/');
    // From inside a word, the nearest earlier start is that of the same word. With the word at 10
    // and the cursor at 12, # would stop at 10; moving to 10 first makes it look further back.
    if (!forward && mode_ == VimMode::Normal && pos != run.location)
        selectCaret(run.location, false);
    runMotion(VimMotion::search(pattern, forward));
}

// Trailing spaces go first, then a run of letters, numbers and underscores, or else a single other
// character: "s/foo bar " becomes "s/foo ", and "foo!!" becomes "foo!".
QString VimEngine::droppingLastWord(const QString &text)
{
    QString s = text;
    while (s.endsWith(u' '))
        s.chop(1);
    if (s.isEmpty())
        return s;
    const VimText t(s);
    auto wordChar = [&](int p) {
        const char32_t c = t.scalar(p);
        return c == U'_' || (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    };
    int p = t.prev(t.length());
    if (wordChar(p)) {
        while (p > 0 && wordChar(t.prev(p)))
            p = t.prev(p);
    }
    return s.left(p);
}

} // namespace tovra
