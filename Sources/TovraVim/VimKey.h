// One key press as the Vim engine sees it, the engine's four modes and the user's options.
// Plain values; any thread.
#pragma once

#include <QtCore/QString>

#include <iosfwd>
#include <optional>

namespace tovra {

struct VimKey {
    enum class Special { Escape, Enter, Backspace, Tab, Left, Right, Up, Down };

    // One grapheme, or empty for a named key.
    QString character;
    std::optional<Special> special;
    bool control = false;

    VimKey() = default;
    // Control characters and the function-key characters U+F700-U+F703 become named keys or
    // Ctrl letters; with Control an upper-case character is lowered.
    VimKey(const QString &character, bool control);
    VimKey(Special special, bool control);

    static const VimKey escape, enter, backspace, tab, left, right, up, down;

    bool hasCharacter() const { return !character.isEmpty(); }
    // Escape, Ctrl-[ and Ctrl-C.
    bool isEscape() const;
    // Vim's notation: "x", "<C-r>", "<Esc>", "<C-Up>".
    QString description() const;

    friend bool operator==(const VimKey &, const VimKey &) = default;
};

size_t qHash(const VimKey &key, size_t seed = 0);
void PrintTo(const VimKey &key, std::ostream *os);

enum class VimMode { Normal, Insert, Visual, VisualLine };

// "NORMAL", "INSERT", "VISUAL", "V-LINE".
QString vimModeLabel(VimMode mode);

struct VimOptions {
    bool jkDisplayLines = false;
    bool systemClipboard = false;
    bool number = false;
    bool relativeNumber = false;

    bool showsLineNumbers() const { return number || relativeNumber; }
    friend bool operator==(const VimOptions &, const VimOptions &) = default;
};

size_t qHash(const VimOptions &options, size_t seed = 0);

} // namespace tovra
