// Where keys and commands reach one text view: the delegate's interceptors first, then the
// key bindings, the structural keys and the default text commands (moves, deletions,
// transpose, case changes, find actions). Reached as `TovraTextView::keys()`; main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

namespace tovra {

class KeyRouter {
public:
    explicit KeyRouter(TovraTextView &view) : m_view(view) {}
    KeyRouter(const KeyRouter &) = delete;
    KeyRouter &operator=(const KeyRouter &) = delete;

    void doCommand(EditorCommand command) { m_view.doCommand(command); }
    void doCommand(EditorCommand command, const CommandSender &sender) { m_view.doCommand(command, sender); }
    void keyDown(const QKeyEvent &event) { m_view.keyDown(event); }
    // Splits the paragraph at the caret as Return does, without Return's shortcuts and fold steps.
    void splitParagraph() { m_view.handleReturn(true); }
    // Keys with modifiers the menus may own; true when taken.
    bool performKeyEquivalent(const QKeyEvent &event, bool isFirstResponder = true);
    // Dismisses the offer to turn pasted to-dos into tasks.
    void cancelOperation();
    void transpose() { m_view.transpose(); }
    void uppercaseWord();
    void lowercaseWord();
    void capitalizeWord();
    // Find actions: tag 7 (use the selection for find) is ignored under private typing.
    bool performFindAction(int tag);

private:
    TovraTextView &m_view;
};

} // namespace tovra
