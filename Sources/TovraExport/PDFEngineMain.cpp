// tovranotes-pdf: the web engine's part of a note PDF, in a process of its own (PDFEngine.h).
#include "TovraExport/PDFEngine.h"

int main(int argc, char **argv)
{
    return tovra::PDFEngine::helperMain(argc, argv);
}
