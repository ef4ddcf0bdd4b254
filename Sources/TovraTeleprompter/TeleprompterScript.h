// What the teleprompter reads: a note turned into lines of styled runs with list markers,
// indentation and a quoted flag, and the word count that paces the reading. Pure values and
// functions; callable from any thread.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

namespace tovra {

struct DocNode;
struct Block;
struct Inline;

// One stretch of text with one style; holds a line feed where the note had a hard break.
struct TeleprompterRun {
    QString text;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const TeleprompterRun &, const TeleprompterRun &) = default;
};

// One paragraph of the script. `runs` is never empty and carries no outer whitespace.
struct TeleprompterLine {
    enum class Kind : std::uint8_t { heading, paragraph, item };

    Kind kind = Kind::paragraph;
    int level = 0; // 1 to 4 for headings, else 0
    std::optional<QString> marker; // "•" or "5."
    int indent = 0;
    bool quoted = false;
    std::vector<TeleprompterRun> runs;

    QString text() const;
    std::int64_t words() const;

    friend bool operator==(const TeleprompterLine &, const TeleprompterLine &) = default;
};
QString rawValue(TeleprompterLine::Kind kind); // "heading", "paragraph", "item"

struct TeleprompterScript {
    std::vector<TeleprompterLine> lines;

    bool isEmpty() const { return lines.empty(); }
    // Counted line by line: a word never spans two lines, markers never count.
    std::int64_t words() const;

    friend bool operator==(const TeleprompterScript &, const TeleprompterScript &) = default;
};

void PrintTo(const TeleprompterRun &run, std::ostream *os);
void PrintTo(const TeleprompterLine &line, std::ostream *os);

namespace Teleprompter {

// Why a note can't be read, in this order.
enum class Unavailable : std::uint8_t { paperNote, empty };
QString reason(Unavailable why);

// A task identifier to the task's current title, or nothing.
using TaskTitle = std::function<std::optional<QString>(const QString &taskID)>;

// Absent for a paper note; a document without readable text gives an empty script.
std::optional<TeleprompterScript> script(const DocNode &document, const TaskTitle &taskTitle);
// `taskTitle` is asked once per task row, in block order.
TeleprompterScript script(const std::vector<Block> &blocks, const TaskTitle &taskTitle);
std::optional<Unavailable> unavailable(const DocNode &document, const TaskTitle &taskTitle);

// Parts between Unicode white space that hold at least one letter or number.
std::int64_t wordCount(QStringView text);
// The styled runs of one block's inlines, trimmed; absent when nothing visible is left.
std::optional<std::vector<TeleprompterRun>> runs(const std::vector<Inline> &inlines);

} // namespace Teleprompter

} // namespace tovra
