/*
 * Puts signature pictures and signed PDFs into the note, each as an attachment character in a
 * paragraph of its own. A typed "/signature" takes two steps: `convertSlashSignature` leaves the
 * paragraph's range on the view and sends the command, and a later `insertSignatureImage` takes
 * that range and replaces the paragraph if it still fits. `perform` only hands work to the
 * signature provider; the inserting functions change the text. Locations are offsets into the
 * current text, so they are checked again before use.
 */
#include "TovraEditor/SignatureEditing.h"

#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/EventEditing.h"
#include "TovraEditor/ResourceEditing.h"
#include "TovraEditor/StructureEditing.h"

#include <QtWidgets/QApplication>

namespace tovra::SignatureEditing {

namespace {

// Gives the paragraph only if it holds the resource asked for. A location out of range or pointing
// at something else gives none, which lets the caller turn to its search.
std::optional<TovraTextView::ResourceParagraph> signedOriginalAt(const TovraTextView &view, qsizetype location,
                                                                 const QString &originalID)
{
    if (location < 0 || location >= view.length())
        return std::nullopt;
    const auto p = view.structure().resourceParagraph(location);
    if (!p || p->block->kind().resourceID() != originalID)
        return std::nullopt;
    return p;
}

// The whole text has to match: "/Signature" does, "/signature" with a blank after it doesn't.
bool isSlashSignature(const QString &text)
{
    return text.toLower() == QLatin1String("/signature");
}

} // namespace

std::optional<SelectedPDF> selectedPDF(const TovraTextView &view)
{
    const auto selected = ResourceEditing::selectedResource(view);
    ResourceProvider *provider = ResourceEditing::provider(view);
    if (!selected || !provider)
        return std::nullopt;
    const std::optional<QString> id = selected->block->kind().resourceID();
    if (!id)
        return std::nullopt;
    const std::optional<ResourceDisplayInfo> info = provider->info(*id);
    // A PDF in another state than ready counts as not selected, which also makes `canPerform`
    // refuse to sign it.
    if (!info || info->kind != ResourceDisplayInfo::Kind::pdf || info->state != ResourceDisplayInfo::State::ready)
        return std::nullopt;
    return SelectedPDF{*id, selected->paragraph.content.location};
}

void insertSignatureImage(TovraTextView &view, const Block &block)
{
    using namespace StructureEditing;
    // Every path below stands the block on a single attachment character, so a kind that isn't an
    // atom is refused.
    if (!view.isEditable() || !block.kind.isAtom())
        return;
    const QString atom = QString(QChar(Projection::attachmentCharacter)) + newline;
    const TextRange sel = view.selection().selectedRange();
    // Takes the range off the view whether or not it fits, so it serves one insertion at most and
    // can't catch a later picture.
    if (const auto pending = std::exchange(view.pendingSlashSignature(), std::nullopt)) {
        // The text may have changed since Return was pressed. The end is checked before the text
        // is read, then the words and the caret: a range at 10 of length 10 needs a bare caret at
        // 20.
        if (pending->end() <= view.length() && isSlashSignature(view.string().mid(pending->location, pending->length))
            && sel.isEmpty() && sel.location == pending->end()) {
            const Projection::Paragraph p = view.structure().paragraph(pending->location);
            // Takes over the paragraph's list, so a picture asked for inside a list item stays in
            // it.
            const auto picture = std::make_shared<const BlockAttribute>(block.kind, std::nullopt, false,
                                                                        blockOf(view, p)->list(), std::nullopt);
            // The caret goes past the picture and its newline: for a paragraph at 10 the picture
            // is at 10, the newline at 11 and the caret at 12.
            view.replaceStructure(p.full(), blockText(view, atom, picture), insertSignatureName,
                                  TextRange(p.content.location + 2, 0));
            return;
        }
    }
    // An empty note (nothing, or its one empty paragraph) becomes the picture alone.
    if (view.length() == 0 || view.string() == newline) {
        const auto picture = std::make_shared<const BlockAttribute>(block.kind, std::nullopt, false, std::nullopt,
                                                                    std::nullopt);
        view.replaceStructure(TextRange(0, view.length()), blockText(view, atom, picture), insertSignatureName,
                              TextRange(1, 0));
        return;
    }
    // Selected text is reduced to a caret at its end, while a selected attachment is passed on as
    // it is. The caret stops before the last character: with all of 12 characters selected it goes
    // to 11. The text can't be empty here, so the result is never negative.
    if (!sel.isEmpty() && !ResourceEditing::selectedResource(view))
        view.selection().setSelectedRange(TextRange(std::min(sel.end(), view.length() - 1), 0));
    ResourceEditing::insertResources(view, {block.kind}, insertSignatureName);
}

bool convertSlashSignature(TovraTextView &view)
{
    if (!view.isEditable() || !view.signatureProvider())
        return false;
    const TextRange sel = view.selection().selectedRange();
    if (!sel.isEmpty())
        return false;
    const Projection::Paragraph p = view.structure().paragraph(sel.location);
    // The caret must be at the very end of the paragraph, and headings or other kinds of block
    // don't convert.
    if (sel.location != p.content.end() || !view.structure().block(p.content.location)->kind().isParagraph()
        || !isSlashSignature(view.string().mid(p.content.location, p.content.length)))
        return false;
    // Stored before the command is sent, so that whatever handles it finds the range. The typed
    // text stays in the note until a picture replaces it.
    view.pendingSlashSignature() = p.content;
    EditorRoute::send(view, EditorCommand::tovraInsertSignature);
    return true;
}

std::optional<TextRange> insertSignedCopy(TovraTextView &view, const Block &block, const QString &originalID,
                                          std::optional<qsizetype> near)
{
    using namespace StructureEditing;
    if (!view.isEditable() || view.length() == 0)
        return std::nullopt;
    std::optional<TovraTextView::ResourceParagraph> original;
    if (near)
        original = signedOriginalAt(view, *near, originalID);
    const QString &text = view.textStorage().text().string();
    // Goes through the attachment characters from the top and stops at the first match, so of
    // several copies of the PDF the topmost is used unless `near` names another.
    for (qsizetype i = 0; !original && i < text.size(); ++i)
        if (text[i] == QChar(Projection::attachmentCharacter))
            original = signedOriginalAt(view, i, originalID);
    if (!original)
        return std::nullopt;
    const auto list = continued(blockOf(view, original->paragraph)->list());
    const auto copyBlock = std::make_shared<const BlockAttribute>(block.kind, std::nullopt, false, list, std::nullopt);
    const QString paragraph = QString(QChar(Projection::attachmentCharacter)) + newline;
    const Projection::Paragraph &p = original->paragraph;
    // After the terminator, or a terminator of our own when the original is the last paragraph.
    const qsizetype at = p.hasTerminator ? p.full().end() : p.content.end();
    AttributedText replacement;
    if (p.hasTerminator) {
        replacement = blockText(view, paragraph, copyBlock);
    } else {
        // The added newline ends the original's paragraph and so carries the original's block; the
        // copy becomes the last paragraph, without a terminator.
        replacement = blockText(view, newline, blockOf(view, p));
        replacement.append(blockText(view, QString(QChar(Projection::attachmentCharacter)), copyBlock));
    }
    // For an original at 40 the copy lands at 42 either way: with a terminator at 41 the insertion
    // is at 42, without one it is at 41 and our newline comes first.
    const TextRange copy(p.hasTerminator ? at : at + 1, 1);
    if (!view.replaceStructure(TextRange(at, 0), replacement, signPDFName, copy))
        return std::nullopt;
    if (view.host())
        view.host()->scrollRangeToVisible(copy);
    return copy;
}

bool canPerform(const TovraTextView &view, EditorCommand command)
{
    if (!view.isEditable() || !view.signatureProvider())
        return false;
    return command != EditorCommand::tovraSignPDF || selectedPDF(view).has_value();
}

void perform(TovraTextView &view, EditorCommand command)
{
    SignatureProvider *provider = view.signatureProvider();
    if (!canPerform(view, command) || !provider) {
        QApplication::beep();
        return;
    }
    if (command == EditorCommand::tovraSignPDF) {
        // `canPerform` has just found a selected PDF, so the value is used without another test.
        const std::optional<SelectedPDF> pdf = selectedPDF(view);
        provider->signPDF(pdf->resourceID, pdf->location, view);
        return;
    }
    // The menu opens under the selection's first line, at its left end, given in the widget
    // that shows the text where it is scrolled to.
    const EventEditing::CaretAnchor anchor = EventEditing::caretAnchor(view);
    // Outside a window there is no place on screen to give, and the provider gets an empty
    // rectangle.
    const QRectF line = view.host() && view.host()->isInWindow() ? anchor.rect : QRectF();
    provider->insertSignature(view, anchor.widget, line);
}

} // namespace tovra::SignatureEditing
