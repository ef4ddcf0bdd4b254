// A small undo manager for paper steps: an action's handler registers its own reverse (a redo
// while undoing, the next undo while redoing), actions carry names for the Edit menu, groups are
// opened by the caller rather than per event, history is capped and can be dropped whole.
// Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <deque>
#include <functional>

namespace tovra {

class PaperUndoManager : public QObject {
    Q_OBJECT
public:
    explicit PaperUndoManager(QObject *parent = nullptr) : QObject(parent) {}

    void setLevelsOfUndo(int levels) { m_levels = levels; }
    int levelsOfUndo() const { return m_levels; }
    bool groupsByEvent() const { return false; }

    // Each registration is one undoable action; a group only bundles registrations made
    // while it is open, and the controller registers one per group.
    void beginUndoGrouping() { ++m_groupDepth; }
    void endUndoGrouping() { --m_groupDepth; }
    void registerUndo(std::function<void()> handler);
    // Names the action registered last.
    void setActionName(const QString &name);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }
    QString undoActionName() const { return m_undo.empty() ? QString() : m_undo.back().name; }
    QString redoActionName() const { return m_redo.empty() ? QString() : m_redo.back().name; }
    void undo();
    void redo();
    void removeAllActions();

signals:
    void changed();

private:
    struct Action {
        QString name;
        std::function<void()> handler;
    };
    void push(std::deque<Action> &stack, Action action);

    std::deque<Action> m_undo;
    std::deque<Action> m_redo;
    std::deque<Action> *m_lastTarget = nullptr;
    int m_levels = 0; // 0: unlimited
    int m_groupDepth = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    QString m_runningName;
};

} // namespace tovra
