#include "TovraNotes/Views/CalendarViews/CalendarViewParts.h"

#include "TovraFoundation/UserText.h"

#include "TovraCalendarSync/CalendarSync.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace tovra {

QLabel *calendarCaption(const QString &text, QWidget *parent, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void addCalendarSections(QMenu *menu, CalendarSync &calendar)
{
    for (const CalendarConnection &connection : calendar.connections()) {
        menu->addSection(asMenuText(CalendarProviderKinds::title(connection.provider) + QStringLiteral(" \u2014 ")
                                    + connection.account));
        for (const CalendarInfo &info : calendar.calendars()) {
            if (info.connectionID != connection.id)
                continue;
            QAction *toggle = menu->addAction(asMenuText(info.name));
            toggle->setCheckable(true);
            toggle->setChecked(info.selected);
            QPointer<CalendarSync> service(&calendar);
            QObject::connect(toggle, &QAction::triggered, menu, [service, info](bool on) {
                if (service)
                    service->setVisible(info, on);
            });
        }
    }
}

std::optional<QString> connectFailure(QFuture<void> finished, CalendarProviderKind provider)
{
    // Every failure has its sentence, a transport's (no network, a refused connection) too, so
    // that no control stays busy.
    try {
        finished.waitForFinished();
    } catch (...) {
        return CalendarSync::message(std::current_exception(), provider);
    }
    return std::nullopt;
}

} // namespace tovra
