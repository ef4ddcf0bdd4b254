// A VimBuffer over a QString for tests and the key fuzzer: snapshot undo with groups, a switch
// that refuses edits, display lines wrapped at a fixed column, folds as hidden ranges and a
// clipboard slot. Like a text view it reports every edit and selection change to the engine.
#pragma once

#include "TovraVim/VimBuffer.h"
#include "TovraVim/VimKey.h"

#include <QtCore/QList>

#include <vector>

namespace tovra {

class VimEngine;

class FakeVimBuffer : public VimBuffer
{
public:
    explicit FakeVimBuffer(const QString &text = {}, int caret = 0);

    // Not owned; receives the notices a text view would send.
    void observe(VimEngine *engine) { engine_ = engine; }

    QString text() const override { return text_; }
    VimRange selection() const override { return selection_; }
    void setSelection(VimRange range, bool scroll) override;
    VimRange replace(VimRange range, const QString &text) override;
    VimPayload payload(VimRange range, bool linewise) override;
    VimRange insert(const VimPayload &payload, int location) override;
    void beginUndoGroup() override;
    void endUndoGroup() override;
    std::optional<VimRange> undo() override;
    std::optional<VimRange> redo() override;
    void insertNewline() override;
    void shiftParagraphs(VimRange range, int levels) override;
    std::optional<int> displayLineMove(int location, int lines, std::optional<double> &goalX) override;
    VimRange displayLineRange(int location) override;
    void writeSystemClipboard(const VimPayload &payload) override { clipboard = payload; }
    std::optional<VimPayload> readSystemClipboard() override { return clipboard; }
    bool fold(VimFoldCommand command) override;
    std::optional<VimRange> hiddenRange(int location) const override;
    void reveal(int location) override;

    // Types a key the engine left to the text view in insert mode, as a text view would.
    void type(const VimKey &key);

    bool refuseEdits = false;
    int wrapColumn = 1000;
    // False: no display lines yet, as a text view before its first layout.
    bool laidOut = true;
    std::optional<VimPayload> clipboard;
    int openGroups() const { return groupDepth_; }
    // A fold hiding `range` (whole lines); the line before it is its header.
    void addFold(VimRange range, bool closed) { folds_.append({range, closed}); }

private:
    struct Snapshot {
        QString text;
        VimRange selection;
    };
    struct Fold {
        VimRange range;
        bool closed;
    };
    void willEdit();
    std::optional<VimRange> step(std::vector<Snapshot> &from, std::vector<Snapshot> &to);
    std::vector<int> displayStarts() const;
    void notifySelection();

    QString text_;
    VimRange selection_;
    std::vector<Snapshot> undo_;
    std::vector<Snapshot> redo_;
    int groupDepth_ = 0;
    bool groupHasSnapshot_ = false;
    QList<Fold> folds_;
    VimEngine *engine_ = nullptr;
};

// Vim's key notation to keys: "2d3w", "ciwfoo<Esc>", "<C-r>", "<CR>", ":%s/a/b/g<CR>".
QList<VimKey> vimKeys(const QString &notation);

// Sends keys to the engine; keys it does not consume are typed into the buffer.
void runKeys(VimEngine &engine, FakeVimBuffer &buffer, const QString &notation);

// "ab|c" is the text "abc" with the caret at 2.
std::pair<QString, int> parseCaret(const QString &marked);
QString markCaret(const QString &text, int caret);

} // namespace tovra
