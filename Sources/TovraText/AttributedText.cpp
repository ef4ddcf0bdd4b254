/*
 * Stores text as one string of UTF-16 units with an optional gap at the last edit, and its styling
 * as an ordered list of runs that hold only a start and a set of attributes. Without a gap,
 * `m_gapStart` equals the string's size; runs from `m_shiftFrom` on really start at their stored
 * start plus `m_shift`. Copies share the run list until `mutableRuns` separates them. Text edits
 * try `replaceWithinRun` first and otherwise split, replace and merge runs, while attribute
 * changes go through `transformAttributes` or `transformRanges`, which also merge equal
 * neighbours. Code that reads `start` directly needs the shift settled first; `runStart` works at
 * any time.
 */
#include "TovraText/AttributedText.h"

#include <QtCore/QHash>

#include <ostream>
#include <unordered_map>
#include <utility>

namespace tovra {

AttributedText::AttributedText() : m_runs(std::make_shared<std::vector<Run>>()) {}

AttributedText::AttributedText(const QString &string, const AttributeSet &attributes)
    : m_units(string), m_gapStart(string.size()), m_runs(std::make_shared<std::vector<Run>>())
{
    // An empty text has no runs at all, so nothing may assume that run 0 exists.
    if (!string.isEmpty())
        m_runs->push_back({0, attributes});
}

AttributedText::AttributedText(AttributedText &&other) noexcept
    : m_units(std::move(other.m_units)), m_gapStart(std::exchange(other.m_gapStart, 0)),
      m_gapLength(std::exchange(other.m_gapLength, 0)), m_joined(std::move(other.m_joined)), m_asked(other.m_asked),
      m_runs(std::move(other.m_runs)), m_shiftFrom(other.m_shiftFrom), m_shift(other.m_shift)
{
}

AttributedText &AttributedText::operator=(AttributedText &&other) noexcept
{
    if (this == &other)
        return *this;
    m_units = std::move(other.m_units);
    // Move assignment need not leave a string empty, but the source's gap fields become 0, which
    // fits only empty units.
    other.m_units = QString();
    m_gapStart = std::exchange(other.m_gapStart, 0);
    m_gapLength = std::exchange(other.m_gapLength, 0);
    m_joined = std::move(other.m_joined);
    m_asked = other.m_asked;
    m_runs = std::move(other.m_runs);
    m_shiftFrom = other.m_shiftFrom;
    m_shift = other.m_shift;
    return *this;
}

// Expects the runs in ascending order of start and stops at the first one at or past the end of
// the string. For starts 0 A, 3 B, 3 A, 5 C, the second run at 3 replaces B, then equals the run
// at 0 and merges into it, leaving 0 A, 5 C.
AttributedText AttributedText::fromRuns(QString string, std::vector<Run> runs)
{
    AttributedText out;
    out.m_units = std::move(string);
    out.m_gapStart = out.m_units.size();
    if (out.m_units.isEmpty())
        return out;
    // Compacted in place: a run replaces an earlier one at the same start, equal neighbours merge.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run &r = runs[i];
        if (r.start >= out.m_units.size())
            break;
        if (kept > 0 && runs[kept - 1].start == r.start) {
            runs[kept - 1].attributes = std::move(r.attributes);
            if (kept > 1 && runs[kept - 2].attributes == runs[kept - 1].attributes)
                --kept;
            continue;
        }
        if (kept > 0 && runs[kept - 1].attributes == r.attributes)
            continue;
        // Skipped when nothing has been dropped yet, which would move a run onto itself.
        if (kept != i)
            runs[kept] = std::move(r);
        ++kept;
    }
    runs.resize(kept);
    // The text before the first given run needs a run too, so it gets one with no attributes.
    if (runs.empty() || runs.front().start != 0)
        runs.insert(runs.begin(), Run{0, AttributeSet()});
    *out.m_runs = std::move(runs);
    return out;
}

namespace {

// A text shorter than this keeps its units in one piece: copying it whole is cheaper than
// anything, and its string() stays free.
constexpr qsizetype gapFrom = 512;

} // namespace

// Also notes that the whole text was asked for; the next `replaceUnits` reads that note and leaves
// the units in one piece, so alternating edits and whole reads don't rebuild the joined string
// each time. The reference holds until the text is next edited.
const QString &AttributedText::string() const
{
    // Loaded first so that repeated readers, perhaps on several threads, don't keep writing the
    // same flag.
    if (!m_asked.value.load(std::memory_order_relaxed))
        m_asked.value.store(true, std::memory_order_relaxed);
    if (m_gapLength == 0)
        return m_units;
    // Copies read on other threads may ask at once: the first builds it, the others wait.
    Joined &joined = *m_joined;
    std::call_once(joined.once, [&] {
        QString s(length(), Qt::Uninitialized);
        QChar *out = s.data();
        forEachPiece(TextRange(0, length()), [&](QStringView piece) {
            std::copy(piece.begin(), piece.end(), out);
            out += piece.size();
        });
        joined.string = std::move(s);
    });
    return joined.string;
}

QString AttributedText::substring(TextRange range) const
{
    range = range.clamped(length());
    if (m_gapLength == 0)
        return m_units.mid(range.location, range.length);
    // A range on one side of the gap comes as a single piece, or as none when it is empty, so one
    // conversion is enough.
    if (range.end() <= m_gapStart || range.location >= m_gapStart) {
        QString out;
        forEachPiece(range, [&](QStringView piece) { out = piece.toString(); });
        return out;
    }
    QString out(range.length, Qt::Uninitialized);
    QChar *to = out.data();
    forEachPiece(range, [&](QStringView piece) {
        std::copy(piece.begin(), piece.end(), to);
        to += piece.size();
    });
    return out;
}

// Copies into `scratch` only when the range spans the gap; otherwise the view points straight into
// the units. The caller must keep `scratch` alive and unchanged, and the text unedited, while
// using the result.
QStringView AttributedText::view(TextRange range, QString &scratch) const
{
    range = range.clamped(length());
    if (range.location < m_gapStart && range.end() > m_gapStart) {
        scratch = substring(range);
        return scratch;
    }
    QStringView out;
    forEachPiece(range, [&](QStringView piece) { out = piece; });
    return out;
}

qsizetype AttributedText::indexOf(QChar c, qsizetype from) const
{
    from = std::max<qsizetype>(from, 0);
    return indexOf(c, TextRange(from, length() - from));
}

qsizetype AttributedText::indexOf(QChar c, TextRange range) const
{
    range = range.clamped(length());
    qsizetype found = -1;
    qsizetype at = range.location;
    forEachPiece(range, [&](QStringView piece) {
        // The walk over the pieces can't be stopped early, so a second piece is skipped once the
        // first has a match. `at` turns a position in the piece into one in the text.
        if (found < 0) {
            const qsizetype i = piece.indexOf(c);
            if (i >= 0)
                found = at + i;
        }
        at += piece.size();
    });
    return found;
}

// `from` is itself searched and may lie past the end; a negative one, or an empty text, gives -1.
qsizetype AttributedText::lastIndexOf(QChar c, qsizetype from) const
{
    from = std::min(from, length() - 1);
    if (from < 0)
        return -1;
    const QStringView before = QStringView(m_units).first(m_gapStart);
    if (from >= m_gapStart) {
        // With the gap at 4 and `from` 6, this views the three units 4 to 6 behind the gap; a
        // match at 1 in it is text index 5.
        const QStringView after = QStringView(m_units).sliced(m_gapStart + m_gapLength, from - m_gapStart + 1);
        if (const qsizetype i = after.lastIndexOf(c); i >= 0)
            return m_gapStart + i;
        return before.lastIndexOf(c);
    }
    return before.first(from + 1).lastIndexOf(c);
}

// `index` counts text units, not places in the string. With a gap of 3 at 4 and `index` 1, the
// units at 1 to 3 move to 4 to 6 and the gap then covers 1 to 3. The two copies run in opposite
// directions because source and target can overlap. Without a gap only the start is recorded, for
// a gap about to be opened there.
void AttributedText::moveGapTo(qsizetype index)
{
    if (index == m_gapStart)
        return;
    if (m_gapLength > 0) {
        QChar *d = m_units.data(); // the units become this text's own
        if (index < m_gapStart)
            std::copy_backward(d + index, d + m_gapStart, d + m_gapStart + m_gapLength);
        else
            std::copy(d + m_gapStart + m_gapLength, d + index + m_gapLength, d + m_gapStart);
    }
    m_gapStart = index;
}

// Replaces `range`, which must lie inside the text, by `before` followed by `after`, the two
// possible pieces of a replacement. The views must not point into units this text is about to
// move. Runs are not touched; the callers keep them in step.
void AttributedText::replaceUnits(TextRange range, QStringView before, QStringView after)
{
    const qsizetype len = length();
    const qsizetype inserted = before.size() + after.size();
    // Taken and reset in one step: the note concerns reads since the last edit.
    const bool readWhole = m_asked.value.exchange(false, std::memory_order_relaxed);
    if (m_gapLength == 0 && (len < gapFrom || range.end() == len || readWhole)) {
        // Short texts, texts growing or shrinking at their end, and texts read whole stay in
        // one piece.
        m_units.replace(range.location, range.length, before.data(), before.size());
        m_units.insert(range.location + before.size(), after.data(), after.size());
        m_gapStart = m_units.size();
        m_joined.reset();
        return;
    }
    // The units after the gap move to the edit's start; the replaced ones join the gap.
    moveGapTo(range.location);
    // The replaced units now lie directly behind the gap, so lengthening it removes them without
    // moving anything.
    m_gapLength += range.length;
    if (m_gapLength < inserted) {
        // A new gap with room for the next edits: each grows it by a part of the text.
        const qsizetype tail = m_units.size() - m_gapStart - m_gapLength;
        // Typing one unit into a text of 16000 gives 1 + 16001 / 16 = 1001, so 1000 places stay
        // free for the next edits. The clamp keeps the spare room between 256 and 1048576 units.
        const qsizetype gap = inserted + std::clamp<qsizetype>((len + inserted) / 16, 256, qsizetype(1) << 20);
        const qsizetype oldSize = m_units.size();
        if (m_units.isDetached() && m_units.capacity() >= m_gapStart + gap + tail) {
            // In the room the string has: only the rest moves.
            m_units.resize(m_gapStart + gap + tail);
            QChar *d = m_units.data();
            // Copied from the back, as the rest moves right and may overlap its old place.
            std::copy_backward(d + oldSize - tail, d + oldSize, d + m_units.size());
        } else {
            QString grown(m_gapStart + gap + tail, Qt::Uninitialized);
            // Read through `constData` so that a string shared with a copy isn't duplicated in
            // full just before being rebuilt.
            const QChar *from = m_units.constData();
            QChar *to = grown.data();
            std::copy(from, from + m_gapStart, to);
            std::copy(from + oldSize - tail, from + oldSize, to + m_gapStart + gap);
            m_units = std::move(grown);
        }
        m_gapLength = gap;
    }
    QChar *d = m_units.data();
    std::copy(before.begin(), before.end(), d + m_gapStart);
    std::copy(after.begin(), after.end(), d + m_gapStart + before.size());
    m_gapStart += inserted;
    m_gapLength -= inserted;
    if (readWhole && m_gapLength > 0) {
        // Closed at once: the rest moves up to the edit, and string() is free again.
        moveGapTo(m_units.size() - m_gapLength);
        m_units.truncate(m_gapStart);
        m_gapLength = 0;
    }
    // Restores the rule for a text without a gap; other methods use `m_gapStart` as the length of
    // the first piece.
    if (m_gapLength == 0)
        m_gapStart = m_units.size();
    // A fresh object instead of a reset one: copies may still hold the old joined string, and a
    // `once_flag` can't be used a second time.
    m_joined = m_gapLength > 0 ? std::make_shared<Joined>() : nullptr;
}

void AttributedText::replaceUnits(TextRange range, const AttributedText &replacement)
{
    // Pieces of this very text would move under the copy.
    if (&replacement == this) {
        const AttributedText copy = replacement;
        replaceUnits(range, copy);
        return;
    }
    QStringView pieces[2];
    int n = 0;
    replacement.forEachPiece(TextRange(0, replacement.length()), [&](QStringView piece) { pieces[n++] = piece; });
    replaceUnits(range, pieces[0], pieces[1]);
}

// Compares units whatever the position of either gap. If the gaps of two texts of 10 units lie at
// 4 and 6, the stretches compared are 0 to 4, 4 to 6 and 6 to 10.
bool AttributedText::sameUnits(const AttributedText &other) const
{
    const qsizetype len = length();
    if (len != other.length())
        return false;
    // Same storage and same gap mean the same units, so an unedited copy is recognised without
    // reading any text.
    if (m_units.constData() == other.m_units.constData() && m_gapStart == other.m_gapStart
        && m_gapLength == other.m_gapLength)
        return true;
    qsizetype at = 0;
    bool same = true;
    forEachPiece(TextRange(0, len), [&](QStringView piece) {
        const qsizetype size = piece.size();
        other.forEachPiece(TextRange(at, size), [&](QStringView theirs) {
            same = same && piece.first(theirs.size()) == theirs;
            piece = piece.sliced(theirs.size());
        });
        at += size;
    });
    return same;
}

// Gives a run list that no copy shares, duplicating it if needed. A reference to `*m_runs` taken
// before the call may then point to the old list, so take it again afterwards.
std::vector<AttributedText::Run> &AttributedText::mutableRuns()
{
    if (m_runs.use_count() > 1)
        m_runs = std::make_shared<std::vector<Run>>(*m_runs);
    return *m_runs;
}

// Moves the boundary from which the pending shift applies, without changing any real start. With a
// shift of 3, going from 2 to 4 adds 3 to the stored starts of runs 2 and 3, while going from 4 to
// 2 subtracts 3 from them.
void AttributedText::moveShiftTo(std::size_t from)
{
    // In place already: the stored runs stay shared with any copy.
    if (from == m_shiftFrom)
        return;
    if (m_shift != 0) {
        auto &runs = mutableRuns();
        const std::size_t end = std::min(from, runs.size());
        for (std::size_t i = end; i < m_shiftFrom; ++i)
            runs[i].start -= m_shift;
        for (std::size_t i = m_shiftFrom; i < end; ++i)
            runs[i].start += m_shift;
        // With no run left behind the boundary the shift is fully applied. It must become 0, since
        // `runIndex` reads the run at `m_shiftFrom` whenever it isn't.
        if (from >= runs.size())
            m_shift = 0;
    }
    m_shiftFrom = from;
}

// With stored starts 0, 5, 9 and a shift of 3 from run 2, the real starts are 0, 5, 12. Index 10
// is searched among the first two and gives run 1; index 13 is looked up as 10 behind the boundary
// and gives run 2. An index at the end of the text gives the last run.
size_t AttributedText::runIndex(qsizetype index) const
{
    const auto &runs = *m_runs;
    // The last run whose start is <= index, searched among the runs on its side of the shift.
    auto from = runs.begin();
    auto to = runs.end();
    qsizetype stored = index;
    if (m_shift != 0) {
        if (index >= runStart(m_shiftFrom)) {
            from += qsizetype(m_shiftFrom);
            stored -= m_shift;
        } else {
            to = runs.begin() + qsizetype(m_shiftFrom);
        }
    }
    auto it = std::upper_bound(from, to, stored, [](qsizetype i, const Run &r) { return i < r.start; });
    return it == runs.begin() ? 0 : size_t(it - runs.begin() - 1);
}

// Walks forward from `hint`, which suits callers that go through ascending locations. A hint past
// the runs or beyond the location falls back to the binary search.
std::size_t AttributedText::runAt(qsizetype location, std::size_t hint) const
{
    const auto &runs = *m_runs;
    if (hint >= runs.size() || runStart(hint) > location)
        return runIndex(location);
    while (hint + 1 < runs.size() && runStart(hint + 1) <= location)
        ++hint;
    return hint;
}

// Runs store no length: each ends where the next starts, and the last at the end of the text.
// Changing the text's length therefore moves the last run's end by itself.
qsizetype AttributedText::runEnd(size_t i) const
{
    const auto &runs = *m_runs;
    return i + 1 < runs.size() ? runStart(i + 1) : length();
}

AttributeSet AttributedText::attributes(qsizetype index, TextRange *effectiveRange) const
{
    // Outside the text there are no attributes, and the effective range is an empty one at the
    // nearer end.
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = TextRange(std::clamp<qsizetype>(index, 0, length()), 0);
        return AttributeSet();
    }
    const size_t i = runIndex(index);
    if (effectiveRange)
        *effectiveRange = TextRange(runStart(i), runEnd(i) - runStart(i));
    return (*m_runs)[i].attributes;
}

const AttributeValue *AttributedText::attribute(AttributeKey key, qsizetype index, TextRange *effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = TextRange(std::clamp<qsizetype>(index, 0, length()), 0);
        return nullptr;
    }
    const auto &runs = *m_runs;
    const size_t i = runIndex(index);
    const AttributeValue *v = runs[i].attributes.value(key);
    // The range covers neighbouring runs as long as this one key agrees, even if other attributes
    // differ. Runs 0 to 4 and 4 to 9 with the same value give 0 to 9, and a stretch without the
    // key is widened likewise.
    if (effectiveRange) {
        auto same = [&](size_t j) {
            const AttributeValue *w = runs[j].attributes.value(key);
            return (v == nullptr && w == nullptr) || (v && w && *v == *w);
        };
        size_t first = i;
        while (first > 0 && same(first - 1))
            --first;
        size_t last = i;
        while (last + 1 < runs.size() && same(last + 1))
            ++last;
        *effectiveRange = TextRange(runStart(first), runEnd(last) - runStart(first));
    }
    return v;
}

AttributedText AttributedText::attributedSubstring(TextRange range) const
{
    range = range.clamped(length());
    // The whole text shares its characters and runs until either side changes.
    if (range.location == 0 && range.length == length() && !isEmpty())
        return *this;
    AttributedText out;
    out.m_units = substring(range);
    out.m_gapStart = out.m_units.size();
    if (!range.isEmpty())
        out.m_runs->reserve(runIndex(range.end() - 1) - runIndex(range.location) + 1);
    // Starts are made relative to the new text, so its first run begins at 0.
    enumerateRuns(range, [&](TextRange r, const AttributeSet &a) {
        out.m_runs->push_back({r.location - range.location, a});
    });
    return out;
}

// Makes a run begin at `index` and returns its number, or the number of runs when `index` is at or
// past the end. Splitting a run of 0 to 10 at 4 gives starts 0 and 4 and returns 1. The two halves
// have equal attributes, so the caller must change one or call `mergeAround` afterwards.
size_t AttributedText::splitAt(qsizetype index)
{
    settleShift();
    auto &runs = mutableRuns();
    if (index >= length())
        return runs.size();
    const size_t i = runIndex(index);
    if (runs[i].start == index)
        return i;
    runs.insert(runs.begin() + qsizetype(i) + 1, Run{index, runs[i].attributes});
    return i + 1;
}

// Looks one run further on each side, since an edit can make its outer neighbours equal. Dropping
// the later of two equal runs is enough to join them, because the earlier one then reaches to the
// next start.
void AttributedText::mergeAround(size_t from, size_t to)
{
    settleShift();
    auto &runs = mutableRuns();
    if (runs.empty())
        return;
    from = from > 0 ? from - 1 : 0;
    to = std::min(to + 1, runs.size() - 1);
    size_t w = from;
    for (size_t r = from + 1; r <= to; ++r) {
        if (runs[r].attributes == runs[w].attributes)
            continue;
        runs[++w] = std::move(runs[r]);
    }
    if (w < to)
        runs.erase(runs.begin() + qsizetype(w) + 1, runs.begin() + qsizetype(to) + 1);
}

// The quick path for typing and deleting: succeeds when no run is created, removed or merged, and
// otherwise returns false with nothing changed. Repeated typing in one run leaves the boundary in
// place and only adds to `m_shift`, however many runs follow. `range` must already be clamped.
bool AttributedText::replaceWithinRun(TextRange range, const AttributedText &replacement)
{
    const auto &current = *m_runs;
    if (current.empty() || replacement.runCount() > 1)
        return false;
    size_t j = runIndex(range.location);
    // In a run of 4 to 9, deleting 5 to 7 passes; deleting 4 to 9 would empty the run, and 8 to 11
    // reaches into the next, so both take the long way.
    if (replacement.isEmpty()) {
        // A deletion that leaves its run at least one character: no neighbours meet.
        if (range.end() > runEnd(j) || range.length >= runEnd(j) - runStart(j))
            return false;
    } else {
        const AttributeSet &attributes = replacement.runAttributes(0);
        if (current[j].attributes != attributes || range.end() > runEnd(j)) {
            // Typing at a run's start with the attributes of the run before it.
            if (!range.isEmpty() || j == 0 || runStart(j) != range.location
                || current[j - 1].attributes != attributes)
                return false;
            --j;
        }
    }
    moveShiftTo(j + 1); // may make the runs this text's own
    // If the edited run is the last, no start needs to move, and a shift with no run behind it
    // would break `runIndex`.
    if (m_shiftFrom < m_runs->size())
        m_shift += replacement.length() - range.length;
    replaceUnits(range, replacement);
    return true;
}

void AttributedText::replaceCharacters(TextRange range, const AttributedText &replacement)
{
    // The runs below are rewritten while the replacement's are read: this text, as it was.
    if (&replacement == this) {
        // The copy shares its storage at first; the edits separate this text from it and leave the
        // copy intact.
        const AttributedText before = replacement;
        replaceCharacters(range, before);
        return;
    }
    range = range.clamped(length());
    // Typing and deleting inside one run only move the later runs' starts.
    if (replaceWithinRun(range, replacement))
        return;
    settleShift();
    const qsizetype delta = replacement.length() - range.length;
    auto &runs = mutableRuns();
    // Both splits come before the units change, because `splitAt` compares against the current
    // length. Replacing 3 to 5 of a single run A of 10 units by 4 units of B gives A at 0, 3, 5;
    // the run at 3 is erased, the one at 5 moves by 2 to 7, and B goes in at 3.
    const size_t first = splitAt(range.location);
    const size_t last = splitAt(range.end()); // first run at or after the range's end
    runs.erase(runs.begin() + qsizetype(first), runs.begin() + qsizetype(last));
    for (size_t i = first; i < runs.size(); ++i)
        runs[i].start += delta;
    std::vector<Run> inserted;
    inserted.reserve(replacement.runCount());
    for (std::size_t i = 0; i < replacement.runCount(); ++i)
        inserted.push_back({replacement.runStart(i) + range.location, replacement.runAttributes(i)});
    runs.insert(runs.begin() + qsizetype(first), inserted.begin(), inserted.end());
    replaceUnits(range, replacement);
    // Covers the inserted runs and the first one behind them; both bounds are limited because the
    // edit may have been at the end of the text. Runs are empty here only when no text is left.
    if (!runs.empty())
        mergeAround(std::min(first, runs.size() - 1), std::min(first + inserted.size(), runs.size() - 1));
}

void AttributedText::replaceCharacters(TextRange range, const QString &text, const AttributeSet &attributes)
{
    replaceCharacters(range, AttributedText(text, attributes));
}

// True when the ranges ascend, lie inside the text and don't overlap; touching ranges are
// accepted. `replaceCharacters` depends on it to copy the text from front to back just once.
bool AttributedText::inOnePass(const std::vector<TextReplacement> &replacements) const
{
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        const TextRange r = replacements[i].range;
        if (r.location < 0 || r.length < 0 || r.end() > length() || (i > 0 && replacements[i - 1].range.end() > r.location))
            return false;
    }
    return true;
}

void AttributedText::replaceCharacters(const std::vector<TextReplacement> &replacements)
{
    const qsizetype len = length();
    if (replacements.size() < 2 || !inOnePass(replacements)) {
        // From the last to the first, so that with ascending ranges an edit doesn't move those
        // still to come.
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
            replaceCharacters(it->range, it->text);
        return;
    }
    const auto &runs = *m_runs;
    std::vector<Run> rebuilt;
    rebuilt.reserve(runs.size() + 2 * replacements.size());
    const auto push = [&](qsizetype start, const AttributeSet &attributes) {
        if (!rebuilt.empty() && rebuilt.back().attributes == attributes)
            return;
        rebuilt.push_back(Run{start, attributes});
    };
    QString string;
    qsizetype grown = 0;
    for (const TextReplacement &r : replacements)
        grown += r.text.length() - r.range.length;
    string.reserve(len + grown);
    // The old text's runs over [from, to), moved by `shift`; `run` walks forward only.
    std::size_t run = 0;
    // `shift` is the growth so far: after 2 to 4 is replaced by 5 units it is 3, so text kept from
    // 4 on lands at 7. Calls must come with ascending `from`, as `run` never goes back.
    const auto keep = [&](qsizetype from, qsizetype to, qsizetype shift) {
        if (from >= to)
            return;
        forEachPiece(TextRange(from, to - from), [&](QStringView piece) { string.append(piece); });
        while (run + 1 < runs.size() && runStart(run + 1) <= from)
            ++run;
        for (std::size_t i = run; i < runs.size() && runStart(i) < to; ++i)
            push(std::max(runStart(i), from) + shift, runs[i].attributes);
    };
    qsizetype at = 0;
    qsizetype shift = 0;
    for (const TextReplacement &r : replacements) {
        keep(at, r.range.location, shift);
        const qsizetype start = r.range.location + shift;
        for (std::size_t i = 0; i < r.text.runCount(); ++i)
            push(r.text.runStart(i) + start, r.text.runAttributes(i));
        r.text.forEachPiece(TextRange(0, r.text.length()), [&](QStringView piece) { string.append(piece); });
        shift += r.text.length() - r.range.length;
        at = r.range.end();
    }
    keep(at, len, shift);
    m_units = std::move(string);
    m_gapStart = m_units.size();
    m_gapLength = 0;
    m_joined.reset();
    m_runs = std::make_shared<std::vector<Run>>(std::move(rebuilt));
    // The rebuilt runs hold real starts, so a shift left over from the old list must not be added
    // to them.
    m_shift = 0;
}

// Applies `fn` to the attributes of exactly the runs inside `range`, after cutting runs at both
// ends. The merge then removes cuts that turned out unneeded, for example when `fn` changed
// nothing.
template <typename F>
void AttributedText::transformAttributes(TextRange range, F &&fn)
{
    range = range.clamped(length());
    if (range.isEmpty())
        return;
    auto &runs = mutableRuns();
    const size_t first = splitAt(range.location);
    const size_t last = splitAt(range.end());
    for (size_t i = first; i < last; ++i)
        runs[i].attributes = fn(runs[i].attributes);
    mergeAround(first, last > first ? last - 1 : first);
}

void AttributedText::setAttributes(TextRange range, const AttributeSet &attributes)
{
    transformAttributes(range, [&](const AttributeSet &) { return attributes; });
}

void AttributedText::addAttribute(AttributeKey key, const AttributeValue &value, TextRange range)
{
    transformAttributes(range, [&](const AttributeSet &a) { return a.with(key, value); });
}

void AttributedText::removeAttribute(AttributeKey key, TextRange range)
{
    transformAttributes(range, [&](const AttributeSet &a) { return a.without(key); });
}

// Nothing is written until all spans have passed, so false leaves the text as it was. `fn` may
// already have been called by then and is called again in the rebuild, so it must give the same
// result for the same input.
template <typename F>
bool AttributedText::transformWholeRuns(const std::vector<std::pair<TextRange, std::size_t>> &spans, F &fn)
{
    // A few ranges far apart (a heading's run every few hundred) change their runs in place
    // instead of rebuilding every run between them. Each must be exactly one run, and none
    // may come to equal a neighbour (those would merge): else the caller rebuilds.
    const auto &runs = *m_runs;
    const size_t firstRun = runIndex(spans.front().first.location);
    const size_t lastRun = runIndex(spans.back().first.end() - 1);
    // Three spans across 10 runs are rebuilt, since 12 exceeds 10; across 12 runs or more they are
    // tried in place.
    if (spans.size() * 4 > lastRun - firstRun + 1)
        return false;
    std::vector<std::pair<size_t, AttributeSet>> sets;
    sets.reserve(spans.size());
    for (const auto &[r, i] : spans) {
        const size_t k = runIndex(r.location);
        if (runStart(k) != r.location || runEnd(k) != r.end())
            return false;
        AttributeSet changed = fn(i, runs[k].attributes);
        const bool previousChanged = !sets.empty() && sets.back().first + 1 == k;
        // If the run before was changed by the previous span, its new set counts, not the one
        // still stored.
        if (k > 0 && (previousChanged ? sets.back().second : runs[k - 1].attributes) == changed)
            return false;
        if (k + 1 < runs.size() && runs[k + 1].attributes == changed)
            return false;
        sets.emplace_back(k, std::move(changed));
    }
    auto &own = mutableRuns();
    for (auto &[k, set] : sets)
        own[k].attributes = std::move(set);
    return true;
}

// Changes many ranges at once; `fn` gets the index of the range and the old attributes. Clamped
// and ordered ranges are done in place or in a single pass, so the cost doesn't grow with ranges
// times runs.
template <typename R, typename F>
void AttributedText::transformRanges(std::size_t count, R &&range, F &&fn)
{
    const qsizetype len = length();
    // Clamped, non-empty ranges by index; one pass needs them ascending and apart.
    std::vector<std::pair<TextRange, std::size_t>> spans;
    spans.reserve(count);
    bool ordered = true;
    for (std::size_t i = 0; i < count; ++i) {
        const TextRange r = range(i).clamped(len);
        if (r.isEmpty())
            continue;
        if (!spans.empty() && spans.back().first.end() > r.location)
            ordered = false;
        spans.emplace_back(r, i);
    }
    if (spans.empty())
        return;
    // Overlapping or unordered ranges are applied one at a time in the given order, so a later one
    // sees the result of an earlier one.
    if (!ordered) {
        for (const auto &[r, i] : spans) {
            const std::size_t index = i;
            transformAttributes(r, [&](const AttributeSet &a) { return fn(index, a); });
        }
        return;
    }
    if (transformWholeRuns(spans, fn))
        return;
    settleShift();
    auto &runs = mutableRuns();
    // Rebuilds the runs from the one before the first range to the one after the last, so
    // equal neighbours at both edges merge too.
    const size_t firstRun = runIndex(spans.front().first.location);
    const size_t lastRun = runIndex(spans.back().first.end() - 1);
    const size_t from = firstRun > 0 ? firstRun - 1 : 0;
    const size_t to = std::min(lastRun + 1, runs.size() - 1);
    std::vector<Run> rebuilt;
    rebuilt.reserve(to - from + 1 + 2 * spans.size());
    const auto push = [&](qsizetype start, AttributeSet attributes) {
        if (!rebuilt.empty() && rebuilt.back().attributes == attributes)
            return;
        rebuilt.push_back(Run{start, std::move(attributes)});
    };
    std::size_t s = 0;
    for (size_t i = from; i <= to; ++i) {
        qsizetype pos = runs[i].start;
        const qsizetype end = runEnd(i);
        // Cuts one run at the edges of the spans. For a run of 0 to 10 and a span of 3 to 6 it
        // pushes the old set at 0, the changed set at 3 and the old set again at 6. A span
        // reaching past the run's end stays current for the next run.
        while (pos < end) {
            while (s < spans.size() && spans[s].first.end() <= pos)
                ++s;
            if (s == spans.size() || spans[s].first.location >= end) {
                push(pos, runs[i].attributes);
                break;
            }
            const TextRange span = spans[s].first;
            if (pos < span.location) {
                push(pos, runs[i].attributes);
                pos = span.location;
                continue;
            }
            const qsizetype pieceEnd = std::min(end, span.end());
            push(pos, fn(spans[s].second, runs[i].attributes));
            pos = pieceEnd;
        }
    }
    const auto first = runs.begin() + qsizetype(from);
    const size_t replaced = to - from + 1;
    // Overwrites the old stretch, then erases the surplus or inserts what didn't fit, so the runs
    // behind it move at most once.
    if (rebuilt.size() <= replaced) {
        std::move(rebuilt.begin(), rebuilt.end(), first);
        runs.erase(first + qsizetype(rebuilt.size()), first + qsizetype(replaced));
    } else {
        std::move(rebuilt.begin(), rebuilt.begin() + qsizetype(replaced), first);
        runs.insert(runs.begin() + qsizetype(to) + 1, std::make_move_iterator(rebuilt.begin() + qsizetype(replaced)),
                    std::make_move_iterator(rebuilt.end()));
    }
}

void AttributedText::setAttributes(const std::vector<AttributeWrite> &writes)
{
    transformRanges(
        writes.size(), [&](std::size_t i) { return writes[i].range; },
        [&](std::size_t i, const AttributeSet &) { return writes[i].attributes; });
}

// Lists the attributes found in each range, cut to the range, in the form that the `setAttributes`
// overload for several writes accepts. Ascending ranges are quickest, as each search starts from
// the previous run.
std::vector<AttributedText::AttributeWrite> AttributedText::runsIn(const std::vector<TextRange> &ranges) const
{
    std::vector<AttributeWrite> out;
    out.reserve(ranges.size());
    // Larger than any run number, so the first lookup is a binary search.
    std::size_t run = std::size_t(-1);
    for (TextRange r : ranges) {
        r = r.clamped(length());
        if (r.isEmpty())
            continue;
        for (run = runAt(r.location, run); run < runCount() && runStart(run) < r.end(); ++run) {
            const qsizetype s = std::max(runStart(run), r.location);
            out.push_back(AttributeWrite{TextRange(s, std::min(runEnd(run), r.end()) - s), runAttributes(run)});
        }
        // The next range may start in the run this one ended in.
        --run;
    }
    return out;
}

namespace {

// The same change applied to many runs: runs share interned sets, so each set is changed once.
template <typename F>
class AttributedTextSameChange {
public:
    // The change must depend on the attributes alone, because a result is reused for every run
    // with the same set, whatever its index.
    explicit AttributedTextSameChange(F change) : m_change(std::move(change)) {}
    AttributeSet operator()(std::size_t, const AttributeSet &a)
    {
        const void *id = a.identity();
        if (const auto it = m_done.find(id); it != m_done.end())
            return it->second.second;
        AttributeSet changed = m_change(a);
        m_done.emplace(id, std::pair(a, changed));
        return changed;
    }

private:
    F m_change;
    // Keyed by the old set's identity; holding the old set keeps its address from being reused.
    std::unordered_map<const void *, std::pair<AttributeSet, AttributeSet>> m_done;
};

} // namespace

void AttributedText::addAttribute(AttributeKey key, const AttributeValue &value, const std::vector<TextRange> &ranges)
{
    transformRanges(
        ranges.size(), [&](std::size_t i) { return ranges[i]; },
        AttributedTextSameChange([&](const AttributeSet &a) { return a.with(key, value); }));
}

void AttributedText::addAttribute(AttributeKey key, const std::vector<std::pair<TextRange, AttributeValue>> &writes)
{
    // Each range brings its own value, so results can't be shared between runs as in the overload
    // with a single value.
    transformRanges(
        writes.size(), [&](std::size_t i) { return writes[i].first; },
        [&](std::size_t i, const AttributeSet &a) { return a.with(key, writes[i].second); });
}

void AttributedText::removeAttribute(AttributeKey key, const std::vector<TextRange> &ranges)
{
    transformRanges(
        ranges.size(), [&](std::size_t i) { return ranges[i]; },
        AttributedTextSameChange([&](const AttributeSet &a) { return a.without(key); }));
}

// Writes one line per run, the quoted text followed by its attributes. Line feeds, tabs and other
// marks that would be invisible or ambiguous are escaped, so a run never spreads over two lines
// because of a line feed.
QString AttributedText::debugDump() const
{
    QString out;
    const auto &runs = *m_runs;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        out += QLatin1Char('"');
        for (qsizetype k = runStart(i); k < runEnd(i); ++k) {
            const QChar c = characterAt(k);
            switch (c.unicode()) {
            case u'\n': out += QStringLiteral("\\n"); break;
            case u'\t': out += QStringLiteral("\\t"); break;
            case u'\r': out += QStringLiteral("\\r"); break;
            case u'"': out += QStringLiteral("\\\""); break;
            case u'\\': out += QStringLiteral("\\\\"); break;
            case 0x2028: out += QStringLiteral("\\L"); break;
            case 0xFFFC: out += QStringLiteral("\\O"); break;
            default: out += c;
            }
        }
        out += QLatin1Char('"');
        out += runs[i].attributes.debugText();
    }
    return out;
}

// Uses the joined string and the real starts, so the position of the gap or a pending shift
// doesn't alter the hash. Like any call of `string()`, it makes the next edit close the gap.
std::size_t AttributedText::contentHash() const
{
    std::size_t h = qHash(string());
    for (std::size_t i = 0; i < runCount(); ++i)
        h = h * 1099511628211ULL ^ (std::size_t(runStart(i)) * 31 + runAttributes(i).hash());
    return h;
}

bool operator==(const AttributedText &a, const AttributedText &b)
{
    if (!a.sameUnits(b))
        return false;
    // Equal shift and boundary on the same list mean equal starts. Without a shift the boundary
    // has no effect, so it may differ.
    if (a.m_runs == b.m_runs && a.m_shift == b.m_shift && (a.m_shift == 0 || a.m_shiftFrom == b.m_shiftFrom))
        return true;
    if (a.runCount() != b.runCount())
        return false;
    for (size_t i = 0; i < a.runCount(); ++i)
        if (a.runStart(i) != b.runStart(i) || a.runAttributes(i) != b.runAttributes(i))
            return false;
    return true;
}

void PrintTo(const AttributedText &text, std::ostream *os)
{
    *os << "\n" << text.debugDump().toStdString();
}

} // namespace tovra
