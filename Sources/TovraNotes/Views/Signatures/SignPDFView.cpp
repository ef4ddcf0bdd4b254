#include "TovraNotes/Views/Signatures/SignPDFView.h"

#include "TovraNotes/Services/SignatureService.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/Signatures/SignatureCaptureView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/SignatureWriter.h"

#include <QtCore/QException>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleInterface>
#include <QtGui/QWindow>
#include <QtWidgets/QAccessibleWidget>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <cmath>

namespace tovra {

namespace {

constexpr int signPDFMargin = 12; // around the column of pages and between pages

QFrame *signPDFDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// ---- PDFPageView ----

PDFPageView::PDFPageView(std::shared_ptr<PDFPageSource> source, std::vector<QSizeF> sizes, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_source(std::move(source))
    , m_sizes(std::move(sizes))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(viewport()->backgroundRole(), QColor(0x8e, 0x8e, 0x93)); // the desk under the pages
    viewport()->setPalette(p);
    verticalScrollBar()->setSingleStep(24);
    relayout();
}

double PDFPageView::scale() const
{
    double widest = 1;
    for (const QSizeF &size : m_sizes)
        widest = std::max(widest, size.width());
    const int width = viewport()->width() - 2 * signPDFMargin;
    return std::max(0.05, double(width) / widest);
}

void PDFPageView::relayout()
{
    const double s = scale();
    m_tops.clear();
    double y = signPDFMargin;
    for (const QSizeF &size : m_sizes) {
        m_tops.push_back(y);
        y += size.height() * s + signPDFMargin;
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(y)) - viewport()->height()));
    m_painted.clear();
    viewport()->update();
    emit geometryChanged();
}

QRectF PDFPageView::pageFrame(int page) const
{
    if (page < 0 || page >= pageCount() || std::size_t(page) >= m_tops.size())
        return {};
    const double s = scale();
    const QSizeF size = m_sizes[std::size_t(page)] * s;
    const double x = (viewport()->width() - size.width()) / 2;
    return QRectF(x, m_tops[std::size_t(page)] - verticalScrollBar()->value(), size.width(), size.height());
}

std::optional<int> PDFPageView::pageAt(QPointF point, bool nearest) const
{
    std::optional<int> best;
    double bestDistance = 0;
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF frame = pageFrame(i);
        if (frame.contains(point))
            return i;
        const double dx = std::max({frame.left() - point.x(), 0.0, point.x() - frame.right()});
        const double dy = std::max({frame.top() - point.y(), 0.0, point.y() - frame.bottom()});
        const double distance = dx * dx + dy * dy;
        if (nearest && (!best || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QRectF PDFPageView::viewRect(int page, const QRectF &shown) const
{
    const QRectF frame = pageFrame(page);
    const double s = scale();
    return QRectF(frame.left() + shown.x() * s, frame.bottom() - (shown.y() + shown.height()) * s, shown.width() * s,
                  shown.height() * s);
}

QPointF PDFPageView::shownPoint(int page, QPointF point) const
{
    const QRectF frame = pageFrame(page);
    const double s = scale();
    return QPointF((point.x() - frame.left()) / s, (frame.bottom() - point.y()) / s);
}

void PDFPageView::goTo(int page, const QRectF &shown)
{
    const QRectF rect = viewRect(page, shown);
    if (rect.isNull())
        return;
    QScrollBar *bar = verticalScrollBar();
    if (rect.top() < 0)
        bar->setValue(bar->value() + int(std::floor(rect.top())));
    else if (rect.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(std::min(rect.bottom() - viewport()->height(), rect.top()))));
}

std::optional<std::pair<int, QPointF>> PDFPageView::visibleCenter() const
{
    const std::optional<int> page = pageAt(QRectF(viewport()->rect()).center(), true);
    if (!page)
        return std::nullopt;
    const QSizeF size = m_sizes[std::size_t(*page)];
    const QPointF a = shownPoint(*page, QPointF(0, viewport()->height()));
    const QPointF b = shownPoint(*page, QPointF(viewport()->width(), 0));
    const QRectF visible = QRectF(QPointF(a.x(), a.y()), QPointF(b.x(), b.y())).normalized() &
                           QRectF(0, 0, size.width(), size.height());
    if (visible.width() > 1 && visible.height() > 1)
        return std::pair{*page, visible.center()};
    return std::pair{*page, QPointF(size.width() * 0.5, size.height() * 0.5)};
}

void PDFPageView::request(int page, int pixelWidth)
{
    if (!m_source || m_pending.contains(page))
        return;
    m_pending.insert(page);
    const QSizeF size = m_sizes[std::size_t(page)];
    const int longSide = int(std::lround(pixelWidth * std::max(1.0, size.height() / std::max(size.width(), 1.0))));
    whenFinished(this, SharedPool::async([source = m_source, page, longSide] { return source->render(page, longSide); }),
                 [this, page](QFuture<std::optional<QImage>> done) {
                     m_pending.remove(page);
                     QImage picture;
                     if (!done.isCanceled() && done.result())
                         picture = *done.result();
                     // A picture that didn't come is kept as blank paper rather than asked again.
                     if (picture.isNull()) {
                         const QRectF frame = pageFrame(page);
                         picture = QImage(std::max(1, int(frame.width())), std::max(1, int(frame.height())),
                                          QImage::Format_RGB32);
                         picture.fill(Qt::white);
                         picture.setText(QStringLiteral("blank"), QStringLiteral("1"));
                     }
                     m_pictures[page] = picture;
                     viewport()->update();
                 });
}

int PDFPageView::wantedWidth(const QRectF &frame) const
{
    return std::max(1, int(std::lround(frame.width() * devicePixelRatioF())));
}

bool PDFPageView::hasPicture(int page, int wanted) const
{
    const auto it = m_pictures.find(page);
    return it != m_pictures.end() &&
           (std::abs(it->second.width() - wanted) <= 1 || it->second.text(QStringLiteral("blank")) == u"1");
}

void PDFPageView::requestVisible()
{
    const QRectF visible = viewport()->rect();
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF frame = pageFrame(i);
        const int wanted = wantedWidth(frame);
        if (frame.intersects(visible) && !hasPicture(i, wanted))
            request(i, wanted);
    }
}

void PDFPageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF visible = viewport()->rect();
    for (int i = 0; i < pageCount(); ++i) {
        const QRectF frame = pageFrame(i);
        if (!frame.intersects(visible))
            continue;
        // The shadow shows only right of and below the page.
        const QColor shadow(0, 0, 0, 40);
        painter.fillRect(QRectF(frame.right(), frame.top() + 2, 1, frame.height()), shadow);
        painter.fillRect(QRectF(frame.left() + 1, frame.bottom(), frame.width(), 2), shadow);
        const int wanted = wantedWidth(frame);
        const auto it = m_pictures.find(i);
        if (it == m_pictures.end()) {
            painter.fillRect(frame, Qt::white);
            request(i, wanted);
            continue;
        }
        // A picture made for this very size goes on whole pixels, unscaled; any other is
        // stretched over the paper until its own size comes.
        painter.fillRect(frame, Qt::white);
        const QImage &picture = it->second;
        if (devicePixelRatioF() == 1 && std::abs(picture.width() - frame.width()) <= 1 &&
            std::abs(picture.height() - frame.height()) <= 1)
            painter.drawImage(QPointF(std::round(frame.x()), std::round(frame.y())), picture);
        else
            painter.drawImage(frame, picture);
        if (hasPicture(i, wanted)) {
            if (!m_painted.contains(i)) {
                m_painted.insert(i);
                emit pagePainted(i);
            }
            continue;
        }
        request(i, wanted);
    }
}

void PDFPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    if (isVisible())
        requestVisible();
}

// The first pictures are asked for as the pages show, not a paint later.
void PDFPageView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    requestVisible();
}

void PDFPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    emit geometryChanged();
}

// ---- Accessibility of the placements ----

namespace {

// One placement, spoken as "<name> on page <n>", with Remove and Select.
class PlacementAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PlacementAccessible(SignaturePlacementOverlay *overlay, QUuid id) : m_overlay(overlay), m_id(id) {}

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
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {QStringLiteral("Remove"), QStringLiteral("Select")}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (!m_overlay || !isValid())
            return;
        if (name == u"Remove") {
            m_overlay->session().remove(m_id);
        } else if (name == u"Select") {
            m_overlay->session().setSelection(m_id);
            m_overlay->focusPlacements();
        }
        m_overlay->update();
    }

private:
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
    ~OverlayAccessible() override
    {
        for (const auto &[id, child] : m_children)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
    }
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
    mutable std::map<QUuid, PlacementAccessible *> m_children;
};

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
    static const bool accessible = [] {
        QAccessible::installFactory(signPDFAccessibleFactory);
        return true;
    }();
    (void)accessible;
    names = [] { return std::map<QString, QString>(); };
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Signatures placed"));
    syncFocusPolicy();
    connect(&session, &PDFSigningSession::placementsChanged, this, [this] {
        syncFocusPolicy();
        update();
    });
    connect(&session, &PDFSigningSession::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&pages, &PDFPageView::geometryChanged, this, qOverload<>(&QWidget::update));
}

void SignaturePlacementOverlay::syncFocusPolicy()
{
    setFocusPolicy(m_session.placements().empty() ? Qt::NoFocus : Qt::StrongFocus);
}

std::optional<QRectF> SignaturePlacementOverlay::viewRect(const PDFSigningSession::Placement &placement) const
{
    if (!m_pages || placement.page < 0 || placement.page >= int(m_session.pages().size()) ||
        placement.page >= m_pages->pageCount())
        return std::nullopt;
    const QRectF inPages = m_pages->viewRect(placement.page, placement.rect);
    return inPages.translated(mapFrom(m_pages->viewport(), QPoint(0, 0)));
}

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
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
        const std::optional<QRectF> rect = viewRect(*it);
        if (!rect)
            continue;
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
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_session.selected() &&
            m_session.placements().size() >= 2) {
            m_session.selectNext(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            revealSelection();
            update();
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
    m_drag.reset();
    if (h->onHandle) {
        m_drag = Drag{h->placement.id, true, bool(event->modifiers() & Qt::ShiftModifier), {}};
    } else if (const auto shown = shownPoint(event->position()); shown && shown->first == h->placement.page) {
        m_drag = Drag{h->placement.id, false, false, shown->second - h->placement.rect.topLeft()};
    }
    update();
}

void SignaturePlacementOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag) {
        updateCursor(event->position());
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
    if (it == placements.end())
        return;
    const PDFSigningSession::Placement placement = *it;
    if (!m_drag->resizing) {
        // QRectF's top-left is the shown rectangle's lower-left corner (x, y).
        m_session.move(placement.id, QRectF(shown->second - m_drag->grab, placement.rect.size()), shown->first);
        setCursor(Qt::ClosedHandCursor);
    } else if (shown->first == placement.page) {
        const double width = shown->second.x() - placement.rect.x();
        std::optional<double> height;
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
    updateCursor(event->position());
    update();
}

void SignaturePlacementOverlay::updateCursor(QPointF point)
{
    const std::optional<Hit> h = hit(point);
    if (!h)
        unsetCursor();
    else
        setCursor(h->onHandle ? Qt::SizeFDiagCursor : Qt::OpenHandCursor);
}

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
    if (text == u"+" || text == u"=") {
        m_session.resize(selected->id, selected->rect.width() * 1.1);
        return true;
    }
    if (text == u"-") {
        m_session.resize(selected->id, selected->rect.width() * 0.9090909090909091);
        return true;
    }
    return false;
}

void SignaturePlacementOverlay::keyPressEvent(QKeyEvent *event)
{
    const bool hadSelection = m_session.selected().has_value();
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
    if (hadSelection) {
        revealSelection();
        update();
    }
}

// ---- PDFSigningWindow ----

QString PDFSigningWindow::failureText(PDFSignerError::Failure failure)
{
    switch (failure) {
    case PDFSignerError::Failure::unreadable:
        return QStringLiteral("This PDF can't be signed: TovraNotes couldn't read it.");
    case PDFSignerError::Failure::encrypted:
        return QStringLiteral(
            "This PDF is password-protected. Remove its password in another app, then attach it again to sign it.");
    case PDFSignerError::Failure::noSuchPage:
    case PDFSignerError::Failure::invalidPlacement:
    case PDFSignerError::Failure::missingImage:
    case PDFSignerError::Failure::invalidImage: break;
    }
    return QStringLiteral("Couldn't sign the PDF.");
}

QString PDFSigningWindow::failureSymbol(PDFSignerError::Failure failure)
{
    return failure == PDFSignerError::Failure::encrypted ? QStringLiteral("lock.doc")
                                                         : QStringLiteral("doc.questionmark");
}

PDFSigningWindow *PDFSigningWindow::present(PDFSigningSession *session, SignatureService &service, QWidget *parent,
                                            Save save, std::function<void(std::optional<QString>)> completion)
{
    QWidget *owner = parent ? parent->window() : nullptr;
    auto *window = new PDFSigningWindow(session, service, std::move(save), owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->m_completion = std::move(completion);
    if (owner) {
        window->setWindowModality(Qt::WindowModal);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

PDFSigningWindow::PDFSigningWindow(PDFSigningSession *session, SignatureService &service, Save save, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_service(service)
    , m_save(std::move(save))
{
    session->setParent(this);
    setWindowTitle(QStringLiteral("Sign \u201C") + session->filename() + QStringLiteral("\u201D"));
    setMinimumSize(620, 480);
    resize(860, 720);
    capture = [this](std::function<void(std::optional<Signature>)> done) {
        SignatureCaptureWindow::present(m_service, SignatureCaptureModel::Purpose::use(), this, std::move(done));
    };
    showMenu = [](QMenu *menu) { menu->popup(QCursor::pos()); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(session->openFailure() ? buildFailure(*session->openFailure()) : buildEditor());
    connect(session, &PDFSigningSession::placementsChanged, this, &PDFSigningWindow::sync);
    connect(session, &PDFSigningSession::selectionChanged, this, &PDFSigningWindow::sync);
    connect(session, &PDFSigningSession::savingChanged, this, &PDFSigningWindow::sync);
    connect(session, &PDFSigningSession::errorMessageChanged, this, &PDFSigningWindow::sync);
    sync();
}

QWidget *PDFSigningWindow::buildEditor()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 10, 16, 10);
    toolbar->setSpacing(10);
    auto *add = new QPushButton(paneSymbol(QStringLiteral("signature"), this), QStringLiteral("Add Signature"), content);
    add->setObjectName(QStringLiteral("addSignature"));
    add->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    add->setToolTip(QStringLiteral("Place your signature in the middle of the page shown"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &PDFSigningWindow::addSignature);
    m_remove = new QPushButton(QStringLiteral("Remove"), content);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setToolTip(QStringLiteral("Remove the selected signature (Delete)"));
    m_remove->setAutoDefault(false);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (const auto selected = m_session->selected())
            m_session->remove(selected->id);
    });
    m_hint = new QLabel(content);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    toolbar->addWidget(add);
    toolbar->addWidget(m_remove);
    toolbar->addStretch(1);
    toolbar->addWidget(m_hint);
    column->addLayout(toolbar);
    column->addWidget(signPDFDivider(content));

    std::vector<QSizeF> sizes;
    for (const SignaturePageGeometry &page : m_session->pages())
        sizes.emplace_back(page.width, page.height);
    m_pageView = new PDFPageView(m_session->document(), std::move(sizes), content);
    m_pageView->setFrameShape(QFrame::NoFrame);
    m_pageView->setAccessibleName(QStringLiteral("Pages of \u201C") + m_session->filename() + QStringLiteral("\u201D"));
    QPointer<SignatureService> service(&m_service);
    m_overlay = new SignaturePlacementOverlay(
        *m_session, *m_pageView,
        [service](const QString &id) -> std::optional<QImage> {
            if (!service)
                return std::nullopt;
            const auto it = service->pictures().find(id);
            return it == service->pictures().end() ? std::nullopt : std::optional<QImage>(it->second);
        },
        m_pageView->viewport());
    m_overlay->names = [service] {
        std::map<QString, QString> out;
        if (service)
            for (const Signature &s : service->signatures())
                out[s.id] = s.name;
        return out;
    };
    m_overlay->setGeometry(m_pageView->viewport()->rect());
    connect(m_pageView, &PDFPageView::geometryChanged, m_overlay,
            [this] { m_overlay->setGeometry(m_pageView->viewport()->rect()); });
    column->addWidget(m_pageView, 1);
    column->addWidget(signPDFDivider(content));

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(8);
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("error"));
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd0, 0x21, 0x1b));
    m_error->setPalette(red);
    m_error->setWordWrap(true);
    footer->addWidget(m_error);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *note = new QLabel(QStringLiteral("The signed copy is a new file; the original stays as it was. This adds a "
                                           "picture of your signature, not a digital signature."),
                            content);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    row->addWidget(note, 1);
    row->addSpacing(16);
    m_busy = new QProgressBar(content);
    m_busy->setRange(0, 0);
    m_busy->setFixedWidth(60);
    m_busy->setTextVisible(false);
    row->addWidget(m_busy);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), content);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &PDFSigningWindow::reject);
    m_saveButton = new QPushButton(QStringLiteral("Save Signed Copy"), content);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &PDFSigningWindow::saveCopy);
    row->addWidget(m_cancel);
    row->addWidget(m_saveButton);
    footer->addLayout(row);
    column->addLayout(footer);
    return content;
}

QWidget *PDFSigningWindow::buildFailure(PDFSignerError::Failure failure)
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addStretch(1);
    auto *symbol = new QLabel(content);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setProperty("symbol", failureSymbol(failure));
    symbol->setPixmap(paneSymbol(failureSymbol(failure), symbol).pixmap(40, 40));
    column->addWidget(symbol);
    auto *text = new QLabel(failureText(failure), content);
    text->setObjectName(QStringLiteral("failure"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont title = text->font();
    title.setPointSizeF(title.pointSizeF() * 1.25);
    text->setFont(title);
    text->setFixedWidth(440); // wrapped lines need a width to measure their height
    text->setMinimumHeight(text->heightForWidth(440));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    row->addWidget(ok);
    column->addLayout(row);
    return content;
}

void PDFSigningWindow::sync()
{
    if (!m_session || !m_saveButton)
        return;
    const bool saving = m_session->saving();
    m_remove->setEnabled(m_session->selected().has_value());
    m_hint->setText(m_session->placements().empty()
                        ? QStringLiteral("Add a signature, then drag it where it goes.")
                        : QStringLiteral("Drag to move. Drag the corner to resize; Shift changes its proportions."));
    m_error->setVisible(m_session->errorMessage().has_value());
    m_error->setText(m_session->errorMessage().value_or(QString()));
    m_busy->setVisible(saving);
    m_saveButton->setEnabled(!m_session->placements().empty() && !saving);
    m_cancel->setEnabled(!saving);
}

void PDFSigningWindow::place(const Signature &signature)
{
    if (!m_session || !m_pageView)
        return;
    const auto centre = m_pageView->visibleCenter();
    m_session->add(signature, centre ? centre->first : 0, centre ? std::optional<QPointF>(centre->second) : std::nullopt);
    m_overlay->focusPlacements();
}

void PDFSigningWindow::addSignature()
{
    if (!m_session || m_session->openFailure())
        return;
    QPointer<PDFSigningWindow> self(this);
    const auto placeOrCapture = [self](std::optional<Signature> chosen) {
        if (!self)
            return;
        if (chosen) {
            self->place(*chosen);
            return;
        }
        self->capture([self](std::optional<Signature> captured) {
            if (self && captured)
                self->place(*captured);
        });
    };
    whenFinished(this, m_service.refresh(), [this, placeOrCapture](QFuture<void>) {
        const std::vector<Signature> &signatures = m_service.signatures();
        if (signatures.size() == 1) {
            place(signatures.front());
        } else if (signatures.empty()) {
            placeOrCapture(std::nullopt);
        } else {
            QMenu *menu = m_service.pickerMenu(placeOrCapture, this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            showMenu(menu);
        }
    });
}

void PDFSigningWindow::saveCopy()
{
    if (!m_session || m_session->saving() || m_session->placements().empty())
        return;
    m_session->setSaving(true);
    m_session->setErrorMessage(std::nullopt);
    whenFinished(this, m_save(), [this](QFuture<QString> done) {
        if (!m_session)
            return;
        std::optional<QString> message;
        try {
            const QString name = done.result();
            m_session->setSaving(false);
            finish(name);
            return;
        } catch (const PDFSignerError &error) {
            message = failureText(error.failure());
        } catch (const SignatureService::SigningError &) {
            message = goneText;
        } catch (const AppError &) {
            qCCritical(logApp, "Saving a signed PDF failed");
            message = QStringLiteral("Couldn't sign the PDF.");
        } catch (const SignatureError &) {
            qCCritical(logApp, "Saving a signed PDF failed");
            message = QStringLiteral("Couldn't sign the PDF.");
        } catch (const QException &) {
            qCCritical(logApp, "Saving a signed PDF failed");
            message = QStringLiteral("Couldn't sign the PDF.");
        }
        m_session->setSaving(false);
        m_session->setErrorMessage(message);
    });
}

void PDFSigningWindow::reject()
{
    // A copy being saved would still land in the note: Cancel and Escape wait for it.
    if (m_session && m_session->saving())
        return;
    finish(std::nullopt);
}

void PDFSigningWindow::finish(std::optional<QString> name)
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    deleteLater();
    if (m_completion)
        m_completion(std::move(name));
}

void installSignatureWindows()
{
    SignatureWindows windows;
    windows.capture = [](SignatureService &service, QWidget *parent,
                         std::function<void(std::optional<Signature>)> done) {
        SignatureCaptureWindow::present(service, SignatureCaptureModel::Purpose::use(), parent, std::move(done));
    };
    windows.sign = [](PDFSigningSession *session, SignatureService &service, QWidget *parent,
                      std::function<QFuture<QString>()> save, std::function<void(std::optional<QString>)> completion) {
        PDFSigningWindow::present(session, service, parent, std::move(save), std::move(completion));
    };
    SignatureWindows::install(std::move(windows));
}

} // namespace tovra
