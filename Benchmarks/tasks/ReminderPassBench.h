// The reminder pass of the scheduler measured beside the planner alone.
#pragma once

#include <QtCore/QStringList>

namespace tovra {

void reminderPassVersusPlan(const QStringList &corpus);

} // namespace tovra
