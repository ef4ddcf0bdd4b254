#include "TovraNotes/Views/Common/SideScrollStrip.h"

#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdlib>

namespace tovra {

namespace {

// The mark at an edge of the strip while items are hidden past it: a chevron. It takes no clicks.
class HiddenItemsMark : public QWidget {
public:
    HiddenItemsMark(Qt::Edge edge, const QString &name, QWidget *parent) : QWidget(parent), m_edge(edge)
    {
        setObjectName(name);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool left = m_edge == Qt::LeftEdge;
        QPen pen(palette().color(QPalette::PlaceholderText), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        const double mid = height() / 2.0;
        const double x = left ? 4.5 : width() - 4.5;
        const double back = left ? 3.5 : -3.5;
        const QPointF chevron[] = {{x + back, mid - 4}, {x, mid}, {x + back, mid + 4}};
        painter.drawPolyline(chevron, 3);
    }

private:
    Qt::Edge m_edge;
};

} // namespace

SideScrollStrip::SideScrollStrip(const QString &marks, int leastChars, QWidget *parent)
    : QScrollArea(parent), m_before(new HiddenItemsMark(Qt::LeftEdge, marks + QStringLiteral("HiddenBefore"), this)),
      m_after(new HiddenItemsMark(Qt::RightEdge, marks + QStringLiteral("HiddenAfter"), this)), m_leastChars(leastChars)
{
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &SideScrollStrip::placeMarks);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &SideScrollStrip::placeMarks);
    setFocusPolicy(Qt::NoFocus); // the items take the focus, not the strip
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Nothing of the strip fills its background: what holds it shows through. No style sheet,
    // which would keep the items from hearing of a change of scheme.
    viewport()->setAutoFillBackground(false);
}

QSize SideScrollStrip::sizeHint() const
{
    return widget() ? widget()->sizeHint() : QSize();
}

QSize SideScrollStrip::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    return {std::min(whole.width(), m_leastChars * fontMetrics().averageCharWidth()), whole.height()};
}

void SideScrollStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeMarks();
}

bool SideScrollStrip::eventFilter(QObject *watched, QEvent *event)
{
    // The items' sizes settle after they are made (polish, new titles): the strip asks again.
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return handled;
}

void SideScrollStrip::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar *bar = horizontalScrollBar();
    if (steps == 0 || bar->maximum() == 0) {
        event->ignore();
        return;
    }
    // A wheel notch (120) moves three lines' height.
    bar->setValue(bar->value() - steps * fontMetrics().height() / 40);
    event->accept();
}

std::pair<bool, bool> SideScrollStrip::marksWanted() const
{
    const QScrollBar *bar = horizontalScrollBar();
    // Judged on the whole width: the room kept for a mark must not itself hide an item.
    const bool overflows = widget() && widget()->minimumSizeHint().width() > width();
    return {overflows && bar->value() > bar->minimum(), overflows && bar->value() < bar->maximum()};
}

int SideScrollStrip::markWidth() const
{
    return std::min(16, width() / 3);
}

QMargins SideScrollStrip::wantedRoom() const
{
    const auto [before, after] = marksWanted();
    return {before ? markWidth() : 0, 0, after ? markWidth() : 0, 0};
}

void SideScrollStrip::placeMarks()
{
    const int side = markWidth();
    const auto [before, after] = marksWanted();
    // A mark takes its own room beside the items, so it never lies over one of them. The room
    // is made on the next turn: making it lays the strip out again, which brings us back here.
    if (viewportMargins() != wantedRoom() && !m_makingRoom) {
        m_makingRoom = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_makingRoom = false;
                const QMargins room = wantedRoom();
                if (viewportMargins() != room)
                    setViewportMargins(room);
            },
            Qt::QueuedConnection);
    }
    m_before->setGeometry(0, 0, side, height());
    m_after->setGeometry(width() - side, 0, side, height());
    m_before->setVisible(before);
    m_after->setVisible(after);
    m_before->raise();
    m_after->raise();
}

} // namespace tovra
