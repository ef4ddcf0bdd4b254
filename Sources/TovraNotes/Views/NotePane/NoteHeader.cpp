/*
 * Shows a note's title, notebook, location, tags, task badge and shortcut star, and passes changes
 * to the session and the library controllers. The notebook menu, the location button and the star
 * do not redraw themselves: they call a controller, and the signals that come back run the refresh
 * methods, so a change made elsewhere appears the same way. The title travels both ways between
 * the field and the session, and a flag in the field keeps text set by the program from counting
 * as typing. Handlers check that the session and the parts are still there before using them.
 */
#include "TovraNotes/Views/NotePane/NoteHeader.h"

#include "TovraNotes/Views/List/ListSymbols.h"

#include "TovraFoundation/UserText.h"
#include "TovraPlatform/Continuation.h"

#include "TovraEditor/FlowLayout.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraText/FieldText.h"
#include "TovraNotes/Views/TaskInspector/NoteTaskBadge.h"

#include "TovraNotes/Library/LocationController.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/NoteLocationChip.h"
#include "TovraNotes/Views/NotePane/NoteTagsField.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

TitleField::TitleField(double pointSize, bool singleLine, QWidget *parent)
    : QPlainTextEdit(parent), m_singleLine(singleLine)
{
    setObjectName(QStringLiteral("titleField"));
    setPlaceholderText(QStringLiteral("Title"));
    setAccessibleName(QStringLiteral("Note title"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A single-line title scrolls sideways and keeps its height, while the other kind wraps at the
    // field's width and grows downwards through fit.
    setLineWrapMode(singleLine ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control, so a tab character can't be typed into a title.
    setTabChangesFocus(true);
    QFont font = this->font();
    font.setPointSizeF(pointSize);
    font.setBold(true);
    setFont(font);
    document()->setDocumentMargin(0);
    QPalette palette = this->palette();
    // Lets the header's own background show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Typing that wraps onto a further line changes the document's size, and the field follows at
    // once.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TitleField::fit);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing)
            emit edited();
    });
}

// Puts a text into the field without emitting edited; this is not QWidget::show(). An equal text
// returns early, because setPlainText would move the cursor to the start and drop the undo
// history, which would hurt while the user types and the session reports the same title back.
void TitleField::show(const QString &text)
{
    if (this->text() == text)
        return;
    // What the field makes of a stored title (a "\r" read as a line break) is no edit.
    const QScopedValueRollback showing(m_showing, true);
    // textChanged is emitted inside this call, while the flag is still set. The flag goes back to
    // its former value when the function returns.
    setPlainText(text);
}

QString TitleField::text() const
{
    return fieldText(*document());
}

QSize TitleField::sizeHint() const
{
    // The plain-text layout measures its height in lines.
    const int lines = m_singleLine ? 1 : std::max(1, int(document()->documentLayout()->documentSize().height()));
    // Three wrapped lines at a line spacing of 34, with no frame, give 3 * 34 + 0 + 8 = 110; a
    // single-line field gives 34 + 8 = 42. An empty document still counts as one line.
    return {QPlainTextEdit::sizeHint().width(), lines * fontMetrics().lineSpacing() + 2 * frameWidth() + 8};
}

// Sets the height only when it differs. Setting it causes a resize event, which calls fit again,
// and the equal height ends that round.
void TitleField::fit()
{
    const int height = sizeHint().height();
    if (height != this->height())
        setFixedHeight(height);
}

void TitleField::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, since it wraps the text at the new width and the line count is
    // read after that.
    QPlainTextEdit::resizeEvent(event);
    fit();
}

// Return and Enter are swallowed with or without a submit handler, so typing can't break the title
// into lines. Line breaks that arrive by pasting are dealt with in the handler of edited.
void TitleField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onSubmit)
            onSubmit();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

namespace {

QToolButton *plainButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

} // namespace

NoteHeader::NoteHeader(const NotePaneParts &parts, EditorSession &session, Kind kind, QWidget *parent)
    : QWidget(parent), m_parts(parts), m_session(&session)
{
    setObjectName(QStringLiteral("noteHeader"));
    // On the text background, like the editor below it.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    // One line where the controls fit whole; else the tags field narrows to its least, and then
    // the controls wrap onto a second line in their order, the trailing ones at its end.
    auto *row = new FlowLayout(10, 6);
    row->setKeepsItemsWhole(true);
    column->addLayout(row);

    m_notebook = plainButton(QStringLiteral("notebookMenu"), this);
    m_notebook->setToolTip(QStringLiteral("Move to another notebook"));
    m_notebook->setPopupMode(QToolButton::InstantPopup);
    m_notebook->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont callout = m_notebook->font();
    // A button font of 10 points becomes 9.2 here; the star further down goes from 10 to 14.
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_notebook->setFont(callout);
    showNotebookStyle();
    // Starts empty. rebuildNotebookMenu fills this same menu and relies on it being there.
    m_notebook->setMenu(new QMenu(m_notebook));
    row->addWidget(m_notebook);
    m_locationChip = new NoteLocationChip(parts.location, parts.presentation, this);
    // A changed location goes through the same session call as a move to another notebook.
    m_locationChip->onChange = [this] {
        if (m_parts && m_session)
            m_session->reloadNotebook(m_parts->editor);
    };
    row->addWidget(m_locationChip);
    m_tags = new NoteTagsField(parts.tags(), session.noteID(), this);
    row->addWidget(m_tags);
    // The index exists only once the tags field has been added, so this can't move further up.
    row->setNarrowing(row->indexOf(m_tags));
    // The count is 3 at this point (notebook, location chip, tags), so the items added from here
    // on are the trailing ones: the task badge, the locating mark, the location button and the
    // star. Adding a control before this line keeps it among the leading ones.
    row->setTrailingFrom(row->count(), 0);
    m_taskBadge = new QWidget(this);
    m_taskBadge->setObjectName(QStringLiteral("taskBadge"));
    row->addWidget(m_taskBadge);
    m_taskBadge->setVisible(kind == Kind::text);
    if (kind == Kind::text) {
        auto *slot = new QHBoxLayout(m_taskBadge);
        slot->setContentsMargins(0, 0, 0, 0);
        QPointer<EditorSession> held(&session);
        // The badge gets a function instead of a text view, because the session may have no editor
        // at the time of asking. It looks the editor up at each call and returns null when there
        // is none.
        slot->addWidget(new NoteTaskBadge(parts.tasks, session.noteID(), [held]() -> TovraTextView * {
            return held && held->editorView() ? &held->editorView()->textView() : nullptr;
        }, m_taskBadge));
    }
    m_locating = new QLabel(QStringLiteral("\u2026"), this);
    m_locating->setObjectName(QStringLiteral("locating"));
    m_locating->setToolTip(QStringLiteral("Finding your location\u2026"));
    row->addWidget(m_locating);
    m_addLocation = plainButton(QStringLiteral("addLocationButton"), this);
    showAddLocationPin();
    m_addLocation->setToolTip(QStringLiteral("Add Location"));
    m_addLocation->setAccessibleName(QStringLiteral("Add Location"));
    row->addWidget(m_addLocation);
    m_star = plainButton(QStringLiteral("shortcutStar"), this);
    QFont starFont = m_star->font();
    starFont.setPointSizeF(starFont.pointSizeF() * 1.4);
    m_star->setFont(starFont);
    row->addWidget(m_star);

    const bool paper = kind == Kind::paper;
    m_title = new TitleField(paper ? 22 : 28, paper, this);
    if (paper) {
        // The text header lines up with the editor instead (alignWith).
        column->setSpacing(4);
        column->setContentsMargins(16, 10, 16, 6);
    }
    column->addWidget(m_title);

    QPointer<EditorSession> weakSession(&session);
    // Finding the location takes time and may outlast this header. The handler therefore captures
    // the parts and the session, not the header, and tests both again when the lookup ends.
    connect(m_addLocation, &QToolButton::clicked, this, [held = m_parts, weakSession] {
        if (!held || !weakSession)
            return;
        whenFinished(weakSession.data(), held->location.addCurrentLocation(weakSession->noteID()), [held, weakSession] {
            if (held && weakSession)
                weakSession->reloadNotebook(held->editor);
        });
    });
    connect(m_star, &QToolButton::clicked, this, [held = m_parts, weakSession] {
        if (held && weakSession)
            held->organization.toggleShortcut(ShortcutTarget::note(weakSession->noteID()));
    });
    connect(m_title, &TitleField::edited, this, [this] {
        // A text equal to the session's title is no change, which stops an echo between the field
        // and the session.
        if (!m_session || m_title->text() == m_session->title())
            return;
        m_session->titleChanged(m_title->text());
        // Lines split off or joined leave the field even when the title itself stays the same.
        if (m_session)
            m_title->show(m_session->title());
    });
    // Return moves on from the title to the content: to the start of the text, or to the canvas
    // when there is no editor. The canvas has to have a parent, which means it has been placed in
    // a pane.
    m_title->onSubmit = [weakSession] {
        if (!weakSession)
            return;
        if (weakSession->editorView())
            weakSession->editorView()->focusAtStart();
        else if (QWidget *canvas = weakSession->paperCanvas(); canvas && canvas->parentWidget())
            canvas->setFocus();
    };

    m_outside += connect(&session, &EditorSession::noteChanged, this, &NoteHeader::refresh);
    // For titles changed outside the field. When the change came from typing here, the field
    // already holds the text and show leaves the cursor alone.
    m_outside += connect(&session, &EditorSession::titleDidChange, this, [this] {
        if (m_session)
            m_title->show(m_session->title());
    });
    m_outside += connect(&parts.organization, &OrganizationController::notebooksChanged, this, &NoteHeader::rebuildNotebookMenu);
    // Moved from the list, the sidebar or this menu: the button and its menu take the new notebook.
    m_outside += connect(&parts.notes, &NoteController::notesMoved, this, [this](const std::vector<QString> &ids) {
        if (m_parts && m_session && std::find(ids.begin(), ids.end(), m_session->noteID()) != ids.end())
            m_session->reloadNotebook(m_parts->editor);
    });
    m_outside += connect(&parts.organization, &OrganizationController::shortcutsChanged, this, &NoteHeader::refreshStar);
    m_outside += connect(&parts.presentation, &PresentationController::locatingChanged, this, &NoteHeader::refreshLocation);
    // refreshLocation prefers the list's row for this note, so a row that comes or goes can change
    // the location shown.
    m_outside += connect(&parts.list, &NoteListController::itemsChanged, this, &NoteHeader::refreshLocation);
    // One signal serves all rows, so rows of other notes are filtered out by ID.
    m_outside += connect(&NoteItem::changes(), &NoteItemChanges::changed, this, [this](NoteItem *row) {
        if (m_session && row->id() == m_session->noteID())
            refreshLocation();
    });
    // The first fill comes last, because refresh touches every control made above.
    m_title->show(session.title());
    refresh();
}

// Applies the note's Trash state to the controls and then updates the parts that depend on the
// library. A trashed note keeps its title, tags and notebook on view but can't be changed from
// here.
void NoteHeader::refresh()
{
    const bool trashed = m_session && m_session->isTrashed();
    m_notebook->setEnabled(!trashed);
    m_locationChip->setChangesAllowed(!trashed);
    m_tags->setReadOnly(trashed);
    m_star->setEnabled(!trashed);
    m_title->setReadOnly(trashed);
    m_title->setEnabled(!trashed);
    rebuildNotebookMenu();
    refreshLocation();
    refreshStar();
}

void NoteHeader::rebuildNotebookMenu()
{
    const NotePaneParts *parts = m_parts.get();
    if (!parts || !m_session)
        return;
    const std::optional<Note> &note = m_session->note();
    m_notebook->setText(note ? asMenuText(parts->organization.notebookName(note->notebookID)) : QString());
    QMenu *menu = m_notebook->menu();
    // Clearing deletes the actions the menu owns, and their connections go with them, so repeated
    // rebuilding leaves no doubled entries or handlers.
    menu->clear();
    for (const Notebook &notebook : parts->organization.notebooks()) {
        QAction *action = menu->addAction(asMenuText(notebook.name));
        // The note's present notebook is greyed out, so a note can't be moved to where it already
        // is. Without a loaded note every entry is enabled.
        action->setEnabled(!note || note->notebookID != notebook.id);
        QPointer<EditorSession> weakSession(m_session);
        // The ID is copied into the handler, since the loop's reference is gone by the time an
        // entry is chosen.
        connect(action, &QAction::triggered, this, [held = m_parts, weakSession, id = notebook.id] {
            if (!held || !weakSession)
                return;
            // The header follows the move as it follows one made elsewhere (notesMoved).
            held->notes.moveNotes({weakSession->noteID()}, id);
        });
    }
}

void NoteHeader::refreshLocation()
{
    const NotePaneParts *parts = m_parts.get();
    if (!parts || !m_session)
        return;
    const QString &id = m_session->noteID();
    // The list row wins over the session's row, even when it has no location.
    std::optional<NoteLocation> location;
    if (const NoteItemPtr row = parts->list.item(id))
        location = row->location();
    else if (m_session->note())
        location = m_session->note()->location;
    m_locationChip->setLocation(id, location);
    const std::optional<QString> &locating = parts->presentation.locating();
    // False while nothing is being located, since an empty optional equals no ID.
    const bool here = locating == id;
    m_locating->setVisible(here);
    // With no location set and the note not trashed there are three cases. While this note is
    // being located, the mark replaces the button. While another note is, the button shows but is
    // disabled. While none is, it can be clicked. A note with a location or in the Trash has no
    // button.
    m_addLocation->setVisible(!here && !location && !m_session->isTrashed());
    m_addLocation->setEnabled(!locating);
}

// The icons are drawn in a fixed colour, so a new palette does not reach them by itself and they
// are made again. The event can arrive while the constructor is still running, before the buttons
// exist.
void NoteHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    if (m_addLocation)
        showAddLocationPin();
    if (m_notebook)
        showNotebookStyle();
}

// Reads the header's palette but writes only the button's, so it does not set off the header's
// changeEvent again.
void NoteHeader::showNotebookStyle()
{
    // The label and its book in the secondary colour of the scheme shown.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QPalette own = m_notebook->palette();
    own.setColor(QPalette::ButtonText, secondary);
    own.setColor(QPalette::WindowText, secondary);
    m_notebook->setPalette(own);
    m_notebook->setIcon(listSymbolIcon(QStringLiteral("book.closed"), secondary));
}

void NoteHeader::showAddLocationPin()
{
    // Drawn in the secondary colour of the scheme shown, again when the scheme changes.
    m_addLocation->setIcon(locationPinIcon(palette().color(QPalette::PlaceholderText)));
}

void NoteHeader::refreshStar()
{
    const NotePaneParts *parts = m_parts.get();
    if (!parts || !m_session)
        return;
    const bool shortcut = parts->organization.isShortcut(ShortcutTarget::note(m_session->noteID()));
    m_star->setText(shortcut ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    // Gold when set, else the secondary role, which follows a change of scheme.
    QPalette gold;
    if (shortcut)
        gold.setColor(QPalette::ButtonText, QColor(0xE8, 0xB0, 0x00));
    // Without a shortcut this palette is a default one with nothing set, which removes an earlier
    // gold and lets the button inherit its colours again.
    m_star->setPalette(gold);
    m_star->setForegroundRole(shortcut ? QPalette::ButtonText : QPalette::PlaceholderText);
    const QString help = shortcut ? QStringLiteral("Remove from Shortcuts") : QStringLiteral("Add to Shortcuts");
    m_star->setToolTip(help);
    // The button's text is only a star character, so the spoken name has to change along with the
    // tooltip.
    m_star->setAccessibleName(help);
}

// The 34 is the 5 added at the left plus the right margin of 29, so the room between the margins
// equals the maximum content width. With an inset of 20 and a width of 700, the left margin is 25,
// the maximum width 754, and 754 - 25 - 29 leaves 700.
void NoteHeader::alignWith(double horizontalInset, double maxContentWidth)
{
    layout()->setContentsMargins(int(horizontalInset + 5), 14, 29, 2);
    setMaximumWidth(int(maxContentWidth + horizontalInset + 34));
}

// Cut before the child widgets are destroyed, so a late signal can't run a refresh on controls
// that are already gone.
NoteHeader::~NoteHeader() { m_outside.cut(); }

} // namespace tovra
