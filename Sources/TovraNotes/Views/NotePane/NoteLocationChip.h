// A note's location in its header: a flat button with the pin and the location's display text,
// its copy text, accuracy and date as the tooltip, and a menu to show it on a web map, copy it,
// replace it with the current location or remove it. While shown it names a location without
// a place, once per location value. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCore/NoteLocation.h"

#include <QtCore/QFuture>
#include <QtWidgets/QToolButton>

#include <functional>
#include <optional>

class QAction;
class QTimeZone;

namespace tovra {

class LocationController;
class PresentationController;

// The map pin drawn in `color`, for the chip and the header's add button.
QIcon locationPinIcon(const QColor &color);

class NoteLocationChip : public QToolButton {
    Q_OBJECT
public:
    // Neither is owned; both outlive the chip.
    NoteLocationChip(LocationController &locations, PresentationController &presentation, QWidget *parent = nullptr);
    // Stops a naming under way: nothing is written for a chip that is gone.
    ~NoteLocationChip() override;

    // Shows the note's location, hidden without one. A new value restarts the naming.
    void setLocation(const QString &noteID, const std::optional<NoteLocation> &location);
    const std::optional<NoteLocation> &location() const { return m_location; }
    // Off for a note that must not change (in the Trash): only Show in Maps and Copy act.
    void setChangesAllowed(bool allowed);

    // After a replace or remove started here has finished, either way.
    std::function<void()> onChange;
    // Opens the map link; the desktop's browser unless a test says otherwise.
    std::function<void(const QUrl &)> openURL;

    // "Berlin (52.520, 13.405), within about 100 m, added " and the capture time in the zone,
    // in the locale's short date and time.
    static QString toolTipText(const NoteLocation &location, const QLocale &locale, const QTimeZone &zone);

    QAction *showInMapsAction() const { return m_showInMaps; }
    QAction *copyAction() const { return m_copy; }
    QAction *replaceAction() const { return m_replace; }
    QAction *removeAction() const { return m_remove; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // Text and pin in the secondary colour of the scheme shown.
    void followScheme();
    void refreshActions();
    void startNaming();

    LocationController &m_locations;
    PresentationController &m_presentation;
    QString m_noteID;
    std::optional<NoteLocation> m_location;
    bool m_changesAllowed = true;
    QFuture<void> m_naming;
    QAction *m_showInMaps;
    QAction *m_copy;
    QAction *m_replace;
    QAction *m_remove;
    OutsideConnections m_outside;
};

} // namespace tovra
