/*
 * Keeps two stacks of handlers. Running one from either stack sets a flag, and registerUndo()
 * reads the flags to put the reverse on the opposite stack. Names travel along through
 * m_runningName.
 */
#include "TovraPaperEngine/PaperUndoManager.h"

#include <utility>

namespace tovra {

void PaperUndoManager::push(std::deque<Action> &stack, Action action)
{
    stack.push_back(std::move(action));
    // Past the limit the oldest action is dropped; a limit of 0 or less keeps all.
    if (m_levels > 0 && int(stack.size()) > m_levels)
        stack.pop_front();
    m_lastTarget = &stack;
}

void PaperUndoManager::registerUndo(std::function<void()> handler)
{
    // The reverse of a running action keeps its name until the handler renames it.
    Action action{m_runningName, std::move(handler)};
    if (m_undoing) {
        push(m_redo, std::move(action));
    } else {
        // A fresh step makes the undone ones obsolete, while a redo must keep those still waiting.
        if (!m_redoing)
            m_redo.clear();
        push(m_undo, std::move(action));
    }
    emit changed();
}

void PaperUndoManager::setActionName(const QString &name)
{
    if (m_lastTarget && !m_lastTarget->empty())
        m_lastTarget->back().name = name;
    emit changed();
}

void PaperUndoManager::undo()
{
    if (m_undo.empty() || m_undoing || m_redoing)
        return;
    // Moved out before it runs, so the handler stays alive even if it clears the stacks.
    Action action = std::move(m_undo.back());
    m_undo.pop_back();
    m_undoing = true;
    m_runningName = action.name;
    action.handler();
    m_runningName.clear();
    m_undoing = false;
    emit changed();
}

void PaperUndoManager::redo()
{
    if (m_redo.empty() || m_undoing || m_redoing)
        return;
    Action action = std::move(m_redo.back());
    m_redo.pop_back();
    m_redoing = true;
    m_runningName = action.name;
    action.handler();
    m_runningName.clear();
    m_redoing = false;
    emit changed();
}

void PaperUndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_lastTarget = nullptr;
    emit changed();
}

} // namespace tovra
