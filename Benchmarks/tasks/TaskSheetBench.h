// The task sheet's lines: a keystroke in the note picker beside the ranking alone, and a
// commit through the sheet beside the store performing the same commands.
#pragma once

#include <QtCore/QStringList>

namespace tovra {

void taskSheetLines(const QStringList &corpus);

} // namespace tovra
