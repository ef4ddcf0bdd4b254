/*
 * Performs commands on a text view and answers whether a control for one is enabled, checked or
 * retitled. run() offers a command to the view's delegate, then to perform(), then to the key
 * handling, while validate() reads the same view without changing it. Marks and block kinds are
 * edited here; most other work goes to the helper of the feature concerned. Both editing functions
 * keep one order: remember the selection, ask shouldChangeText(), rewrite the attributes, call
 * didChangeText(), name the undo step and restore the selection.
 */
#include "TovraEditor/EditorCommands.h"

#include "TovraEditor/BlockMoving.h"
#include "TovraEditor/AssistantEditing.h"
#include "TovraEditor/ColorEditing.h"
#include "TovraEditor/ColorPickerView.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/ProcessEditing.h"
#include "TovraEditor/ImagePosition.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/HeadingLinks.h"
#include "TovraEditor/NoteLinkEditing.h"
#include "TovraEditor/SignatureEditing.h"
#include "TovraEditor/TableEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TovraTextViewClipboard.h"
#include "TovraEditor/TypographyEditing.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"
#include "TovraEditor/TaskEditing.h"
#include "TovraText/PrivateTyping.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra::EditorCommands {

namespace {

// Typing marks, text runs and table cells all go through this one rule, so a toggle gives the same
// result in each of them.
MarkSet changedMarks(MarkSet marks, MarkSet mark, bool removing)
{
    return removing ? marks.subtracting(mark) : marks.adding(mark);
}

// Every text run of every cell through the mark rule; code-marked runs lose link and colours.
TableData withMarks(TableData table, MarkSet mark, bool removing)
{
    // The table was passed by value, so this edits a copy and the one held by the block attribute
    // stays as it was.
    for (auto &row : table.rows)
        for (TableCell &cell : row)
            for (auto &paragraph : cell.paragraphs)
                for (Inline &run : paragraph) {
                    // Breaks keep their marks here, just as selectionHas() leaves them out of its
                    // answer.
                    if (run.isHardBreak())
                        continue;
                    run.marks = changedMarks(run.marks, mark, removing);
                    // Tests the resulting marks, not the mark being toggled: making an already
                    // code-marked run bold drops its link and colours as well.
                    if (run.marks.contains(MarkSet::code)) {
                        run.link.reset();
                        run.colors = TextColors::none();
                    }
                }
    return table;
}

// The selection is exactly the object character of an attachment paragraph.
std::optional<TovraTextView::ResourceParagraph> selectedResource(const TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    // The object character alone has length 1. A selection that also takes in the paragraph's
    // terminator has length 2 and doesn't count as a selected resource.
    if (sel.length != 1)
        return std::nullopt;
    auto resource = view.structure().resourceParagraph(sel.location);
    if (!resource || resource->paragraph.content != sel)
        return std::nullopt;
    return resource;
}

// Looks at the last level only: a bullet item inside a quote answers bullet, not quote. Empty for
// a block outside lists or one without levels.
std::optional<ListKind::Tag> innermost(const BlockAttribute &b)
{
    if (!b.list() || b.list()->levels.empty())
        return std::nullopt;
    return b.list()->levels.back().kind.tag();
}

} // namespace

// True for an empty string too, as there is nothing in it that could carry a visible mark.
bool onlyBreaks(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return c == QChar(Projection::terminator) || c == QChar(Projection::lineSeparator);
    });
}

// Silent when the view has no host.
void beep(const TovraTextView &view)
{
    if (view.host())
        view.host()->beep();
}

// For a caret, the marks the next typed text will get decide. For a range, each run that isn't
// just breaks must carry the mark, and there must be at least one such run: bold words with a
// plain line break between them count as bold, while a selection of nothing but a break does not.
bool selectionHas(const TovraTextView &view, MarkSet mark)
{
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty())
        return view.selection().typingMarks().contains(mark);
    const AttributedText &text = view.textStorage().text();
    bool seen = false;
    bool all = true;
    // Once one run lacks the mark the answer is settled, and the remaining callbacks return
    // without looking.
    text.enumerateRuns(sel, [&](TextRange run, const AttributeSet &a) {
        if (!all || onlyBreaks(QStringView(text.string()).mid(run.location, run.length)))
            return;
        seen = true;
        if (!TextAttributes::marks(a.value(AttributeKey::Marks)).contains(mark))
            all = false;
    });
    return seen && all;
}

// A caret and a range take different ways: a caret changes only what will be typed next, with no
// undo step, while a range rewrites the runs and the cells of tables in it.
void toggleMark(TovraTextView &view, MarkSet mark, const QString &name)
{
    const TextRange sel = view.selection().selectedRange();
    const auto paragraphs = view.structure().paragraphs(sel);
    const AttributedText &text = view.textStorage().text();
    // Gives up only if all paragraphs are code blocks. In a mixed selection the code blocks are
    // skipped run by run further down.
    if (paragraphs.empty() || std::all_of(paragraphs.begin(), paragraphs.end(), [&](const auto &p) {
            return Projection::blockAttribute(text, p.content.location)->kind().isCodeBlock();
        }))
        return;
    // Decided once, before anything changes, and used for text and cells alike. A selection that
    // is partly bold therefore becomes bold throughout, and only the next toggle removes it.
    const bool removing = selectionHas(view, mark);

    if (sel.isEmpty()) {
        const AttributeSet &typing = view.selection().typingAttributes();
        const MarkSet marks = changedMarks(view.selection().typingMarks(), mark, removing);
        // Text typed as code takes no colours; otherwise the current typing colours carry over.
        const TextColors colors = marks.contains(MarkSet::code) ? TextColors::none() : TextAttributes::colors(typing);
        AttributeSet next = view.style().typingAttributes(view.structure().block(sel.location), marks, std::nullopt, colors);
        // The style builds attributes for the block at the caret; a block attribute already among
        // the typing attributes takes precedence over that one.
        if (const AttributeValue *block = typing.value(AttributeKey::Block))
            next = next.with(AttributeKey::Block, *block);
        view.selection().setTypingAttributes(next);
        view.selection().setStoredTypingStyle(TovraTextView::StoredTypingStyle{sel.location, marks, colors});
        return;
    }

    // The text of cells lives inside the block attribute of the table's character, out of reach of
    // the walk over runs, so tables in the selection are gathered here and rewritten separately.
    const auto tables = view.structure().tableCharacters(sel);
    if (!tables.empty())
        view.pipeline().markStructural();
    // The ranges are still right afterwards, because only attributes change and the text keeps its
    // length.
    const auto remembered = view.selection().selectedRanges();
    // Passing no replacement string announces a change of attributes only. A refusal leaves here
    // before anything is written.
    if (!view.shouldChangeText(sel, std::nullopt))
        return;
    view.rewriteAttributes(sel, [&](TextStorage &storage) {
        struct Change {
            TextRange range;
            MarkSet marks;
            bool dropLinkAndColors;
        };
        // Collected first and applied afterwards, since writing attributes during the walk would
        // alter the very runs being enumerated.
        std::vector<Change> changes;
        storage.text().enumerateRuns(sel, [&](TextRange run, const AttributeSet &a) {
            const auto block = TextAttributes::blockAttribute(a.value(AttributeKey::Block));
            // Atoms and code blocks within a wider selection keep the marks they have.
            if (block->kind().isAtom() || block->kind().isCodeBlock())
                return;
            const MarkSet old = TextAttributes::marks(a.value(AttributeKey::Marks));
            // Link and colours go only when code is being added; removing code has none to bring
            // back.
            changes.push_back({run, changedMarks(old, mark, removing), mark == MarkSet::code && !removing});
            // A run whose marks stay the same is left out, unless its link and colours still have
            // to go: adding code to a run that already has it can still strip those.
            if (changes.back().marks == old && !changes.back().dropLinkAndColors)
                changes.pop_back();
        });
        for (const Change &c : changes) {
            storage.addAttribute(AttributeKey::Marks, TextAttributes::marksValue(c.marks), c.range);
            if (c.dropLinkAndColors) {
                storage.removeAttribute(AttributeKey::Link, c.range);
                for (AttributeKey key : TextAttributes::colorKeys)
                    storage.removeAttribute(key, c.range);
            }
        }
        // A block attribute is not edited in place: a new one with the changed table replaces it
        // over the table's full paragraph.
        for (const auto &t : tables) {
            const auto updated = t.block->with(
                {.kind = BlockKind::table(withMarks(*t.table, mark, removing))});
            storage.addAttribute(AttributeKey::Block, updated, view.structure().paragraph(t.location).full());
        }
    });
    view.didChangeText();
    view.undoManager().setActionName(name);
    view.selection().setSelectedRanges(remembered);
}

// Gives the list context for a block that stops being an item, as when it becomes a heading or
// code block. With three levels of which only the outermost has no items, that one is kept; if all
// have items, the result is empty. A continuation, or a list whose last level has no items, comes
// back unchanged.
std::optional<ListContext> leavingItems(const std::optional<ListContext> &list)
{
    if (!list || list->continuation || list->levels.empty() || !list->levels.back().kind.hasItems())
        return list;
    std::vector<ListLevel> levels = list->levels;
    // Strips from the inner end and stops at the first level without items, so item levels outside
    // that one survive.
    while (!levels.empty() && levels.back().kind.hasItems())
        levels.pop_back();
    if (levels.empty())
        return std::nullopt;
    return ListContext{std::move(levels), false, false};
}

// Tag 0 is body text, and any other tag is forced into levels 1 to 4: 7 gives level 4 and -1 gives
// level 1.
BlockKind blockKindForTag(int tag)
{
    if (tag == 0)
        return BlockKind::paragraph();
    return BlockKind::heading(std::clamp(tag, 1, 4));
}

// Works on whole paragraphs: a caret or a few selected letters change every paragraph they touch,
// terminator included.
void setBlock(TovraTextView &view, const BlockKind &kind, TextRange range)
{
    const auto paragraphs = view.structure().paragraphs(range);
    if (paragraphs.empty())
        return;
    const qsizetype start = paragraphs.front().content.location;
    const TextRange span(start, paragraphs.back().full().end() - start);
    // An empty last paragraph without a terminator has no character that could hold a block
    // attribute.
    if (span.isEmpty())
        return;
    // Other kinds leave before shouldChangeText(), so nothing is announced or recorded for them.
    if (!kind.isHeading() && !kind.isCodeBlock() && !kind.isParagraph())
        return;
    const QString name = kind.isParagraph() ? QStringLiteral("Body Text") : QStringLiteral("Heading");
    view.pipeline().markStructural();
    const auto remembered = view.selection().selectedRanges();
    if (!view.shouldChangeText(span, std::nullopt))
        return;
    view.rewriteAttributes(span, [&](TextStorage &storage) {
        for (const auto &p : paragraphs) {
            const auto old = Projection::blockAttribute(storage.text(), p.content.location);
            // Atoms stay what they are, so a selection that crosses one changes just the
            // paragraphs around it.
            if (old->kind().isAtom())
                continue;
            BlockAttribute::Pointer next;
            if (kind.isHeading()) {
                // A heading keeps its anchor when only its level changes; any other block gets a
                // fresh one from makeID(). The collapsed state survives only if the kind is
                // exactly the same, so going from level 2 to 3 opens a collapsed heading.
                const auto anchor = old->isHeading() && old->anchorID() ? old->anchorID() : view.delegate().makeID();
                next = std::make_shared<const BlockAttribute>(kind, anchor, old->kind() == kind && old->collapsed(),
                                                              leavingItems(old->list()), old->textAlign());
            } else if (kind.isCodeBlock()) {
                // A code block keeps neither anchor nor alignment, and it steps out of its list
                // items but stays inside outer levels without items.
                next = std::make_shared<const BlockAttribute>(kind, std::nullopt, false, leavingItems(old->list()),
                                                              std::nullopt);
            } else {
                // Body text keeps its whole list context, so a list item remains an item; only a
                // heading's anchor and collapsed state are lost.
                next = std::make_shared<const BlockAttribute>(kind, std::nullopt, false, old->list(), old->textAlign());
            }
            storage.addAttribute(AttributeKey::Block, next, p.full());
        }
    });
    view.didChangeText();
    view.undoManager().setActionName(name);
    view.selection().setSelectedRanges(remembered);
}

// The result tells whether the command was taken, not whether it changed anything. Every listed
// case returns true, so only the default can send run() on to the key handling.
bool perform(TovraTextView &view, EditorCommand command, const CommandSender &sender)
{
    using enum EditorCommand;
    using namespace TypographyEditing;
    // A block inserted while one of the note's cells is edited goes after that cell's table,
    // whoever sent it.
    if (TableEditing::isInsertion(command))
        TableEditing::leaveTableCellForInsertion(view, dynamic_cast<QWidget *>(view.host()));
    switch (command) {
    case tovraToggleBold:
    case toggleBoldface: toggleMark(view, MarkSet::bold, QStringLiteral("Bold")); return true;
    case tovraToggleItalic:
    case toggleItalics: toggleMark(view, MarkSet::italic, QStringLiteral("Italic")); return true;
    case tovraToggleUnderline:
    case underline: toggleMark(view, MarkSet::underline, QStringLiteral("Underline")); return true;
    case tovraToggleStrikethrough: toggleMark(view, MarkSet::strike, QStringLiteral("Strikethrough")); return true;
    case tovraToggleCode: toggleMark(view, MarkSet::code, QStringLiteral("Code")); return true;
    case tovraToggleSuperscript:
    case superscript: toggleMark(view, MarkSet::superscript, QStringLiteral("Superscript")); return true;
    case tovraToggleSubscript:
    case subscript: toggleMark(view, MarkSet::subscript, QStringLiteral("Subscript")); return true;
    case unscript: TypographyEditing::unscript(view); return true;
    case tovraSetBlockType:
        // Refused within a table cell, the command still counts as handled; returning false would
        // pass it on to the key handling.
        if (view.availableOutsideTableCells(command))
            setBlock(view, blockKindForTag(sender.tagOrZero()), view.selection().selectedRange());
        return true;
    case tovraSetTextColor:
    case tovraSetHighlight: {
        const ColorKind kind = command == tovraSetTextColor ? ColorKind::text : ColorKind::highlight;
        const auto color = ColorEditing::color(sender);
        ColorEditing::applyColor(view, color, kind);
        // An item that stands for no colour is applied but not recorded as recent, and a delegate
        // may have no store at all.
        if (RecentColorStore *store = view.delegate().recentColorStore(); store && color)
            RecentColors(*store).record(*color, kind);
        return true;
    }
    case tovraShowTextColorPicker: ColorPickerPresenter::showForTextView(view, ColorKind::text); return true;
    case tovraShowHighlightPicker: ColorPickerPresenter::showForTextView(view, ColorKind::highlight); return true;
    case tovraClearFormatting: ColorEditing::clearFormatting(view); return true;
    case tovraInsertEvent: EventEditing::insertEvent(view); return true;
    case tovraInsertProcessDiagram: ProcessEditing::insertProcessDiagram(view); return true;
    case tovraInsertTask: TaskEditing::insertTask(view); return true;
    case tovraConvertChecklistToTasks: TaskEditing::convertChecklistToTasks(view); return true;
    case tovraAssistant: AssistantEditing::perform(view, sender); return true;
    case tovraSetFontFamily: applyFontFamily(view, fontFamily(sender)); return true;
    case tovraSetFontSize: applyFontSize(view, fontSize(sender)); return true;
    case tovraBiggerFont: stepFontSize(view, true); return true;
    case tovraSmallerFont: stepFontSize(view, false); return true;
    case tovraSetAlignment: setAlignment(view, alignment(sender)); return true;
    // Left is expressed as no alignment, which is why validate() compares alignLeft with an empty
    // value.
    case alignLeft: setAlignment(view, std::nullopt); return true;
    case alignCenter: setAlignment(view, TextAlignment::center); return true;
    case alignRight: setAlignment(view, TextAlignment::right); return true;
    case alignJustified: setAlignment(view, TextAlignment::justify); return true;
    case tovraAddLink:
        if (view.availableOutsideTableCells(command))
            LinkEditing::addLink(view);
        return true;
    case tovraRemoveLink: LinkEditing::removeLink(view); return true;
    case tovraOpenLink: LinkEditing::openLink(view, sender); return true;
    case tovraCopyLink: LinkEditing::copyLink(sender); return true;
    case cut: TextViewClipboard::cut(view); return true;
    case copy: TextViewClipboard::copy(view); return true;
    case paste:
    case pasteAsRichText: TextViewClipboard::paste(view); return true;
    case pasteAsPlainText: TextViewClipboard::pasteMatchingStyle(view, AppPasteboard::forPaste()); return true;
    case tovraInsertTable: TableEditing::insertTable(view); return true;
    // Formulas live in table cells, which take these themselves.
    case tovraInsertFormula:
    case tovraAutoSum: beep(view); return true;
    case tovraInsertSignature:
    case tovraSignPDF: SignatureEditing::perform(view, command); return true;
    case tovraInsertNoteLink: NoteLinkEditing::insertNoteLinkCommand(view); return true;
    case tovraCopyLinkToHeading: HeadingLinks::copyLinkToHeading(view, sender); return true;
    // Whatever isn't listed above is offered to ResourceEditing, whose answer becomes the result.
    default: return ResourceEditing::perform(view, command, sender.menuString());
    }
}

// A delegate that intercepts the command ends it before the view is touched. validate() isn't
// asked here, so functions such as toggleMark() and setBlock() make their own checks.
void run(TovraTextView &view, EditorCommand command, const CommandSender &sender)
{
    if (view.delegate().interceptCommand(command))
        return;
    if (!perform(view, command, sender))
        view.keys().doCommand(command, sender);
}

// Answers in order of precedence: private typing first, then the table cell being edited, then the
// switch over the note's own selection. An early refusal carries neither check mark nor title.
CommandState validate(const TovraTextView &view, EditorCommand command, const CommandSender &sender)
{
    using enum EditorCommand;
    const QString selector = selectorName(command);
    if (PrivateTyping::refuses(selector))
        return {};
    // One find selector serves several actions told apart by the sender's tag, so the tag is part
    // of the question.
    if ((command == performFindPanelAction || command == performTextFinderAction)
        && PrivateTyping::refusesFind(selector, sender.tagOrZero()))
        return {};

    const bool editable = view.isEditable();
    const bool menuItem = sender.isMenuItem();
    // While one of the note's cells is edited, block commands wait and line commands show the
    // cell's own line.
    if (const TableCellView *cell = view.editingTableCell()) {
        // Commands that are neither barred from cells nor about a cell's line fall through and are
        // judged by the note's selection below.
        if (TableEditing::neverInCells(command))
            return {};
        if (TableEditing::isCellLineCommand(command))
            return TableEditing::lineCommandState(*cell, command, sender, editable);
    }
    const TextRange sel = view.selection().selectedRange();
    // The block at the start of the selection speaks for all of it in the check marks below: a
    // selection running from a heading into body text shows as a heading.
    const BlockAttribute::Pointer B = view.structure().block(sel.location);
    // The check mark is filled in for menu items only; for other senders it stays unset, which is
    // not the same as off. titled() treats the title the same way.
    const auto state = [&](bool enabled, bool on) {
        CommandState s{enabled, std::nullopt, std::nullopt};
        if (menuItem)
            s.checked = on;
        return s;
    };
    const auto enabled = [](bool on) { return CommandState{on, std::nullopt, std::nullopt}; };
    const auto titled = [&](bool on, const QString &title) {
        CommandState s{on, std::nullopt, std::nullopt};
        if (menuItem)
            s.title = title;
        return s;
    };
    const auto markState = [&](MarkSet mark) { return state(editable, selectionHas(view, mark)); };
    // Read only by the commands that need them: a long selection costs a walk over its runs.
    const auto linkAtStart = [&] { return LinkEditing::link(view, sel.location).has_value(); };
    const auto resource = [&] { return selectedResource(view); };
    const auto imageSelected = [&] {
        const auto r = selectedResource(view);
        return r && r->block->kind().isImage();
    };
    const auto typography = [&] { return editable && TypographyEditing::selectionTakesTypography(view); };

    switch (command) {
    case tovraToggleBold: return markState(MarkSet::bold);
    case tovraToggleItalic: return markState(MarkSet::italic);
    case tovraToggleUnderline: return markState(MarkSet::underline);
    case tovraToggleStrikethrough: return markState(MarkSet::strike);
    case tovraToggleCode: return markState(MarkSet::code);
    case tovraToggleSuperscript:
    case superscript: return markState(MarkSet::superscript);
    case tovraToggleSubscript:
    case subscript: return markState(MarkSet::subscript);
    // These platform commands get no check mark, unlike the editor's own toggles above.
    case toggleBoldface:
    case toggleItalics:
    case underline:
    case unscript: return enabled(editable);
    case tovraSetTextColor:
    case tovraSetHighlight: {
        // The item of the selection's colour is on; "Auto" or "None" (no colour) when it has none.
        const ColorState colors = ColorEditing::colorState(view, command == tovraSetTextColor ? ColorKind::text : ColorKind::highlight);
        const auto color = ColorEditing::color(sender);
        return state(typography(), color ? colors == ColorState::of(*color) : colors == ColorState::none());
    }
    case tovraShowTextColorPicker:
    case tovraShowHighlightPicker: return enabled(typography());
    case tovraClearFormatting: return enabled(editable);
    case tovraInsertEvent: return enabled(EventEditing::canInsertEvent(view));
    case tovraInsertProcessDiagram:
    case tovraInsertTable:
    case tovraInsertDivider:
    case tovraInsertTableOfContents:
    case tovraToggleToggleBlock: return enabled(editable);
    // Only a table cell performs these (it validates them itself); the note only beeps.
    case tovraInsertFormula:
    case tovraAutoSum: return enabled(false);
    case tovraInsertTask: return enabled(editable);
    case tovraConvertChecklistToTasks: return enabled(editable && view.taskProvider() && view.noteID());
    case tovraSetFontFamily:
        return state(typography(),
                     TypographyEditing::fontFamilyState(view).matches(TypographyEditing::fontFamily(sender)));
    case tovraSetFontSize:
        return state(typography(),
                     TypographyEditing::fontSizeMarkState(view).matches(TypographyEditing::fontSize(sender)));
    case tovraBiggerFont:
    case tovraSmallerFont: return enabled(typography());
    case tovraSetAlignment:
    case alignLeft:
    case alignCenter:
    case alignRight:
    case alignJustified: {
        // Stays empty for alignLeft, matching how perform() applies it.
        std::optional<TextAlignment> item;
        if (command == tovraSetAlignment)
            item = TypographyEditing::alignment(sender);
        else if (command == alignCenter)
            item = TextAlignment::center;
        else if (command == alignRight)
            item = TextAlignment::right;
        else if (command == alignJustified)
            item = TextAlignment::justify;
        return state(editable, TypographyEditing::alignmentState(view).matches(item));
    }
    case tovraSetBlockType: {
        const int tag = sender.tagOrZero();
        // A heading matches the item of its own level; every other kind of block, code included,
        // matches only tag 0. A level 2 heading thus checks tag 2 and leaves tag 0 unchecked.
        const auto level = B->kind().headingLevel();
        return state(editable, level ? *level == tag : tag == 0);
    }
    // The three list toggles ask about the innermost level only, so no more than one of them is on
    // at a time.
    case tovraToggleBulletList: return state(editable, innermost(*B) == ListKind::Tag::bullet);
    case tovraToggleNumberedList: return state(editable, innermost(*B) == ListKind::Tag::ordered);
    case tovraToggleChecklist: return state(editable, innermost(*B) == ListKind::Tag::task);
    case tovraToggleQuote:
    case tovraToggleCallout: {
        // A sender without a tone, or with a name that isn't one, stands for the info tone.
        const auto tone = calloutToneNamed(sender.represented.value_or(QString())).value_or(CalloutTone::info);
        // The conditional yields a temporary vector, which the reference keeps alive to the end of
        // this case.
        const auto &levels = B->list() ? B->list()->levels : std::vector<ListLevel>{};
        // Any level counts here, in contrast to the list toggles: a bullet item inside a quote
        // shows both the bullet list and the quote as on. A callout must also have the item's
        // tone.
        const bool on = std::any_of(levels.begin(), levels.end(), [&](const ListLevel &l) {
            if (command == tovraToggleQuote)
                return l.kind.tag() == ListKind::Tag::quote;
            return l.kind.tag() == ListKind::Tag::callout && l.kind.tone() == tone;
        });
        return state(editable, on);
    }
    case tovraToggleCodeBlock: return state(editable, B->kind().isCodeBlock());
    case tovraSetCodeLanguage: {
        if (!editable || !B->kind().isCodeBlock())
            return state(false, false);
        return state(true, B->kind().codeLanguage() == sender.represented);
    }
    case tovraToggleChecked: {
        bool any = false;
        for (const auto &p : view.structure().paragraphs(sel)) {
            const auto b = Projection::blockAttribute(view.textStorage().text(), p.content.location);
            // One paragraph that starts a checklist item is enough; further paragraphs of an item
            // don't count by themselves.
            any = any || (b->list() && b->list()->startsItem() && innermost(*b) == ListKind::Tag::task);
        }
        return enabled(editable && any);
    }
    case indentListItems:
    case outdentListItems: return enabled(editable && B->list().has_value());
    case tovraMoveItemUp:
    // Moving to the top asks the same question as a single step up; the bottom and a step down are
    // paired likewise.
    case tovraMoveItemToTop: return enabled(BlockMoving::canMoveCurrentUnit(view, -1));
    case tovraMoveItemDown:
    case tovraMoveItemToBottom: return enabled(BlockMoving::canMoveCurrentUnit(view, 1));
    case tovraAddLink:
        return titled(editable && !B->kind().isCodeBlock() && !B->kind().isAtom(),
                      linkAtStart() ? QStringLiteral("Edit Link…") : QStringLiteral("Add Link…"));
    case tovraRemoveLink: {
        // A caret has no runs to walk, so for it the answer comes from linkAtStart() alone.
        bool inside = false;
        if (!sel.isEmpty())
            view.textStorage().text().enumerateRuns(sel, [&](TextRange, const AttributeSet &a) {
                inside = inside || a.contains(AttributeKey::Link);
            });
        return enabled(editable && (inside || linkAtStart()));
    }
    // Works in read-only text as well, with a link brought by the menu item or, failing that, the
    // one at the selection's start.
    case tovraOpenLink: return enabled(sender.menuString() || linkAtStart());
    // The link has to come from the menu item, since copyLink() is given only the sender and can't
    // look into the text.
    case tovraCopyLink: return enabled(sender.menuString().has_value());
    case tovraQuickLook:
    // Looking at an attachment or saving it needs a provider but not editable text, whereas the
    // commands below that change one do.
    case tovraSaveResourceAs: return enabled(ResourceEditing::provider(view) && resource());
    case tovraAttachFile: return enabled(editable && ResourceEditing::provider(view));
    case tovraInsertSignature:
    case tovraSignPDF: return enabled(SignatureEditing::canPerform(view, command));
    case tovraInsertNoteLink: return enabled(editable && view.noteLinking() && !B->kind().isCodeBlock());
    case tovraCopyLinkToHeading:
        return enabled(HeadingLinks::headingLink(view, HeadingLinks::location(view, sender)).has_value());
    case tovraAssistant: return enabled(AssistantEditing::isEnabled(view, sender));
    case tovraSetImageWidth:
    case tovraSetImageAlignment:
    case tovraToggleResourceDisplay:
    case tovraDeleteResource:
    case tovraRetryResource: return enabled(editable && resource());
    case tovraCopyResourceText: return enabled(resource() && ResourceEditing::provider(view));
    // The caption commands' own question: the selected picture, or the one whose caption holds
    // the caret, has a caption.
    case tovraToggleCaption: {
        const bool caption = ResourceEditing::selectionHasCaption(view);
        return titled(editable && (caption || imageSelected()),
                      caption ? QStringLiteral("Remove Caption") : QStringLiteral("Add Caption"));
    }
    case tovraAddCaption: return enabled(editable && imageSelected());
    case tovraRemoveCaption: return enabled(editable && ResourceEditing::selectionHasCaption(view));
    case tovraImagePositionLeft:
    case tovraImagePositionCenter:
    case tovraImagePositionRight:
    case tovraImageWrapLeft:
    case tovraImageWrapRight: {
        const bool wrap = command == tovraImageWrapLeft || command == tovraImageWrapRight;
        const auto r = resource();
        const bool image = r && r->block->kind().isImage();
        // The order of the test matters: the image attributes are dereferenced only once the block
        // is known to be an image.
        const bool on = image && ImagePosition(*r->block->kind().imageAttributes()).action() == command;
        // A picture with a caption can't be wrapped, though it may still be placed left, centre or
        // right.
        return state(editable && image && !(wrap && ResourceEditing::selectionHasCaption(view)), on);
    }
    case undo: {
        const TextUndo &undoManager = view.undoManager();
        const QString name = undoManager.undoActionName();
        // The name is the one set with the change: after toggleMark() has made text bold the title
        // reads "Undo Bold", and plain "Undo" when there is no name.
        return titled(undoManager.canUndo(), name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name);
    }
    case redo: {
        const TextUndo &undoManager = view.undoManager();
        const QString name = undoManager.redoActionName();
        return titled(undoManager.canRedo(), name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name);
    }
    // The platform's answers.
    case cut: return enabled(editable && !sel.isEmpty());
    // Copying needs only a selection and so stays available in read-only text; cutting needs both.
    case copy: return enabled(!sel.isEmpty());
    case paste:
    case pasteAsPlainText:
    case pasteAsRichText:
    case transpose:
    case uppercaseWord:
    case lowercaseWord:
    case capitalizeWord: return enabled(editable);
    // Commands without a case, such as the moving ones, are reported as enabled, and so is any
    // command newly added to the list.
    default: return enabled(true);
    }
}

} // namespace tovra::EditorCommands
