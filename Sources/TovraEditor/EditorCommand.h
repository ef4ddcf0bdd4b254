// The text commands the editor understands: the platform's editing and moving commands and
// the editor's own. A command is performed by `TovraTextView::doCommand`; commands whose
// behaviour belongs to a later part of the editor answer "not handled" until it exists.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

// Each entry pairs an enumerator with its selector text, and the user supplies X to pick what it
// needs: the enum below takes the names, the array in EditorCommand.cpp the texts. Both expansions
// keep this order, so the position of an entry is its value: deleteBackward is the seventh, has
// value 6 and finds its text at index 6. Inserting an entry in the middle renumbers those after
// it. Every line but the last needs its closing backslash, and notes inside must be block
// comments, since a line comment would swallow the entries joined on after it.
#define TOVRA_EDITOR_COMMANDS(X)                                                                                    \
    /* Editing */                                                                                                   \
    X(insertNewline, "insertNewline:")                                                                              \
    X(insertNewlineIgnoringFieldEditor, "insertNewlineIgnoringFieldEditor:")                                        \
    X(insertParagraphSeparator, "insertParagraphSeparator:")                                                        \
    X(insertLineBreak, "insertLineBreak:")                                                                          \
    X(insertTab, "insertTab:")                                                                                      \
    X(insertBacktab, "insertBacktab:")                                                                              \
    X(deleteBackward, "deleteBackward:")                                                                            \
    X(deleteBackwardByDecomposingPreviousCharacter, "deleteBackwardByDecomposingPreviousCharacter:")                \
    X(deleteForward, "deleteForward:")                                                                              \
    X(deleteWordBackward, "deleteWordBackward:")                                                                    \
    X(deleteWordForward, "deleteWordForward:")                                                                      \
    X(deleteToBeginningOfLine, "deleteToBeginningOfLine:")                                                          \
    X(deleteToEndOfLine, "deleteToEndOfLine:")                                                                      \
    X(deleteToBeginningOfParagraph, "deleteToBeginningOfParagraph:")                                                \
    X(deleteToEndOfParagraph, "deleteToEndOfParagraph:")                                                            \
    X(transpose, "transpose:")                                                                                      \
    X(uppercaseWord, "uppercaseWord:")                                                                              \
    X(lowercaseWord, "lowercaseWord:")                                                                              \
    X(capitalizeWord, "capitalizeWord:")                                                                            \
    X(cancelOperation, "cancelOperation:")                                                                          \
    X(undo, "undo:")                                                                                                \
    X(redo, "redo:")                                                                                                \
    X(cut, "cut:")                                                                                                  \
    X(copy, "copy:")                                                                                                \
    X(paste, "paste:")                                                                                              \
    X(pasteAsPlainText, "pasteAsPlainText:")                                                                        \
    X(pasteAsRichText, "pasteAsRichText:")                                                                          \
    X(selectAll, "selectAll:")                                                                                      \
    X(selectParagraph, "selectParagraph:")                                                                          \
    X(selectWord, "selectWord:")                                                                                    \
    X(selectLine, "selectLine:")                                                                                    \
    /* Moving */                                                                                                    \
    X(moveLeft, "moveLeft:")                                                                                        \
    X(moveRight, "moveRight:")                                                                                      \
    X(moveBackward, "moveBackward:")                                                                                \
    X(moveForward, "moveForward:")                                                                                  \
    X(moveUp, "moveUp:")                                                                                            \
    X(moveDown, "moveDown:")                                                                                        \
    X(moveWordLeft, "moveWordLeft:")                                                                                \
    X(moveWordRight, "moveWordRight:")                                                                              \
    X(moveToBeginningOfLine, "moveToBeginningOfLine:")                                                              \
    X(moveToEndOfLine, "moveToEndOfLine:")                                                                          \
    X(moveToBeginningOfParagraph, "moveToBeginningOfParagraph:")                                                    \
    X(moveToEndOfParagraph, "moveToEndOfParagraph:")                                                                \
    X(moveToBeginningOfDocument, "moveToBeginningOfDocument:")                                                      \
    X(moveToEndOfDocument, "moveToEndOfDocument:")                                                                  \
    X(moveLeftAndModifySelection, "moveLeftAndModifySelection:")                                                    \
    X(moveRightAndModifySelection, "moveRightAndModifySelection:")                                                  \
    X(moveUpAndModifySelection, "moveUpAndModifySelection:")                                                        \
    X(moveDownAndModifySelection, "moveDownAndModifySelection:")                                                    \
    X(moveWordLeftAndModifySelection, "moveWordLeftAndModifySelection:")                                            \
    X(moveWordRightAndModifySelection, "moveWordRightAndModifySelection:")                                          \
    X(moveToBeginningOfLineAndModifySelection, "moveToBeginningOfLineAndModifySelection:")                          \
    X(moveToEndOfLineAndModifySelection, "moveToEndOfLineAndModifySelection:")                                      \
    X(moveToBeginningOfParagraphAndModifySelection, "moveToBeginningOfParagraphAndModifySelection:")                \
    X(moveToEndOfParagraphAndModifySelection, "moveToEndOfParagraphAndModifySelection:")                            \
    X(moveToBeginningOfDocumentAndModifySelection, "moveToBeginningOfDocumentAndModifySelection:")                  \
    X(moveToEndOfDocumentAndModifySelection, "moveToEndOfDocumentAndModifySelection:")                              \
    X(pageUp, "pageUp:")                                                                                            \
    X(pageDown, "pageDown:")                                                                                        \
    X(pageUpAndModifySelection, "pageUpAndModifySelection:")                                                        \
    X(pageDownAndModifySelection, "pageDownAndModifySelection:")                                                    \
    /* Find */                                                                                                      \
    X(performFindPanelAction, "performFindPanelAction:")                                                            \
    X(performTextFinderAction, "performTextFinderAction:")                                                          \
    /* The platform's formatting, taken over to edit marks and blocks */                                             \
    X(toggleBoldface, "toggleBoldface:")                                                                            \
    X(toggleItalics, "toggleItalics:")                                                                              \
    X(underline, "underline:")                                                                                      \
    X(superscript, "superscript:")                                                                                  \
    X(subscript, "subscript:")                                                                                      \
    X(unscript, "unscript:")                                                                                        \
    X(alignLeft, "alignLeft:")                                                                                      \
    X(alignCenter, "alignCenter:")                                                                                  \
    X(alignRight, "alignRight:")                                                                                    \
    X(alignJustified, "alignJustified:")                                                                            \
    /* The editor's own */                                                                                          \
    X(tovraAddCaption, "tovraAddCaption:")                                                                          \
    X(tovraAddLink, "tovraAddLink:")                                                                                \
    X(tovraAssistant, "tovraAssistant:")                                                                            \
    X(tovraAttachFile, "tovraAttachFile:")                                                                          \
    X(tovraBiggerFont, "tovraBiggerFont:")                                                                          \
    X(tovraCopyLink, "tovraCopyLink:")                                                                              \
    X(tovraCopyResourceText, "tovraCopyResourceText:")                                                              \
    X(tovraDeleteResource, "tovraDeleteResource:")                                                                  \
    X(tovraImagePositionCenter, "tovraImagePositionCenter:")                                                        \
    X(tovraImagePositionLeft, "tovraImagePositionLeft:")                                                            \
    X(tovraImagePositionRight, "tovraImagePositionRight:")                                                          \
    X(tovraImageWrapLeft, "tovraImageWrapLeft:")                                                                    \
    X(tovraImageWrapRight, "tovraImageWrapRight:")                                                                  \
    X(tovraInsertDivider, "tovraInsertDivider:")                                                                    \
    X(tovraInsertNoteLink, "tovraInsertNoteLink:")                                                                  \
    X(tovraInsertSignature, "tovraInsertSignature:")                                                                \
    X(tovraMoveItemDown, "tovraMoveItemDown:")                                                                      \
    X(tovraMoveItemToBottom, "tovraMoveItemToBottom:")                                                              \
    X(tovraMoveItemToTop, "tovraMoveItemToTop:")                                                                    \
    X(tovraMoveItemUp, "tovraMoveItemUp:")                                                                          \
    X(tovraOpenLink, "tovraOpenLink:")                                                                              \
    X(tovraQuickLook, "tovraQuickLook:")                                                                            \
    X(tovraRemoveCaption, "tovraRemoveCaption:")                                                                    \
    X(tovraRemoveLink, "tovraRemoveLink:")                                                                          \
    X(tovraRetryResource, "tovraRetryResource:")                                                                    \
    X(tovraSaveResourceAs, "tovraSaveResourceAs:")                                                                  \
    X(tovraSetAlignment, "tovraSetAlignment:")                                                                      \
    X(tovraSetBlockType, "tovraSetBlockType:")                                                                      \
    X(tovraSetCodeLanguage, "tovraSetCodeLanguage:")                                                                \
    X(tovraSetFontFamily, "tovraSetFontFamily:")                                                                    \
    X(tovraSetFontSize, "tovraSetFontSize:")                                                                        \
    X(tovraSetImageAlignment, "tovraSetImageAlignment:")                                                            \
    X(tovraSetImageWidth, "tovraSetImageWidth:")                                                                    \
    X(tovraSignPDF, "tovraSignPDF:")                                                                                \
    X(tovraSmallerFont, "tovraSmallerFont:")                                                                        \
    X(tovraToggleBold, "tovraToggleBold:")                                                                          \
    X(tovraToggleBulletList, "tovraToggleBulletList:")                                                              \
    X(tovraToggleCallout, "tovraToggleCallout:")                                                                    \
    X(tovraToggleCaption, "tovraToggleCaption:")                                                                    \
    X(tovraToggleChecked, "tovraToggleChecked:")                                                                    \
    X(tovraToggleChecklist, "tovraToggleChecklist:")                                                                \
    X(tovraToggleCode, "tovraToggleCode:")                                                                          \
    X(tovraToggleCodeBlock, "tovraToggleCodeBlock:")                                                                \
    X(tovraToggleItalic, "tovraToggleItalic:")                                                                      \
    X(tovraToggleNumberedList, "tovraToggleNumberedList:")                                                          \
    X(tovraToggleQuote, "tovraToggleQuote:")                                                                        \
    X(tovraToggleResourceDisplay, "tovraToggleResourceDisplay:")                                                    \
    X(tovraToggleStrikethrough, "tovraToggleStrikethrough:")                                                        \
    X(tovraToggleSubscript, "tovraToggleSubscript:")                                                                \
    X(tovraToggleSuperscript, "tovraToggleSuperscript:")                                                            \
    X(tovraToggleToggleBlock, "tovraToggleToggleBlock:")                                                            \
    X(tovraToggleUnderline, "tovraToggleUnderline:")                                                                \
    X(indentListItems, "indentListItems:")                                                                          \
    X(outdentListItems, "outdentListItems:")                                                                        \
    /* Sent by the Format menu; answered by the parts of the editor that own them */                               \
    X(tovraSetTextColor, "tovraSetTextColor:")                                                                      \
    X(tovraSetHighlight, "tovraSetHighlight:")                                                                      \
    X(tovraShowTextColorPicker, "tovraShowTextColorPicker:")                                                        \
    X(tovraShowHighlightPicker, "tovraShowHighlightPicker:")                                                        \
    X(tovraClearFormatting, "tovraClearFormatting:")                                                                \
    X(tovraCopyLinkToHeading, "tovraCopyLinkToHeading:")                                                            \
    X(tovraConvertChecklistToTasks, "tovraConvertChecklistToTasks:")                                                \
    X(tovraInsertTask, "tovraInsertTask:")                                                                          \
    X(tovraInsertEvent, "tovraInsertEvent:")                                                                        \
    X(tovraInsertTable, "tovraInsertTable:")                                                                        \
    X(tovraInsertFormula, "tovraInsertFormula:")                                                                    \
    X(tovraAutoSum, "tovraAutoSum:")                                                                                \
    X(tovraInsertProcessDiagram, "tovraInsertProcessDiagram:")                                                      \
    X(tovraInsertTableOfContents, "tovraInsertTableOfContents:")                                                    \
    X(tovraToggleFold, "tovraToggleFold:")                                                                          \
    X(tovraCollapseAllSections, "tovraCollapseAllSections:")                                                        \
    X(tovraExpandAll, "tovraExpandAll:")

// Values run from 0 without gaps, which the array lookup in selectorName() depends on; giving an
// enumerator a value of its own would break it. The one-byte type has room for 256 entries. The
// enum is scoped, so short names such as copy, undo and underline stay out of the namespace until
// a function asks for them with "using enum". A platform command and the editor's own twin remain
// separate values even where perform() treats them alike: validate() gives tovraToggleBold a check
// mark, but toggleBoldface only an enabled state.
enum class EditorCommand : std::uint8_t {
// Keeps the name and drops the selector. The comma left after the last entry is allowed in an
// enum.
#define TOVRA_COMMAND_ENUM(name, selector) name,
    // A new entry in the list reaches the enum and the selector array by itself, but not the
    // behaviour. Until it gets cases in EditorCommands.cpp, validate() reports it enabled once its
    // early refusals are passed, and perform() offers it to ResourceEditing, after which run()
    // falls back on the view's key handling.
    TOVRA_EDITOR_COMMANDS(TOVRA_COMMAND_ENUM)
#undef TOVRA_COMMAND_ENUM
};

// The selector text ("deleteBackward:"); the stable id the private-typing sets hold.
QString selectorName(EditorCommand command);
// Empty when no entry has exactly this text, colon included; the canvas's context menu relies on
// that to leave alone actions that aren't commands. The first match wins, so selectors have to
// stay unique for a command to survive the way to text and back.
std::optional<EditorCommand> editorCommandNamed(QStringView selector);

} // namespace tovra
