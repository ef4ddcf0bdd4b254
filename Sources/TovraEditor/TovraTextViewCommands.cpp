// Keys, commands and clicks: the interceptors first, then the default text commands
// (insertion, deletion by grapheme, word and paragraph, caret moves that need no layout),
// mouse-down routing, transpose and the case changes.
#include "TovraEditor/TovraTextView.h"

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraText/Projection.h"

#include <QtCore/QLineF>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>

#include <algorithm>
#include <initializer_list>
#include <span>

namespace tovra {

// ---------------------------------------------------------------------------
// Boundaries

namespace {

// Grapheme and word boundaries never cross a line feed, so a finder needs only the paragraph
// around a position: one over the whole note costs the note's length on every key.
struct BoundaryParagraph {
    // Offset of the paragraph in the whole note. Finder positions count from 0 inside `text`, so
    // callers subtract this before asking and add it back to the answer.
    qsizetype start = 0;
    QString text; // the paragraph without its line feed
    // The offset of the paragraph's line feed, or the end of the note where none follows.
    qsizetype end() const { return start + text.size(); }
};

// Copies out the one paragraph that holds `at`. A position on a line feed belongs to the paragraph
// which that feed ends, and the word moves count on this when they step from one paragraph to the
// next.
BoundaryParagraph boundaryParagraph(const AttributedText &text, qsizetype at)
{
    const TextRange content = Projection::paragraph(text, at).content;
    return {content.location, text.substring(content)};
}

} // namespace

// Returns the start of the character before `from` as the user sees it, so a base letter with a
// combining accent is crossed in one step. At or below 0 it stays at 0, so deleting backward there
// covers an empty range.
qsizetype TovraTextView::previousGrapheme(qsizetype from) const
{
    if (from <= 0)
        return 0;
    const BoundaryParagraph paragraph = boundaryParagraph(m_storage.text(), from);
    // The finder sees nothing before the paragraph, so the step over the line feed is made by
    // hand. In "ab\ncd", from 3 gives 2.
    if (from <= paragraph.start)
        return from - 1; // the line feed before
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, paragraph.text);
    finder.setPosition(from - paragraph.start);
    const qsizetype p = finder.toPreviousBoundary();
    // The finder answers -1 when it has no boundary to offer; the paragraph's start then stands
    // in, so a negative offset never reaches the caller.
    return p < 0 ? paragraph.start : paragraph.start + p;
}

// Mirror of `previousGrapheme`: it returns the end of the character after `from`, and never more
// than the note's length.
qsizetype TovraTextView::nextGrapheme(qsizetype from) const
{
    if (from >= length())
        return length();
    const BoundaryParagraph paragraph = boundaryParagraph(m_storage.text(), from);
    // On the line feed itself the paragraph has no text left to search, so one unit is crossed. In
    // "ab\ncd", from 2 gives 3, the start of the next paragraph.
    if (from >= paragraph.end())
        return std::min(from + 1, length()); // the line feed
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, paragraph.text);
    finder.setPosition(from - paragraph.start);
    const qsizetype p = finder.toNextBoundary();
    return p < 0 ? paragraph.end() : paragraph.start + p;
}

// Finds the nearest word start before `from`, passing over spaces, punctuation and empty
// paragraphs. In "ab cd", from 5 gives 3; from 3 the boundary at 2 only ends a word, so the search
// goes on to 0.
qsizetype TovraTextView::previousWord(qsizetype from) const
{
    qsizetype at = from;
    while (at > 0) {
        const BoundaryParagraph paragraph = boundaryParagraph(m_storage.text(), at);
        // At the paragraph's start there is nothing before the caret to search, so the loop goes
        // straight to the paragraph before.
        if (at > paragraph.start) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, paragraph.text);
            finder.setPosition(at - paragraph.start);
            for (qsizetype p = finder.toPreviousBoundary(); p >= 0; p = finder.toPreviousBoundary()) {
                if (paragraph.start + p <= 0)
                    return 0;
                // A word boundary also lies after a word and around punctuation. Only one that
                // starts an item counts, otherwise the move would stop in the gaps between words.
                if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                    return paragraph.start + p;
                if (p == 0)
                    break;
            }
        }
        // In "ab\n  cd", from 5 finds no word start in the two leading spaces; `at` becomes 2, the
        // line feed of "ab", and the next round returns 0. From the first paragraph this gives -1,
        // which ends the loop.
        at = paragraph.start - 1; // on to the line feed ending the paragraph before
    }
    return 0;
}

// Finds the nearest word end after `from`, the mirror of `previousWord`, which looks for starts.
// In "ab cd", from 0 gives 2 and from 2 gives 5. When no word follows, the result is the note's
// length.
qsizetype TovraTextView::nextWord(qsizetype from) const
{
    qsizetype at = from;
    while (at < length()) {
        const BoundaryParagraph paragraph = boundaryParagraph(m_storage.text(), at);
        if (at < paragraph.end()) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, paragraph.text);
            finder.setPosition(at - paragraph.start);
            for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary()) {
                if (paragraph.start + p >= length())
                    return length();
                if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
                    return paragraph.start + p;
                if (p >= paragraph.text.size())
                    break;
            }
        }
        // In "ab\ncd\n", from 2 stands on the line feed, so `at` becomes 3 and the next round
        // finds the end of "cd" at 5. Each round moves at least one unit on, so empty paragraphs
        // cannot hold the loop.
        at = paragraph.end() + 1; // past the line feed
    }
    return length();
}

// Returns the word that holds or touches `location`. In "ab cd", 1 gives the range 0 to 2, 2 also
// takes "ab" because it ends there, and 3 takes "cd". A boundary that neither starts nor ends a
// word gives an empty range.
TextRange TovraTextView::wordAround(qsizetype location) const
{
    const BoundaryParagraph paragraph = boundaryParagraph(m_storage.text(), location);
    // A location outside the paragraph's text is pulled to its nearest edge, since the finder
    // works only within that text.
    const qsizetype local = std::clamp<qsizetype>(location - paragraph.start, 0, paragraph.text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, paragraph.text);
    finder.setPosition(local);
    qsizetype start = local;
    qsizetype end = local;
    if (!finder.isAtBoundary() || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        end = finder.toNextBoundary();
        // `toNextBoundary` has moved the finder, so it is put back before the start is looked for;
        // otherwise the search backward would set out from the word's end.
        finder.setPosition(local);
        start = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
    } else if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
        end = local;
        start = finder.toPreviousBoundary();
    }
    // A finder that runs out of boundaries, as in an empty paragraph, answers -1. The result is
    // then an empty range at the location asked for, not a range with a negative side.
    if (start < 0 || end < 0)
        return TextRange(location, 0);
    return TextRange(paragraph.start + start, end - start);
}

// ---------------------------------------------------------------------------
// Commands

void TovraTextView::moveSelection(qsizetype to, bool extend)
{
    // The caret stops before the note's last character, so callers may pass `length()` for the
    // end. An empty note gives 0.
    to = std::clamp<qsizetype>(to, 0, std::max<qsizetype>(length() - 1, 0));
    if (!extend) {
        m_selectionAnchor = to;
        setSelectedRange(TextRange(to, 0));
        return;
    }
    const qsizetype a = m_selectionAnchor;
    setSelectedRange(TextRange(std::min(a, to), std::abs(to - a)));
}

void TovraTextView::doCommand(EditorCommand command) { doCommand(command, CommandSender()); }

// Runs a command in a fixed order: the delegate may take it first, then `performStructureCommand`,
// and only then the defaults in the switch. `sel`, `caret` and `active` are read before the
// structure step, so a step that declines must leave the selection as it was.
void TovraTextView::doCommand(EditorCommand command, const CommandSender &sender)
{
    if (delegate().interceptCommand(command))
        return;
    const TextRange sel = selectedRange();
    // The start of the selection, which is the caret only when the selection is empty. Cases that
    // must treat a selection differently test `sel` or use `sel.end()`.
    const qsizetype caret = sel.location;
    // A selection not made by these moves (a click, a drag, a find) grows from its end.
    if (m_selectionAnchor != sel.location && m_selectionAnchor != sel.end())
        m_selectionAnchor = sel.location;
    // Read only after the anchor has been matched to the present selection. With a stale anchor
    // the extending moves would start from the wrong side.
    const qsizetype active = selectionActiveEnd();
    const auto paragraphEnd = [&](qsizetype at) { return paragraph(at).content.end(); };
    const auto paragraphBegin = [&](qsizetype at) { return paragraph(at).content.location; };
    // A deletion with text selected removes just the selection, whatever distance the command
    // names. The two offsets count only for an empty selection, and may come in either order.
    const auto deleteOr = [&](qsizetype from, qsizetype to) {
        if (!sel.isEmpty()) {
            deleteRange(sel);
            return;
        }
        deleteRange(TextRange(std::min(from, to), std::abs(to - from)));
    };
    // A displayed line is known only to the host's layout. Without a host, or when it has no line
    // for the position, the result is empty, and each caller decides whether to beep or do
    // nothing.
    const auto line = [&](qsizetype at, bool toEnd) -> std::optional<qsizetype> {
        if (!m_host)
            return std::nullopt;
        const auto l = m_host->displayLine(at);
        if (!l)
            return std::nullopt;
        return toEnd ? l->end() : l->location;
    };
    const auto vertical = [&](qsizetype at, int lines) -> std::optional<qsizetype> {
        if (!m_host)
            return std::nullopt;
        return m_host->verticalMove(at, lines, m_host->caretRect(at).x());
    };

    if (performStructureCommand(command, sender))
        return;
    switch (command) {
    case EditorCommand::insertNewline:
    case EditorCommand::insertNewlineIgnoringFieldEditor:
    case EditorCommand::insertParagraphSeparator:
        // While an input method still has marked text, Return must not split the paragraph under
        // it.
        if (m_selection->hasMarkedText())
            return;
        handleReturn(false);
        return;
    case EditorCommand::insertLineBreak:
        // A line break goes in as the separator character, not as a line feed, and takes the
        // ordinary insertion path.
        standardInsertText(QString(QChar(Projection::lineSeparator)), std::nullopt);
        return;
    case EditorCommand::insertTab:
        standardInsertText(QStringLiteral("\t"), std::nullopt);
        return;
    case EditorCommand::deleteBackward:
    case EditorCommand::deleteBackwardByDecomposingPreviousCharacter:
        deleteOr(previousGrapheme(caret), caret);
        return;
    case EditorCommand::deleteForward:
        deleteOr(caret, nextGrapheme(caret));
        return;
    case EditorCommand::deleteWordBackward:
        deleteOr(previousWord(caret), caret);
        return;
    case EditorCommand::deleteWordForward:
        deleteOr(caret, nextWord(caret));
        return;
    case EditorCommand::deleteToBeginningOfParagraph:
        // At the paragraph's start there is nothing left to clear, so the command takes the line
        // feed before it and joins the two paragraphs. In "ab\ncd" with the caret at 3 it deletes
        // 2 to 3.
        deleteOr(paragraphBegin(caret) == caret ? previousGrapheme(caret) : paragraphBegin(caret), caret);
        return;
    case EditorCommand::deleteToEndOfParagraph:
        // The same rule at the other side: with the caret already at the paragraph's end, the line
        // feed goes and the next paragraph is pulled up.
        deleteOr(caret, paragraphEnd(caret) == caret ? nextGrapheme(caret) : paragraphEnd(caret));
        return;
    case EditorCommand::deleteToBeginningOfLine:
        if (const auto to = line(caret, false))
            deleteOr(*to, caret);
        else
            beep();
        return;
    case EditorCommand::deleteToEndOfLine:
        if (const auto to = line(caret, true))
            deleteOr(caret, *to);
        else
            beep();
        return;
    case EditorCommand::transpose: transpose(); return;
    case EditorCommand::uppercaseWord: m_keys->uppercaseWord(); return;
    case EditorCommand::lowercaseWord: m_keys->lowercaseWord(); return;
    case EditorCommand::capitalizeWord: m_keys->capitalizeWord(); return;
    case EditorCommand::cancelOperation: m_keys->cancelOperation(); return;
    case EditorCommand::undo: undo(); return;
    case EditorCommand::redo: redo(); return;
    case EditorCommand::selectAll: selectAll(); return;
    case EditorCommand::selectParagraph:
        setSelectedRange(paragraph(caret).full());
        return;
    case EditorCommand::selectWord:
        setSelectedRange(wordAround(caret));
        return;
    case EditorCommand::moveLeft:
    case EditorCommand::moveBackward:
        // With text selected, Left only collapses to the selection's start and does not step
        // further; Right does the same at its end.
        moveSelection(sel.isEmpty() ? previousGrapheme(caret) : sel.location, false);
        return;
    case EditorCommand::moveRight:
    case EditorCommand::moveForward:
        moveSelection(sel.isEmpty() ? nextGrapheme(caret) : sel.end(), false);
        return;
    case EditorCommand::moveLeftAndModifySelection: moveSelection(previousGrapheme(active), true); return;
    case EditorCommand::moveRightAndModifySelection: moveSelection(nextGrapheme(active), true); return;
    // Unlike the character moves, the word moves do not stop at the selection's edge: they start
    // from it and go on to the next word.
    case EditorCommand::moveWordLeft: moveSelection(previousWord(sel.location), false); return;
    case EditorCommand::moveWordRight: moveSelection(nextWord(sel.end()), false); return;
    case EditorCommand::moveWordLeftAndModifySelection: moveSelection(previousWord(active), true); return;
    case EditorCommand::moveWordRightAndModifySelection: moveSelection(nextWord(active), true); return;
    case EditorCommand::moveToBeginningOfParagraph: moveSelection(paragraphBegin(sel.location), false); return;
    case EditorCommand::moveToEndOfParagraph: moveSelection(paragraphEnd(sel.end()), false); return;
    case EditorCommand::moveToBeginningOfParagraphAndModifySelection:
        moveSelection(paragraphBegin(active), true);
        return;
    case EditorCommand::moveToEndOfParagraphAndModifySelection: moveSelection(paragraphEnd(active), true); return;
    case EditorCommand::moveToBeginningOfDocument: moveSelection(0, false); return;
    // `moveSelection` clamps this, so the caret lands before the last character, not after it.
    case EditorCommand::moveToEndOfDocument: moveSelection(length(), false); return;
    case EditorCommand::moveToBeginningOfDocumentAndModifySelection: moveSelection(0, true); return;
    case EditorCommand::moveToEndOfDocumentAndModifySelection: moveSelection(length(), true); return;
    case EditorCommand::moveToBeginningOfLine:
    case EditorCommand::moveToEndOfLine:
    case EditorCommand::moveToBeginningOfLineAndModifySelection:
    case EditorCommand::moveToEndOfLineAndModifySelection: {
        const bool toEnd = command == EditorCommand::moveToEndOfLine
            || command == EditorCommand::moveToEndOfLineAndModifySelection;
        const bool extend = command == EditorCommand::moveToBeginningOfLineAndModifySelection
            || command == EditorCommand::moveToEndOfLineAndModifySelection;
        // A move with no known line leaves the selection alone and makes no sound, while the
        // deletions by line beep.
        if (const auto to = line(extend ? active : caret, toEnd))
            moveSelection(*to, extend);
        return;
    }
    case EditorCommand::moveUp:
    case EditorCommand::moveDown:
    case EditorCommand::moveUpAndModifySelection:
    case EditorCommand::moveDownAndModifySelection:
    case EditorCommand::pageUp:
    case EditorCommand::pageDown:
    case EditorCommand::pageUpAndModifySelection:
    case EditorCommand::pageDownAndModifySelection: {
        using enum EditorCommand;
        // The eight commands differ in direction, in step and in whether they extend, so each
        // property is asked by membership and one path serves them all.
        const auto among = [command](std::initializer_list<EditorCommand> set) {
            return std::find(set.begin(), set.end(), command) != set.end();
        };
        const int direction = among({moveUp, moveUpAndModifySelection, pageUp, pageUpAndModifySelection}) ? -1 : 1;
        const bool extend = among({moveUpAndModifySelection, moveDownAndModifySelection, pageUpAndModifySelection,
                                   pageDownAndModifySelection});
        // An extending move carries on from the active end, so repeated Shift+Down keeps growing
        // the same side. A plain move starts from the selection's start.
        const qsizetype from = extend ? active : caret;
        const bool page = among({pageUp, pageDown, pageUpAndModifySelection, pageDownAndModifySelection});
        // Both kinds of move need the host's layout; without a host or a target the selection
        // stays as it is.
        if (const auto to = page ? (m_host ? m_host->pageMove(from, direction) : std::nullopt) : vertical(from, direction))
            moveSelection(*to, extend);
        return;
    }
    // The clipboard part of the editor may take these over.
    case EditorCommand::cut:
        if (!performEditorCommand(command))
            m_clipboard->cutThroughAppPasteboard();
        return;
    case EditorCommand::copy:
        if (!performEditorCommand(command))
            m_clipboard->copyThroughAppPasteboard();
        return;
    case EditorCommand::paste:
    case EditorCommand::pasteAsRichText:
        if (!performEditorCommand(command))
            m_clipboard->pasteThroughAppPasteboard();
        return;
    // Taken here without effect, so that the default case does not beep for them.
    case EditorCommand::performFindPanelAction:
    case EditorCommand::performTextFinderAction:
        return;
    default:
        // Commands with no case above, such as `insertBacktab`, end here when the structure step
        // has declined them. The beep means nobody took the command.
        if (!performEditorCommand(command))
            beep();
        return;
    }
}

// Turns a key into a command or into text. The delegate comes first, then the platform's bindings,
// then a fixed set of plain keys, and last the insertion of printable text. The first step that
// recognises the key ends the search.
void TovraTextView::keyDown(const QKeyEvent &event)
{
    if (delegate().interceptKey(event))
        return;
    struct Binding {
        QKeySequence::StandardKey key;
        EditorCommand command;
    };
    // Searched from the top, and the first match wins, so the order decides when a platform gives
    // one key to two of these entries.
    static const Binding bindings[] = {
        {QKeySequence::Undo, EditorCommand::undo},
        {QKeySequence::Redo, EditorCommand::redo},
        {QKeySequence::SelectAll, EditorCommand::selectAll},
        {QKeySequence::Cut, EditorCommand::cut},
        {QKeySequence::Copy, EditorCommand::copy},
        {QKeySequence::Paste, EditorCommand::paste},
        {QKeySequence::InsertParagraphSeparator, EditorCommand::insertNewline},
        {QKeySequence::InsertLineSeparator, EditorCommand::insertLineBreak},
        {QKeySequence::Backspace, EditorCommand::deleteBackward},
        {QKeySequence::Delete, EditorCommand::deleteForward},
        {QKeySequence::DeleteStartOfWord, EditorCommand::deleteWordBackward},
        {QKeySequence::DeleteEndOfWord, EditorCommand::deleteWordForward},
        {QKeySequence::DeleteEndOfLine, EditorCommand::deleteToEndOfLine},
        {QKeySequence::MoveToPreviousChar, EditorCommand::moveLeft},
        {QKeySequence::MoveToNextChar, EditorCommand::moveRight},
        {QKeySequence::MoveToPreviousWord, EditorCommand::moveWordLeft},
        {QKeySequence::MoveToNextWord, EditorCommand::moveWordRight},
        {QKeySequence::MoveToPreviousLine, EditorCommand::moveUp},
        {QKeySequence::MoveToNextLine, EditorCommand::moveDown},
        {QKeySequence::MoveToStartOfLine, EditorCommand::moveToBeginningOfLine},
        {QKeySequence::MoveToEndOfLine, EditorCommand::moveToEndOfLine},
        {QKeySequence::MoveToStartOfBlock, EditorCommand::moveToBeginningOfParagraph},
        {QKeySequence::MoveToEndOfBlock, EditorCommand::moveToEndOfParagraph},
        {QKeySequence::MoveToStartOfDocument, EditorCommand::moveToBeginningOfDocument},
        {QKeySequence::MoveToEndOfDocument, EditorCommand::moveToEndOfDocument},
        {QKeySequence::MoveToPreviousPage, EditorCommand::pageUp},
        {QKeySequence::MoveToNextPage, EditorCommand::pageDown},
        {QKeySequence::SelectPreviousChar, EditorCommand::moveLeftAndModifySelection},
        {QKeySequence::SelectNextChar, EditorCommand::moveRightAndModifySelection},
        {QKeySequence::SelectPreviousWord, EditorCommand::moveWordLeftAndModifySelection},
        {QKeySequence::SelectNextWord, EditorCommand::moveWordRightAndModifySelection},
        {QKeySequence::SelectPreviousLine, EditorCommand::moveUpAndModifySelection},
        {QKeySequence::SelectNextLine, EditorCommand::moveDownAndModifySelection},
        {QKeySequence::SelectStartOfLine, EditorCommand::moveToBeginningOfLineAndModifySelection},
        {QKeySequence::SelectEndOfLine, EditorCommand::moveToEndOfLineAndModifySelection},
        {QKeySequence::SelectStartOfBlock, EditorCommand::moveToBeginningOfParagraphAndModifySelection},
        {QKeySequence::SelectEndOfBlock, EditorCommand::moveToEndOfParagraphAndModifySelection},
        {QKeySequence::SelectStartOfDocument, EditorCommand::moveToBeginningOfDocumentAndModifySelection},
        {QKeySequence::SelectEndOfDocument, EditorCommand::moveToEndOfDocumentAndModifySelection},
        {QKeySequence::SelectPreviousPage, EditorCommand::pageUpAndModifySelection},
        {QKeySequence::SelectNextPage, EditorCommand::pageDownAndModifySelection},
        {QKeySequence::Cancel, EditorCommand::cancelOperation},
    };
    // A printable character without Ctrl, Alt or Meta is none of these keys; asking the theme
    // for each binding on every typed character costs more than the rest of the keystroke.
    const QString typed = event.text();
    // Shift is left out of the test, so capitals also skip the table. Backspace, Return and Escape
    // carry control characters or no text, so they do go through it.
    const bool plainCharacter = !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                                && !typed.isEmpty() && typed.front().isPrint();
    for (const Binding &b : plainCharacter ? std::span<const Binding>() : std::span<const Binding>(bindings)) {
        // Ctrl+Y opens the selected attachment, also where it is one of the Redo keys.
        if (b.command == EditorCommand::redo && event.key() == Qt::Key_Y && !(event.modifiers() & Qt::ShiftModifier))
            continue;
        if (event.matches(b.key)) {
            doCommand(b.command);
            return;
        }
    }
    // Platforms without key bindings (the offscreen one) still get the plain keys.
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    const bool word = event.modifiers() & Qt::ControlModifier;
    std::optional<EditorCommand> plain;
    switch (event.key()) {
    case Qt::Key_Backspace: plain = word ? EditorCommand::deleteWordBackward : EditorCommand::deleteBackward; break;
    case Qt::Key_Delete: plain = word ? EditorCommand::deleteWordForward : EditorCommand::deleteForward; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: plain = shift ? EditorCommand::insertLineBreak : EditorCommand::insertNewline; break;
    case Qt::Key_Escape: plain = EditorCommand::cancelOperation; break;
    case Qt::Key_T:
        // Only Ctrl+T counts; with Shift, Alt or Meta added it is left alone. The keypad flag is
        // ignored, since it tells only where the key sits.
        if ((event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
            plain = EditorCommand::transpose;
        break;
    case Qt::Key_Left:
        plain = word ? (shift ? EditorCommand::moveWordLeftAndModifySelection : EditorCommand::moveWordLeft)
                     : (shift ? EditorCommand::moveLeftAndModifySelection : EditorCommand::moveLeft);
        break;
    case Qt::Key_Right:
        plain = word ? (shift ? EditorCommand::moveWordRightAndModifySelection : EditorCommand::moveWordRight)
                     : (shift ? EditorCommand::moveRightAndModifySelection : EditorCommand::moveRight);
        break;
    case Qt::Key_Up: plain = shift ? EditorCommand::moveUpAndModifySelection : EditorCommand::moveUp; break;
    case Qt::Key_Down: plain = shift ? EditorCommand::moveDownAndModifySelection : EditorCommand::moveDown; break;
    case Qt::Key_Home:
        plain = shift ? EditorCommand::moveToBeginningOfLineAndModifySelection : EditorCommand::moveToBeginningOfLine;
        break;
    case Qt::Key_End:
        plain = shift ? EditorCommand::moveToEndOfLineAndModifySelection : EditorCommand::moveToEndOfLine;
        break;
    case Qt::Key_PageUp: plain = shift ? EditorCommand::pageUpAndModifySelection : EditorCommand::pageUp; break;
    case Qt::Key_PageDown:
        plain = shift ? EditorCommand::pageDownAndModifySelection : EditorCommand::pageDown;
        break;
    default: break;
    }
    if (plain) {
        doCommand(*plain);
        return;
    }
    // Tab with a modifier held is not turned into a command here. Shift+Tab normally arrives as
    // `Key_Backtab` and is handled next.
    if (event.key() == Qt::Key_Tab && !(event.modifiers() & ~Qt::KeypadModifier)) {
        doCommand(EditorCommand::insertTab);
        return;
    }
    if (event.key() == Qt::Key_Backtab) {
        doCommand(EditorCommand::insertBacktab);
        return;
    }
    const QString text = event.text();
    // Alt is not excluded, so a character typed with it still goes in. Control characters fail
    // `isPrint`, so an unhandled function key cannot leave one in the note.
    if (!text.isEmpty() && !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && text.at(0).isPrint())
        insertText(text);
}

// Offers the click to each special handler in turn; the first to accept ends the chain and the
// result is false. True means that none took it and it remains an ordinary click, whose release is
// dealt with in `mouseTrackingEnded`.
bool TovraTextView::mouseDown(const MouseEvent &event)
{
    hideBlockHandle();
    // Cleared before any handler can return early, so a link from an earlier press cannot open on
    // this release.
    m_pressedLink.reset();
    if (showLanguageMenuIfLabelClicked(event) || handleLinkClick(event) || handleCheckboxClick(event)
        || handleFoldClick(event) || handleTableOfContentsClick(event) || handleResourceMouseDown(event))
        return false;
    notify(&TextViewObserver::mouseWentDown);
    const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Only a single click without modifiers can arm a link; a double click or Shift+click is for
    // selecting.
    if (event.clickCount == 1 && !(event.modifiers & held) && m_host)
        // The character the pointing hand shows over, not the nearest boundary.
        if (const auto index = LinkEditing::characterIndex(*this, event.point); index && *index < length())
            if (const AttributeValue *v = m_storage.text().attribute(AttributeKey::Link, *index); v && v->asString())
                m_pressedLink = PressedLink{*v->asString(), event.window};
    return true;
}

void TovraTextView::mouseTrackingEnded(const MouseEvent &up)
{
    notify(&TextViewObserver::mouseWentUp);
    // Taking the value also empties the field, so one press opens its link at most once.
    const std::optional<PressedLink> pressed = std::exchange(m_pressedLink, std::nullopt);
    // A plain click opens the link; a drag, or a click that selected text, does not.
    if (pressed && selectedRange().isEmpty() && up.leftButton && QLineF(up.window, pressed->window).length() < 4)
        openLink(pressed->link);
}

// ---------------------------------------------------------------------------
// Transpose and case changes

void TovraTextView::transpose()
{
    const qsizetype L = selectedRange().location;
    // The paragraphs at the caret and one unit to either side are tested, so a caret just beside a
    // resource is refused as well. This comes before the test for a selection, so it beeps even
    // when text is selected.
    if (resourceParagraph(L) || (L >= 1 && resourceParagraph(L - 1))
        || resourceParagraph(std::min(L + 1, std::max<qsizetype>(length() - 1, 0)))) {
        beep();
        return;
    }
    if (!selectedRange().isEmpty())
        return;
    const Projection::Paragraph p = paragraph(L);
    // A swap needs two characters in the same paragraph; at the paragraph's start it would have to
    // reach across the line feed.
    if (p.content.length < 2 || L == p.content.location)
        return;
    // At the paragraph's end the two characters before the caret swap.
    const qsizetype middle = L == p.content.end() ? previousGrapheme(L) : L;
    // With the caret at 3 in "abc", `middle` is 2, `start` 1 and `end` 3, so the result is "acb".
    const qsizetype start = previousGrapheme(middle);
    const qsizetype end = nextGrapheme(middle);
    if (start < p.content.location || end > p.content.end())
        return;
    const AttributedText &text = m_storage.text();
    // The pieces are copied with their attributes, so each character keeps its own formatting when
    // it moves.
    AttributedText swapped = text.attributedSubstring(TextRange(middle, end - middle));
    swapped.append(text.attributedSubstring(TextRange(start, middle - start)));
    const TextRange range(start, end - start);
    // A refusal must come before the storage is touched; text, selection and undo name then stay
    // as they were.
    if (!shouldChangeText(range, swapped.string()))
        return;
    replaceCharacters(range, swapped);
    // The new caret is stored before `didChangeText`, so whatever runs on the change finds a
    // selection that fits the new text. `setSelectedRanges` then applies it in the regular way.
    m_selectedRanges = {TextRange(end, 0)};
    didChangeText();
    m_undo.setActionName(QStringLiteral("Transpose"));
    setSelectedRanges(m_selectedRanges);
}

// Changes the selection, or the word at the caret when nothing is selected, and leaves the result
// selected. `transform` gets plain strings; attributes and resource characters are carried over
// here.
void TovraTextView::changeCase(const QString &actionName, const std::function<QString(const QString &)> &transform)
{
    TextRange R = selectedRange();
    if (R.isEmpty())
        R = wordAround(R.location);
    // The note's last character is kept out of the change, even after Select All.
    R = R.intersection(TextRange(0, std::max<qsizetype>(length() - 1, 0)));
    if (R.isEmpty())
        return;
    const AttributedText original = m_storage.text().attributedSubstring(R);
    const QString T = transform(original.string());
    AttributedText changed;
    // With the length unchanged every offset still holds, so the text is transformed as a whole
    // and the old runs are laid over it. A word that is partly bold is thus seen as one word by
    // `transform`.
    if (T.size() == original.length()) {
        std::vector<AttributedText::Run> runs;
        original.enumerateRuns(TextRange(0, original.length()),
                               [&](TextRange r, const AttributeSet &a) { runs.push_back({r.location, a}); });
        changed = AttributedText::fromRuns(T, std::move(runs));
        for (const auto &c : resourceCharacters(R)) {
            // Offsets in `changed` count from the start of R: with R at 10, a resource at 12 is at
            // 2. The original character is put back with its attributes, whatever `transform` made
            // of it.
            const qsizetype at = c.location - R.location;
            changed.replaceCharacters(TextRange(at, 1), original.attributedSubstring(TextRange(at, 1)));
        }
    } else {
        // When the length changes, as when "straße" becomes "STRASSE" (6 to 7 units), the old
        // offsets no longer fit. Each run is transformed by itself and appended with its
        // attributes, and a run holding an attachment character is kept unchanged.
        original.enumerateRuns(TextRange(0, original.length()), [&](TextRange run, const AttributeSet &attributes) {
            const QString piece = original.string().mid(run.location, run.length);
            changed.append(piece.contains(QChar(Projection::attachmentCharacter)) ? piece : transform(piece),
                           attributes);
        });
    }
    // Text already in the wanted case ends here, before the pipeline is marked, so no edit and no
    // undo name result.
    if (changed.string() == original.string())
        return;
    m_pipeline.markStructural();
    if (!shouldChangeText(R, changed.string()))
        return;
    replaceCharacters(R, changed);
    // The selection takes its length from the new text, which may be longer or shorter than R.
    m_selectedRanges = {TextRange(R.location, changed.length())};
    didChangeText();
    m_undo.setActionName(actionName);
    setSelectedRanges(m_selectedRanges);
}

} // namespace tovra
