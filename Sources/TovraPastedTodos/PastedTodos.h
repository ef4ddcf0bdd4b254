// Recognising a to-do list written as text in the blocks of a paste: checkbox markers
// ("[ ]", "[x]", after an optional bullet or number) and ballot-box or check-mark symbols in
// front of each line, and items already in a checklist. Also the user's standing answer to
// the offer to convert such a list. Pure; callable from any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QString>

#include <array>
#include <optional>
#include <vector>

namespace tovra {

namespace PastedTodos {

// The shortest run of consecutive to-do lines that makes a to-do list.
inline constexpr int minimumRun = 2;
// A paste with more to-do lines than this is not offered at all.
inline constexpr int maximumItems = 200;
// A paste of more blocks than this is not examined.
inline constexpr int maximumBlocks = 5000;
// Titles longer than this many characters are no to-do line.
inline constexpr int maximumTitle = 1000;

enum class Source { external, internalFragment };

struct Marker {
    QString title;
    bool checked = false;
    qsizetype titleOffset = 0; // UTF-16 units before the title in the line
    friend bool operator==(const Marker &, const Marker &) = default;
};

struct Item {
    qsizetype index = 0; // the block's position in the examined list
    QString title;
    bool checked = false;
    bool isChecklistItem = false; // the block already is an item of a task list
    qsizetype titleOffset = 0;
    friend bool operator==(const Item &, const Item &) = default;
};

// The symbol characters and the checked state each stands for.
struct Symbol {
    char16_t character;
    bool checked;
};
inline constexpr std::array<Symbol, 9> symbols{{{0x2610, false}, {0x2611, true}, {0x2612, true},
                                                {0x25A1, false}, {0x25A2, false}, {0x2713, true},
                                                {0x2714, true}, {0x2717, false}, {0x2718, false}}};
inline constexpr std::array<char16_t, 6> bullets{u'-', u'*', u'+', 0x2022, 0x25E6, 0x2023};

// The to-do lines of the blocks, those outside the qualifying run included; none when the
// blocks are not a to-do list, hold too many blocks or items, or come from our own fragment.
std::optional<std::vector<Item>> detect(const std::vector<Block> &blocks, Source source);
// The marker of one line of text, or none.
std::optional<Marker> marker(const QString &line);
// "1 line looks like a to-do", "3 lines look like a to-do list".
QString offerTitle(qsizetype count);

} // namespace PastedTodos

// What a paste of a to-do list does without asking, as the user set it.
enum class PastedTodoChoice { ask, makeTasks, keepAsText };

namespace PastedTodoChoices {

// The settings key the raw value is stored under.
inline constexpr const char *defaultsKey = "pastedTodoLists";
inline constexpr std::array<PastedTodoChoice, 3> allCases{PastedTodoChoice::ask, PastedTodoChoice::makeTasks,
                                                          PastedTodoChoice::keepAsText};
// "makeTasks" and "keepAsText" are those answers; anything else, and nothing, is ask.
PastedTodoChoice fromStored(const std::optional<QString> &stored);
// The case with exactly this raw value, or none.
std::optional<PastedTodoChoice> fromRawValue(const QString &raw);
QString rawValue(PastedTodoChoice choice);
// "Ask", "Make Tasks", "Keep as Text".
QString title(PastedTodoChoice choice);

} // namespace PastedTodoChoices

} // namespace tovra
