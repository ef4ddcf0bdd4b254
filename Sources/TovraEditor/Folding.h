// Folded heading sections and closed toggles in one text view: the fold layout that keeps
// the storage's hidden paragraphs in step with the fold state stored in the blocks, the one undoable way folds
// change (`setFolds`), the rules that bring folded text back when the caret, a selection or
// an insertion reaches it, and the fold commands, chevron clicks and Return at a fold.
// Main thread only.
#pragma once

#include "TovraEditor/EditorLayoutHooks.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraCore/Folds.h"

#include <map>
#include <optional>
#include <vector>

namespace tovra {

class Folding final : public FoldLayout {
public:
    // Installs itself as the view's fold layout, hiding what the text's folds hide, and
    // uninstalls when it goes; the view must outlive it.
    explicit Folding(TovraTextView &view);
    ~Folding() override;
    Folding(const Folding &) = delete;
    Folding &operator=(const Folding &) = delete;

    // Whether any block in the range is a collapsed heading or carries a closed toggle.
    static bool containsFold(const AttributedText &text, TextRange range);

    // False while the text has no fold: most fold work is skipped then.
    bool mayHaveFolds() const { return m_mayHaveFolds; }
    // Start of the heading paragraph whose chevron shows on hover.
    std::optional<qsizetype> hovered() const { return m_hovered; }
    // Asks for an update on the next turn (one pending at most).
    void setNeedsUpdate();

    void noteEdit(TextRange range, bool structural, const TextStorage &storage) override;
    // Makes the hidden paragraphs match the fold state; run through `needsUpdate` by the view.
    void update() override;
    void hover(std::optional<qsizetype> paragraph) override;

    // ---- Fold operations on a view (any view; those needing its layout do nothing without one) ----
    // The longest hidden run around the index; none outside the text or when not hidden.
    static std::optional<TextRange> foldedRun(const TovraTextView &view, qsizetype location);
    // The one way folds change: heading paragraph starts to the wanted `collapsed`, toggle
    // ids to the wanted `open`. One undo step named `actionName` in an editable text, none
    // in a read-only one or while redo steps wait (it would drop them); undoing it keeps
    // the caret. A change that matches nothing registers nothing.
    static void setFolds(TovraTextView &view, const std::map<qsizetype, bool> &headings,
                         const std::map<QString, bool> &toggles, const QString &actionName);
    // Unfolds whatever hides the character at the index; false when it is not hidden.
    static bool reveal(TovraTextView &view, qsizetype location, const QString &actionName);
    static void revealInsertedText(TovraTextView &view, TextRange range);
    // Unfolds a fold a deletion at the caret would enter; true when the key must stop there.
    static bool revealBeforeDeleting(TovraTextView &view, bool forward);
    static void moveSelectionOutOfFolds(TovraTextView &view);
    // The filter every selection passes: carets leave folds, ranges shrink off their edges.
    static std::vector<TextRange> unfoldedSelection(TovraTextView &view, std::vector<TextRange> ranges);
    // A selection lying in folded text is revealed on the next turn, if it still stands.
    static void revealSelectionIfFolded(TovraTextView &view);

    // ---- Commands ----
    // true folds or closes, false unfolds or opens, none inverts; false when nothing folds here.
    static bool setFold(TovraTextView &view, std::optional<bool> fold);
    static void toggleFold(TovraTextView &view);
    static void collapseAllSections(TovraTextView &view);
    static void expandAll(TovraTextView &view);
    // The step of Return at a closed toggle's title or a collapsed heading; true when handled.
    static bool handleReturnAtFold(TovraTextView &view);
    // A click on a heading or toggle chevron (4 points around counts); true when it hit one.
    static bool handleFoldClick(TovraTextView &view, const TovraTextView::MouseEvent &event);
    // Where a toggle's title line starts, and the range of its paragraphs.
    static std::optional<qsizetype> firstParagraph(const TovraTextView &view, const QString &toggle);
    static std::optional<TextRange> paragraphs(const TovraTextView &view, const QString &toggle);

    static Folding *of(const TovraTextView &view);

private:
    // A paragraph range and whether it is to be hidden.
    using FoldChange = std::pair<TextRange, bool>;
    // The paragraph runs whose hidden state differs from what the fold state asks; one walk.
    // `fromCheckpoint`: only fold flags changed, at the `changed` paragraph ranges
    // (ascending), so the walk may start at a checkpoint and stop after them.
    std::vector<FoldChange> hiddenChanges(const std::vector<TextRange> &changed, bool fromCheckpoint);
    // Inside a fold change's storage edit: writes the hidden state the rewritten paragraphs
    // ask. False when it can't now (marked text): the update does it.
    bool writeHiddenInEdit(TextStorage &storage, const std::vector<TextRange> &changed, bool fromCheckpoint);
    // Walker states every `checkpointSpacing` paragraphs, from the last whole walk; they hold
    // while the storage makes no edit but fold changes.
    bool checkpointsValid() const;
    // After an edit that changed only fold flags and hidden paragraphs.
    void keepCheckpointsAfter(quint64 revisionBefore);
    // What follows a change of the hidden state: hover, floats, contents, caret.
    void afterHiddenChange();
    // The hovered heading's chevron goes until the pointer moves again.
    void forgetHover();

    // Where each paragraph ends (after its line feed), kept while the characters stay.
    const std::vector<qsizetype> &paragraphEnds();
    // The same for any view: the layout's when it has one.
    static std::vector<qsizetype> ends(TovraTextView &view);

    TovraTextView &m_view;
    bool m_mayHaveFolds = false;
    std::vector<qsizetype> m_paragraphEnds;
    std::optional<quint64> m_endsRevision;
    qsizetype m_endsLength = 0;
    std::optional<qsizetype> m_hovered;
    // Set while a fold change's own edit report is on its way, and whether it hid or showed
    // anything.
    bool m_ownEdit = false;
    // Set while Expand All's change is made: its edit shows everything.
    bool m_showingAll = false;
    std::optional<bool> m_appliedInEdit;
    struct Checkpoint {
        qsizetype paragraph = 0; // the walker stands before it
        Folds::Walker walker;
    };
    static constexpr std::size_t checkpointSpacing = 128;
    std::vector<Checkpoint> m_checkpoints;
    quint64 m_checkpointsRevision = 0;
    quint64 m_checkpointsCharacters = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tovra
