// Small pieces the calendar views share: a caption line, and the sentence of a failed
// connect or reconnect. Main thread only.
#pragma once

#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <optional>

class QLabel;
class QMenu;
class QWidget;

namespace tovra {

class CalendarSync;

// Wrapping text in the caption size, in the placeholder colour when `secondary`.
QLabel *calendarCaption(const QString &text, QWidget *parent, bool secondary = true);
// One section per connection ("Google Calendar — account") with a checkable action per calendar
// that shows or hides it through the service.
void addCalendarSections(QMenu *menu, CalendarSync &calendar);
// None when the finished attempt succeeded, else its sentence for the provider.
std::optional<QString> connectFailure(QFuture<void> finished, CalendarProviderKind provider);

} // namespace tovra
