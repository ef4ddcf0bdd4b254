// The substitute command: ":s/pattern/replacement/flags" over a range of lines, one undo step.
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimPattern.h"
#include "TovraVim/VimText.h"

#include <QtCore/QSet>

namespace tovra {

namespace {

// Handed to forEachMatch, which gives it to ICU's matcher. ICU counts match steps against it, so
// it corresponds only roughly to milliseconds.
constexpr int substituteTimeLimit = 1000;

// One delimited part from the front of `rest`; the delimiter is consumed.
QString readPart(QStringView &rest, QStringView delimiter)
{
    // An escaped delimiter loses its backslash, while other escapes keep both units for the
    // pattern and template translators. With delimiter "/", the text `a\/b/c` returns "a/b" and
    // leaves "c". Without a closing delimiter the part runs to the end and `rest` becomes empty.
    QString part;
    while (!rest.isEmpty()) {
        if (rest.startsWith(delimiter)) {
            rest = rest.mid(delimiter.size());
            return part;
        }
        // The backslash and its follower are consumed together, so in `\\/` the slash still ends
        // the part. A lone backslash at the end is copied as it stands.
        if (rest[0] == u'\\' && rest.size() > 1) {
            if (rest.mid(1).startsWith(delimiter)) {
                part += delimiter;
                rest = rest.mid(1 + delimiter.size());
            } else {
                part += rest.left(2);
                rest = rest.mid(2);
            }
            continue;
        }
        part += rest[0];
        rest = rest.mid(1);
    }
    return part;
}

QString plural(qsizetype n, const char *singular, const char *suffix)
{
    return QString::number(n) + QLatin1String(singular) + (n == 1 ? QString() : QLatin1String(suffix));
}

} // namespace

// Everything that can fail is settled before the buffer is touched: parsing, compiling, collecting
// all matches with their replacement texts. `starts` holds the line start offsets of the current
// text and must have at least one entry.
void VimEngine::substitute(const QString &argument, LineRange lines, const QList<int> &starts)
{
    QString text = argument;
    // Only spaces and tabs are trimmed.
    qsizetype a = 0;
    qsizetype b = text.size();
    while (a < b && (text[a] == u' ' || text[a] == u'\t'))
        ++a;
    while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t'))
        --b;
    text = text.mid(a, b - a);
    if (text.isEmpty()) {
        // The check for a non-blank stored argument also ends the recursion, since the nested call
        // then can't find its text empty.
        if (lastSubstitute_ && !lastSubstitute_->trimmed().isEmpty())
            substitute(*lastSubstitute_, lines, starts);
        else
            setError(QStringLiteral("E35: No previous regular expression"));
        return;
    }
    const VimText chars(text);
    const QString delimiter = text.left(chars.next(0));
    const char32_t d = chars.scalar(0);
    if (QChar::isLetterOrNumber(d) || d == U'\\' || d == U'"' || d == U'|') {
        setError(QStringLiteral("E146: Regular expressions can't be delimited by letters"));
        return;
    }
    QStringView rest = QStringView(text).mid(delimiter.size());
    QString pattern = readPart(rest, delimiter);
    const QString replacement = readPart(rest, delimiter);
    const QString flags = rest.toString();
    // Stored before the flags and the pattern are checked, so a command refused further down is
    // still the one an empty argument repeats.
    lastSubstitute_ = argument;
    if (pattern.isEmpty()) {
        if (!lastSearch_) {
            setError(QStringLiteral("E35: No previous regular expression"));
            return;
        }
        pattern = lastSearch_->pattern;
    }
    if (flags.contains(u'c')) {
        setError(QStringLiteral("E: confirming each substitution (c) is not supported"));
        return;
    }
    const bool global = flags.contains(u'g');
    // The translator lets the last case switch win. A `\c` or `\C` typed in the pattern therefore
    // overrides these flags, and `i` beats `I` when both are given.
    const QString prefix = QString(flags.contains(u'I') ? QStringLiteral("\\C") : QString())
        + (flags.contains(u'i') ? QStringLiteral("\\c") : QString());
    const auto regex = VimRegex::fromVim(prefix + pattern);
    if (!regex) {
        setError(QStringLiteral("E383: Invalid search string: ") + pattern);
        return;
    }
    const QString body = buffer_->text();
    const int len = int(body.size());
    const int lineCount = int(starts.size());
    // `lower` counts from 1. With three lines, 0 gives index 0 and 5 gives index 2.
    const int start = starts[std::max(0, std::min(lines.lower, lineCount) - 1)];
    const bool reachesLast = lines.upper >= lineCount;
    // `upper` counts from 1 too, so starts[upper] is the start of the line after the range. On the
    // last line the closing line break is left out: "a\nb\n" has length 4 and ends at 3.
    const int end = !reachesLast ? starts[lines.upper] : std::max(start, len - (body.endsWith(u'\n') ? 1 : 0));
    const QString templ = VimRegex::templateFromVim(replacement);
    std::vector<VimRegex::Match> accepted;
    QSet<int> lineSet;
    int lastLine = 0;
    const auto status = regex->forEachMatch(body, start, end, substituteTimeLimit, [&](const VimRegex::Match &m) {
        // An empty match can sit exactly at `end`, where the next line begins, and is not part of
        // the range. When the range reaches the last line, that position still belongs to it and
        // the match counts.
        if (m.range.location >= end && !reachesLast)
            return true;
        const int line = lineOf(m.range.location, starts);
        // Without `g` only the first match starting on a line is kept; returning true lets the
        // search go on to later lines.
        if (!global && lineSet.contains(line))
            return true;
        lineSet.insert(line);
        lastLine = line;
        accepted.push_back(m);
        return true;
    }, &templ);
    if (status == VimRegex::Status::TimedOut) {
        setError(QStringLiteral("Interrupted"));
        return;
    }
    if (status == VimRegex::Status::BadTemplate) {
        setError(QStringLiteral("Couldn't substitute: the replacement names a group the pattern doesn't have."));
        return;
    }
    if (accepted.empty()) {
        if (!flags.contains(u'e'))
            setError(QStringLiteral("E486: Pattern not found: ") + pattern);
        return;
    }
    const qsizetype count = qsizetype(accepted.size());
    // Counting returns before the last search and the buffer are changed.
    if (flags.contains(u'n')) {
        setMessage(VimMessage(plural(count, " match", "es") + QLatin1String(" on ") + plural(lineSet.size(), " line", "s"), false));
        return;
    }
    lastSearch_ = LastSearch{pattern, true};
    std::vector<VimBuffer::Replacement> replacements;
    replacements.reserve(accepted.size());
    // The ranges all refer to the text before the edit, in ascending order, so they go over in one
    // call.
    for (const VimRegex::Match &m : accepted)
        replacements.push_back({m.range, m.replacement});
    beginGroup();
    buffer_->replaceEach(replacements);
    endGroup();
    // Replacements can add or remove line breaks, which makes `starts` stale. If five lines shrink
    // to two, a lastLine of 5 is limited to 2.
    const QList<int> after = lineStarts();
    goToLine(std::min(int(after.size()), lastLine), after);
    if (count > 1)
        setMessage(VimMessage(QString::number(count) + QLatin1String(" substitutions on ") + plural(lineSet.size(), " line", "s"), false));
}

} // namespace tovra
