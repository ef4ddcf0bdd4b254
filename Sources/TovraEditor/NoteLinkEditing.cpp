/*
 * Takes a note link from trigger to text and back. A typed "[[" or the menu command opens a picker
 * on a range of text, and the picker's choice returns through a callback to chooseNoteLink, which
 * checks that the range still holds what it held. insertNoteLink then links that text or replaces
 * it with the note's title. Because the choice comes later, the callbacks check the view's
 * lifetime token before they use the view. Opening a link resolves places in the same note here
 * and leaves other notes to the provider.
 */
#include "TovraEditor/NoteLinkEditing.h"
#include "TovraEditor/TableOfContents.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/NoteLinkPicker.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace tovra::NoteLinkEditing {

namespace {

// In UTF-16 units: a selection of 200 becomes the query, one of 201 opens the picker with an empty
// field.
constexpr qsizetype noteLinkQueryLimit = 200;

bool takesNoteLinkTitle(const BlockKind &kind)
{
    return !kind.isCodeBlock() && !kind.isAtom();
}

} // namespace

QWidget *popupParent(const TovraTextView &view)
{
    // A view without a host, or with a host that is no widget, gives null, so a popup then has no
    // parent.
    auto *widget = dynamic_cast<QWidget *>(view.host());
    return widget ? widget->window() : nullptr;
}

std::optional<QPoint> popupPoint(const TovraTextView &view, qsizetype location)
{
    auto *canvas = dynamic_cast<EditorCanvas *>(view.host());
    if (!canvas)
        return std::nullopt;
    QRectF caret = canvas->caretRect(location);
    // Without a caret rectangle a 1 by 16 one at the origin stands in: unscrolled, the popup opens
    // at (0, 16) in the viewport.
    if (caret.isNull())
        caret = QRectF(0, 0, 1, 16);
    // The caret is in document coordinates, so the scroll offset comes off before the viewport
    // maps the point to the screen.
    return canvas->viewport()->mapToGlobal((caret.bottomLeft() - canvas->scrollOffset()).toPoint());
}

void noteLinkTriggerTyped(TovraTextView &view)
{
    const TextRange sel = view.selection().selectedRange();
    const qsizetype c = sel.location;
    if (!view.noteLinking() || c < 2 || !sel.isEmpty() || view.selection().hasMarkedText())
        return;
    // With "a[[" and the caret at 3, this reads the two units from 1. The c < 2 test above keeps
    // the start from going negative.
    if (QStringView(view.string()).mid(c - 2, 2) != QLatin1String("[["))
        return;
    if (view.structure().block(c)->kind().isCodeBlock())
        return;
    // The marks are read from the bracket just typed, at c - 1, since the caret itself may stand
    // at the end of the text.
    const AttributeValue *marks = view.textStorage().text().attribute(AttributeKey::Marks, c - 1);
    if (TextAttributes::marks(marks).contains(MarkSet::code))
        return;
    // The range covers both brackets, so a chosen title replaces them; after a cancel they stay as
    // typed.
    showNoteLinkPicker(view, QString(), TextRange(c - 2, 2), false);
}

void insertNoteLinkCommand(TovraTextView &view)
{
    if (!view.availableOutsideTableCells(EditorCommand::tovraInsertNoteLink))
        return;
    const TextRange sel = view.selection().selectedRange();
    QString query;
    if (sel.length >= 1 && sel.length <= noteLinkQueryLimit && view.structure().paragraphs(sel).size() == 1)
        query = view.string().mid(sel.location, sel.length);
    showNoteLinkPicker(view, query, sel, sel.length > 0);
}

NoteLinkPicker *showNoteLinkPicker(TovraTextView &view, const QString &query, TextRange replacing, bool linkSelection)
{
    NoteLinking *linking = view.noteLinking();
    if (!linking || !view.isEditable()) {
        EditorCommands::beep(view);
        return nullptr;
    }
    // A snapshot of the text, compared when the choice arrives to tell whether the range still
    // means the same place.
    const QString replacedText = view.string().mid(replacing.location, replacing.length);
    // The picker may outlive the view and its provider: a provider gone answers nothing.
    WeakProvider<NoteLinking> provider;
    provider.set(linking);
    auto *picker = new NoteLinkPicker(
        query,
        [provider](const QString &q) {
            if (NoteLinking *p = provider.get())
                return p->noteLinkCandidates(q);
            return QtFuture::makeReadyFuture(std::vector<NoteLinkCandidate>());
        },
        popupParent(view));
    // The provider lives as long as the view; a late choice after the view went does nothing.
    const std::weak_ptr<const int> alive = view.lifetime();
    // The raw pointer may be used only after `alive` is found unexpired; each callback below that
    // needs the view tests it first.
    TovraTextView *target = &view;
    // The picker deletes itself on closing, so its callbacks hold it through a QPointer, which
    // turns null then.
    QPointer<NoteLinkPicker> shown(picker);
    picker->onCancel = [shown] {
        if (shown)
            shown->close();
    };
    picker->beep = [alive, target] {
        if (alive.expired())
            QApplication::beep();
        else
            EditorCommands::beep(*target);
    };
    picker->onChoose = [shown, alive, target, replacing, replacedText, linkSelection](const NoteLinkCandidate &c) {
        // Closing only schedules the deletion, so the candidate and the captured values stay valid
        // for the rest of this call.
        if (shown)
            shown->close();
        if (alive.expired())
            return;
        target->becomeFirstResponder();
        chooseNoteLink(*target, c, replacing, replacedText, linkSelection);
    };
    if (const auto at = popupPoint(view, replacing.location))
        picker->move(*at);
    picker->show();
    return picker;
}

void chooseNoteLink(TovraTextView &view, const NoteLinkCandidate &candidate, TextRange replacing,
                    const QString &replacedText, bool linkSelection)
{
    TextRange range = replacing;
    // If "[[" stood at 5 and a word was typed before it, the two units at 5 differ now and the
    // current selection is used. The length test comes first because mid() quietly shortens a
    // range that runs past the end.
    if (view.length() < replacing.end() || view.string().mid(replacing.location, replacing.length) != replacedText) {
        range = view.selection().selectedRange();
        linkSelection = false;
    }
    insertNoteLink(view, candidate, range, linkSelection);
}

void insertNoteLink(TovraTextView &view, const NoteLinkCandidate &candidate, TextRange range, bool linkSelection)
{
    const QString href = NoteLink{candidate.id, std::nullopt}.href();
    // Here the text stays and only gains the link. An empty range has nothing to carry a link, so
    // it falls through to inserting the title.
    if (linkSelection && !range.isEmpty()) {
        LinkEditing::setLink(view, href, range, linkToNoteName);
        return;
    }
    const BlockAttribute::Pointer block = view.structure().block(range.location);
    if (!takesNoteLinkTitle(block->kind())) {
        EditorCommands::beep(view);
        return;
    }
    QString label = TextSanitizer::sanitize(candidate.title.isEmpty() ? QStringLiteral("Untitled") : candidate.title);
    // A line feed would split the paragraph: "Plan\nB" goes in as "Plan B".
    label.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The title takes on the marks typing would have at the caret, except code.
    const AttributeSet attributes = view.style().typingAttributes(
        block, view.selection().typingMarks().subtracting(MarkSet::code), href, TextColors::none());
    view.pipeline().markStructural();
    // A refused change returns with the text untouched and neither the undo name nor the caret
    // set.
    if (!view.shouldChangeText(range, label))
        return;
    view.replaceCharacters(range, AttributedText(label, attributes));
    view.didChangeText();
    view.undoManager().setActionName(linkToNoteName);
    // The caret lands behind the title: "Plan" inserted at 4 leaves it at 8.
    view.selection().setSelectedRange(TextRange(range.location + label.size(), 0));
}

void openNoteLink(TovraTextView &view, const NoteLink &link)
{
    // A view without a note ID treats every link as one to another note.
    if (view.noteID() && *view.noteID() == link.noteID) {
        if (!link.anchorID) {
            view.selection().setSelectedRange(TextRange(0, 0));
            if (view.host())
                view.host()->scrollRangeToVisible(TextRange(0, 0));
        } else if (const auto at = view.structure().headingLocation(*link.anchorID)) {
            TableOfContents::revealHeading(view, *at);
        } else {
            // The heading is no longer found: the selection stays where it was.
            EditorCommands::beep(view);
        }
        return;
    }
    if (NoteLinking *linking = view.noteLinking())
        linking->openNoteLink(link);
    else
        EditorCommands::beep(view);
}

} // namespace tovra::NoteLinkEditing
