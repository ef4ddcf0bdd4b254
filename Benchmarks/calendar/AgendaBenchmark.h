// The agenda's day switch beside its floor; prints its line.
#pragma once

#include <QtCore/QString>

#include <functional>

namespace tovra::bench {

// Needs a QApplication. `title` gives the events' titles.
void agendaDaySwitch(const std::function<QString()> &title);

} // namespace tovra::bench
