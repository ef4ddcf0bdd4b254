// The Vim engine's buffer over one note text view. Every edit goes through the view's own
// paths (the edit gate, sanitising, the undo history, block canonicalisation, list indent,
// folding and rich paste), so Vim's changes behave like the user's. Owned by the Vim
// controller; must not outlive the view. Main thread only.
#pragma once

#include "TovraVim/VimBuffer.h"

#include <QtCore/QtGlobal>

#include <optional>

namespace tovra {

class TovraTextView;

class TextViewVimBuffer final : public VimBuffer {
public:
    explicit TextViewVimBuffer(TovraTextView &view) : m_view(view) {}
    TextViewVimBuffer(const TextViewVimBuffer &) = delete;
    TextViewVimBuffer &operator=(const TextViewVimBuffer &) = delete;

    // A selection set by the engine asked to be scrolled into view; the controller scrolls
    // at its next refresh and clears it.
    bool scrollPending = false;

    QString text() const override;
    VimRange selection() const override;
    void setSelection(VimRange range, bool scroll) override;
    // Sanitised plain text; text inserted into an empty range takes the typing attributes.
    VimRange replace(VimRange range, const QString &text) override;
    // One gate, one storage edit and one pass of the editor's pipeline for all of them, where
    // every range holds text and ends before the final line feed; one by one otherwise.
    void replaceEach(const std::vector<Replacement> &replacements) override;
    // The plain text and, as the rich form, the range's blocks (a clipboard fragment).
    VimPayload payload(VimRange range, bool linewise) override;
    // A rich or plain paste named "Put"; linewise payloads go in as whole blocks.
    VimRange insert(const VimPayload &payload, int location) override;
    void beginUndoGroup() override;
    void endUndoGroup() override;
    std::optional<VimRange> undo() override;
    std::optional<VimRange> redo() override;
    void insertNewline() override;
    // The list indent and outdent, the paragraphs re-read for every level.
    void shiftParagraphs(VimRange range, int levels) override;
    std::optional<int> displayLineMove(int location, int lines, std::optional<double> &goalX) override;
    VimRange displayLineRange(int location) override;
    bool fold(VimFoldCommand command) override;
    std::optional<VimRange> hiddenRange(int location) const override;
    void reveal(int location) override;
    // Counts only the line feeds between the last line asked about and this one, so that a
    // key costs the distance the cursor moved, not the length of the note.
    int lineIndex(int location) const override;

    // Every storage report of the view, in order (the controller forwards them): an edit
    // before the remembered line makes it count from the top again.
    void noteStorageEdit(int mask, qsizetype editedLocation);

private:
    // A line start whose number is known, valid at one storage revision.
    struct LineMark {
        quint64 revision = 0;
        int location = 0;
        int index = 0;
    };

    TovraTextView &m_view;
    int m_groups = 0;
    mutable std::optional<LineMark> m_line;
};

} // namespace tovra
