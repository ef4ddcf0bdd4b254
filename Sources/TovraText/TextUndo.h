// The editor's undo history over one TextStorage. Changes are registered already applied,
// with their text and attributes before and after; everything registered during one turn
// of the event loop forms one named step, pushed onto a QUndoStack when the turn ends.
// Consecutive "Typing" steps merge while the insertions stay adjacent. Replaying a step
// writes the storage directly (no gate) and sets `TextStorage::undoOrRedoInProgress`.
// Main thread only.
#pragma once

#include "TovraText/TextStorage.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class QUndoStack;

namespace tovra {

class TextUndo {
public:
    static inline const QString typingName = QStringLiteral("Typing");

    // The storage is not owned and must outlive the history.
    explicit TextUndo(TextStorage &storage);
    ~TextUndo();
    TextUndo(const TextUndo &) = delete;
    TextUndo &operator=(const TextUndo &) = delete;

    // `range` is where `before` stood; `after` now stands at range.location.
    void registerReplacement(TextRange range, const AttributedText &before, const AttributedText &after);
    // A change of attributes alone, each write a run piece of one changed range before and
    // after it: a few paragraphs' runs of a long text where a replacement would keep them all.
    void registerAttributeChange(std::vector<AttributedText::AttributeWrite> before,
                                 std::vector<AttributedText::AttributeWrite> after);
    // A change the history replays through the two functions (task commands, tables).
    void registerCustom(const QString &name, std::function<void()> undo, std::function<void()> redo);

    // Explicit groups nest; the outermost end closes the step unless groups follow events.
    void beginGroup();
    void endGroup();
    // True (the default): a step stays open until the event loop's current turn ends.
    bool groupsByEvent = true;
    // Closes the open step now (what the end of the turn does).
    void closeOpenGroup();
    bool hasOpenGroup() const { return m_open != nullptr; }
    // Whether an explicit group (`beginGroup`) is open.
    bool inExplicitGroup() const { return m_depth > 0; }

    // Names the open step, or the last closed one when none is open.
    void setActionName(const QString &name);
    // The next "Typing" step starts afresh instead of merging into the last one.
    void breakCoalescing() { m_coalescing = false; }
    // While set, changes register nothing and names rename nothing: a change of display
    // state that must leave the history, redo steps included, as it is.
    bool paused = false;
    // Set around registering a change of folds: a step made only of such changes leaves the
    // selection where it is when replayed.
    bool keepingSelection = false;
    // Whether the step being replayed keeps the selection.
    bool replayKeepsSelection() const { return m_replayKeepsSelection; }

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }
    bool isReplaying() const { return m_undoing || m_redoing; }
    QString undoActionName() const;
    QString redoActionName() const;
    void removeAllActions();
    int count() const;

    // Called around every undo and redo.
    std::function<void()> willUndoOrRedo;
    std::function<void()> didUndoOrRedo;
    // Called after a replayed step changed the storage, still inside the replay, with the
    // range the step restored (the text view selects it and runs its post-edit pipeline).
    std::function<void(TextRange)> didReplay;

    QUndoStack *stack() const { return m_stack.get(); }

    struct Record {
        TextRange range;
        AttributedText before;
        AttributedText after;
        std::function<void()> customUndo;
        std::function<void()> customRedo;
        // An attribute change (range spans it): the runs to write back for undo and redo.
        std::vector<AttributedText::AttributeWrite> runsBefore;
        std::vector<AttributedText::AttributeWrite> runsAfter;
        bool isCustom() const { return bool(customUndo); }
        bool isAttributeChange() const { return !runsBefore.empty(); }
    };
    struct Group {
        QString name;
        std::vector<Record> records;
        bool keepsSelection = false;
    };

private:
    class Command;
    Group &openGroup();
    void step(bool undoing);
    void replay(const Group &group, bool undoing);
    bool mergesIntoTop(const Group &group) const;

    TextStorage &m_storage; // Not owned.
    std::unique_ptr<QUndoStack> m_stack;
    std::unique_ptr<Group> m_open;
    int m_depth = 0;
    bool m_closeScheduled = false;
    bool m_coalescing = false;
    bool m_undoing = false;
    bool m_redoing = false;
    bool m_replayKeepsSelection = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tovra
