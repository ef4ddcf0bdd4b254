#include "TovraNotes/Views/Account/AccountRow.h"

#include "TovraFoundation/UserText.h"
#include "TovraNotes/Library/AccountService.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace tovra {

namespace {

constexpr int personSize = 18;
constexpr int personGap = 6;

// A head and shoulders in a circle; filled when signed in, outlined otherwise.
void paintPerson(QPainter &painter, const QRectF &box, const QColor &color, bool filled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(box.adjusted(1, 1, -1, -1));
    QPainterPath figure;
    const QPointF centre = box.center();
    const double r = box.width() / 2;
    figure.addEllipse(QPointF(centre.x(), centre.y() - r * 0.22), r * 0.3, r * 0.3);
    QPainterPath shoulders;
    shoulders.addEllipse(QPointF(centre.x(), centre.y() + r * 0.75), r * 0.6, r * 0.45);
    figure = figure.united(shoulders.intersected(circle));
    if (filled) {
        painter.fillPath(circle.subtracted(figure), color);
    } else {
        painter.setPen(QPen(color, 1.3));
        painter.drawPath(circle);
        painter.fillPath(figure, color);
    }
    painter.restore();
}

void paintCheck(QPainter &painter, const QPointF &centre)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(QColor(52, 168, 83));
    painter.drawEllipse(centre, 4.5, 4.5);
    QPen tick(Qt::white, 1.4);
    tick.setCapStyle(Qt::RoundCap);
    painter.setPen(tick);
    painter.drawPolyline(QPolygonF({centre + QPointF(-2, 0), centre + QPointF(-0.5, 1.5), centre + QPointF(2, -1.5)}));
    painter.restore();
}

} // namespace

TovraNotesAccountRow::TovraNotesAccountRow(const std::optional<QString> &account, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("accountRow"));
    setCursor(Qt::PointingHandCursor);
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    setFont(callout);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccount(account);
}

void TovraNotesAccountRow::setAccount(const std::optional<QString> &account)
{
    m_account = account;
    m_unavailable = false;
    setText(title(account));
    setToolTip(asPlainToolTip(help(account)));
    setAccessibleName(accessibilityLabel(account));
    updateGeometry();
    update();
}

void TovraNotesAccountRow::setUnavailable(const QString &text)
{
    m_account.reset();
    m_unavailable = true;
    setText(text);
    setToolTip(asPlainToolTip(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

void showAccountState(TovraNotesAccountRow &row, const AccountService &account)
{
    if (!account.available())
        row.setUnavailable(AccountService::unavailableText);
    else
        row.setAccount(account.profile() ? std::optional(account.profile()->title()) : std::nullopt);
}

QString TovraNotesAccountRow::title(const std::optional<QString> &account)
{
    return account ? *account : QStringLiteral("Sign in to TovraNotes");
}

QString TovraNotesAccountRow::help(const std::optional<QString> &account)
{
    if (!account)
        return QStringLiteral("Not signed in: sign in to TovraNotes in Settings \u203a Account");
    return QStringLiteral("Signed in to TovraNotes as ") + *account + QStringLiteral(" (Settings \u203a Account)");
}

QString TovraNotesAccountRow::accessibilityLabel(const std::optional<QString> &account)
{
    if (!account)
        return QStringLiteral("TovraNotes account, not signed in");
    return QStringLiteral("TovraNotes account, signed in as ") + *account;
}

QRect TovraNotesAccountRow::textBox(int width, int height) const
{
    return QRect(personSize + personGap, 0, std::max(1, width - personSize - personGap), height);
}

QSize TovraNotesAccountRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {personSize + personGap + metrics.horizontalAdvance(text()) + 4, std::max(personSize, metrics.height()) + 6};
}

QSize TovraNotesAccountRow::minimumSizeHint() const
{
    // A name is cut in its middle; a sentence wraps, down to its longest word.
    const QFontMetrics metrics(font());
    if (!m_unavailable)
        return {personSize + personGap + metrics.horizontalAdvance(QStringLiteral("W\u2026W")), sizeHint().height()};
    int word = 0;
    for (const QString &part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, metrics.horizontalAdvance(part));
    return {personSize + personGap + word + 4, heightForWidth(personSize + personGap + word + 4)};
}

bool TovraNotesAccountRow::hasHeightForWidth() const
{
    return m_unavailable;
}

int TovraNotesAccountRow::heightForWidth(int width) const
{
    if (!m_unavailable)
        return sizeHint().height();
    const QRect box = fontMetrics().boundingRect(textBox(width, 10000), Qt::TextWordWrap | Qt::AlignLeft, text());
    return std::max(personSize, box.height()) + 6;
}

void TovraNotesAccountRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = palette().color(isDown() ? QPalette::Highlight : QPalette::WindowText);
    const QRectF icon(0, m_unavailable ? 3.0 : (height() - personSize) / 2.0, personSize, personSize);
    paintPerson(painter, icon, color, m_account.has_value());
    if (m_account)
        paintCheck(painter, icon.bottomRight() + QPointF(-2, -2));
    const QRect box = textBox(width(), height());
    painter.setPen(color);
    painter.setFont(font());
    if (m_unavailable)
        painter.drawText(box.adjusted(0, 3, 0, -3), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    else
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, box.width()));
}

} // namespace tovra
