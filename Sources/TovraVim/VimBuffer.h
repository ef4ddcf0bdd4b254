// The text the Vim engine edits. The engine reads and changes text only through a VimBuffer;
// the note editor supplies one over its text view and tests supply a fake. Main thread only.
#pragma once

#include <QtCore/QString>

#include <any>
#include <iosfwd>
#include <optional>
#include <vector>

namespace tovra {

// A range of UTF-16 units: {location, length}.
struct VimRange {
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool isValid() const { return location >= 0 && length >= 0; }
    friend bool operator==(const VimRange &, const VimRange &) = default;
};

void PrintTo(const VimRange &range, std::ostream *os);

// The register's contents. `rich` is the buffer's own rich form of the same text; the engine
// only carries it back to the buffer.
struct VimPayload {
    QString text;
    bool linewise = false;
    std::any rich;
};

enum class VimFoldCommand { Toggle, Open, Close, OpenAll, CloseAll };

enum class VimCharacterClass { Blank = 0, Punctuation = 1, Word = 2, Symbol = 3 };

// 0-3, else nothing.
std::optional<VimCharacterClass> vimCharacterClass(int raw);

class VimBuffer
{
public:
    virtual ~VimBuffer();

    // The whole text as it is now.
    virtual QString text() const = 0;
    // Length 0 is a caret.
    virtual VimRange selection() const = 0;
    // May place the selection elsewhere; the engine reads it back.
    virtual void setSelection(VimRange range, bool scroll) = 0;
    // Returns the range now holding the new text; a refused change returns the location with
    // length 0 and leaves the text alone.
    virtual VimRange replace(VimRange range, const QString &text) = 0;
    // Each range (ascending, apart) by its text, as `replace` would make them one by one from
    // the last to the first; a buffer may make them as one edit.
    struct Replacement {
        VimRange range;
        QString text;
    };
    virtual void replaceEach(const std::vector<Replacement> &replacements);
    virtual VimPayload payload(VimRange range, bool linewise) = 0;
    // Returns the location and the length by which the text grew.
    virtual VimRange insert(const VimPayload &payload, int location) = 0;
    virtual void beginUndoGroup() = 0;
    // Does nothing without an open group.
    virtual void endUndoGroup() = 0;
    // The selection after the step, or nothing when there is no step.
    virtual std::optional<VimRange> undo() = 0;
    virtual std::optional<VimRange> redo() = 0;
    // Splits the line at the caret as Return does.
    virtual void insertNewline() = 0;
    // Indents (positive) or outdents every paragraph the range touches, |levels| times.
    virtual void shiftParagraphs(VimRange range, int levels) = 0;
    // The location on the display line `lines` away nearest to goalX (set from `location`
    // when empty); nothing when the move is impossible. Hidden text is skipped.
    virtual std::optional<int> displayLineMove(int location, int lines, std::optional<double> &goalX) = 0;
    virtual VimRange displayLineRange(int location) = 0;

    virtual void writeSystemClipboard(const VimPayload &payload);
    virtual std::optional<VimPayload> readSystemClipboard();
    // Whether anything changed.
    virtual bool fold(VimFoldCommand command);
    virtual std::optional<VimRange> hiddenRange(int location) const;
    virtual void reveal(int location);

    // The 0-based number of the line holding the location: the line feeds before it. Counts
    // them; a buffer that can answer without reading the whole text may override it.
    virtual int lineIndex(int location) const;

    // The paragraph (line with its line break) holding the location.
    VimRange paragraphRange(int location) const;
    VimRange graphemeRange(int location) const;
    // The first position of the paragraph that is neither a space nor a tab.
    int firstNonBlank(int location) const;
    VimCharacterClass characterClass(int location, bool bigWord) const;
    VimRange classRun(int location, bool bigWord) const;
};

} // namespace tovra
