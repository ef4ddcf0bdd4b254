#include "TovraNotes/Views/Common/PassingNotice.h"

#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

constexpr int margin = 20;   // from the parent's edges
constexpr int widest = 480;  // the notice's own width at most
constexpr int padding = 12;
constexpr int radius = 8;

// Read as an alert whose name is the notice's text.
class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(QWidget *notice) : QAccessibleWidget(notice, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const PassingNotice *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *noticeFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(PassingNotice::staticMetaObject.className()) && object && object->isWidgetType())
        return new NoticeAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

PassingNotice::PassingNotice(QWidget *parent) : QFrame(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(noticeFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("passingNotice"));
    // Never the keyboard's: the note being typed in keeps it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding - 2, padding, padding - 2);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setForegroundRole(QPalette::Text);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_text);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(lasting);
    connect(m_timer, &QTimer::timeout, this, &PassingNotice::dismissed);
    hide();
}

QString PassingNotice::text() const
{
    return m_text->text();
}

void PassingNotice::present(const QString &text)
{
    m_text->setText(text);
    setAccessibleName(text);
    place();
    show();
    raise();
    m_timer->start();
    QAccessibleEvent announce(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

void PassingNotice::withdraw()
{
    m_timer->stop();
    hide();
}

void PassingNotice::place()
{
    if (!parentWidget())
        return;
    const QRect area = parentWidget()->rect();
    const int room = std::max(0, area.width() - 2 * margin);
    const QMargins inset = layout()->contentsMargins();
    const int textRoom = std::max(1, std::min(widest, room) - inset.left() - inset.right());
    const QFontMetrics metrics(m_text->font());
    const int wanted = metrics.boundingRect(QRect(0, 0, textRoom, 10000), Qt::TextWordWrap, m_text->text()).width();
    const int width = std::min(room, std::max(wanted + 1, 120) + inset.left() + inset.right());
    const int height = m_text->heightForWidth(width - inset.left() - inset.right()) + inset.top() + inset.bottom();
    setGeometry(area.center().x() - width / 2, area.bottom() - margin - height, width, height);
}

void PassingNotice::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit dismissed();
        return;
    }
    QFrame::mousePressEvent(event);
}

void PassingNotice::paintEvent(QPaintEvent *)
{
    // From the palette each time, so it follows a change of appearance.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The page's own colours, so it stands out of the window's chrome as a card.
    painter.fillPath(card, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(card);
}

} // namespace tovra
