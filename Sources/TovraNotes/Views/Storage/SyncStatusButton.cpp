#include "TovraNotes/Views/Storage/SyncStatusButton.h"

#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Settings/SettingsWindow.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraNotes/Views/Storage/SyncConflictsView.h"
#include "TovraNotes/Views/Storage/SyncDetailsView.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>

#include <cmath>
#include <numbers>

namespace tovra {

namespace {

constexpr int symbolSize = 16;

QColor syncOrange(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

// Each symbol is drawn on a 16 x 16 grid.
QPainterPath cloud()
{
    QPainterPath puffs;
    puffs.setFillRule(Qt::WindingFill);
    puffs.addEllipse(QPointF(5, 9.3), 3.2, 3.2);
    puffs.addEllipse(QPointF(8.8, 6.8), 3.9, 3.9);
    puffs.addEllipse(QPointF(12.2, 9.7), 2.8, 2.8);
    puffs.addRect(QRectF(5, 9.5, 7.2, 3));
    return puffs.simplified();
}

void exclamation(QPainter &p, qreal x, qreal top, qreal bottom, const QColor &color)
{
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(x, bottom + 2.2), 0.9, 0.9);
    p.restore();
}

// An arrowhead at `tip` pointing along the angle `heading` (radians, screen coordinates).
void arrowHead(QPainter &p, const QPointF &tip, qreal heading)
{
    for (const qreal side : {-0.6, 0.6}) {
        const qreal back = heading + std::numbers::pi + side;
        p.drawLine(tip, tip + QPointF(2.6 * std::cos(back), 2.6 * std::sin(back)));
    }
}

// An arc of the circle around the grid's centre, from `start` degrees turning `sweep` degrees
// anticlockwise, with its head at the end.
void arrowArc(QPainter &p, qreal start, qreal sweep)
{
    const QRectF circle(2.5, 2.5, 11, 11);
    QPainterPath arc;
    arc.arcMoveTo(circle, start);
    arc.arcTo(circle, start, sweep);
    p.drawPath(arc);
    const qreal end = (start + sweep) * std::numbers::pi / 180;
    const QPointF tip(8 + 5.5 * std::cos(end), 8 - 5.5 * std::sin(end));
    arrowHead(p, tip, std::atan2(-std::cos(end), -std::sin(end)));
}

void arrowInCircle(QPainter &p, qreal heading)
{
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.save();
    p.translate(8, 8);
    p.rotate(heading);
    p.drawLine(QPointF(-3.2, 0), QPointF(3.2, 0));
    arrowHead(p, QPointF(3.2, 0), 0);
    p.restore();
}

void drawSymbol(QPainter &p, const QString &name, const QColor &color)
{
    if (name == u"icloud") {
        p.drawPath(cloud());
    } else if (name == u"checkmark.icloud") {
        p.drawPath(cloud());
        p.drawPolyline(QPolygonF({QPointF(6.3, 9.4), QPointF(7.9, 10.9), QPointF(10.8, 7.6)}));
    } else if (name == u"exclamationmark.icloud") {
        p.drawPath(cloud());
        exclamation(p, 8.7, 5.8, 8.6, color);
    } else if (name == u"icloud.slash") {
        p.drawPath(cloud());
        p.drawLine(QPointF(2, 2.5), QPointF(14, 14.5));
    } else if (name == u"arrow.up.circle") {
        arrowInCircle(p, -90);
    } else if (name == u"arrow.right.circle") {
        arrowInCircle(p, 0);
    } else if (name == u"exclamationmark.2") {
        exclamation(p, 5.8, 2, 10.2, color);
        exclamation(p, 10.2, 2, 10.2, color);
    } else if (name == u"desktopcomputer") {
        p.drawRoundedRect(QRectF(1.5, 2, 13, 9), 1.2, 1.2);
        p.drawLine(QPointF(8, 11), QPointF(8, 13.5));
        p.drawLine(QPointF(5, 14), QPointF(11, 14));
    } else if (name == u"arrow.triangle.2.circlepath") {
        arrowArc(p, 25, 135);
        arrowArc(p, 205, 135);
    } else if (name == u"person.crop.circle.badge.exclamationmark") {
        p.drawEllipse(QPointF(7, 7.5), 6, 6);
        p.drawEllipse(QPointF(7, 6), 2.1, 2.1);
        QPainterPath shoulders;
        shoulders.moveTo(3, 11.7);
        shoulders.cubicTo(4, 9.2, 10, 9.2, 11, 11.7);
        p.drawPath(shoulders);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12.6, 12.6), 3.4, 3.4);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(12.05, 10.4, 1.1, 2.6));
        p.drawEllipse(QPointF(12.6, 14.3), 0.65, 0.65);
        p.restore();
    }
}

} // namespace

QString SyncStatusLabel::symbol(const SyncState &state)
{
    switch (state.kind) {
    case SyncState::Kind::synced: return QStringLiteral("checkmark.icloud");
    case SyncState::Kind::pendingChanges: return QStringLiteral("arrow.up.circle");
    case SyncState::Kind::offline: return QStringLiteral("icloud.slash");
    case SyncState::Kind::conflict: return QStringLiteral("exclamationmark.2");
    case SyncState::Kind::error: return QStringLiteral("exclamationmark.icloud");
    case SyncState::Kind::localOnly: return QStringLiteral("desktopcomputer");
    case SyncState::Kind::idle: return QStringLiteral("icloud");
    case SyncState::Kind::syncing: return QStringLiteral("arrow.triangle.2.circlepath");
    case SyncState::Kind::authenticationRequired: return QStringLiteral("person.crop.circle.badge.exclamationmark");
    case SyncState::Kind::migrationInProgress: return QStringLiteral("arrow.right.circle");
    }
    return {};
}

QColor SyncStatusLabel::color(const SyncState &state, const QPalette &palette)
{
    if (state.needsAttention())
        return syncOrange(palette);
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    return secondary;
}

void SyncStatusLabel::draw(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 16, box.height() / 16);
    QPen pen(color, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    drawSymbol(painter, symbol, color);
    painter.restore();
}

SyncStatusLabel::View::View(const SyncState &state, QWidget *parent)
    : QWidget(parent), m_label(new SymbolLabel(SyncStatusLabel::symbol(state), state.label(), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_label);
    setState(state);
}

void SyncStatusLabel::View::setState(const SyncState &state)
{
    m_label->setSymbol(SyncStatusLabel::symbol(state));
    m_label->setText(state.label());
    m_label->setColor(state.needsAttention() ? attentionColor(palette()) : secondaryColor(palette()));
}

QString SyncStatusLabel::View::text() const
{
    return m_label->text();
}

QString SyncStatusLabel::View::symbol() const
{
    return m_label->symbol();
}

SyncStatusButton::SyncStatusButton(SyncService &storage, NoteController *notes, QWidget *parent)
    : QAbstractButton(parent), m_storage(&storage), m_notes(notes), m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("syncStatusButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_outside += connect(&storage, &SyncService::stateChanged, this, &SyncStatusButton::refresh);
    m_outside += connect(&storage, &SyncService::syncingChanged, this, &SyncStatusButton::refresh);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_storage)
            return;
        if (m_details) {
            m_details->close();
            return;
        }
        QPointer<SyncStatusButton> self(this);
        m_details = SyncDetailsView::popUp(
            *m_storage, this,
            [self] {
                if (self)
                    self->review();
            },
            // Settings as the menu opens it: the details choose no tab.
            [self] { openSettings(self); });
    });
    refresh();
}

SyncStatusButton::~SyncStatusButton()
{
    m_outside.cut();
    if (m_conflicts)
        m_conflicts->close();
}

void SyncStatusButton::review()
{
    if (!m_storage)
        return;
    if (m_conflicts) {
        m_conflicts->raise();
        return;
    }
    m_conflicts = SyncConflictsView::sheet(*m_storage, m_notes, window());
}

bool SyncStatusButton::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void SyncStatusButton::refresh()
{
    if (!m_storage)
        return;
    const SyncService &storage = *m_storage;
    m_symbol = SyncStatusLabel::symbol(storage.state());
    const QString label = storage.state().label();
    setToolTip(label);
    setAccessibleName(QStringLiteral("Sync: ") + label);
    if (storage.syncing() && !isTurning()) {
        m_turn->start();
    } else if (!storage.syncing() && isTurning()) {
        m_turn->stop();
        m_turn->setCurrentTime(0);
    }
    update();
}

QSize SyncStatusButton::sizeHint() const
{
    return {symbolSize + 6, symbolSize + 6};
}

void SyncStatusButton::paintEvent(QPaintEvent *)
{
    if (!m_storage)
        return;
    QPainter painter(this);
    QColor color = SyncStatusLabel::color(m_storage->state(), palette());
    if (isDown())
        color = color.darker(140);
    const QRectF box((width() - symbolSize) / 2.0, (height() - symbolSize) / 2.0, symbolSize, symbolSize);
    if (isTurning()) {
        painter.translate(box.center());
        painter.rotate(m_turn->currentValue().toReal());
        painter.translate(-box.center());
    }
    SyncStatusLabel::draw(painter, m_symbol, box, color);
}

} // namespace tovra
