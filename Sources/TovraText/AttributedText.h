// The editor's text: implicitly shared UTF-16 units with a gap where the last edit was, and
// copy-on-write attribute runs, so copying (a snapshot) is O(1), an edit moves only the units
// between it and the last one, and a copy may be read on another thread while the original
// is edited. Not thread-safe for concurrent mutation of one object.
#pragma once

#include "TovraText/Attributes.h"
#include "TovraText/TextRange.h"

#include <QtCore/QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tovra {

struct TextReplacement;

class AttributedText {
public:
    // A run starts at `start` and lasts until the next run's start (or the end).
    struct Run {
        qsizetype start = 0;
        AttributeSet attributes;
    };

    AttributedText();
    explicit AttributedText(const QString &string, const AttributeSet &attributes = AttributeSet());
    AttributedText(const AttributedText &) = default;
    AttributedText &operator=(const AttributedText &) = default;
    // A text moved from holds no characters.
    AttributedText(AttributedText &&other) noexcept;
    AttributedText &operator=(AttributedText &&other) noexcept;
    // A text from its string and runs in one step (equal neighbours are merged).
    // REQUIRES: runs start at 0 (when the string is not empty), ascending, each before the end.
    static AttributedText fromRuns(QString string, std::vector<Run> runs);

    qsizetype length() const { return m_units.size() - m_gapLength; }
    bool isEmpty() const { return length() == 0; }
    // The whole text as one string, valid until this text changes. Free while the units lie
    // in one piece; after an edit inside a long text the first call copies them out (O(n)),
    // and later calls on this text or any copy of it share that string. Code run on every
    // keystroke reads the characters below instead.
    const QString &string() const;
    // REQUIRES: 0 <= index < length.
    QChar characterAt(qsizetype index) const { return m_units.at(index < m_gapStart ? index : index + m_gapLength); }
    // The characters in `range`, clamped to the text.
    QString substring(TextRange range) const;
    // The same as a view: into this text's own units when they lie in one piece (the usual
    // case), else into `scratch`, filled for it. Valid until this text or `scratch` changes.
    QStringView view(TextRange range, QString &scratch) const;
    // Calls fn(QStringView) for the one or two pieces the characters in `range` lie in, in order.
    template <typename F>
    void forEachPiece(TextRange range, F &&fn) const
    {
        range = range.clamped(length());
        if (range.isEmpty())
            return;
        if (range.location < m_gapStart)
            fn(QStringView(m_units).sliced(range.location, std::min(range.end(), m_gapStart) - range.location));
        if (range.end() > m_gapStart) {
            const qsizetype from = std::max(range.location, m_gapStart);
            fn(QStringView(m_units).sliced(from + m_gapLength, range.end() - from));
        }
    }
    // The first `c` at or after `from`, or -1.
    qsizetype indexOf(QChar c, qsizetype from = 0) const;
    // The first `c` inside `range` (clamped), or -1: looks at nothing past the range.
    qsizetype indexOf(QChar c, TextRange range) const;
    // The last `c` at or before `from` (from < 0 finds none), or -1.
    qsizetype lastIndexOf(QChar c, qsizetype from) const;
    // Runs cover [0, length) with no two neighbours equal; empty text has none.
    std::size_t runCount() const { return m_runs->size(); }
    qsizetype runStart(std::size_t i) const { return (*m_runs)[i].start + (i >= m_shiftFrom ? m_shift : 0); }
    const AttributeSet &runAttributes(std::size_t i) const { return (*m_runs)[i].attributes; }
    // The run holding `location`, found by stepping on from `hint` when it lies at or before
    // it (a walk over ascending locations), else by a search; std::size_t(-1) starts afresh.
    std::size_t runAt(qsizetype location, std::size_t hint) const;

    // The attributes at `index` and, when asked, the run's range.
    // REQUIRES: 0 <= index < length (an index outside gives the empty set and an empty range).
    AttributeSet attributes(qsizetype index, TextRange *effectiveRange = nullptr) const;
    // One key's value at `index` (null when absent) and the longest range around it with the same value.
    const AttributeValue *attribute(AttributeKey key, qsizetype index, TextRange *effectiveRange = nullptr) const;

    // Calls fn(TextRange, const AttributeSet &) for each run piece inside `range`, in order.
    template <typename F>
    void enumerateRuns(TextRange range, F &&fn) const
    {
        range = range.clamped(length());
        if (range.isEmpty())
            return;
        const auto &runs = *m_runs;
        for (size_t i = runIndex(range.location); i < runs.size(); ++i) {
            const qsizetype s = std::max(runStart(i), range.location);
            const qsizetype e = std::min(runEnd(i), range.end());
            if (s >= range.end())
                break;
            fn(TextRange(s, e - s), runs[i].attributes);
        }
    }

    AttributedText attributedSubstring(TextRange range) const;

    void replaceCharacters(TextRange range, const AttributedText &replacement);
    void replaceCharacters(TextRange range, const QString &text, const AttributeSet &attributes);
    // Many replacements at once: the same result as making them one by one from the last to
    // the first, in one pass over the runs when the ranges ascend without overlapping (one
    // replacement after another otherwise).
    void replaceCharacters(const std::vector<TextReplacement> &replacements);
    // Whether the ranges lie inside the text, ascending and apart.
    bool inOnePass(const std::vector<TextReplacement> &replacements) const;
    void append(const AttributedText &other) { replaceCharacters(TextRange(length(), 0), other); }
    void append(const QString &text, const AttributeSet &attributes)
    {
        replaceCharacters(TextRange(length(), 0), text, attributes);
    }
    void setAttributes(TextRange range, const AttributeSet &attributes);
    void addAttribute(AttributeKey key, const AttributeValue &value, TextRange range);
    void removeAttribute(AttributeKey key, TextRange range);

    // Batch writes: the same result as writing each range in order, in one pass over the runs
    // when the ranges ascend without overlapping (one write after another otherwise).
    struct AttributeWrite {
        TextRange range;
        AttributeSet attributes;
    };
    void setAttributes(const std::vector<AttributeWrite> &writes);
    // The run pieces inside each range, in order: the writes that bring them back.
    // REQUIRES: the ranges ascend without overlapping.
    std::vector<AttributeWrite> runsIn(const std::vector<TextRange> &ranges) const;
    void addAttribute(AttributeKey key, const AttributeValue &value, const std::vector<TextRange> &ranges);
    void addAttribute(AttributeKey key, const std::vector<std::pair<TextRange, AttributeValue>> &writes);
    void removeAttribute(AttributeKey key, const std::vector<TextRange> &ranges);

    // One line per run: the escaped text in quotes, then its attributes. "\n" is \n,
    // U+2028 is \L, U+FFFC is \O.
    QString debugDump() const;
    std::size_t contentHash() const;

    friend bool operator==(const AttributedText &a, const AttributedText &b);
    friend bool operator!=(const AttributedText &a, const AttributedText &b) { return !(a == b); }

private:
    // The whole text shared by the copies that hold the same units, built once when asked.
    struct Joined {
        std::once_flag once;
        QString string;
    };
    // Whether string() was asked for since the last edit; copies take it along.
    struct Asked {
        mutable std::atomic<bool> value{false};
        Asked() = default;
        Asked(const Asked &other) noexcept : value(other.value.load(std::memory_order_relaxed)) {}
        Asked &operator=(const Asked &other) noexcept
        {
            value.store(other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
    };
    // The units between the gap's edges: the characters in `range` take the place of
    // `before` then `after`.
    void replaceUnits(TextRange range, QStringView before, QStringView after);
    void replaceUnits(TextRange range, const AttributedText &replacement);
    void moveGapTo(qsizetype index);
    // Whether a copy's units equal the other's.
    bool sameUnits(const AttributedText &other) const;
    size_t runIndex(qsizetype index) const;
    qsizetype runEnd(size_t i) const;
    std::vector<Run> &mutableRuns();
    // Moves the pending shift's first run to `from`, adjusting the stored starts between.
    void moveShiftTo(std::size_t from);
    // Applies the pending shift to the stored starts (every mutation but typing needs them exact).
    void settleShift() { moveShiftTo(m_runs->size()); }
    // Ensures a run boundary at `index`; returns the index of the run starting there.
    size_t splitAt(qsizetype index);
    void mergeAround(size_t from, size_t to);
    // The replacement when it changes no run but the one holding `range`; false when it would.
    bool replaceWithinRun(TextRange range, const AttributedText &replacement);
    template <typename F>
    void transformAttributes(TextRange range, F &&fn);
    // fn(i, attributes) gives the new attributes of a run piece inside range(i).
    template <typename R, typename F>
    void transformRanges(std::size_t count, R &&range, F &&fn);
    // transformRanges in place when its ascending `spans` (range, index) are sparse whole
    // runs; false, changing nothing, when it must rebuild.
    template <typename F>
    bool transformWholeRuns(const std::vector<std::pair<TextRange, std::size_t>> &spans, F &fn);

    // The characters: [0, m_gapStart) then, past a gap of m_gapLength unused units, the rest.
    // No gap (the units are the text, m_gapStart == length) unless an edit made one.
    QString m_units;
    qsizetype m_gapStart = 0;
    qsizetype m_gapLength = 0;
    // Set whenever there is a gap; a new one after each edit.
    std::shared_ptr<Joined> m_joined;
    // A text read whole after every edit (as a whole-text reader does) is kept in one piece:
    // each edit then moves the rest once, as a plain string would, instead of copying it out.
    Asked m_asked;
    std::shared_ptr<std::vector<Run>> m_runs;
    // Typing moves every later run. Their stored starts stay, and the runs from m_shiftFrom on
    // start m_shift later than stored: a keystroke changes these two numbers instead of the
    // start of every run after it (and shares the stored runs with a snapshot still).
    std::size_t m_shiftFrom = std::size_t(-1);
    qsizetype m_shift = 0;
};

// One range of a text and what takes its place.
struct TextReplacement {
    TextRange range;
    AttributedText text;
};

void PrintTo(const AttributedText &text, std::ostream *os);

} // namespace tovra
