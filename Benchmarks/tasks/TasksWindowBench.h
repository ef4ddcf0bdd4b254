#pragma once

#include <QtCore/QStringList>

namespace tovra {

// The Tasks window's lines on 10,000 tasks in 1,000 notes; needs a running QApplication.
void tasksWindowLines(const QStringList &corpus);

} // namespace tovra
