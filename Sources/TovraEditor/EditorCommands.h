// The editor's formatting commands on a text view: inline marks and block types, the
// dispatch of the formatting, typography, link and clipboard commands with their sender,
// and the one place that decides whether a command is enabled, checked or retitled
// (`validate`, which only reads). Main thread only.
#pragma once

#include "TovraEditor/EditorCommand.h"
#include "TovraText/BlockAttribute.h"
#include "TovraText/TextRange.h"

#include <optional>

namespace tovra {

class TovraTextView;

// What sent a command: a menu item or a control with its tag and represented string. A
// command sent by a key or by code has no sender.
struct CommandSender {
    enum class Kind { none, menuItem, control };
    Kind kind = Kind::none;
    int tag = 0;
    std::optional<QString> represented;

    static CommandSender menuItem(int tag = 0, std::optional<QString> represented = std::nullopt)
    {
        return CommandSender{Kind::menuItem, tag, std::move(represented)};
    }
    static CommandSender control(int tag) { return CommandSender{Kind::control, tag, std::nullopt}; }
    bool isMenuItem() const { return kind == Kind::menuItem; }
    // A menu item's represented string; absent for other senders.
    std::optional<QString> menuString() const { return isMenuItem() ? represented : std::nullopt; }
    // The tag of a menu item or control, else 0.
    int tagOrZero() const { return kind == Kind::none ? 0 : tag; }
};

// The answer of validation. Only menu items get a state or a title.
struct CommandState {
    bool enabled = false;
    std::optional<bool> checked;
    std::optional<QString> title;
    friend bool operator==(const CommandState &, const CommandState &) = default;
};

namespace EditorCommands {

// Toggles one mark over the selection (one undo step named `name`) or, with a caret, in
// the typing attributes (no undo step). Does nothing when every paragraph is code.
void toggleMark(TovraTextView &view, MarkSet mark, const QString &name);
// Whether the whole selection carries the mark; with a caret, the typing marks.
bool selectionHas(const TovraTextView &view, MarkSet mark);
// Turns the paragraphs meeting `range` into body text, a heading or a code block
// ("Body Text" or "Heading"); atoms are left alone.
void setBlock(TovraTextView &view, const BlockKind &kind, TextRange range);
// The list context a paragraph keeps when it stops being a list item.
std::optional<ListContext> leavingItems(const std::optional<ListContext> &list);
// The kind the block-type command sets for a tag: 0 body text, else a heading of 1...4.
BlockKind blockKindForTag(int tag);

// Performs a formatting, typography, link or clipboard command; false when the command
// belongs elsewhere.
bool perform(TovraTextView &view, EditorCommand command, const CommandSender &sender = {});
// Offers the command to the view's interceptor, then performs it.
void run(TovraTextView &view, EditorCommand command, const CommandSender &sender = {});

// Whether every character is a paragraph terminator or a hard break.
bool onlyBreaks(QStringView text);
// The system beep through the view's host.
void beep(const TovraTextView &view);

// Whether the command can act now, the check mark and the title of its menu item.
CommandState validate(const TovraTextView &view, EditorCommand command, const CommandSender &sender = {});

} // namespace EditorCommands

} // namespace tovra
