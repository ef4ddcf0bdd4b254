// Ex commands: ranges, line jumps, line delete and yank, undo, options and host requests.
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimText.h"

namespace tovra {

namespace {

// Tabs are named apart because their Unicode category is a control character, not a space
// separator. Line breaks fail both tests, while a no-break space (U+00A0) passes the second.
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmed(QStringView s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && isSpaceOrTab(s[a]))
        ++a;
    while (b > a && isSpaceOrTab(s[b - 1]))
        --b;
    return s.mid(a, b - a).toString();
}

// Each row ties an option's two names to its bool in VimOptions through a member pointer, so set()
// can read and write it without a branch per option.
struct Settable {
    const char *name;
    const char *shortName;
    bool VimOptions::*key;
};

// Row order is the order in which set() lists options.
const Settable settable[] = {
    {"number", "nu", &VimOptions::number},
    {"relativenumber", "rnu", &VimOptions::relativeNumber},
};

// Up to nine ASCII digits form the number; every digit is consumed.
std::optional<qint64> readNumber(QStringView &text)
{
    qsizetype i = 0;
    qint64 value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Digits past the ninth are skipped but still consumed: "12345678901" reads as 123456789
        // and leaves nothing behind to be taken for a command name. The cap also keeps the result
        // within int.
        if (i < 9)
            value = value * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    // Without a digit the view stays untouched, and the empty result lets callers tell "no number"
    // from a typed 0.
    if (i == 0)
        return std::nullopt;
    text = text.mid(i);
    return value;
}

} // namespace

// Consumes the range from the front of text and leaves the command name there. An empty result has
// two meanings, no range typed or a failed one, so the caller has to look at error before it falls
// back to a default.
std::optional<VimEngine::LineRange> VimEngine::parseRange(QStringView &text, int current, int last,
                                                          std::optional<LineRange> visual, std::optional<ExError> &error)
{
    if (text.startsWith(u'%')) {
        text = text.mid(1);
        return LineRange{1, std::max(1, last)};
    }
    auto address = [&]() -> std::optional<qint64> {
        std::optional<qint64> value;
        if (text.startsWith(u'.')) {
            value = current;
            text = text.mid(1);
        } else if (text.startsWith(u'$')) {
            value = last;
            text = text.mid(1);
        } else if (text.startsWith(u'\'')) {
            const QChar mark = text.size() > 1 ? text[1] : QChar();
            // Only the two Visual marks are known, and they need the range handed in by the
            // caller. A lone quote yields a null QChar, which matches neither mark and takes the
            // same error path.
            if (!visual || (mark != u'<' && mark != u'>')) {
                error = ExError{QStringLiteral("E20: Mark not set")};
                return std::nullopt;
            }
            value = mark == u'<' ? visual->lower : visual->upper;
            text = text.mid(2);
        } else {
            value = readNumber(text);
        }
        bool offset = false;
        while (text.startsWith(u'+') || text.startsWith(u'-')) {
            const qint64 sign = text.startsWith(u'-') ? -1 : 1;
            text = text.mid(1);
            const qint64 amount = readNumber(text).value_or(1);
            // Clamping at each step keeps a long chain of offsets from growing without bound, and
            // both limits fit an int.
            value = std::clamp<qint64>(value.value_or(current) + sign * amount, -1000000000LL, 1000000000LL);
            offset = true;
        }
        if (!value && !offset)
            return std::nullopt;
        return std::clamp<qint64>(*value, 0, last);
    };
    const auto first = address();
    if (error || !first)
        return std::nullopt;
    if (text.startsWith(u',') || text.startsWith(u';')) {
        text = text.mid(1);
        // The second address resolves against the same current line as the first, whichever
        // separator was typed.
        auto second = address();
        if (error)
            return std::nullopt;
        const qint64 b = second.value_or(*first);
        return LineRange{int(std::max<qint64>(1, std::min(*first, b))), int(std::max<qint64>(1, std::max(*first, b)))};
    }
    const int line = int(std::max<qint64>(1, *first));
    return LineRange{line, line};
}

// Offsets at which the lines begin, in ascending order. The list holds at least the 0 it starts
// with, even for empty text, so its size serves as the number of the last line. A final line break
// opens no further line: "a\nb\n" gives 0 and 2.
QList<int> VimEngine::lineStarts() const
{
    const QString text = buffer_->text();
    QList<int> starts{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        if (i + 1 < text.size())
            starts.append(int(i + 1));
    }
    return starts;
}

int VimEngine::lineOf(int location, const QList<int> &starts)
{
    if (starts.size() < 2)
        return 1;
    qsizetype low = 0;
    qsizetype high = starts.size() - 1;
    while (low < high) {
        // Rounding up is what ends the loop: with low 0 and high 1, rounding down would pick 0
        // again and low would not advance.
        const qsizetype middle = (low + high + 1) / 2;
        if (location < starts[middle])
            high = middle - 1;
        else
            low = middle;
    }
    return int(low) + 1;
}

// Parses one command line from left to right: colons, range, name, then argument. The line starts
// are taken once here and shared with the handlers, so they describe the text as it was before the
// command ran.
void VimEngine::runEx(const QString &input, std::optional<LineRange> visual)
{
    const QString text = trimmed(input);
    if (text.isEmpty())
        return;
    // rest is a view into text, so text has to stay alive and unchanged while parsing goes on.
    QStringView rest(text);
    while (rest.startsWith(u':')) {
        rest = rest.mid(1);
        while (rest.startsWith(u' '))
            rest = rest.mid(1);
    }
    if (rest.isEmpty())
        return;
    const QList<int> starts = lineStarts();
    const int current = lineOf(selectionCursor(), starts);
    const int last = int(starts.size());
    std::optional<ExError> error;
    const auto range = parseRange(rest, current, last, visual, error);
    if (error) {
        setError(error->text);
        return;
    }
    while (rest.startsWith(u' '))
        rest = rest.mid(1);
    const QStringView afterRange = rest;
    qsizetype nameLength = 0;
    // The name ends at the first character that isn't a letter, so "s/a/b/" splits into "s" and
    // "/a/b/" without a space between them.
    while (nameLength < rest.size() && rest[nameLength].isLetter())
        ++nameLength;
    const QString name = rest.left(nameLength).toString();
    rest = rest.mid(nameLength);
    if (rest.startsWith(u'!'))
        rest = rest.mid(1);
    const QString argument = trimmed(rest);
    if (name.isEmpty() && (argument.isEmpty() || afterRange.startsWith(u'!'))) {
        if (range)
            goToLine(std::min(range->upper, last), starts);
        else
            unknown(text);
        return;
    }
    const LineRange lines = range.value_or(LineRange{current, current});
    // Names are compared whole and with case, so an abbreviation works only if its list spells it
    // out.
    static const QStringList write{"w", "write", "up", "update"};
    static const QStringList quit{"q", "quit", "clo", "close"};
    static const QStringList writeQuit{"wq", "x", "xi", "xit", "exi", "exit"};
    static const QStringList deletes{"d", "de", "del", "delete"};
    static const QStringList yanks{"y", "ya", "yank"};
    static const QStringList sets{"se", "set", "setl", "setlocal", "setg", "setglobal"};
    if (write.contains(name)) {
        hostRequest(VimExCommand::Write, text);
    } else if (quit.contains(name)) {
        hostRequest(VimExCommand::Quit, text);
    } else if (writeQuit.contains(name)) {
        hostRequest(VimExCommand::WriteQuit, text);
    } else if (name == QLatin1String("s") || name == QLatin1String("substitute")) {
        // Passes rest, not argument, so blanks ahead of the pattern reach substitute() as typed.
        substitute(rest.toString(), lines, starts);
    } else if (name == QLatin1String("noh") || name == QLatin1String("nohlsearch")) {
        // No search highlighting is kept, so there is nothing to clear.
    } else if (deletes.contains(name)) {
        linewise(VimOperator::Delete, lines, starts);
    } else if (yanks.contains(name)) {
        linewise(VimOperator::Yank, lines, starts);
    } else if (sets.contains(name)) {
        set(argument);
    } else if (name == QLatin1String("u") || name == QLatin1String("undo")) {
        undoRedo(false);
    } else if (name == QLatin1String("red") || name == QLatin1String("redo")) {
        undoRedo(true);
    } else {
        unknown(text);
    }
}

// Without a handler the command is reported just like an unknown one; text serves only that
// message.
void VimEngine::hostRequest(VimExCommand command, const QString &text)
{
    if (!onExCommand) {
        unknown(text);
        return;
    }
    setMessage(onExCommand(command));
}

void VimEngine::unknown(const QString &text)
{
    setError(QStringLiteral("E492: Not an editor command: ") + trimmed(text));
}

void VimEngine::goToLine(int line, const QList<int> &starts)
{
    // Turns a line number into an index and holds it within the list: with three lines, 9 gives
    // index 2 and 0 gives index 0.
    const int index = std::max(0, int(std::min<qsizetype>(line, starts.size())) - 1);
    // The null motion makes landing() treat a folded target like a jump to a line number,
    // preferring the line above the fold.
    const int target = landing(clampCursor(buffer_->firstNonBlank(starts[index])), cursorLocation(), nullptr);
    // In Visual mode only the head moves, so the jump extends the selection instead of dropping
    // it.
    if (isVisual()) {
        visualHead_ = target;
        updateVisualSelection();
    } else {
        clearGoals();
        selectCaret(target, true);
    }
}

void VimEngine::linewise(VimOperator op, LineRange lines, const QList<int> &starts)
{
    const int cursor = selectionCursor();
    clearGoals();
    const int index = std::max(0, int(std::min<qsizetype>(lines.lower, starts.size())) - 1);
    selectCaret(clampCursor(starts[index]), true);
    resetInput();
    // A range is every one of its lines: the cap on typed counts doesn't apply to it.
    applyOperator(op, OperatorTarget::line(), lines.upper - lines.lower + 1, true, std::nullopt);
    // A yank returns the caret to where it was. A delete changes the text, so the saved offset
    // would no longer mean the same place.
    if (op == VimOperator::Yank) {
        clearGoals();
        selectCaret(cursor, true);
    }
}

// Words apply from left to right to a copy of the options, which is stored only after all of them
// were understood. "nu foo" therefore changes nothing, and "nu nu?" reports the new state because
// queries read the copy.
void VimEngine::set(const QString &argument)
{
    QStringList words;
    for (const QString &part : argument.split(u' ', Qt::SkipEmptyParts))
        words.append(part.split(u'\t', Qt::SkipEmptyParts));
    VimOptions copy = options_;
    QStringList shown;
    enum class Action { Query, On, Off, Toggle, Default };
    const bool bare = words.isEmpty();
    // Without words, each option is queried, but the Query case then lists only those that are on.
    if (bare) {
        for (const Settable &s : settable)
            words.append(QLatin1String(s.name));
    }
    auto find = [](const QString &word) -> const Settable * {
        for (const Settable &s : settable) {
            if (word == QLatin1String(s.name) || word == QLatin1String(s.shortName))
                return &s;
        }
        return nullptr;
    };
    auto stateOf = [&](const Settable &s) {
        return (copy.*s.key ? QString() : QStringLiteral("no")) + QLatin1String(s.name);
    };
    for (const QString &typed : std::as_const(words)) {
        if (typed == QLatin1String("all")) {
            for (const Settable &s : settable)
                shown.append(stateOf(s));
            continue;
        }
        Action action = bare ? Action::Query : Action::On;
        QString word = typed;
        if (word.endsWith(u'?')) {
            action = Action::Query;
            word.chop(1);
        } else if (word.endsWith(u'!')) {
            action = Action::Toggle;
            word.chop(1);
        } else if (word.endsWith(QLatin1String("&")) || word.endsWith(QLatin1String("&vim")) || word.endsWith(QLatin1String("&vi"))) {
            action = Action::Default;
            word = word.left(word.indexOf(u'&'));
        }
        const Settable *option = find(word);
        // Prefixes are tried only after the full word failed and without a suffix: "nonu" turns
        // number off and "invnu" toggles it, while "nonu?" ends as an unknown option.
        if (!option && action == Action::On) {
            if (word.startsWith(QLatin1String("no"))) {
                option = find(word.mid(2));
                action = Action::Off;
            } else if (word.startsWith(QLatin1String("inv"))) {
                option = find(word.mid(3));
                action = Action::Toggle;
            }
        }
        if (!option) {
            if (word.contains(u'=') || word.contains(u':'))
                setError(QStringLiteral("E474: Invalid argument: ") + typed);
            else
                setError(QStringLiteral("E518: Unknown option: ") + typed);
            return;
        }
        switch (action) {
        case Action::Query:
            if (!bare || copy.*option->key)
                shown.append(stateOf(*option));
            break;
        case Action::Toggle: copy.*option->key = !(copy.*option->key); break;
        case Action::On: copy.*option->key = true; break;
        // A reset with "&" is the same as off, so a new row whose default is true would need its
        // own value here.
        case Action::Off:
        case Action::Default: copy.*option->key = false; break;
        }
    }
    // Setting an option to the value it already has doesn't notify the host. When something did
    // change, the engine's own options are updated before the callback runs.
    if (!(copy == options_)) {
        setOptions(copy);
        if (onOptionsChange)
            onOptionsChange(copy);
    }
    if (!shown.isEmpty())
        setMessage(VimMessage(shown.join(QStringLiteral("  ")), false));
}

} // namespace tovra
