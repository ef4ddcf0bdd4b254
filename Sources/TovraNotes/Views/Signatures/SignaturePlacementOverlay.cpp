/*
 * Draws the placed signatures over the pages and lets mouse, keyboard and assistive tools select,
 * move, resize and remove them. The session holds the placements, the selection and the gestures;
 * the overlay keeps the current drag and asks the page view to convert between page and widget
 * coordinates. Input goes through `hit` or `handleKey` to the session, whose signals bring a
 * repaint. A mouse drag opens a gesture on press and closes it on release. Page rectangles have y
 * growing upwards and widget rectangles downwards, so signs flip between the two.
 */
#include "TovraNotes/Views/Signatures/SignaturePlacementOverlay.h"

#include <QtGui/QAccessible>
#include <QtGui/QAccessibleInterface>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cmath>

namespace tovra {

// ---- Accessibility of the placements ----

namespace {

// One placement, spoken as "<name> on page <n>", with Remove and Select.
class PlacementAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PlacementAccessible(SignaturePlacementOverlay *overlay, QUuid id) : m_overlay(overlay), m_id(id) {}

    // Looks the placement up by id on each call instead of keeping a pointer, so moves and resizes
    // show at once and a removed placement yields none, which `isValid` reports.
    std::optional<PDFSigningSession::Placement> placement() const
    {
        if (!m_overlay)
            return std::nullopt;
        for (const PDFSigningSession::Placement &p : m_overlay->session().placements())
            if (p.id == m_id)
                return p;
        return std::nullopt;
    }
    bool isValid() const override { return placement().has_value(); }
    // A placement is no QObject, so Qt cannot find this interface through one;
    // `OverlayAccessible::child` registers it by hand for that reason.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_overlay ? m_overlay->window()->windowHandle() : nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_overlay ? QAccessible::queryAccessibleInterface(m_overlay.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const auto p = placement();
        if (t != QAccessible::Name || !p || !m_overlay)
            return {};
        return PDFSigningSession::accessibilityLabel(*p, m_overlay->names());
    }
    void setText(QAccessible::Text, const QString &) override {}
    // Screen coordinates, as Qt expects of accessible rectangles; empty when the placement or the
    // overlay is gone or its page cannot be located.
    QRect rect() const override
    {
        const auto p = placement();
        const auto r = p && m_overlay ? m_overlay->viewRect(*p) : std::nullopt;
        return r ? QRect(m_overlay->mapToGlobal(r->topLeft().toPoint()), r->size().toSize()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        const auto p = placement();
        s.selected = p && m_overlay && m_overlay->session().selection() == p->id;
        return s;
    }
    // The cast matters: with two base classes the action part sits at its own address, and a plain
    // `this` turned into `void *` would point at the wrong one.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {QStringLiteral("Remove"), QStringLiteral("Select")}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    // The names compared here must match `actionNames`. An action on a placement already removed
    // does nothing.
    void doAction(const QString &name) override
    {
        if (!m_overlay || !isValid())
            return;
        if (name == u"Remove") {
            m_overlay->session().remove(m_id);
        } else if (name == u"Select") {
            // Selection comes before focus, because `focusPlacements` scrolls to whichever
            // placement is selected.
            m_overlay->session().setSelection(m_id);
            m_overlay->focusPlacements();
        }
        m_overlay->update();
    }

private:
    // Becomes null when the overlay is destroyed, which an assistive client's reference to this
    // interface may outlast.
    QPointer<SignaturePlacementOverlay> m_overlay;
    QUuid m_id;
};

// The overlay: a group "Signatures placed" whose children are the placements shown.
class OverlayAccessible : public QAccessibleWidget {
public:
    explicit OverlayAccessible(SignaturePlacementOverlay *overlay)
        : QAccessibleWidget(overlay, QAccessible::Grouping, QStringLiteral("Signatures placed"))
    {
    }
    // Registered interfaces belong to Qt's accessibility cache, so they are deleted through it by
    // their id; a plain `delete` would leave the cache with a dangling entry.
    ~OverlayAccessible() override
    {
        for (const auto &[id, child] : m_children)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
    }
    // Ids of the placements that can be located on a page, in session order; being scrolled out of
    // sight does not exclude one. Empty until the window has a native handle. Child count and
    // indexes all derive from this list, so they agree while the session is unchanged.
    std::vector<QUuid> shown() const
    {
        auto *overlay = static_cast<SignaturePlacementOverlay *>(widget());
        std::vector<QUuid> ids;
        if (!overlay->window()->windowHandle())
            return ids;
        for (const PDFSigningSession::Placement &p : overlay->session().placements())
            if (overlay->viewRect(p))
                ids.push_back(p.id);
        return ids;
    }
    int childCount() const override { return int(shown().size()); }
    // Creates the interface on first request and returns the same one for that id afterwards, even
    // if its index has shifted: with A, B, C placed and A removed, B moves from index 1 to 0 but
    // keeps its object.
    QAccessibleInterface *child(int index) const override
    {
        const std::vector<QUuid> ids = shown();
        if (index < 0 || index >= int(ids.size()))
            return nullptr;
        auto &slot = m_children[ids[std::size_t(index)]];
        if (!slot) {
            slot = new PlacementAccessible(static_cast<SignaturePlacementOverlay *>(widget()), ids[std::size_t(index)]);
            QAccessible::registerAccessibleInterface(slot);
        }
        return slot;
    }
    // Uses `find` so that a query adds no null entries to the map, which the destructor walks. A
    // placement whose interface was never requested cannot match.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const std::vector<QUuid> ids = shown();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto it = m_children.find(ids[i]);
            if (it != m_children.end() && it->second == child)
                return int(i);
        }
        return -1;
    }

private:
    // Mutable because the const `child` fills it on demand. Entries stay after their placement is
    // removed and are freed with this object.
    mutable std::map<QUuid, PlacementAccessible *> m_children;
};

// Qt offers each factory the object's class name, namespace included, and tries others on null.
// The name and widget checks come before the static cast, which checks nothing itself.
QAccessibleInterface *signPDFAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("tovra::SignaturePlacementOverlay") && object && object->isWidgetType())
        return new OverlayAccessible(static_cast<SignaturePlacementOverlay *>(object));
    return nullptr;
}

} // namespace

// ---- SignaturePlacementOverlay ----

SignaturePlacementOverlay::SignaturePlacementOverlay(PDFSigningSession &session, PDFPageView &pages,
                                                     std::function<std::optional<QImage>(const QString &)> pictures,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_pages(&pages)
    , m_pictures(std::move(pictures))
{
    // A function-local static, so the factory is installed once per process however many overlays
    // are built.
    static const bool accessible = [] {
        QAccessible::installFactory(signPDFAccessibleFactory);
        return true;
    }();
    (void)accessible;
    // A default that returns no names, since calling an empty `std::function` would throw when a
    // label is asked for.
    names = [] { return std::map<QString, QString>(); };
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is held, and the hover cursor would not
    // follow the pointer.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Signatures placed"));
    syncFocusPolicy();
    m_outside += connect(&session, &PDFSigningSession::placementsChanged, this, [this] {
        syncFocusPolicy();
        update();
    });
    m_outside += connect(&session, &PDFSigningSession::selectionChanged, this, qOverload<>(&QWidget::update));
    m_outside += connect(&pages, &PDFPageView::geometryChanged, this, qOverload<>(&QWidget::update));
}

// With nothing placed, Tab and clicks pass the overlay by; with a placement it can take focus both
// ways.
void SignaturePlacementOverlay::syncFocusPolicy()
{
    setFocusPolicy(m_session.placements().empty() ? Qt::NoFocus : Qt::StrongFocus);
}

// The placement's rectangle in this widget's coordinates, or none when its page is outside the
// session's or the view's page range. The viewport must be an ancestor of the overlay for the
// mapping to hold. If the overlay sits 10 pixels right of the viewport's origin, that origin maps
// to x = -10 and the rectangle shifts left by 10.
std::optional<QRectF> SignaturePlacementOverlay::viewRect(const PDFSigningSession::Placement &placement) const
{
    if (!m_pages || placement.page < 0 || placement.page >= int(m_session.pages().size()) ||
        placement.page >= m_pages->pageCount())
        return std::nullopt;
    const QRectF inPages = m_pages->viewRect(placement.page, placement.rect);
    return inPages.translated(mapFrom(m_pages->viewport(), QPoint(0, 0)));
}

// The reverse of `viewRect`: a widget point becomes a page index and a point on that page, or none
// when no page is found there or the session lacks it.
std::optional<std::pair<int, QPointF>> SignaturePlacementOverlay::shownPoint(QPointF point) const
{
    if (!m_pages)
        return std::nullopt;
    const QPointF inPages = mapTo(m_pages->viewport(), point);
    const std::optional<int> page = m_pages->pageAt(inPages, true);
    if (!page || *page >= int(m_session.pages().size()))
        return std::nullopt;
    return std::pair{*page, m_pages->shownPoint(*page, inPages)};
}

std::optional<SignaturePlacementOverlay::Hit> SignaturePlacementOverlay::hit(QPointF point) const
{
    const auto &placements = m_session.placements();
    // Walks backwards because `paintEvent` draws forwards: the last placement is on top and must
    // win where two overlap.
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
        const std::optional<QRectF> rect = viewRect(*it);
        if (!rect)
            continue;
        // Only the selected placement shows a handle. It is tested before the body because it is
        // centred on the corner, half of it lying inside the rectangle, and the slop makes it
        // easier to grab than it looks.
        if (m_session.selection() == it->id) {
            const double half = handleSide / 2 + handleSlop;
            const QRectF handle(rect->right() - half, rect->bottom() - half, 2 * half, 2 * half);
            if (handle.contains(point))
                return Hit{*it, true};
        }
        if (rect->contains(point))
            return Hit{*it, false};
    }
    return std::nullopt;
}

void SignaturePlacementOverlay::revealSelection()
{
    const std::optional<PDFSigningSession::Placement> selected = m_session.selected();
    if (!selected || !m_pages)
        return;
    const std::optional<QRectF> rect = viewRect(*selected);
    if (!rect)
        return;
    // A placement partly out of sight still scrolls; one wholly inside leaves the view where it
    // is. The margin of 24 below is in page units.
    if (QRectF(this->rect()).contains(*rect))
        return;
    m_pages->goTo(selected->page, selected->rect.adjusted(-24, -24, 24, 24));
    update();
}

void SignaturePlacementOverlay::focusPlacements()
{
    syncFocusPolicy();
    setFocus(Qt::OtherFocusReason);
    revealSelection();
    update();
}

void SignaturePlacementOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    for (const PDFSigningSession::Placement &placement : m_session.placements()) {
        const std::optional<QRectF> rect = viewRect(placement);
        if (!rect || !rect->intersects(this->rect()))
            continue;
        // Without a picture the frame is still drawn, so the placement stays visible and can be
        // grabbed.
        if (const std::optional<QImage> picture = m_pictures ? m_pictures(placement.signatureID) : std::nullopt) {
            painter.save();
            painter.drawImage(*rect, *picture);
            painter.restore();
        }
        const bool selected = m_session.selection() == placement.id;
        QColor line = accent;
        if (!selected)
            line.setAlphaF(0.55f);
        QPen pen(line, selected ? 1.5 : 1.0);
        if (!selected)
            pen.setDashPattern({4, 3});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect->adjusted(-1, -1, 1, 1));
        if (selected) {
            painter.setPen(QPen(accent, 1.5));
            painter.setBrush(Qt::white);
            const QRectF handle(rect->right() - handleSide / 2, rect->bottom() - handleSide / 2, handleSide, handleSide);
            painter.drawRoundedRect(handle, 2, 2);
        }
    }
}

bool SignaturePlacementOverlay::event(QEvent *event)
{
    // Tab cycles the placements while there are two; with fewer it moves the focus on.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Handled here because `QWidget::event` spends Tab on moving the focus before
        // `keyPressEvent` gets it. Shift+Tab may arrive as Backtab or as Tab with Shift, and both
        // step backwards.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_session.selected() &&
            m_session.placements().size() >= 2) {
            m_session.selectNext(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            afterKey();
            return true;
        }
    }
    return QWidget::event(event);
}

void SignaturePlacementOverlay::mousePressEvent(QMouseEvent *event)
{
    const std::optional<Hit> h = hit(event->position());
    if (!h) {
        event->ignore(); // the pages beneath take it; the selection stays
        return;
    }
    syncFocusPolicy();
    setFocus(Qt::MouseFocusReason);
    m_session.setSelection(h->placement.id);
    // Closes any drag left without a release, so that its changes do not run into the gesture
    // begun below.
    m_drag.reset();
    m_session.endGesture();
    if (h->onHandle) {
        m_drag = Drag{h->placement.id, true, bool(event->modifiers() & Qt::ShiftModifier), {}};
        // Shift held at the press frees the proportions for the whole drag; pressed later, it does
        // so while held.
        m_session.beginGesture(QStringLiteral("Resize Signature"));
    } else if (const auto shown = shownPoint(event->position()); shown && shown->first == h->placement.page) {
        // Keeps the offset from the rectangle's corner to the pointer so the signature does not
        // jump. A corner at (100, 200) grabbed at (130, 210) gives (30, 10); moving to (150, 215)
        // then puts the corner at (120, 205).
        m_drag = Drag{h->placement.id, false, false, shown->second - h->placement.rect.topLeft()};
        m_session.beginGesture(QStringLiteral("Move Signature"));
    }
    update();
}

void SignaturePlacementOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag) {
        updateCursor(event->position());
        // Off the placements the move goes on to the pages beneath.
        if (!hit(event->position()))
            event->ignore();
        return;
    }
    const auto shown = shownPoint(event->position());
    if (!shown)
        return;
    const auto &placements = m_session.placements();
    const auto it = std::find_if(placements.begin(), placements.end(),
                                 [&](const PDFSigningSession::Placement &p) { return p.id == m_drag->id; });
    // The placement may have been removed while the button was down.
    if (it == placements.end())
        return;
    // A copy, as the calls below may change the list that the iterator points into.
    const PDFSigningSession::Placement placement = *it;
    if (!m_drag->resizing) {
        // QRectF's top-left is the shown rectangle's lower-left corner (x, y).
        m_session.move(placement.id, QRectF(shown->second - m_drag->grab, placement.rect.size()), shown->first);
        // The page under the pointer is passed along, so a move can carry a signature to another
        // page; a resize pauses while the pointer is off its own page.
        setCursor(Qt::ClosedHandCursor);
    } else if (shown->first == placement.page) {
        const double width = shown->second.x() - placement.rect.x();
        std::optional<double> height;
        // The handle is at the visual bottom while the top edge stays put, so height is top minus
        // pointer. With y = 100 and height 40 the top is 140, and a pointer at y = 80 gives 60.
        // Without a height, the session gets just the width.
        if (m_drag->free || (event->modifiers() & Qt::ShiftModifier))
            height = placement.rect.y() + placement.rect.height() - shown->second.y();
        m_session.resize(placement.id, width, height);
    }
    update();
}

void SignaturePlacementOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drag) {
        event->ignore();
        return;
    }
    m_drag.reset();
    m_session.endGesture(); // the whole drag, one step
    updateCursor(event->position());
    update();
}

// Unsetting, rather than setting an arrow, lets the cursor of the widget beneath show through.
void SignaturePlacementOverlay::updateCursor(QPointF point)
{
    const std::optional<Hit> h = hit(point);
    if (!h)
        unsetCursor();
    else
        setCursor(h->onHandle ? Qt::SizeFDiagCursor : Qt::OpenHandCursor);
}

// Returns whether the key was used; without a selection none is. Up adds to y because page
// coordinates grow upwards: Shift+Up nudges by (0, 10).
bool SignaturePlacementOverlay::handleKey(QKeyEvent *event)
{
    const std::optional<PDFSigningSession::Placement> selected = m_session.selected();
    if (!selected)
        return false;
    const double step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left: m_session.nudge(selected->id, -step, 0); return true;
    case Qt::Key_Right: m_session.nudge(selected->id, step, 0); return true;
    case Qt::Key_Up: m_session.nudge(selected->id, 0, step); return true;
    case Qt::Key_Down: m_session.nudge(selected->id, 0, -step); return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        m_session.remove(selected->id);
        // The last placement is gone and the overlay stops accepting focus, so the keyboard is
        // handed to the pages.
        if (m_session.placements().empty() && m_pages) {
            syncFocusPolicy();
            m_pages->setFocus(Qt::OtherFocusReason);
        }
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: focusNextPrevChild(event->key() == Qt::Key_Tab); return true;
    default: break;
    }
    const QString text = event->text();
    // Matched by the typed text, not the key, so it follows the keyboard layout; "=" spares Shift
    // where both share a key.
    if (text == u"+" || text == u"=") {
        m_session.resize(selected->id, selected->rect.width() * 1.1);
        return true;
    }
    if (text == u"-") {
        // The factor is 1/1.1, so minus undoes plus: 100 grows to 110 and 110 shrinks back to 100.
        m_session.resize(selected->id, selected->rect.width() * 0.9090909090909091);
        return true;
    }
    return false;
}

void SignaturePlacementOverlay::keyPressEvent(QKeyEvent *event)
{
    // Read before the key is handled, since Delete may clear the selection and the change must
    // still be announced.
    const bool hadSelection = m_session.selected().has_value();
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
    if (hadSelection)
        afterKey();
}

void SignaturePlacementOverlay::afterKey()
{
    revealSelection();
    update();
    // Qt's notice of a changed layout: the placements moved, changed size or went.
    QAccessibleEvent changed(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
}

// Cuts the connections while the members still exist; Qt's own disconnection comes in the QObject
// destructor, after they are gone.
SignaturePlacementOverlay::~SignaturePlacementOverlay() { m_outside.cut(); }

} // namespace tovra
