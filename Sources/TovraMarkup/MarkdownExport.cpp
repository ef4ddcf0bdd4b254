/*
 * Turns a document tree into Markdown text. markdown() flattens the tree into blocks, and Writer
 * writes them in order, putting before each the quote signs, list markers and indents that
 * prefix() builds from its list levels. Text inside a block goes through inlines(), which joins
 * like runs and hands bold, italic and strike to EmphasisWriter and other runs to runText(). One
 * ListState lasts for the whole document and holds item numbers, the lists that use the second
 * marker style, and the headings. As prefix() advances a list's number when it starts an item, it
 * must be asked for that only once per item.
 */
#include "TovraMarkup/MarkdownExport.h"

#include "TovraMarkup/MarkdownImport.h"

#include "TovraMarkup/PaperExport.h"
#include "TovraPaperModel/PaperModel.h"
#include "TovraCore/ProcessDiagram.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>

namespace tovra {

namespace {

// Written for a hard break by inlines() and searched for again by inlineLine() and the paragraph
// case, so all of them must use this one form.
const QString hardBreak = QStringLiteral("\\\n");

bool isExportSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString spaces(qsizetype n) { return QString(n, QLatin1Char(' ')); }

// The words are the alert names GitHub reads after "[!". The names cross over: CalloutTone::info
// becomes NOTE, while CalloutTone::note becomes IMPORTANT.
QString calloutName(CalloutTone tone)
{
    switch (tone) {
    case CalloutTone::info:
        return QStringLiteral("NOTE");
    case CalloutTone::note:
        return QStringLiteral("IMPORTANT");
    case CalloutTone::success:
        return QStringLiteral("TIP");
    case CalloutTone::warning:
        return QStringLiteral("WARNING");
    case CalloutTone::danger:
        return QStringLiteral("CAUTION");
    }
    return {};
}

// A backtick inside would close a span opened by a single one, so such text gets doubled
// delimiters: "a`b" becomes "``a`b``". A backtick at an edge gets a space beside it, or it would
// lengthen the delimiter it touches.
QString codeSpan(const QString &text)
{
    const QString tick = text.contains(QLatin1Char('`')) ? QStringLiteral("``") : QStringLiteral("`");
    return tick + (text.startsWith(QLatin1Char('`')) ? QStringLiteral(" ") : QString()) + text
        + (text.endsWith(QLatin1Char('`')) ? QStringLiteral(" ") : QString()) + tick;
}

QString runText(const Inline &run)
{
    // The link goes outermost. The copy without it goes back through inlines() so that its marks
    // are written inside the brackets, and the recursion ends because the copy has no link left. A
    // bold link reads "[**text**](target)".
    if (run.link) {
        Inline inner = run;
        inner.link.reset();
        return QLatin1Char('[') + MarkdownExport::inlines({inner}) + QStringLiteral("](")
            + MarkdownExport::destination(*run.link) + QLatin1Char(')');
    }
    // Returns before colors and other marks are looked at, because text in a code span is literal:
    // escapes, asterisks or tags inside it would show as typed. A bold code run therefore keeps
    // only its code mark.
    if (run.marks.contains(MarkSet::code))
        return codeSpan(run.text);
    // Peels the colors off as the link was, and wraps the finished text in HTML, with the
    // highlight outside the text color. A color that normalize() turns down adds no tag, but the
    // text is still written.
    if (run.colors.text || run.colors.highlight) {
        Inline inner = run;
        inner.colors = TextColors();
        QString text = MarkdownExport::inlines({inner});
        if (auto color = run.colors.text ? TextColors::normalize(QStringView(*run.colors.text)) : std::nullopt)
            text = QStringLiteral("<span style=\"color:") + *color + QStringLiteral("\">") + text
                + QStringLiteral("</span>");
        if (auto color =
                run.colors.highlight ? TextColors::normalize(QStringView(*run.colors.highlight)) : std::nullopt)
            text = QStringLiteral("<mark style=\"background-color:") + *color + QStringLiteral("\">") + text
                + QStringLiteral("</mark>");
        return text;
    }
    const QString &text = run.text;
    if (run.marks.isEmpty() || std::all_of(text.begin(), text.end(), isExportSpace))
        return MarkdownExport::escape(text);
    // Spaces at the edges move outside the delimiters, since "** a**" opens no bold. An underlined
    // bold " a " becomes " <u>**a**</u> ".
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    qsizetype end = text.size();
    while (end > start && text.at(end - 1).isSpace())
        --end;
    QString middle = MarkdownExport::escape(QStringView(text).mid(start, end - start));
    const MarkSet marks = run.marks;
    const auto around = [&](const QString &open, const QString &close) { middle = open + middle + close; };
    // Each step wraps what the steps before it built, so the order here is the nesting from the
    // inside out. With strike, italic, bold and underline, "a" becomes "<u>***~~a~~***</u>".
    if (marks.contains(MarkSet::strike))
        around(QStringLiteral("~~"), QStringLiteral("~~"));
    if (marks.contains(MarkSet::italic))
        around(QStringLiteral("*"), QStringLiteral("*"));
    if (marks.contains(MarkSet::bold))
        around(QStringLiteral("**"), QStringLiteral("**"));
    if (marks.contains(MarkSet::underline))
        around(QStringLiteral("<u>"), QStringLiteral("</u>"));
    // A run carrying both marks is written as superscript alone.
    if (marks.contains(MarkSet::superscript))
        around(QStringLiteral("<sup>"), QStringLiteral("</sup>"));
    else if (marks.contains(MarkSet::subscript))
        around(QStringLiteral("<sub>"), QStringLiteral("</sub>"));
    return text.left(start) + middle + text.mid(end);
}

// The two marks written with asterisks. They share one character, so neighboring delimiters of
// theirs can run together, which tildes can't do with them.
const MarkSet stars{MarkSet::bold, MarkSet::italic};

bool isAllSpace(const QString &text) { return std::all_of(text.begin(), text.end(), isExportSpace); }

// Whether the text's first (or last) character stands beside a delimiter as a letter does. A
// character counts by its first scalar (a mark after it changes nothing), so the start needs
// no boundaries at all.
bool wordAtStart(const QString &text)
{
    // A character above U+FFFF takes two UTF-16 units, and half of one would be classified
    // wrongly.
    const qsizetype first = text.size() > 1 && text.at(0).isHighSurrogate() ? 2 : 1;
    return !text.isEmpty() && MarkdownImport::InlineParser::flanksAsWord(QStringView(text).left(first));
}

// Where the last character (grapheme) of a non-empty text starts. Between two units below
// U+0300 other than CR LF there is a break whatever came before (none of them extends,
// prepends, joins or pairs), so most text needs no boundary analysis. Elsewhere the
// boundaries, which shaping rules of the text's scripts change, are the whole text's.
qsizetype lastCharacterStart(const QString &text)
{
    const qsizetype last = text.size() - 1;
    if (last == 0)
        return 0;
    const char16_t before = text.at(last - 1).unicode(), at = text.at(last).unicode();
    if (before < 0x300 && at < 0x300 && !(before == u'\r' && at == u'\n'))
        return last;
    // This slower path looks at the whole text because a boundary can depend on what stands well
    // before it, as in a sequence of joined emoji.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.toEnd();
    return std::max<qsizetype>(0, graphemes.toPreviousBoundary());
}

bool wordAtEnd(const QString &text)
{
    return !text.isEmpty()
        && MarkdownImport::InlineParser::flanksAsWord(QStringView(text).mid(lastCharacterStart(text)));
}

// Bold, italic and strike as delimiters the reader pairs back into the same runs.
//
// Where runs meet at a space or a punctuation mark, the marks both keep stay open, so that a
// bold sentence with an italic word reads back as one bold span; a delimiter per run would
// write "**a** ***b*****, c**", whose runs of asterisks read back as text.
//
// Inside a word a run of delimiters between two letters may close and open both, and the reader
// pairs each closer with the nearest opener of its character: "**foo*bar*baz**" pairs the first
// "*" with the "**". There every asterisk closes and opens again in one run of them
// ("**foo*****bar*****baz**"). Tildes beside asterisks and a letter only close or only open, so
// a struck stretch whose edge inside a word changes its other marks too opens its tildes below
// the asterisks (bold struck "foo", then italic "bar": "~~**foo**~~*bar*", where
// "**~~foo~~***bar*" reads its asterisks back as text); any other opens them innermost, as a run
// on its own does. A part of a word both struck and bold or italic beside a plain part can't be
// written at all (the delimiters beside the plain letter could only close or only open): it
// loses its strike.
class EmphasisWriter {
public:
    // Keeps a reference to the caller's string and appends to it as it goes, so the string must
    // outlive the writer.
    explicit EmphasisWriter(QString &out) : m_out(out) {}

    static bool takes(const Inline &run)
    {
        // Clears the three marks this class can write from the raw bits. Anything left over, such
        // as underline or code, sends the run to runText().
        const MarkSet other(run.marks.rawValue & ~(MarkSet::bold.rawValue | MarkSet::italic.rawValue | MarkSet::strike.rawValue));
        return !run.isHardBreak() && !run.link && !run.colors.text && !run.colors.highlight && other.isEmpty();
    }

    // Runs it takes, one after another, closed at the end.
    void write(std::vector<Inline> runs)
    {
        // The order matters. Empty runs go first so that neighbors in the vector are neighbors in
        // the text, and strikes are dropped before strikeBelow() decides where the remaining ones
        // open.
        std::erase_if(runs, [](const Inline &run) { return run.text.isEmpty(); });
        loseStrikeBesidePlain(runs);
        const std::vector<bool> below = strikeBelow(runs);
        for (std::size_t i = 0; i < runs.size(); ++i)
            write(runs[i], below[i]);
        // The last closers go before the held spaces, because a closer after a space closes
        // nothing. A bold "a " ends as "**a** " and not as "**a **".
        closeTo(0);
        m_out += m_space;
        m_space.clear();
        m_afterWord = false;
    }

private:
    // Whether two neighboring runs meet within a word, with a letter-like character on both sides.
    // There the reader is strictest about which delimiters may open or close.
    static bool inWord(const Inline &a, const Inline &b)
    {
        return !isAllSpace(a.text) && !isAllSpace(b.text) && wordAtEnd(a.text) && wordAtStart(b.text);
    }

    static void loseStrikeBesidePlain(std::vector<Inline> &runs)
    {
        // A bold struck "foo" before a plain "bar" becomes just bold, "**foo**bar". A run that
        // loses its strike still has an asterisk mark, so it never turns into a new plain
        // neighbor, and one pass over the pairs is enough.
        const auto cantStand = [](MarkSet marks) { return marks.contains(MarkSet::strike) && !marks.isDisjoint(stars); };
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            if (!inWord(runs[i], runs[i + 1]))
                continue;
            if (cantStand(runs[i].marks) && runs[i + 1].marks.isEmpty())
                runs[i].marks = runs[i].marks.subtracting(MarkSet::strike);
            if (cantStand(runs[i + 1].marks) && runs[i].marks.isEmpty())
                runs[i + 1].marks = runs[i + 1].marks.subtracting(MarkSet::strike);
        }
    }

    // Per run, whether its strike opens below the asterisks: a struck stretch entered inside a
    // word from other asterisks, or left inside a word for asterisks that drop some of its own.
    static std::vector<bool> strikeBelow(const std::vector<Inline> &runs)
    {
        // Works on whole stretches of consecutive struck runs and gives all runs of a stretch the
        // same answer, so the wanted place of the tildes doesn't change while they are open.
        std::vector<bool> below(runs.size(), false);
        const auto starsOf = [&](std::size_t i) { return runs[i].marks.intersection(stars); };
        for (std::size_t first = 0; first < runs.size();) {
            if (!runs[first].marks.contains(MarkSet::strike)) {
                ++first;
                continue;
            }
            std::size_t last = first;
            while (last + 1 < runs.size() && runs[last + 1].marks.contains(MarkSet::strike))
                ++last;
            // The two tests differ on purpose. Entering counts any change of asterisks, while
            // leaving counts only a loss: from bold struck to bold italic nothing is lost, so the
            // tildes can close innermost and the bold can stay open.
            const bool entered = first > 0 && inWord(runs[first - 1], runs[first]) && !starsOf(first - 1).isEmpty()
                && !starsOf(first).isEmpty() && starsOf(first - 1) != starsOf(first);
            const bool left = last + 1 < runs.size() && inWord(runs[last], runs[last + 1]) && !starsOf(last).isEmpty()
                && !starsOf(last + 1).isEmpty() && !starsOf(last).isSubset(starsOf(last + 1));
            for (std::size_t k = first; k <= last; ++k)
                below[k] = entered || left;
            first = last + 1;
        }
        return below;
    }

    void write(const Inline &run, bool below)
    {
        const QString &text = run.text;
        // Spaces open nothing: a delimiter before a space opens no span.
        if (isAllSpace(text)) {
            // A run of spaces can end spans but starts none. Its text is held in m_space, so that
            // closers the next run calls for can still go before it.
            closeBeforeSpace(run.marks, below);
            m_space += text;
            return;
        }
        qsizetype start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        qsizetype end = text.size();
        while (end > start && text.at(end - 1).isSpace())
            --end;
        // Takes the in-word path only if no space, held or leading, separates the two letters.
        // Otherwise closers and openers can stand on either side of the space.
        if (m_afterWord && m_space.isEmpty() && start == 0 && wordAtStart(text)) {
            changeInWord(run.marks, below);
        } else {
            // Closers, then spaces, then openers, so that every delimiter touches text. Bold "a "
            // followed by bold italic "b" gives "**a *b***": the bold stays open over the space
            // and the italic opens after it.
            closeBeforeSpace(run.marks, below);
            m_out += m_space + text.left(start);
            m_space.clear();
            openAfterSpace(run.marks, below);
        }
        const QString middle = text.mid(start, end - start);
        // Edges are judged on the raw text and not on the escaped one, whose added backslashes
        // would look like punctuation beside the delimiter.
        m_out += MarkdownExport::escape(middle);
        m_space = text.mid(end);
        m_afterWord = wordAtEnd(middle);
    }

    bool isOpen(MarkSet mark) const { return std::find(m_open.begin(), m_open.end(), mark) != m_open.end(); }
    // The open asterisk marks as a set, without their nesting order, for comparing with the marks
    // a run wants.
    MarkSet openStars() const
    {
        MarkSet open;
        for (const MarkSet mark : m_open)
            if (mark != MarkSet::strike)
                open.insert(mark);
        return open;
    }

    // Closers go before the spaces that followed the text, where they still close; what both
    // sides keep stays open, as long as the strike stays where it belongs among the asterisks.
    void closeBeforeSpace(MarkSet marks, bool below)
    {
        const bool struck = marks.contains(MarkSet::strike);
        std::size_t kept = 0;
        // Tildes that belong under the asterisks but aren't open yet can only get there if
        // everything closes first, so nothing is kept in that case.
        if (!(struck && below && !isOpen(MarkSet::strike))) {
            // Only the outermost marks that the next run also has can stay, since closing goes
            // from the inside out. With bold around italic open and only italic wanted, both
            // close, and openAfterSpace() opens the italic again.
            while (kept < m_open.size() && marks.contains(m_open[kept]))
                ++kept;
            // Innermost, it closes before asterisks open over it.
            if (struck && !below && kept == m_open.size() && isOpen(MarkSet::strike)
                && !marks.intersection(stars).isSubset(openStars()))
                kept = m_open.size() - 1;
        }
        closeTo(kept);
    }

    // Opens whatever closeBeforeSpace() left missing, with the tildes before or after the
    // asterisks according to below. It counts on that call having closed everything the run
    // doesn't have.
    void openAfterSpace(MarkSet marks, bool below)
    {
        const bool struck = marks.contains(MarkSet::strike) && !isOpen(MarkSet::strike);
        if (struck && below)
            open(MarkSet::strike);
        openStars(marks);
        if (struck && !below)
            open(MarkSet::strike);
    }

    void changeInWord(MarkSet marks, bool below)
    {
        const bool wasStruck = isOpen(MarkSet::strike), struck = marks.contains(MarkSet::strike);
        const MarkSet was = openStars(), now = marks.intersection(stars);
        // Neighbors can have equal marks here although inlines() joined like runs, because a run
        // may have just lost its strike.
        if (wasStruck == struck && was == now)
            return;
        if (wasStruck == struck) {
            // All asterisks close and open in one run of them; a strike below them stays open,
            // an innermost one closes first and opens last.
            const bool strikeStays = wasStruck && m_open.front() == MarkSet::strike;
            // Even a mark both sides share closes and opens again. From bold "foo" to bold italic
            // "bar", "**" closes and "***" opens, which gives the five asterisks in
            // "**foo*****bar".
            closeTo(strikeStays ? 1 : 0);
            openStars(now);
            if (wasStruck && !strikeStays)
                open(MarkSet::strike);
        } else if (struck) {
            // With the same asterisks on both sides, the tildes simply open inside them: bold
            // "foo", then bold struck "bar", gives "**foo~~bar". Any other change closes
            // everything and builds the nesting anew from the tildes up.
            if (was == now && !below) {
                open(MarkSet::strike);
            } else {
                closeTo(0);
                open(MarkSet::strike);
                openStars(now);
            }
        } else if (m_open.front() == MarkSet::strike) {
            // The tildes lie under the asterisks, so those must close first. Bold struck "foo"
            // before italic "bar" writes "**" and "~~", then opens "*".
            closeTo(0);
            openStars(now);
        } else {
            // Innermost: the asterisks under it are all kept (else it opened below them).
            closeTo(m_open.size() - 1);
            // Adds the asterisks the new run has beyond the kept ones. Bold struck "foo" before
            // bold italic "bar" gives "**~~foo~~*bar***".
            openStars(now);
        }
    }

    // Bold goes outside italic when both open together. Marks already open are skipped, so this
    // can be called with the full set a run wants.
    void openStars(MarkSet marks)
    {
        for (const MarkSet mark : {MarkSet::bold, MarkSet::italic})
            if (marks.contains(mark) && !isOpen(mark))
                open(mark);
    }
    // This and closeTo() are the only places that change m_open, and both write the matching
    // delimiter, so the output and the stack can't drift apart.
    void open(MarkSet mark)
    {
        m_out += delimiter(mark);
        m_open.push_back(mark);
    }
    static QString delimiter(MarkSet mark)
    {
        return mark == MarkSet::bold ? QStringLiteral("**") : mark == MarkSet::italic ? QStringLiteral("*") : QStringLiteral("~~");
    }
    // Closes from the innermost mark outwards until depth marks remain open; 0 closes them all.
    void closeTo(std::size_t depth)
    {
        while (m_open.size() > depth) {
            m_out += delimiter(m_open.back());
            m_open.pop_back();
        }
    }

    QString &m_out;
    // Open marks from the outermost to the innermost, each at most once.
    std::vector<MarkSet> m_open;
    // Spaces that followed the last text, held back until it is known which delimiters close
    // before them.
    QString m_space;
    // The last text written ended with a letter (or another character that isn't a space or a
    // punctuation mark) and nothing has followed it yet.
    bool m_afterWord = false;
};

// For headings and table cells, which must fit on one line of the output: a hard break becomes an
// HTML tag instead of a real line end.
QString inlineLine(const std::vector<Inline> &runs)
{
    return MarkdownExport::inlines(runs).replace(hardBreak, QStringLiteral("<br>"));
}

bool isOrdered(const ListLevel &level) { return level.kind.tag() == ListKind::Tag::ordered; }

// The output as one text, lines joined by line feeds as they come.
class Lines {
public:
    Lines &operator<<(const QString &line)
    {
        if (m_any)
            m_text += QLatin1Char('\n');
        m_text += line;
        m_any = true;
        return *this;
    }
    Lines &operator<<(const QStringList &lines)
    {
        for (const QString &line : lines)
            *this << line;
        return *this;
    }
    bool isEmpty() const { return !m_any; }
    const QString &text() const { return m_text; }

private:
    QString m_text;
    // Tells an output without lines from one whose first line is empty, which the text alone can't
    // show.
    bool m_any = false;
};

// Writes a single document: the list state and the lines gather over the whole run and are never
// reset.
class Writer {
public:
    Writer(const MarkdownExport::Sources &sources) : m_sources(sources) {}

    QString write(const std::optional<QString> &title, const std::vector<Block> &blocks)
    {
        if (title)
            m_lines << QStringLiteral("# ") + MarkdownExport::escape(title->isEmpty() ? QStringLiteral("Untitled") : *title);
        // Headings are gathered before anything is written, because a table of contents may stand
        // above the headings it lists.
        for (const Block &block : blocks)
            if (auto level = block.kind.headingLevel())
                m_state.headings.emplace_back(*level, block.plainText());
        // The list levels of the last block written. Blocks skipped below don't change it, so the
        // next one is compared with what really precedes it in the output.
        std::vector<ListLevel> previous;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Block *current = &blocks[i];
            std::optional<Block> italicCaption;
            std::optional<QString> eventText;
            // The event's text is fetched before any separator is written, so that an event
            // without text leaves no blank line behind.
            if (const EventBlock *event = current->kind.eventBlock()) {
                eventText = m_sources.event ? m_sources.event(*event) : std::nullopt;
                if (!eventText || eventText->isEmpty())
                    continue;
            }
            if (current->kind.isCaption() && i > 0 && Blocks::captionFollows(blocks, i - 1)) {
                if (current->inlines.empty())
                    continue;
                // The caption is changed in a copy, which lives until the end of this pass,
                // because current points to it. Code runs don't get the italic, since runText()
                // would drop it.
                italicCaption = *current;
                for (Inline &run : italicCaption->inlines)
                    if (!run.isHardBreak() && !run.marks.contains(MarkSet::code))
                        run.marks.insert(MarkSet::italic);
                current = &*italicCaption;
            }
            const Block &block = *current;
            const std::vector<ListLevel> &levels = block.levels();
            // Counts the outer levels this block shares with the one before. With lists A and B
            // before and A and C now, f is 1: the block stays in A and enters C.
            std::size_t f = 0;
            while (f < levels.size() && f < previous.size() && levels[f].listID == previous[f].listID)
                ++f;
            const bool startsItem = block.list && block.list->startsItem();
            // Two lists of one kind with nothing between them would read as one, so the second
            // takes the other marker. Of three such bullet lists the markers are "-", "*" and "-"
            // again, because a list following an alternate one isn't made alternate. Bullets and
            // tasks count as one kind, as both start with "-". This must come before prefix()
            // reads the set.
            if (startsItem && levels.size() == f + 1 && previous.size() > f && previous[f].kind.hasItems()
                && levels[f].kind.hasItems() && isOrdered(previous[f]) == isOrdered(levels[f])
                && !m_state.alternates.contains(previous[f].listID))
                m_state.alternates.insert(levels[f].listID);
            if (!m_lines.isEmpty() && !joinsList(block, levels, f, startsItem)) {
                // The blank line belongs to the shared levels only. Between two paragraphs of one
                // quote it is ">", which keeps the quote together, and between top-level blocks it
                // is empty. Passing false for startsItem keeps the item numbers as they are.
                const std::vector<ListLevel> outer(levels.begin(), levels.begin() + qsizetype(f));
                QString separator = MarkdownExport::prefix(outer, false, false, m_state).first;
                while (!separator.isEmpty() && (separator.back() == QLatin1Char(' ') || separator.back() == QLatin1Char('\t')))
                    separator.chop(1);
                m_lines << separator;
            }
            // Each callout entered with this block gets its title line first, inside the levels
            // around it. An info callout at the top writes "> [!NOTE]", and blockLines() then adds
            // the text below it.
            for (std::size_t k = f; k < levels.size(); ++k) {
                if (levels[k].kind.tag() != ListKind::Tag::callout)
                    continue;
                const std::vector<ListLevel> outer(levels.begin(), levels.begin() + qsizetype(k));
                m_lines << MarkdownExport::prefix(outer, false, false, m_state).first + QStringLiteral("> [!")
                        + calloutName(levels[k].kind.tone()) + QLatin1Char(']');
            }
            blockLines(block, eventText);
            previous = levels;
        }
        return m_lines.text() + QLatin1Char('\n');
    }

private:
    // Whether a block can follow the previous line without a blank line between them.
    static bool joinsList(const Block &block, const std::vector<ListLevel> &levels, std::size_t f, bool startsItem)
    {
        if (!startsItem)
            return false;
        if (f == levels.size())
            return true;
        // Besides a further item of a shared list, only a list nested directly in another list's
        // item may follow without a blank line.
        if (levels.size() != f + 1 || f < 1 || !levels[f - 1].kind.hasItems())
            return false;
        const ListLevel &inner = levels.back();
        // In CommonMark a numbered list can interrupt a paragraph only if it starts at 1, so one
        // starting at 3 needs the blank line. An item without content can't interrupt one either;
        // a task still has its checkbox and so isn't empty.
        if (isOrdered(inner) && inner.start != 1)
            return false;
        const bool emptyParagraph = block.kind.isParagraph() && block.inlines.empty();
        return inner.kind.tag() == ListKind::Tag::task || !emptyParagraph;
    }

    QString link(const QString &resourceID) const
    {
        return MarkdownExport::destination(m_sources.resourceLink ? m_sources.resourceLink(resourceID)
                                                                  : QStringLiteral("resources/") + resourceID);
    }

    void fencedLines(const QString &text, const std::optional<QString> &language, const MarkdownExport::Prefix &p)
    {
        // fenced() puts the indent for further lines before the opening fence too. That part is
        // cut off and replaced by p.first, which carries the list marker if this block starts an
        // item.
        QStringList lines = MarkdownExport::fenced(text, language, p.rest).split(QLatin1Char('\n'));
        lines[0] = p.first + lines[0].mid(p.rest.size());
        m_lines << lines;
    }

    void blockLines(const Block &block, const std::optional<QString> &eventText)
    {
        // A block outside any list gets an empty context and so an empty prefix.
        const ListContext context = block.list.value_or(ListContext{});
        // Asked for once per block, and the one call in this class that can start an item and so
        // advance a number. The cases below must share this result and not ask again.
        const MarkdownExport::Prefix p =
            MarkdownExport::prefix(context.levels, context.startsItem(), context.checked, m_state);
        const BlockKind &kind = block.kind;
        switch (kind.tag()) {
        case BlockKind::Tag::heading:
            // Levels move down by one, leaving the single "#" to the title: a heading of level 1
            // is written with "##".
            m_lines << p.first + QString(*kind.headingLevel() + 1, QLatin1Char('#')) + QLatin1Char(' ')
                    + inlineLine(block.inlines);
            return;
        case BlockKind::Tag::paragraph:
        case BlockKind::Tag::caption: {
            const QString text = MarkdownExport::inlines(block.inlines);
            // A line feed first: most paragraphs have none, and a search for one is the quicker.
            if (!text.contains(QLatin1Char('\n')) || !text.contains(hardBreak)) {
                m_lines << p.first + MarkdownExport::escapeLineStart(text);
                return;
            }
            // Each part after a hard break begins a line of its own, so each is escaped as one and
            // gets p.rest before it. In a quote, "a" and "b" become "> a\" and "> b".
            QStringList parts = text.split(hardBreak);
            for (QString &part : parts)
                part = MarkdownExport::escapeLineStart(part);
            m_lines << p.first + parts.join(hardBreak + p.rest);
            return;
        }
        case BlockKind::Tag::codeBlock:
            fencedLines(block.plainText(), kind.codeLanguage(), p);
            return;
        case BlockKind::Tag::process:
            fencedLines(kind.processDiagram()->normalized().mermaid(), QStringLiteral("mermaid"), p);
            return;
        case BlockKind::Tag::image: {
            const ImageAttributes &image = *kind.imageAttributes();
            // A line feed in the description would end the line and lose the prefix, so it becomes
            // a space.
            m_lines << p.first + QStringLiteral("![")
                    + MarkdownExport::escape(image.alt.value_or(QString())).replace(QLatin1Char('\n'), QLatin1Char(' '))
                    + QStringLiteral("](") + link(image.resourceID) + QLatin1Char(')');
            return;
        }
        case BlockKind::Tag::attachment: {
            const AttachmentAttributes &file = *kind.attachmentAttributes();
            m_lines << p.first + QLatin1Char('[')
                    + MarkdownExport::escape(file.filename.value_or(QStringLiteral("Attachment")))
                          .replace(QLatin1Char('\n'), QLatin1Char(' '))
                    + QStringLiteral("](") + link(file.resourceID) + QLatin1Char(')');
            return;
        }
        case BlockKind::Tag::table: {
            const QStringList rows = MarkdownExport::pipeTable(*kind.tableData());
            for (qsizetype r = 0; r < rows.size(); ++r)
                m_lines << (r == 0 ? p.first : p.rest) + rows[r];
            return;
        }
        case BlockKind::Tag::taskRef: {
            // Without a task source or a record for the task, the line is an open checkbox with
            // the word "Task".
            const auto record = m_sources.task ? m_sources.task(*kind.taskBlock()) : std::nullopt;
            const bool done = record && record->status == TaskStatus::completed;
            // escape() has to run first: escapeLineStart() may add a backslash or a character
            // reference, which escape() would turn into literal text.
            m_lines << p.first + (done ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] "))
                    + MarkdownExport::escapeLineStart(
                        MarkdownExport::escape(record ? record->exportText() : QStringLiteral("Task")));
            return;
        }
        case BlockKind::Tag::eventRef:
            if (eventText && !eventText->isEmpty())
                m_lines << p.first + MarkdownExport::escapeLineStart(MarkdownExport::escape(*eventText));
            return;
        case BlockKind::Tag::divider:
            m_lines << p.first + QStringLiteral("---");
            return;
        case BlockKind::Tag::tableOfContents: {
            if (m_state.headings.empty()) {
                m_lines << p.first + QLatin1Char('-');
                return;
            }
            // Indents count from the shallowest heading present, so the list starts at the margin
            // even if no heading has level 1. Levels 2, 3 and 2 are indented by 0, 2 and 0 spaces.
            std::int64_t lowest = m_state.headings.front().first;
            for (const auto &heading : m_state.headings)
                lowest = std::min(lowest, heading.first);
            bool first = true;
            for (const auto &[level, text] : m_state.headings) {
                m_lines << (first ? p.first : p.rest) + QString((level - lowest) * 2, QLatin1Char(' '))
                        + QStringLiteral("- ")
                        + MarkdownExport::escapeLineStart(
                            MarkdownExport::escape(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
                first = false;
            }
            return;
        }
        }
    }

    const MarkdownExport::Sources &m_sources;
    MarkdownExport::ListState m_state;
    Lines m_lines;
};

} // namespace

QString MarkdownExport::markdown(const std::optional<QString> &title, const DocNode &document, Colors colors,
                                 const Sources &sources)
{
    std::vector<Block> blocks;
    // Paper documents have an exporter of their own. The colors setting and the other sources
    // don't reach it.
    if (PaperNote::isPaper(document))
        return PaperExport::markdown(title, document, sources.pageImageLink);
    // Dropping colors happens on the tree, before it is flattened, so the writing code needs no
    // switch for it.
    const DocNode source = colors == Colors::drop
        ? document.removingMarks({QStringLiteral("textColor"), QStringLiteral("highlight")})
        : document;
    if (source.content)
        Blocks::walk(*source.content, {}, false, false, blocks);
    return Writer(sources).write(title, blocks);
}

// Builds two prefixes: first for the block's opening line and rest for its further lines. A bullet
// item inside a quote gets "> - " and then ">" with five spaces. The state changes only when the
// block starts an item of an ordered list.
MarkdownExport::Prefix MarkdownExport::prefix(const std::vector<ListLevel> &levels, bool startsItem, bool checked,
                                              ListState &state)
{
    Prefix p;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const ListLevel &level = levels[i];
        // Only the innermost level can start an item; the levels around it were started by earlier
        // blocks and add just their indent.
        const bool item = startsItem && i + 1 == levels.size();
        const bool alternate = state.alternates.contains(level.listID);
        switch (level.kind.tag()) {
        // Markdown has no toggle, so its content is written at the level around it.
        case ListKind::Tag::toggle:
            break;
        case ListKind::Tag::quote:
        case ListKind::Tag::callout:
            p.first += QStringLiteral("> ");
            p.rest += QStringLiteral("> ");
            break;
        case ListKind::Tag::bullet:
        case ListKind::Tag::task:
            if (!item) {
                p.first += spaces(4);
                p.rest += spaces(4);
                break;
            }
            p.first += alternate ? QStringLiteral("* ") : QStringLiteral("- ");
            if (level.kind.tag() == ListKind::Tag::task)
                p.first += checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
            p.rest += spaces(4);
            break;
        case ListKind::Tag::ordered: {
            if (!item) {
                // The width follows the number last given out, so a later block of item 100 is
                // indented by five spaces, as wide as "100. ". It must match the width computed
                // below for the item itself.
                const std::int64_t current = state.counters.value(level.listID, level.start);
                const qsizetype width = std::max<qsizetype>(4, QString::number(current).size() + 2);
                p.first += spaces(width);
                p.rest += spaces(width);
                break;
            }
            // The first item seen takes the list's start and each later one adds 1. Numbers are
            // kept by list ID, so a list goes on counting after nested lists or other blocks in
            // between.
            const auto it = state.counters.constFind(level.listID);
            const std::int64_t number = it != state.counters.constEnd() ? *it + 1 : level.start;
            state.counters.insert(level.listID, number);
            const QString marker = QString::number(number) + (alternate ? QStringLiteral(") ") : QStringLiteral(". "));
            p.first += marker;
            p.rest += spaces(std::max<qsizetype>(4, marker.size()));
            break;
        }
        }
    }
    return p;
}

// Makes the fence longer than the longest run of backticks in the text, and at least three long,
// so no line of the code can close it. Text containing three in a row gets a fence of four.
QString MarkdownExport::fenced(const QString &text, const std::optional<QString> &language, const QString &indent)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(std::max(3, longest + 1), QLatin1Char('`'));
    QStringList parts = text.split(QLatin1Char('\n'));
    for (QString &part : parts)
        part.prepend(indent);
    return indent + fence + language.value_or(QString()) + QLatin1Char('\n') + parts.join(QLatin1Char('\n'))
        + QLatin1Char('\n') + indent + fence;
}

// Joins neighboring runs that would be written alike; hard breaks always stay apart. Only the text
// color and the highlight are kept from the colors. A change to what counts as alike must also be
// made in inlines().
std::vector<Inline> MarkdownExport::merged(const std::vector<Inline> &runs)
{
    std::vector<Inline> out;
    out.reserve(runs.size());
    for (const Inline &run : runs) {
        if (run.isHardBreak()) {
            out.push_back(run);
            continue;
        }
        Inline clean = run;
        clean.colors = TextColors(run.colors.text, run.colors.highlight);
        if (!out.empty() && !out.back().isHardBreak() && out.back().marks == clean.marks
            && out.back().link == clean.link && out.back().colors == clean.colors) {
            out.back().text += clean.text;
            continue;
        }
        out.push_back(std::move(clean));
    }
    return out;
}

QString MarkdownExport::inlines(const std::vector<Inline> &runs)
{
    // The same as writing `merged(runs)`, without its copy of the fonts.
    const auto joins = [](const Inline &a, const Inline &b) {
        return !b.isHardBreak() && a.marks == b.marks && a.link == b.link && a.colors.text == b.colors.text
            && a.colors.highlight == b.colors.highlight;
    };
    QString out;
    // The runs the emphasis writer takes, waiting for the first it doesn't.
    std::vector<Inline> emphasis;
    // Must run before anything else is appended, or the waiting runs would come out after text
    // that follows them. Each group gets a new writer, so no mark stays open across a link or a
    // hard break.
    const auto flush = [&] {
        if (!emphasis.empty())
            EmphasisWriter(out).write(std::exchange(emphasis, {}));
    };
    for (std::size_t i = 0; i < runs.size();) {
        const Inline &run = runs[i];
        if (run.isHardBreak()) {
            flush();
            out += hardBreak;
            ++i;
            continue;
        }
        // Like runs are joined before they are written. Otherwise a bold word split into two runs
        // could get delimiters in its middle.
        std::size_t end = i + 1;
        while (end < runs.size() && joins(run, runs[end]))
            ++end;
        Inline joined = run;
        for (std::size_t k = i + 1; k < end; ++k)
            joined.text += runs[k].text;
        if (EmphasisWriter::takes(joined)) {
            emphasis.push_back(std::move(joined));
        } else {
            flush();
            out += runText(joined);
        }
        i = end;
    }
    flush();
    return out;
}

QString MarkdownExport::escape(QStringView text)
{
    // \ ` * _ [ ] < > # | ~ &, as bits of the ASCII range: one test a character.
    constexpr std::uint64_t low = (1ull << '#') | (1ull << '&') | (1ull << '*') | (1ull << '<') | (1ull << '>');
    constexpr std::uint64_t high = (1ull << ('\\' - 64)) | (1ull << ('`' - 64)) | (1ull << ('_' - 64))
        | (1ull << ('[' - 64)) | (1ull << (']' - 64)) | (1ull << ('|' - 64)) | (1ull << ('~' - 64));
    // The lower six bits pick the bit within the half chosen by c < 64. The test against 128 comes
    // first, as higher characters would otherwise wrap onto these bits.
    const auto special = [](char16_t c) {
        return c < 128 && (((c < 64 ? low : high) >> (c & 63)) & 1);
    };
    // Counting first allows a single allocation of the exact size. The buffer starts
    // uninitialized, and the loop below fills it completely: "a*b" has one special character and
    // yields four units.
    qsizetype extra = 0;
    for (const QChar c : text)
        extra += special(c.unicode());
    if (extra == 0)
        return text.toString();
    QString out(text.size() + extra, Qt::Uninitialized);
    QChar *d = out.data();
    for (const QChar c : text) {
        if (special(c.unicode()))
            *d++ = QLatin1Char('\\');
        *d++ = c;
    }
    return out;
}

// Escapes what has a meaning only at the start of a line: indentation, list markers, rules and
// heading underlines. It expects text already passed through escape(), which has dealt with "#"
// and ">".
QString MarkdownExport::escapeLineStart(const QString &line)
{
    if (line.isEmpty())
        return line;
    const QChar first = line.front();
    // Markdown strips or interprets leading spaces, but keeps one written as a character
    // reference. Replacing the first is enough, since those after it no longer lead the line.
    if (first == QLatin1Char(' '))
        return QStringLiteral("&#32;") + line.mid(1);
    if (first == QLatin1Char('\t'))
        return QStringLiteral("&#9;") + line.mid(1);
    if (first == QLatin1Char('+') || first == QLatin1Char('-') || first == QLatin1Char('='))
        return QLatin1Char('\\') + line;
    // "12. x" would start a numbered list, so it becomes "12\. x". A line such as "12 x" or "12"
    // stays as it is.
    qsizetype digits = 0;
    while (digits < line.size() && line.at(digits) >= QLatin1Char('0') && line.at(digits) <= QLatin1Char('9'))
        ++digits;
    if (digits > 0 && digits < line.size() && (line.at(digits) == QLatin1Char('.') || line.at(digits) == QLatin1Char(')')))
        return line.left(digits) + QLatin1Char('\\') + line.mid(digits);
    return line;
}

// A link with none of the listed characters is returned unchanged. Otherwise it goes into angle
// brackets, where spaces and parentheses may stand as they are: "a b(1)" becomes "<a b(1)>".
QString MarkdownExport::destination(const QString &link)
{
    bool plain = true;
    for (const QChar c : link) {
        switch (c.unicode()) {
        case ' ': case '(': case ')': case '<': case '>': case '\\':
        case '\n': case 0x0B: case '\f': case '\r': case 0x85: case 0x2028: case 0x2029:
            plain = false;
            break;
        default:
            break;
        }
    }
    if (plain)
        return link;
    QString out = link;
    // Backslashes are doubled first; done later, this would also double the ones added before the
    // angle brackets. A line feed isn't allowed even between angle brackets, so it is
    // percent-encoded.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('<'), QLatin1String("\\<"));
    out.replace(QLatin1Char('>'), QLatin1String("\\>"));
    out.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return QLatin1Char('<') + out + QLatin1Char('>');
}

QStringList MarkdownExport::pipeTable(const TableData &table)
{
    if (table.rows.empty())
        return {};
    const qsizetype columns = std::max<qsizetype>(1, table.columnCount());
    const auto line = [](const QStringList &cells) {
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList lines;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        QStringList cells;
        for (const TableCell &cell : table.rows[r]) {
            if (cell.isRich()) {
                cells << richCellText(cell);
            } else {
                QStringList paragraphs;
                for (const auto &paragraph : cell.paragraphs)
                    paragraphs << inlineLine(paragraph);
                cells << paragraphs.join(QStringLiteral("<br>"));
            }
            // Pipe tables have no merged cells, so empty cells fill the columns a wide cell
            // covers. A colspan of 3 adds two of them.
            for (std::int64_t s = 1; s < cell.colspan; ++s)
                cells << QString();
        }
        while (cells.size() < columns)
            cells << QString();
        lines << line(cells);
        // The line of dashes is what makes the reader see a table, so it always follows the first
        // row, which thereby becomes the header.
        if (r == 0)
            lines << line(QStringList(columns, QStringLiteral("---")));
    }
    return lines;
}

// Lists and code blocks can't exist inside a pipe table cell, so this imitates them on a single
// line with characters, non-breaking spaces and "<br>".
QString MarkdownExport::richCellText(const TableCell &cell)
{
    // Numbers count within this cell only and are separate from those in ListState.
    QHash<QString, std::int64_t> counters;
    QStringList texts;
    for (const Block &block : cell.blocks()) {
        const std::vector<ListLevel> &levels = block.levels();
        QString indent;
        // The outermost level adds no indent; each level below it adds two non-breaking spaces,
        // since ordinary ones would collapse.
        for (std::size_t i = 1; i < levels.size(); ++i)
            indent += QStringLiteral("&nbsp;&nbsp;");
        QString marker;
        if (!levels.empty()) {
            const ListLevel &inner = levels.back();
            // A further block of an item, or one in a quote or similar, gets blank space in place
            // of a marker.
            if (block.list->continuation || !inner.kind.hasItems()) {
                marker = QStringLiteral("&nbsp;&nbsp;");
            } else if (isOrdered(inner)) {
                const auto it = counters.constFind(inner.listID);
                const std::int64_t number = it != counters.constEnd() ? *it + 1 : inner.start;
                counters.insert(inner.listID, number);
                marker = QString::number(number) + QStringLiteral(". ");
            } else if (inner.kind.tag() == ListKind::Tag::task) {
                marker = block.list->checked ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
            } else {
                marker = QStringLiteral("\u2022 ");
            }
        }
        if (block.kind.isCodeBlock()) {
            for (const QString &codeLine : block.plainText().split(QLatin1Char('\n'))) {
                // Each line of code gets its own span, as one span couldn't hold the "<br>"
                // between lines. A pipe splits cells even inside a span, so "a|b" is written as
                // "`a\|b`".
                QString text = codeLine.isEmpty() ? QString() : codeSpan(codeLine);
                text.replace(QLatin1Char('|'), QLatin1String("\\|"));
                texts << indent + marker + text;
            }
            continue;
        }
        texts << indent + marker + inlineLine(block.inlines);
    }
    return texts.join(QStringLiteral("<br>"));
}

} // namespace tovra
