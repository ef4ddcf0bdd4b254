// What the edit gate records for the post-edit pipeline, and the pipeline's re-entry guards.
// The gate and the editing parts record (`markStructural`, `recordCanonical`, ...); the
// pipeline takes each record once (`take*`). A guard (`canonicalizing()`, `repairingResources()`,
// ...) holds its flag while the returned object lives, so nested edits see it.
// Main thread only; one per text view.
#pragma once

#include "TovraText/AttributedText.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tovra {

class EditPipeline {
public:
    // Holds one flag of the pipeline while alive.
    class Guard {
    public:
        explicit Guard(bool &flag) : m_flag(&flag), m_was(std::exchange(flag, true)) {}
        Guard(Guard &&other) noexcept : m_flag(std::exchange(other.m_flag, nullptr)), m_was(other.m_was) {}
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        Guard &operator=(Guard &&) = delete;
        ~Guard()
        {
            if (m_flag)
                *m_flag = m_was;
        }

    private:
        bool *m_flag;
        bool m_was;
    };

    // ---- Records of the gate ----
    // The next storage edit restyles whole paragraphs (and the following list run).
    void markStructural() { m_structural = true; }
    // Read once by the restyle of the next storage edit.
    bool takeStructural() { return std::exchange(m_structural, false); }

    void recordCanonical(TextRange range) { add(m_canonical, range); }
    void recordResource(TextRange range) { add(m_resource, range); }
    void recordInserted(TextRange range) { add(m_inserted, range); }
    std::optional<TextRange> takeCanonical() { return std::exchange(m_canonical, std::nullopt); }
    std::optional<TextRange> takeResource() { return std::exchange(m_resource, std::nullopt); }
    std::optional<TextRange> takeInserted() { return std::exchange(m_inserted, std::nullopt); }
    const std::optional<TextRange> &canonicalRange() const { return m_canonical; }
    const std::optional<TextRange> &resourceRange() const { return m_resource; }
    const std::optional<TextRange> &insertedRange() const { return m_inserted; }

    // ---- Re-entry guards ----
    [[nodiscard]] Guard canonicalizing() { return Guard(m_canonicalizing); }
    [[nodiscard]] Guard repairingResources() { return Guard(m_repairing); }
    [[nodiscard]] Guard movingBlocks() { return Guard(m_movingBlocks); }
    [[nodiscard]] Guard changingFolds() { return Guard(m_changingFolds); }
    bool isCanonicalizing() const { return m_canonicalizing; }
    bool isRepairingResources() const { return m_repairing; }
    bool isMovingBlocks() const { return m_movingBlocks; }
    bool isChangingFolds() const { return m_changingFolds; }
    // The pipeline's own rewrites: no checkpoints, no task reports, no nested repair.
    bool isRewriting() const { return m_canonicalizing || m_repairing; }

    // ---- Work for the event loop's next turn ----
    // True from the first edit of a turn until the next turn.
    bool editedThisTurn() const { return m_editedThisTurn; }
    // Answers true when this is the turn's first edit (the caller clears it next turn).
    bool beginTurnEdit() { return !std::exchange(m_editedThisTurn, true); }
    void endTurn() { m_editedThisTurn = false; }
    // A finished selection change shows the caret's grip at the next flush.
    void requestGripForCaret() { m_gripForCaret = true; }
    void cancelGripForCaret() { m_gripForCaret = false; }
    bool gripForCaretRequested() const { return m_gripForCaret; }
    bool takeGripForCaret() { return std::exchange(m_gripForCaret, false); }
    void requestFoldReveal(TextRange range) { m_foldReveal = range; }
    std::optional<TextRange> takeFoldReveal() { return std::exchange(m_foldReveal, std::nullopt); }
    void requestTableOfContentsRefresh() { m_tocRefresh = true; }
    bool takeTableOfContentsRefresh() { return std::exchange(m_tocRefresh, false); }

private:
    static void add(std::optional<TextRange> &pending, TextRange range)
    {
        if (!pending) {
            pending = range;
            return;
        }
        const qsizetype s = std::min(pending->location, range.location);
        const qsizetype e = std::max(pending->end(), range.end());
        pending = TextRange(s, e - s);
    }

    bool m_structural = false;
    std::optional<TextRange> m_canonical;
    std::optional<TextRange> m_resource;
    std::optional<TextRange> m_inserted;
    bool m_canonicalizing = false;
    bool m_repairing = false;
    bool m_movingBlocks = false;
    bool m_changingFolds = false;
    bool m_editedThisTurn = false;
    bool m_gripForCaret = false;
    std::optional<TextRange> m_foldReveal;
    bool m_tocRefresh = false;
};

} // namespace tovra
