/*
 * Makes links from headings, and linked text from pasted link addresses. Both the command and the
 * menu go through headingLink, which decides whether a place has a link. The menu stores its
 * location as text in the command's sender, and the command reads it back from there, so it acts
 * on the heading the menu was opened for even when the caret is elsewhere. A paste runs the other
 * way: the address is parsed, a title is looked up for it, and the selection is replaced in one
 * undoable edit.
 */
#include "TovraEditor/HeadingLinks.h"

#include "TovraEditor/Clipboard.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/Folding.h"
#include "TovraEditor/LinkEditing.h"
#include "TovraEditor/TableOfContents.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>

namespace tovra::HeadingLinks {

namespace {

const QString headingCopyName = QStringLiteral("Copy Link to Heading");

QString headingText(const TovraTextView &view, const Projection::Paragraph &p)
{
    QString text = view.string().mid(p.content.location, p.content.length);
    text.replace(QChar(Projection::lineSeparator), QLatin1Char(' '));
    return text;
}

} // namespace

std::optional<HeadingLink> headingLink(const TovraTextView &view, qsizetype location)
{
    // An empty text still has one valid place, 0. In a text of ten characters 0 to 9 pass and 10
    // is refused, so the block lookup below gets a location inside the text.
    if (!view.noteID() || location < 0 || (view.length() == 0 ? location > 0 : location >= view.length()))
        return std::nullopt;
    const BlockAttribute::Pointer block = view.structure().block(location);
    if (!block->kind().isHeading() || !block->anchorID())
        return std::nullopt;
    return HeadingLink{headingText(view, view.structure().paragraph(location)), NoteLink{*view.noteID(), block->anchorID()}};
}

qsizetype location(const TovraTextView &view, const CommandSender &sender)
{
    // Text that is no number falls through to the selection, just as a sender without text does.
    if (const auto represented = sender.menuString()) {
        bool ok = false;
        const qlonglong at = represented->toLongLong(&ok);
        if (ok)
            return qsizetype(at);
    }
    return view.selection().selectedRange().location;
}

void copyLinkToHeading(TovraTextView &view, const CommandSender &sender)
{
    const auto heading = headingLink(view, location(view, sender));
    if (!heading) {
        EditorCommands::beep(view);
        return;
    }
    AppPasteboard::copy([&](QMimeData &data) {
        Clipboard::writeLink(heading->text, heading->link.href(), data);
        return true;
    });
}

QList<QAction *> headingMenuItems(TovraTextView &view, QPointF point, QObject *parent)
{
    // The caret's place serves when there is no host or no character under the point.
    qsizetype at = view.selection().selectedRange().location;
    if (view.host())
        if (const auto index = view.host()->characterIndex(point))
            at = *index;
    const auto heading = headingLink(view, at);
    if (!heading)
        return {};
    const bool collapsed = view.structure().block(at)->collapsed();
    auto *copyItem = new QAction(headingCopyName, parent);
    copyItem->setObjectName(selectorName(EditorCommand::tovraCopyLinkToHeading));
    copyItem->setData(QString::number(at));
    const CommandSender sender = CommandSender::menuItem(0, QString::number(at));
    // The item is the connection's context, so the connection ends with it. The sender is copied
    // into the lambda, but the view is held by reference and must outlive the item.
    QObject::connect(copyItem, &QAction::triggered, copyItem,
                     [&view, sender] { EditorRoute::send(view, EditorCommand::tovraCopyLinkToHeading, sender); });
    auto *foldItem =
        new QAction(collapsed ? QStringLiteral("Expand Section") : QStringLiteral("Collapse Section"), parent);
    foldItem->setObjectName(QStringLiteral("foldFromMenu:"));
    QObject::connect(foldItem, &QAction::triggered, foldItem, [&view, at] { foldFromMenu(view, at); });
    auto *separator = new QAction(parent);
    separator->setSeparator(true);
    return {copyItem, foldItem, separator};
}

void foldFromMenu(TovraTextView &view, qsizetype location)
{
    // The location was taken when the menu was built, so it is checked again against the text as
    // it is now.
    if (location < 0 || location >= view.length())
        return;
    // setFold is given no location, so the caret first goes to the end of the heading's own
    // content. It stays there even when folding fails.
    view.selection().setSelectedRange(TextRange(view.structure().paragraph(location).content.end(), 0));
    if (!Folding::setFold(view, std::nullopt))
        EditorCommands::beep(view);
}

bool pasteNoteLinkText(TovraTextView &view, const QMimeData &data)
{
    if (data.hasFormat(Clipboard::fragmentType()) || data.hasHtml() || Clipboard::rtf(data) || !data.hasText())
        return false;
    const auto link = NoteLink::fromHref(data.text().trimmed());
    if (!link)
        return false;
    // Only an anchor in this very note is looked up as a heading. A link to another note takes
    // that note's title, with or without an anchor.
    const bool intoThisNote = link->anchorID && view.noteID() && *view.noteID() == link->noteID;
    std::optional<QString> title;
    if (intoThisNote) {
        // As the outline lists the heading: the blanks around its text left out.
        std::vector<OutlineEntry> built;
        // Points at the live outline when the view has a table of contents, which saves a copy;
        // otherwise one is built from the text for this paste.
        const std::vector<OutlineEntry> *outline = &built;
        if (TableOfContents *contents = TableOfContents::of(view))
            outline = &contents->outline();
        else
            built = TableOfContents::buildOutline(view.textStorage().text());
        for (const OutlineEntry &entry : *outline)
            if (entry.anchorID == link->anchorID) {
                title = entry.text;
                break;
            }
    } else if (NoteLinking *linking = view.noteLinking()) {
        title = linking->noteTitle(link->noteID);
    }
    QString label;
    if (title && !TextSanitizer::trimSpacesAndTabs(*title).isEmpty())
        label = *title;
    else
        label = intoThisNote ? QStringLiteral("Untitled heading") : QStringLiteral("Linked note");
    const TextRange sel = view.selection().selectedRange();
    const BlockAttribute::Pointer block = view.structure().block(sel.location);
    // Checked before anything is changed, so a refused paste leaves the text as it was.
    if (block->kind().isCodeBlock() || block->kind().isAtom())
        return false;
    label = TextSanitizer::sanitize(label);
    // A line feed would split the label, so it becomes a blank and the link stays in one
    // paragraph.
    label.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const AttributeSet attributes = view.style().typingAttributes(
        block, view.selection().typingMarks().subtracting(MarkSet::code), link->href(), TextColors::none());
    view.pipeline().markStructural();
    // A change the view refuses still counts as handled: true is returned and no other reader
    // tries the paste. After an edit the caret follows the label, so 8 characters pasted at 5
    // leave it at 13.
    if (view.shouldChangeText(sel, label)) {
        view.replaceCharacters(sel, AttributedText(label, attributes));
        view.didChangeText();
        view.undoManager().setActionName(QStringLiteral("Paste"));
        view.selection().setSelectedRange(TextRange(sel.location + label.size(), 0));
    }
    return true;
}

} // namespace tovra::HeadingLinks
