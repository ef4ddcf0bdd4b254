// The task sheet's lines: a keystroke in the note picker beside the ranking alone, and a
// commit through the sheet beside the store performing the same commands; then the Tasks
// window's lines (only those with `windowOnly`).
#pragma once

#include <QtCore/QStringList>

namespace tovra {

void taskSheetLines(const QStringList &corpus, bool windowOnly = false);

} // namespace tovra
