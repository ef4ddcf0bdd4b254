// The values in which the Vim engine speaks about commands: motions, text objects, operators
// and their targets, visual operations, inserts, the record that "." repeats and the command
// being typed. Plain values; any thread.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace tovra {

enum class FindKind { f, F, t, T };

struct VimMotion {
    enum class Kind {
        Left, Right, Down, Up, WordForward, WordBackward, WordEnd, LineStart, FirstNonBlank,
        LineEnd, NextLine, PreviousLine, GotoFirst, GotoLast, Find, RepeatFind,
        ParagraphForward, ParagraphBackward, Search, SearchNext
    };
    Kind kind = Kind::Left;
    // alternate (Down, Up), big (word moves), reverse (RepeatFind, SearchNext), forward (Search).
    bool flag = false;
    FindKind find = FindKind::f;
    // The character of Find, the pattern of Search.
    QString text;

    static VimMotion of(Kind kind, bool flag = false) { return {kind, flag, FindKind::f, {}}; }
    static VimMotion findChar(FindKind k, const QString &ch) { return {Kind::Find, false, k, ch}; }
    static VimMotion search(const QString &pattern, bool forward) { return {Kind::Search, forward, FindKind::f, pattern}; }

    friend bool operator==(const VimMotion &, const VimMotion &) = default;
};

struct TextObjectKind {
    enum class Kind { Word, Quote, Block, Paragraph };
    Kind kind = Kind::Word;
    // big (Word), double (Quote).
    bool flag = false;
    char16_t open = 0;
    char16_t close = 0;
    friend bool operator==(const TextObjectKind &, const TextObjectKind &) = default;
};

struct TextObject {
    TextObjectKind kind;
    bool around = false;
    friend bool operator==(const TextObject &, const TextObject &) = default;
};

enum class VimOperator { Delete, Change, Yank, ShiftRight, ShiftLeft, ToggleCase };

// The key that, typed again while the operator is pending, applies it to whole lines.
QChar vimOperatorKey(VimOperator op);

struct OperatorTarget {
    enum class Kind { Motion, TextObject, Line };
    Kind kind = Kind::Line;
    VimMotion motion;
    TextObject object;
    static OperatorTarget line() { return {}; }
    static OperatorTarget of(const VimMotion &m) { return {Kind::Motion, m, {}}; }
    static OperatorTarget of(const TextObject &o) { return {Kind::TextObject, {}, o}; }
    friend bool operator==(const OperatorTarget &, const OperatorTarget &) = default;
};

struct VisualOperation {
    enum class Kind { Delete, Change, ShiftRight, ShiftLeft, ToggleCase, Join, Replace };
    Kind kind = Kind::Delete;
    QString replacement;
    friend bool operator==(const VisualOperation &, const VisualOperation &) = default;
};

// The shape of a visual selection, so that "." can apply the operation elsewhere.
struct VisualExtent {
    bool linewise = false;
    int lines = 1;
    int columns = 0;
    friend bool operator==(const VisualExtent &, const VisualExtent &) = default;
};

enum class InsertKind { i, a, I, A, o, O };

struct RepeatAction {
    enum class Kind { Op, Insert, Put, Join, ReplaceChar, Tilde, Visual };
    Kind kind = Kind::Op;
    VimOperator op = VimOperator::Delete;
    OperatorTarget target;
    InsertKind insert = InsertKind::i;
    bool after = false;
    QString text;
    VisualOperation visual;
    VisualExtent extent;
    friend bool operator==(const RepeatAction &, const RepeatAction &) = default;
};

struct RepeatCommand {
    std::optional<int> count;
    RepeatAction action;
    std::optional<QString> inserted;
    friend bool operator==(const RepeatCommand &, const RepeatCommand &) = default;
};

struct PendingInput {
    struct Awaiting {
        enum class Kind { Find, TextObject, ReplaceChar };
        Kind kind = Kind::Find;
        FindKind find = FindKind::f;
        bool around = false;
        friend bool operator==(const Awaiting &, const Awaiting &) = default;
    };

    std::optional<int> count1;
    std::optional<VimOperator> op;
    std::optional<int> count2;
    bool g = false;
    bool z = false;
    std::optional<Awaiting> awaiting;
    QString keys;

    // Adds a typed digit to the count being typed (count2 once an operator is pending), capped
    // at 9999. A 0 that would begin a count is refused: it is the line-start motion.
    bool addDigit(int digit);
    bool isEmpty() const { return !count1 && !op && !count2 && !g && !z && !awaiting; }
};

inline constexpr int vimMaxCount = 9999;

} // namespace tovra
