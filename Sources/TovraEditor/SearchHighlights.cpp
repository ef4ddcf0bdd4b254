/*
 * Folds the note's text and the query's words in the same way, looks the words up in the folded
 * text and maps every hit back to the original through the spans kept for each folded unit.
 * `matchRanges` does that on plain strings; `show` gives its result to the view as marks and
 * scrolls to one of them. `revealResource` does no matching but walks the attribute runs for a
 * resource id, then unfolds and scrolls in much the same manner. Both unfold before they lay out
 * and measure, because unfolding changes the text.
 */
#include "TovraEditor/SearchHighlights.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QSet>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace tovra {

namespace {

// Letters, marks and digits: what a search word is made of.
bool searchAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

bool searchIsMark(char32_t scalar)
{
    const auto c = QChar::category(scalar);
    return c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining || c == QChar::Mark_Enclosing;
}

// A surrogate without its partner comes back as its own value, and `searchScalarLength` gives 1
// for it. The two must agree, or a loop stepping by the length would split a pair or skip a unit.
char32_t searchScalarAt(const QString &s, qsizetype i)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    return c.unicode();
}

qsizetype searchScalarLength(const QString &s, qsizetype i)
{
    return s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate() ? 2 : 1;
}

// The text folded for matching, with the original span of each folded unit: a base scalar
// and the marks after it fold together, so a hit can only start where such a piece starts.
struct SearchFolded {
    // The text and the three vectors run in parallel, one entry for each UTF-16 unit of the folded
    // text, so an index found in `text` can be used in all of them.
    QString text;
    std::vector<qint32> from; // original start of the piece each unit came from
    std::vector<qint32> to;   // original end of that piece
    std::vector<bool> starts; // the unit starts a piece
};

// Applied to the needle and to the pieces of the text alike, which is what lets a plain `indexOf`
// compare them.
QString searchFold(const QString &piece) { return Unicode::diacriticsFolded(Unicode::caseFolded(piece)); }

SearchFolded searchFoldText(const QString &s)
{
    SearchFolded out;
    out.text.reserve(s.size());
    out.from.reserve(std::size_t(s.size()));
    out.to.reserve(std::size_t(s.size()));
    out.starts.reserve(std::size_t(s.size()));
    qsizetype i = 0;
    while (i < s.size()) {
        const ushort u = s.at(i).unicode();
        const bool nextIsAscii = i + 1 >= s.size() || s.at(i + 1).unicode() < 0x80;
        // The shortcut needs an ASCII neighbour as well, since a combining mark may follow: in "e"
        // + U+0301 the "e" has to fold together with its mark. Lowercasing by hand must give what
        // `searchFold` gives for ASCII, or the needles would miss this text.
        if (u < 0x80 && nextIsAscii) {
            out.text.append(QChar(u >= 'A' && u <= 'Z' ? u + 32 : u));
            out.from.push_back(qint32(i));
            out.to.push_back(qint32(i + 1));
            out.starts.push_back(true);
            ++i;
            continue;
        }
        qsizetype end = i + searchScalarLength(s, i);
        while (end < s.size() && searchIsMark(searchScalarAt(s, end)))
            end += searchScalarLength(s, end);
        QString folded = searchFold(s.mid(i, end - i));
        // A piece that folds to nothing stays as it was, so that no part of the original is left
        // without a unit.
        if (folded.isEmpty())
            folded = s.mid(i, end - i);
        // A piece may fold to more than one unit. Each unit carries the span of the whole piece,
        // and just the first is flagged as a start.
        for (qsizetype k = 0; k < folded.size(); ++k) {
            out.text.append(folded.at(k));
            out.from.push_back(qint32(i));
            out.to.push_back(qint32(end));
            out.starts.push_back(k == 0);
        }
        i = end;
    }
    return out;
}

// Whether the composed character sequence before `at` does not start with a letter, mark or digit.
bool searchWordStart(const QString &s, qsizetype at)
{
    qsizetype i = at;
    while (i > 0) {
        qsizetype start = i - 1;
        // Steps back over a whole pair. A low surrogate read alone is no letter, so a letter
        // outside the BMP would look like a word boundary.
        if (start > 0 && s.at(start).isLowSurrogate() && s.at(start - 1).isHighSurrogate())
            --start;
        const char32_t scalar = searchScalarAt(s, start);
        i = start;
        if (!searchIsMark(scalar))
            return !searchAlphanumeric(scalar);
    }
    // Reached at the beginning of the text, also when there is nothing but marks before `at`.
    return true;
}

} // namespace

QStringList SearchHighlights::searchWords(const QStringList &terms)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &term : terms) {
        QString word;
        const auto finish = [&] {
            // Duplicates are told apart by lower case alone, so "Tax-2024" and "tax" give "Tax"
            // and "2024", while "café" and "cafe" both stay; ranges they find in common are merged
            // later.
            if (!word.isEmpty() && !seen.contains(word.toLower())) {
                seen.insert(word.toLower());
                out << word;
            }
            word.clear();
        };
        for (qsizetype i = 0; i < term.size();) {
            const qsizetype n = searchScalarLength(term, i);
            if (searchAlphanumeric(searchScalarAt(term, i)))
                word += term.mid(i, n);
            else
                finish();
            i += n;
        }
        // Closes a word that runs to the end of its term, so words never join across two terms.
        finish();
    }
    return out;
}

std::vector<TextRange> SearchHighlights::matchRanges(const QString &text, const QStringList &terms)
{
    std::vector<TextRange> found;
    if (text.isEmpty())
        return found;
    const QStringList words = searchWords(terms);
    if (words.isEmpty())
        return found;
    const SearchFolded folded = searchFoldText(text);
    for (const QString &word : words) {
        const QString needle = searchFold(word);
        if (needle.isEmpty())
            continue;
        qsizetype position = 0;
        // The limit counts accepted hits of all words together, before merging. Words are searched
        // in turn, so an early one can use up the limit and leave nothing for the rest.
        while (found.size() < maxMatches && position < folded.text.size()) {
            const qsizetype hit = folded.text.indexOf(needle, position);
            if (hit < 0)
                break;
            // Moves on before the checks below, so that a refused hit can't be found again and
            // loop forever.
            position = hit + needle.size();
            // The hit begins inside a folded piece, where no original character starts.
            if (!folded.starts[std::size_t(hit)])
                continue;
            // The range goes from the first unit's piece to the end of the last unit's piece. With
            // "cafe" found in "cafe" + U+0301, the last unit spans 3 to 5, so the range is 0 to 5
            // and takes in the mark.
            const qsizetype start = folded.from[std::size_t(hit)];
            const qsizetype end = folded.to[std::size_t(hit + needle.size() - 1)];
            // Only the start of a hit is tested: "cat" is marked in "catalog" but not in "concat".
            if (text.at(start) == QChar(0xFFFC) || !searchWordStart(text, start))
                continue;
            found.push_back(TextRange(start, end - start));
        }
    }
    // Hits are grouped by word up to here; the merge below compares neighbours and needs them by
    // location.
    std::stable_sort(found.begin(), found.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::vector<TextRange> merged;
    for (TextRange r : found) {
        // With `<=`, touching ranges join too: 0 to 3 and 3 to 5 become 0 to 5. Taking the larger
        // end keeps a long range from being cut by a shorter one inside it.
        if (!merged.empty() && r.location <= merged.back().end()) {
            const qsizetype end = std::max(merged.back().end(), r.end());
            merged.back().length = end - merged.back().location;
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

void SearchHighlights::show(TovraTextView &view, const QStringList &terms, EditorCanvas *canvas)
{
    view.setSearchHighlights({});
    std::vector<TextRange> ranges = matchRanges(view.string(), terms);
    if (ranges.empty()) {
        if (view.host())
            view.host()->needsDisplay();
        return;
    }
    // A copy, because `ranges` is moved into the view before the target is used for scrolling.
    TextRange target = ranges.front();
    for (TextRange r : ranges)
        if (!view.structure().isFolded(r.location)) {
            target = r;
            break;
        }
    // Opening the fold is an edit, which clears marks: open it before marking.
    if (canvas && view.structure().isFolded(target.location))
        Folding::reveal(view, target.location, QStringLiteral("Expand"));
    view.setSearchHighlights(std::move(ranges));
    if (!canvas) {
        if (view.host())
            view.host()->needsDisplay();
        return;
    }
    // The caret rectangle is read from the layout, which must first catch up with any unfolding.
    canvas->layoutNow();
    canvas->scrollRangeToVisible(target);
    if (const auto rect = canvas->geometry().caretRect(target.location)) {
        QScrollBar *bar = canvas->verticalScrollBar();
        const double clip = canvas->viewport()->height();
        // With the match at 900 and a viewport 600 high the bar goes to 700; a match at 100 gives
        // 0, and the bar's maximum limits the other end.
        bar->setValue(int(std::min<double>(std::max(rect->top() - clip / 3, 0.0), bar->maximum())));
    }
    canvas->showFindIndicator(target);
}

bool SearchHighlights::revealResource(TovraTextView &view, const QString &resourceID, EditorCanvas &canvas)
{
    std::vector<qsizetype> candidates;
    const AttributedText &text = view.textStorage().text();
    text.enumerateRuns(TextRange(0, text.length()), [&](TextRange r, const AttributeSet &a) {
        const auto b = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
        const BlockKind &kind = b->kind();
        if ((kind.imageAttributes() || kind.attachmentAttributes()) && kind.resourceID() == resourceID) {
            // A run can hold more than the attachment character, so the character itself is looked
            // for; the run's start stands in when there is none.
            const qsizetype at = QStringView(text.string()).mid(r.location, r.length).indexOf(QChar(0xFFFC));
            candidates.push_back(at >= 0 ? r.location + at : r.location);
        }
    });
    if (candidates.empty())
        return false;
    qsizetype target = candidates.front();
    for (qsizetype c : candidates)
        if (!view.structure().isFolded(c)) {
            target = c;
            break;
        }
    if (view.structure().isFolded(target))
        Folding::reveal(view, target, QStringLiteral("Expand"));
    // A target at the very end of the text has no character to cover, so the range is empty there.
    const qsizetype length = target < view.length() ? 1 : 0;
    canvas.layoutNow();
    std::optional<QRectF> rect;
    const ImageAttributes *image = Projection::blockAttribute(text, target)->kind().imageAttributes();
    if (image && image->wrap && view.layoutHelpers().floatLayout) {
        FloatLayout *floats = view.layoutHelpers().floatLayout;
        // Lays the floats out at once, so that the frame read next belongs to the current text.
        // Without a frame the caret path below takes over.
        floats->needsLayout = false;
        floats->layout();
        if (const auto frame = floats->frame(target))
            rect = frame->translated(0, EditorCanvas::topInset);
    }
    // Noted before the caret fallback fills `rect`; afterwards the two cases could no longer be
    // told apart.
    const bool placed = rect.has_value();
    if (!rect) {
        canvas.scrollRangeToVisible(TextRange(target, length));
        rect = canvas.geometry().caretRect(target);
        // Still true: the result says that the note has the attachment, not that it could be
        // scrolled into place.
        if (!rect) {
            canvas.showFindIndicator(TextRange(target, length));
            return true;
        }
    }
    QScrollBar *bar = canvas.verticalScrollBar();
    const double clip = canvas.viewport()->height();
    bar->setValue(int(std::min<double>(std::max(rect->top() - clip * 0.25, 0.0), bar->maximum())));
    // A wrapped picture is found by its place; anything else in the text flashes.
    if (!placed)
        canvas.showFindIndicator(TextRange(target, length));
    canvas.viewport()->update();
    return true;
}

QColor SearchHighlights::markColor(bool dark)
{
    QColor yellow(255, 204, 0);
    yellow.setAlphaF(dark ? 0.35f : 0.45f);
    return yellow;
}

} // namespace tovra
