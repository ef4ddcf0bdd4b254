/*
 * Draws the map pin and runs the flat button that shows one note's location with a menu of actions
 * on it. setLocation stores the note's ID and the value, and the menu handlers read them when
 * triggered, so one menu serves whichever note is shown. Replacing, removing and naming go through
 * the location controller and return futures; the first two end in onChange, while the naming is
 * held in m_naming so that it can be cancelled. refreshActions derives what the menu allows from
 * m_changesAllowed and the presentation controller's locating state.
 */
#include "TovraNotes/Views/NotePane/NoteLocationChip.h"

#include "TovraNotes/Library/LocationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraPlatform/Continuation.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>

namespace tovra {

QIcon locationPinIcon(const QColor &color)
{
    // A round head over a point.
    QPixmap pixmap(32, 32);
    // A new pixmap's pixels are undefined until filled; transparent ones let the button show
    // around the pin.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3));
    painter.setBrush(Qt::NoBrush);
    QPainterPath pin;
    pin.moveTo(16, 29);
    pin.cubicTo(6, 18, 6, 14, 6, 12);
    // The box is centred on (16, 12) with radius 10: from 180 degrees, at (6, 12), the negative
    // sweep runs over the top at (16, 2) to (26, 12), where the mirrored right side begins.
    pin.arcTo(6, 2, 20, 20, 180, -180);
    pin.cubicTo(26, 14, 26, 18, 16, 29);
    painter.drawPath(pin);
    painter.drawEllipse(QPointF(16, 12), 3.5, 3.5);
    return QIcon(pixmap);
}

NoteLocationChip::NoteLocationChip(LocationController &locations, PresentationController &presentation,
                                   QWidget *parent)
    : QToolButton(parent), m_locations(locations), m_presentation(presentation)
{
    setObjectName(QStringLiteral("locationChip"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followScheme();
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    auto *menu = new QMenu(this);
    m_showInMaps = menu->addAction(QStringLiteral("Show in Maps"), this, [this] {
        if (m_location && m_presentation.readableCopies().confirm(QStringLiteral("Showing the place in Maps")) && openURL)
            openURL(m_location->mapsURL());
    });
    m_copy = menu->addAction(QStringLiteral("Copy Location"), this, [this] {
        if (m_location)
            m_locations.copyLocation(*m_location);
    });
    menu->addSeparator();
    QPointer<NoteLocationChip> self(this);
    auto finished = [self] {
        if (self && self->onChange)
            self->onChange();
    };
    // The future's result isn't looked at, so onChange hears that the work ended, not whether it
    // succeeded.
    m_replace = menu->addAction(QStringLiteral("Replace with Current Location"), this, [this, finished] {
        whenFinished(this, m_locations.addCurrentLocation(m_noteID), [finished](QFuture<void>) { finished(); });
    });
    m_remove = menu->addAction(QStringLiteral("Remove Location"), this, [this, finished] {
        whenFinished(this, m_locations.removeLocation(m_noteID), [finished](QFuture<void>) { finished(); });
    });
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &NoteLocationChip::refreshActions);
    m_outside += connect(&presentation, &PresentationController::locatingChanged, this, &NoteLocationChip::refreshActions);
    setVisible(false);
}

NoteLocationChip::~NoteLocationChip()
{
    m_outside.cut();
    // Letting go of a QFuture doesn't stop its work, so the cancel is asked for.
    m_naming.cancel();
}

void NoteLocationChip::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followScheme();
}

void NoteLocationChip::followScheme()
{
    // The secondary colour of the scheme shown; the button draws its text in ButtonText, set
    // here, which a new scheme leaves as it was. Setting it is a change of palette too.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // setPalette sends PaletteChange, which leads back here through changeEvent; on that pass the
    // colours match and the recursion ends.
    if (palette().color(QPalette::ButtonText) != secondary) {
        // An empty palette with one role set fixes just that role; the others, PlaceholderText
        // among them, keep following the scheme.
        QPalette colors;
        colors.setColor(QPalette::ButtonText, secondary);
        setPalette(colors);
    }
    setIcon(locationPinIcon(secondary));
}

QString NoteLocationChip::toolTipText(const NoteLocation &location, const QLocale &locale, const QTimeZone &zone)
{
    return location.copyText() + QStringLiteral(", within about ") + QString::number(qint64(location.accuracy))
        + QStringLiteral(" m, added ")
        + DateStyles::mediumDateTime(locale, location.capturedAt.toDateTime().toTimeZone(zone));
}

void NoteLocationChip::setLocation(const QString &noteID, const std::optional<NoteLocation> &location)
{
    // Compared before the members are overwritten. The ID counts too, so another note with an
    // equal location still starts its own naming.
    const bool changed = noteID != m_noteID || location != m_location;
    m_noteID = noteID;
    m_location = location;
    setVisible(location.has_value());
    if (location) {
        setText(location->displayText());
        setToolTip(toolTipText(*location, QLocale(), QTimeZone::systemTimeZone()));
        setAccessibleName(QStringLiteral("Location: ") + location->displayText());
    }
    refreshActions();
    if (changed)
        startNaming();
}

void NoteLocationChip::setChangesAllowed(bool allowed)
{
    m_changesAllowed = allowed;
    refreshActions();
}

void NoteLocationChip::refreshActions()
{
    // Replacing is off while a position is being found; removing doesn't depend on that.
    m_replace->setEnabled(m_changesAllowed && !m_presentation.locating());
    m_remove->setEnabled(m_changesAllowed);
}

void NoteLocationChip::startNaming()
{
    // The naming belongs to one location value: a newer value ends it.
    m_naming.cancel();
    m_naming = QFuture<void>();
    if (m_location && !m_location->place)
        m_naming = m_locations.nameLocationIfNeeded(m_noteID, *m_location);
}

} // namespace tovra
