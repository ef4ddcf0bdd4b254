// Links in a text view: finding the link at a position, setting and removing links as
// undoable edits, the Add/Edit Link sheet, opening links (note links through the view's
// note-link opener, other addresses through the system after the link policy), copying a
// link, linking a typed address, Ctrl-click and the pointing-hand cursor, and the link
// items of the context menu. Main thread only.
#pragma once

#include "TovraEditor/EditorCommands.h"
#include "TovraEditor/TovraTextView.h"

#include <QtWidgets/QDialog>

#include <optional>

class QAction;
class QLineEdit;
class QMenu;

namespace tovra {

namespace LinkEditing {

struct Link {
    TextRange range;
    QString href;
};

// The link at an index, else at the index before it.
std::optional<Link> link(const TovraTextView &view, qsizetype index);
// Sets (or without an address removes) the link on a range as one undo step. Code blocks,
// atoms, terminators and attachment characters stay unlinked; linked runs lose inline code.
void setLink(TovraTextView &view, const std::optional<QString> &href, TextRange range, const QString &actionName);
// The range the sheet edits: the selection, or the link at the caret.
TextRange linkTarget(const TovraTextView &view);
// Opens the sheet (window-modal on the view's window); "Add" or "Save" applies the link.
void addLink(TovraTextView &view);
// Normalises typed text ("mailto:" or "https://" put in front) and links the range, or
// inserts the address as linked text at an empty range. Refused text beeps.
void applyLink(TovraTextView &view, const QString &text, TextRange range);
void removeLink(TovraTextView &view);
void openLink(TovraTextView &view, const CommandSender &sender);
// Note links to NoteLinkEditing; other addresses to the system when the policy allows.
void open(TovraTextView &view, const std::optional<QString> &href);
void copyLink(const CommandSender &sender);
std::optional<qsizetype> characterIndex(const TovraTextView &view, QPointF point);
// Links an address typed just before `end` (a space, a tab or Return follows it).
void autolinkWord(TovraTextView &view, qsizetype end);
// Whether the point is over linked text.
bool isOverLink(const TovraTextView &view, QPointF point);
// The tool tip of the linked text under the point (a note link's says how to open it); empty
// where there is none.
QString toolTipAt(const TovraTextView &view, QPointF point);
// Ctrl with a single click on a link opens it; true when the click was taken.
bool handleLinkClick(TovraTextView &view, const TovraTextView::MouseEvent &event);
// "Open Link", "Copy Link", "Edit Link…", "Remove Link" and a separator, parented to
// `parent`; none when no link is under the point. A link that the selection doesn't reach
// becomes the selection, so the items act on the clicked link.
QList<QAction *> linkMenuItems(TovraTextView &view, QPointF point, QObject *parent);
// An address on the paste board that could prefill the sheet.
std::optional<QString> linkFromPasteboard();

} // namespace LinkEditing

// The Add/Edit Link sheet.
class LinkSheet : public QDialog {
    Q_OBJECT
public:
    LinkSheet(bool existing, const QString &address, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QString address() const;

private:
    QLineEdit *m_field;
};

} // namespace tovra
