// tovranotes-pdf: the web engine's part of a note PDF, in a process of its own (PDFEngineHelper.h).
#include "TovraExportEngine/PDFEngineHelper.h"

int main(int argc, char **argv)
{
    return tovra::PDFEngine::helperMain(argc, argv);
}
