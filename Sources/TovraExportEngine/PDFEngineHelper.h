// The helper `tovranotes-pdf`: an offscreen web engine page that loads, measures and prints a note's
// page as PDFRenderer asks (PDFEngine.h has the frames it answers with). The one target that links
// the web engine; main thread only.
#pragma once

namespace tovra::PDFEngine {

// The helper's arguments: the page, the folder it may read, then the paper's width, height,
// margin and footer in points.
int helperMain(int argc, char **argv);

// Readies the web engine for this process: its switches and the renderer's scheme, which the
// engine reads once, when its first class is made. The helper calls it; other code that makes a
// web engine class of its own (a benchmark's floor) calls it first.
void prepareEngine();

} // namespace tovra::PDFEngine
