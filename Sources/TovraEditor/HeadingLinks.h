// Links to headings and pasted note links: the link of a heading with an anchor in a note with
// an id, Copy Link to Heading, the heading items of the text view's context menu (copy the
// link, expand or collapse the section), and a pasted note-link address becoming the linked
// title of its note or heading. Main thread only.
#pragma once

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TovraTextView.h"

#include <QtCore/QList>

class QAction;
class QMimeData;
class QObject;

namespace tovra::HeadingLinks {

struct HeadingLink {
    QString text; // the heading's text, hard breaks as blanks
    NoteLink link;
};

// None unless the paragraph at `location` is a heading with an anchor and the view has a note id.
std::optional<HeadingLink> headingLink(const TovraTextView &view, qsizetype location);
// A menu item's location (its represented integer), else the selection's start.
qsizetype location(const TovraTextView &view, const CommandSender &sender);
// Writes the heading's link to the clipboard; beeps when there is none.
void copyLinkToHeading(TovraTextView &view, const CommandSender &sender);
// "Copy Link to Heading", "Expand Section" or "Collapse Section", and a separator, for the
// heading under `point` (view coordinates); empty when it has no link.
QList<QAction *> headingMenuItems(TovraTextView &view, QPointF point, QObject *parent);
// Toggles the fold of the section whose heading is at `location`; beeps when it can't.
void foldFromMenu(TovraTextView &view, qsizetype location);
// A note-link address pasted as plain text alone (no fragment, HTML or RTF) becomes the
// linked title of its note or heading ("Paste"). False leaves the paste to the other readers.
bool pasteNoteLinkText(TovraTextView &view, const QMimeData &data);

} // namespace tovra::HeadingLinks
