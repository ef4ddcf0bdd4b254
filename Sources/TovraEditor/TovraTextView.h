// The note text view without its widget: the text storage, selection, typing attributes,
// undo history and every editing rule of a note body (the edit gate with large-edit
// checkpoints and canonical structure, typing, fragment insertion, selection, key and
// mouse routing, transpose and case changes, the default text commands). Layout questions
// go to a `TextViewHost`; the widget turns events into the operations below.
// Main thread only. The operations other editor parts add answer "not handled" here until
// those parts exist (TovraTextViewSlots.cpp).
#pragma once

#include "TovraEditor/AssistantCommand.h"
#include "TovraEditor/EditPipeline.h"
#include "TovraEditor/EditorCommand.h"
#include "TovraEditor/EditorLayoutHooks.h"
#include "TovraEditor/EditorTextSystem.h"
#include "TovraEditor/EventProvider.h"
#include "TovraEditor/NoteLinking.h"
#include "TovraEditor/SignatureProvider.h"
#include "TovraEditor/TaskProvider.h"
#include "TovraEditor/TextViewHost.h"
#include "TovraEditor/TextViewDelegate.h"
#include "TovraEditor/TextViewObserver.h"
#include "TovraEditor/WeakProvider.h"
#include "TovraCore/RemoteImagePolicy.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraText/EditorSnapshot.h"
#include "TovraText/FragmentCodec.h"
#include "TovraText/Projection.h"
#include "TovraText/TextUndo.h"

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QMimeData;
class QUrl;

namespace tovra {

class TovraTextView;
class FormulaBarField;
class TableCellView;
struct CommandSender;
class TextSelectionController;
class KeyRouter;
class MouseRouter;
class TextClipboard;
class TextStructure;
class PastedTodoEditing;
namespace TextViewClipboard {
bool performDrop(TovraTextView &view, const QMimeData &data, qsizetype index, bool fromThisView, bool move);
}

class TovraTextView : public TaskTextView, public EventCardTextView {
public:
    // Marks and colours chosen with an empty selection, for text typed at `location`.
    struct StoredTypingStyle {
        qsizetype location = 0;
        MarkSet marks;
        TextColors colors;
        friend bool operator==(const StoredTypingStyle &, const StoredTypingStyle &) = default;
    };
    struct Checkpoint {
        double at = 0; // seconds, from `clock`
        EditCheckpoint reason = EditCheckpoint::largePaste;
    };
    // An attachment character with its own block attribute.
    struct ResourceCharacter {
        qsizetype location = 0;
        BlockAttribute::Pointer block;
    };
    struct TableCharacter {
        qsizetype location = 0;
        BlockAttribute::Pointer block;
        const TableData *table = nullptr; // valid while `block` lives
    };
    struct ResourceParagraph {
        Projection::Paragraph paragraph;
        BlockAttribute::Pointer block;
    };
    enum class Affinity { upstream, downstream };
    struct MouseEvent {
        QPointF point;   // view coordinates
        QPointF window;  // window coordinates
        int clickCount = 1;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        bool leftButton = true;
    };
    enum class DragOperation { none, copy, move, copyOrMove };

    // The style is not owned and must outlive the view. The text is the projected note.
    TovraTextView(const EditorStyle &style, AttributedText text = AttributedText(), TextViewHost *host = nullptr);
    virtual ~TovraTextView();
    TovraTextView(const TovraTextView &) = delete;
    TovraTextView &operator=(const TovraTextView &) = delete;

    // ---- State (fields of the other editor parts come with them) ----
    const EditorStyle &style() const { return m_textSystem.style(); }
    void setStyle(const EditorStyle &style);
    TextStorage &textStorage() { return m_storage; }
    const TextStorage &textStorage() const { return m_storage; }
    const QString &string() const { return m_storage.string(); }
    qsizetype length() const { return m_storage.length(); }
    // Grapheme boundaries, found within the paragraph (they never cross a line feed).
    qsizetype previousGrapheme(qsizetype from) const;
    qsizetype nextGrapheme(qsizetype from) const;
    TextUndo &undoManager() { return m_undo; }
    const TextUndo &undoManager() const { return m_undo; }
    EditorTextSystem &textSystem() { return m_textSystem; }
    // Layout questions go to the host; not owned, may be null.
    TextViewHost *host() const { return m_host; }
    void setHost(TextViewHost *host) { m_host = host; }
    // A read-only text refuses every change before anything is recorded.
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }

    // What the gate recorded for the post-edit pipeline, and its re-entry guards.
    EditPipeline &pipeline() { return m_pipeline; }
    // The search matches painted (at most TextFinder::maxPainted).
    const std::vector<TextRange> &searchHighlights() const { return m_searchHighlights; }
    void setSearchHighlights(std::vector<TextRange> ranges);
    // The note the text belongs to, for its task rows and links.
    void setNoteID(std::optional<QString> id) { m_noteID = std::move(id); }
    const std::optional<QString> &noteID() const { return m_noteID; }
    // An attachment pressed with the mouse and perhaps about to be dragged.
    struct PendingResourceDrag {
        TextRange range;
        QPointF start; // window coordinates
    };
    // What an assistant command works on: the blocks the selection touches, or every block
    // when nothing is selected.
    struct AssistantSource {
        std::vector<Block> blocks;
        bool isSelection = false;
    };

    // Pictures shown as file cards, by resource id, so that showing them as pictures again
    // brings their size and position back. Lives as long as the view.
    std::map<QString, ImageAttributes> &picturesShownAsCards() { return m_picturesShownAsCards; }

    // Helpers of the other editor parts; not owned, each optional.
    LayoutHelpers &layoutHelpers() { return m_helpers; }
    const LayoutHelpers &layoutHelpers() const { return m_helpers; }

    // Observers are not owned and unsubscribe before they go; adding one twice has no effect.
    void addObserver(TextViewObserver *observer);
    void removeObserver(TextViewObserver *observer);

    // ---- The parts around the view ----
    TextSelectionController &selection() { return *m_selection; }
    const TextSelectionController &selection() const { return *m_selection; }
    KeyRouter &keys() { return *m_keys; }
    MouseRouter &mouse() { return *m_mouse; }
    TextClipboard &clipboard() { return *m_clipboard; }
    const TextStructure &structure() const { return *m_structure; }
    PastedTodoEditing &pastedTodos() { return *m_pastedTodos; }

    // What the view asks of the application; not owned, installed once by the view's owner.
    // Without one the defaults answer and no checkpoints are taken.
    void setDelegate(TextViewDelegate *delegate) { m_delegate = delegate; }
    TextViewDelegate &delegate() const { return m_delegate ? *m_delegate : defaultDelegate(); }

    // ---- Edit protocol ----
    // The gate every change passes: may refuse or rewrite it (then answers false).
    // Without strings the change is an attribute change of the ranges. A read-only text
    // refuses every change before anything is recorded.
    bool shouldChangeText(const std::vector<TextRange> &ranges, const std::optional<std::vector<QString>> &strings);
    bool shouldChangeText(TextRange range, const std::optional<QString> &string);
    // Replaces characters and registers the change for undo. Call between the gate and didChangeText.
    void replaceCharacters(TextRange range, const AttributedText &replacement);
    // Many replacements, ascending and apart, as one storage edit, registered for undo as if
    // made one by one from the last to the first. Call between the gate and didChangeText.
    void replaceCharacters(const std::vector<TextReplacement> &replacements);
    // Rewrites attributes inside `span` through `write` as one batch, registered for undo.
    void rewriteAttributes(TextRange span, const std::function<void(TextStorage &)> &write);
    // The same when `write` changes attributes only inside `changed` (ascending and apart):
    // the undo step keeps just their runs.
    void rewriteAttributes(const std::vector<TextRange> &changed, const std::function<void(TextStorage &)> &write);
    // The post-edit pipeline.
    void didChangeText();


    // ---- Typing ----
    // Text typed or inserted as if typed; `replacementRange` absent means the selection.
    void insertText(const QString &text, std::optional<TextRange> replacementRange = std::nullopt);
    // An input method's commit of the composition it showed: inserted as typed, without the
    // typing triggers, which are for keys typed one by one.
    void insertComposedText(const QString &text, std::optional<TextRange> replacementRange);

    // ---- Fragments ----
    // `taskSnapshots`: the records copied with the fragment, for its task blocks.
    void insertFragment(const FragmentCodec::Fragment &fragment, const QString &actionName, bool wholeBlocks = false,
                        bool exact = false, const std::map<QString, TaskRecord> *taskSnapshots = nullptr);

    // ---- Undo and focus ----
    void undo();
    void redo();
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // ---- Deferred work and attachment moves (called by the widget) ----
    void flushDeferredLayout();
    // A width change asks the float layout for one pass on the next turn.
    void setFrameSize(QSizeF size);
    void setLeadingContainerInset(std::optional<double> inset);
    std::optional<double> leadingContainerInset() const { return m_leadingContainerInset; }

    // ---- Snapshot ----
    EditorSnapshot snapshot() const { return EditorSnapshot{m_storage.text(), m_draftTaskIDs, m_storage.revision()}; }

    // ---- Tasks (TovraTextViewTasks.cpp) ----
    // What the task repository asks of an open note: this view as a task text view.
    TaskTextView &taskView() { return *this; }
    TaskProvider *taskProvider() const;
    // Task ids of draft rows, and the block id of the row that takes the focus once shown
    // (TaskEditing.cpp).
    QSet<QString> &draftTaskIDs() { return m_draftTaskIDs; }
    const QSet<QString> &draftTaskIDs() const { return m_draftTaskIDs; }
    std::optional<QString> &pendingTaskFocus() { return m_pendingTaskFocus; }
    // Reloads the rows of these tasks; none reloads every row.
    void tasksChanged(const QSet<QString> &ids);
    // Ends the typing of any task title, which commits it.
    void commitTaskEditing();
    // Held weakly when they are QObjects. Setting one reloads every event card.
    void setEventProvider(EventProvider *provider);
    EventProvider *eventProvider() const { return m_eventProvider.get(); }
    // What the calendar service asks of an open note: this view as an event card text view.
    EventCardTextView &eventCards() { return *this; }
    // The content of a "/event" paragraph whose Return asked for an event.
    std::optional<TextRange> &pendingSlashEvent() { return m_pendingSlashEvent; }
    void setSignatureProvider(SignatureProvider *provider) { m_signatureProvider.set(provider); }
    SignatureProvider *signatureProvider() const { return m_signatureProvider.get(); }
    // The content of a "/signature" paragraph whose Return asked for a signature picture.
    std::optional<TextRange> &pendingSlashSignature() { return m_pendingSlashSignature; }
    // Other notes for note links; none disables the picker and opening links to other notes.
    void setNoteLinking(NoteLinking *provider) { m_noteLinking.set(provider); }
    NoteLinking *noteLinking() const { return m_noteLinking.get(); }
    // Writes every formula being edited in the note's tables back into its cell.
    void commitTableFormulas();
    // Drive the note's first table as a user would, for scripted runs (TableScripting.cpp);
    // false without a table, its view or the cell.
    bool firstTableIsShown() const;
    bool focusTableCell(int row, int index);
    // Types each grapheme into the cell (or the formula it starts), then Return when `commit`.
    bool typeInTableCell(const QString &text, int row, int index, bool commit);
    // Starts editing the stored formula of the cell; false when it has none.
    bool editTableFormula(int row, int index);
    // Replaces the picture blocks of these resource ids by their fallback paragraphs (a link to
    // the source, else the alternative text, else the source's start) and returns the ids
    // replaced. Undoable as one "Replace Picture with Link"; otherwise the undo history is
    // cleared (TovraTextViewRemoteImages.cpp).
    QSet<QString> replaceRemoteImages(const std::map<QString, PastedImage> &images, bool undoable);
    // Selects the task's row, its home block before a reference to it; false when the note has none.
    bool revealTask(const QString &taskID);

    // ---- Structure edits (TovraTextViewKeys.cpp; used by the code, container, caption and list editing) ----
    // One structural replacement as one undo step named `actionName`; false when the gate refused it.
    bool replaceStructure(TextRange range, const AttributedText &replacement, const QString &actionName,
                          TextRange selection);
    // Rewrites block attributes inside `span` through `write` as one undo step, keeping the selection.
    // With `changed`, `write` changes attributes only inside those ranges (see rewriteAttributes).
    bool rewriteBlocks(TextRange span, const std::function<void(TextStorage &)> &write, const QString &actionName,
                       const std::optional<std::vector<TextRange>> &changed = std::nullopt);

    // Shows a folded range, as one undo step named `actionName` when something unfolds.
    virtual void reveal(TextRange range, const QString &actionName);
    // False for commands a table cell takes for itself: while one of this note's cells is
    // edited, the line commands run on the cell's lines (a beep where they can't) and the
    // block commands a cell can't hold beep.
    virtual bool availableOutsideTableCells(EditorCommand command);
    // The cell of one of this note's tables that has the keyboard focus, if any.
    TableCellView *editingTableCell() const;
    // The formula bar field of one of this note's tables while it has the keyboard focus.
    FormulaBarField *editingFormulaField() const;
    // The character of the first picture or attachment showing `resourceID`; none when absent.
    std::optional<qsizetype> location(const QString &resourceID) const;

protected:
    // ---- Behind the parts around the view (selection(), keys(), mouse(), clipboard(), structure()) ----
    // ---- Paragraph helpers ----
    std::vector<Projection::Paragraph> paragraphs(TextRange range) const;
    Projection::Paragraph paragraph(qsizetype location) const;
    BlockAttribute::Pointer block(qsizetype location) const;

    // ---- Selection (clamped before the final "\n") ----
    const std::vector<TextRange> &selectedRanges() const { return m_selectedRanges; }
    TextRange selectedRange() const { return m_selectedRanges.front(); }
    void setSelectedRanges(std::vector<TextRange> ranges, Affinity affinity = Affinity::downstream,
                           bool stillSelecting = false);
    void setSelectedRange(TextRange range) { setSelectedRanges({range}); }
    void selectAll();
    Affinity selectionAffinity() const { return m_affinity; }
    // The end that Shift moves extend: the start when they last grew the selection backwards.
    qsizetype selectionActiveEnd() const
    {
        const TextRange sel = selectedRange();
        return !sel.isEmpty() && m_selectionAnchor == sel.end() ? sel.location : sel.end();
    }
    void setSelectionAnchor(qsizetype anchor) { m_selectionAnchor = anchor; }
    void markParagraphSelection() { m_paragraphSelection = selectedRange(); }


    const AttributeSet &typingAttributes() const { return m_typingAttributes; }
    void setTypingAttributes(const AttributeSet &attributes);
    MarkSet typingMarks() const;
    void refreshTypingAttributes();
    AssistantSource assistantSource() const;
    // The action taking a checkpoint, or none.
    std::function<void()> largeEditCheckpoint(const std::vector<TextRange> &ranges,
                                              const std::optional<std::vector<QString>> &strings);
    qsizetype removedSize(const std::vector<TextRange> &ranges) const;
    void noteStructuralChange(TextRange range, qsizetype replacementLength, TextRange replaced,
                              const std::optional<QString> &replacement);
    void canonicalizeStructure(TextRange around);
    // ---- Keys and commands (KeyRouter) ----
    // `sender` is the menu item or control whose value the command takes (a tone, a language); keys send none.
    void doCommand(EditorCommand command, const CommandSender &sender);
    void doCommand(EditorCommand command);
    void keyDown(const QKeyEvent &event);
    void transpose();
    // ---- Mouse and drags (MouseRouter) ----
    // A press offered to the editor parts; true when none took it and the widget tracks it as a
    // click or drag selection, which `mouseTrackingEnded` ends with the release.
    bool mouseDown(const MouseEvent &event);
    void mouseTrackingEnded(const MouseEvent &up);
    void mouseMoved(QPointF point);
    void mouseExited();
    // Answers whether the widget's standard dragging should run.
    bool mouseDragged(QPointF window);
    bool mouseUp();
    DragOperation dragSourceOperations(bool withinApplication, DragOperation standard) const;
    DragOperation draggingUpdated(QPointF point, bool fromThisView, DragOperation standard);
    void draggingExited();
    void draggingEnded();
    void showDropIndicator(std::optional<double> y);
    // Drops this view's own moving attachment at a point; false when not handled.
    bool dropMovingResource(QPointF point);
    // ---- Pure neighbour queries ----
    std::optional<ResourceParagraph> resourceParagraph(qsizetype location) const;
    std::vector<ResourceCharacter> resourceCharacters(TextRange range) const;
    std::vector<TableCharacter> tableCharacters(TextRange range) const;
    std::vector<TaskBlock> taskBlocks(TextRange range) const;
    qsizetype blockIndex(qsizetype location) const;
    std::optional<qsizetype> headingLocation(const QString &anchorID) const;
    bool isFolded(qsizetype location) const;

    // The structural keys and the block commands of lists, code, containers and captions; false when not one.
    bool performStructureCommand(EditorCommand command, const CommandSender &sender);

    // ---- Operations of the other editor parts: "not handled" until they exist ----
    virtual bool handleReturn(bool splitOnly);
    virtual bool insertTextAtResource(const QString &text, std::optional<TextRange> replacementRange);
    virtual void applyMarkdownShortcut();
    virtual void autolinkWord(qsizetype endingAt);
    virtual void noteLinkTriggerTyped();
    virtual void dismissPastedTodoOffer();
    virtual void repairResourceBlocks(TextRange around);
    virtual void revealInsertedText(TextRange range);
    virtual void reportRemovedTaskBlocks();
    virtual void clearSearchMatches();
    virtual void hideBlockHandle();
    virtual void showGripForCaret();
    virtual void tableOfContentsChanged();
    virtual void updateImageControls();
    virtual std::vector<TextRange> unfoldedSelection(std::vector<TextRange> ranges);
    virtual void revealSelectionIfFolded();
    virtual void moveInputOffResource();
    virtual std::vector<Block> prepareTaskBlocksForPaste(std::vector<Block> blocks,
                                                         const std::map<QString, TaskRecord> &snapshots);
    // Creates the tasks the last paste copied, now that their blocks are in the text.
    virtual void createTasks();
    virtual bool showLanguageMenuIfLabelClicked(const MouseEvent &event);
    virtual bool handleLinkClick(const MouseEvent &event);
    virtual bool handleCheckboxClick(const MouseEvent &event);
    virtual bool handleFoldClick(const MouseEvent &event);
    virtual bool handleTableOfContentsClick(const MouseEvent &event);
    virtual bool handleResourceMouseDown(const MouseEvent &event);
    virtual void openLink(const QString &link);
    virtual void updateBlockHandle(QPointF point);
    virtual void updateLinkCursor(QPointF point);
    virtual void startResourceDrag(TextRange range);
    // The paragraph boundary where a dragged block lands and the y of the drop line.
    virtual std::optional<std::pair<qsizetype, double>> blockDropTarget(QPointF point) const;
    virtual std::optional<QRectF> dropOutline(QSizeF size, double y, QPointF point) const;
    virtual bool deleteBackwardAtResource();
    virtual bool deleteForwardAtResource();
    // Commands of the other parts (marks, lists, code, clipboard ...); false when not handled.
    virtual bool performEditorCommand(EditorCommand command);

    // State the attachment and drop parts share with the mouse routing.
    std::optional<PendingResourceDrag> pendingResourceDrag;
    std::optional<qsizetype> movingResource;
    QSizeF movingResourceSize;
    // The drop bar's frame while shown, and the picture outline's.
    std::optional<QRectF> dropIndicatorFrame;
    std::optional<QRectF> dropOutlineFrame;
    // True only while a drop that came from this view is performed: dropped task references
    // keep their identity.
    bool taskPasteKeepsIdentity = false;

    // The platform's own insertion: through the gate, with the typing attributes.
    void standardInsertText(const QString &text, std::optional<TextRange> replacementRange);
    void deleteRange(TextRange range);
    void changeCase(const QString &actionName, const std::function<QString(const QString &)> &transform);
    void moveSelection(qsizetype to, bool extend);
    void beep();

private:
    // ---- TaskTextView, reached through taskView() ----
    std::optional<QString> taskNoteID() const override { return m_noteID; }
    EditorSnapshot documentSnapshot() const override { return snapshot(); }
    void applyTaskDocumentChange(const TaskDocumentChange &change, bool ownUndo) override;
    std::vector<TaskBlock> taskBlocksInDocument() const override { return taskBlocks(TextRange(0, length())); }
    void removeTaskBlockForMove(const QString &taskID, const QString &toNoteID) override;
    QUndoStack *taskUndoStack() override { return m_undo.stack(); }
    // ---- EventCardTextView, reached through eventCards() (TovraTextViewEvents.cpp) ----
    std::optional<QString> eventNoteID() const override { return m_noteID; }
    bool acceptsEventCards() const override { return m_editable; }
    EditorSnapshot eventDocumentSnapshot() const override { return snapshot(); }
    void moveCaretToStart() override;
    std::vector<QString> eventLinkIDsInDocument() const override;
    void revealEventCard(const QString &linkID) override;
    void insertEventCard(const QString &linkID) override;
    void withdrawEventCard(const QString &linkID) override;
    QWidget *eventAnchor() override { return anchorWidget(); }
    // Held weakly when the provider is a QObject.
    void setTaskProvider(TaskProvider *provider) override;
    QWidget *anchorWidget() override;

    friend class EditorTextSystem; // reports storage edits to the observers
    friend class TextSelectionController;
    friend class KeyRouter;
    friend class MouseRouter;
    friend class TextClipboard;
    friend class TextStructure;
    friend bool TextViewClipboard::performDrop(TovraTextView &, const QMimeData &, qsizetype, bool, bool);
    // Tells every observer, in subscription order; an observer may unsubscribe meanwhile.
    template <typename... Params, typename... Args>
    void notify(void (TextViewObserver::*call)(Params...), Args &&...args)
    {
        const auto observers = m_observers;
        for (TextViewObserver *o : observers)
            if (std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end())
                (o->*call)(args...);
    }
    static TextViewDelegate &defaultDelegate();
    void processStorageEdit(const TextStorage::EditReport &report);
    void didReplay(TextRange restored);
    void undoOrRedo(bool undoing);
    bool isUndoOrRedo() const { return m_undo.isReplaying(); }
    // Runs `work` at the event loop's next turn, unless the view is gone by then.
    void onNextTurn(std::function<void()> work);
    qsizetype previousWord(qsizetype from) const;
    qsizetype nextWord(qsizetype from) const;
    TextRange wordAround(qsizetype location) const;

    // Gone last: the attribute sets only this view's text used are dead by then, and the
    // interning table lets their memory go (a closed note, a large paste undone).
    struct ReleaseUnusedSets {
        ReleaseUnusedSets() = default;
        ReleaseUnusedSets(const ReleaseUnusedSets &) = delete;
        ReleaseUnusedSets &operator=(const ReleaseUnusedSets &) = delete;
        ~ReleaseUnusedSets() { AttributeSet::releaseUnused(); }
    } m_releaseUnusedSets;
    std::unique_ptr<TextSelectionController> m_selection;
    std::unique_ptr<KeyRouter> m_keys;
    std::unique_ptr<MouseRouter> m_mouse;
    std::unique_ptr<TextClipboard> m_clipboard;
    std::unique_ptr<TextStructure> m_structure;
    std::unique_ptr<PastedTodoEditing> m_pastedTodos;
    TextViewHost *m_host = nullptr;
    bool m_editable = true;
    bool m_committingComposition = false;
    LayoutHelpers m_helpers;
    std::vector<TextRange> m_searchHighlights;
    std::map<QString, ImageAttributes> m_picturesShownAsCards;
    std::optional<QString> m_noteID;
    QSet<QString> m_draftTaskIDs;
    std::optional<QString> m_pendingTaskFocus;
    std::vector<TaskRecord> m_pastedTaskCopies;
    bool m_hasTaskProvider = false;
    std::optional<double> m_leadingContainerInset;
    TextStorage m_storage;
    EditPipeline m_pipeline;
    EditorTextSystem m_textSystem;
    TextUndo m_undo;
    std::vector<TextRange> m_selectedRanges{TextRange()};
    Affinity m_affinity = Affinity::downstream;
    qsizetype m_selectionAnchor = 0;
    std::optional<TextRange> m_paragraphSelection;
    // The link under a plain press, opened when the press ends as a click.
    struct PressedLink {
        QString link;
        QPointF window;
    };
    std::optional<PressedLink> m_pressedLink;
    QSizeF m_frameSize;
    // The text column's width when the frame was last sized.
    double m_laidOutColumnWidth = 0;
    AttributeSet m_typingAttributes;
    // What the typing attributes were last worked out from: a selection set again on the
    // same text and style (as typing does after its edit) gives the same ones.
    struct TypingBasis {
        quint64 revision = 0;
        TextRange selection;
        std::optional<StoredTypingStyle> stored;
        const EditorStyle *style = nullptr;
        AttributeSet made;
    };
    std::optional<TypingBasis> m_typingBasis;
    void workOutTypingAttributes();
    void refreshStaleTypingAttributes();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    WeakProvider<TaskProvider> m_taskProvider;
    WeakProvider<EventProvider> m_eventProvider;
    WeakProvider<SignatureProvider> m_signatureProvider;
    WeakProvider<NoteLinking> m_noteLinking;
    std::optional<TextRange> m_pendingSlashSignature;
    std::optional<TextRange> m_pendingSlashEvent;
    std::vector<TextViewObserver *> m_observers;
    TextViewDelegate *m_delegate = nullptr;
    // The gate's checkpoints: the last one and the content hashes already kept.
    std::optional<Checkpoint> m_lastCheckpoint;
    std::vector<std::size_t> m_recordedStates;
    // Task rows an edit may remove, reported after the edit.
    std::vector<TaskBlock> m_removedTaskCandidates;
};

} // namespace tovra

// The parts around the view, complete for every user of the view.
#include "TovraEditor/KeyRouter.h"
#include "TovraEditor/MouseRouter.h"
#include "TovraEditor/TextClipboard.h"
#include "TovraEditor/TextSelectionController.h"
#include "TovraEditor/TextStructure.h"
#include "TovraEditor/PastedTodoEditing.h"
