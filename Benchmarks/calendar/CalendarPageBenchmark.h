// The Calendar window's day switch beside its floor, and 5,000 events beside 50; prints the lines.
#pragma once

#include <QtCore/QString>

#include <functional>

namespace tovra::bench {

// Needs a QApplication. `title` gives the events' and tasks' titles.
void calendarPageDaySwitch(const std::function<QString()> &title);

} // namespace tovra::bench
