// What the application and the helper `tovranotes-pdf` share: the helper runs the web engine's part
// of a note PDF in a process of its own (TovraExportEngine/PDFEngineHelper.h), built beside the
// application and started from its folder. PDFRenderer starts it for each rendering with the
// page, its read-access folder and the paper; the helper loads, measures and prints the page as
// PDFRenderer describes, and answers on its standard output with frames: its progress, then the
// layout and the printed PDF. The engine (its libraries' code, its threads and
// its page processes) can't be shut down once started in a process; in its own, it goes when the
// rendering ends. Only the helper links the engine: the application never maps it.
#pragma once

#include <QtCore/QtGlobal>

namespace tovra::PDFEngine {

// The helper's file name, in the folder of the running executable.
inline constexpr char helperName[] = "tovranotes-pdf";

// The helper's exit status: `done` after its result frame.
enum Exit : int { done = 0, usage = 2, loadFailed = 3, renderFailed = 4 };

// Each frame on the helper's standard output begins with its kind (QDataStream, quint8): progress
// (qint32 thousandths), or the result (double height, double page height, QList<double> breaks,
// QList<double> boxes as top, bottom, keep (0 or 1) triples, QByteArray printed PDF).
enum class Frame : quint8 { progress = 1, result = 2 };

} // namespace tovra::PDFEngine
