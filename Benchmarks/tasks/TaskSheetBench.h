// The task sheet's lines: a keystroke in the note picker beside the ranking alone, and a
// commit through the sheet beside the store performing the same commands; then the Tasks
// window's lines (only those with `TaskSheetPart::window`).
#pragma once

#include <QtCore/QStringList>

namespace tovra {

// Which of the sheet's lines to run: all, only the Tasks window's, or only the commit.
enum class TaskSheetPart { all, window, commit };
void taskSheetLines(const QStringList &corpus, TaskSheetPart part = TaskSheetPart::all);

} // namespace tovra
