// Feeds arbitrary bytes to the PDF reader (normal and scanning), its page tree and the
// signer. A signed copy must start with the input and reopen with the same page count.
#include "TovraInk/PDFFile.h"
#include "TovraInk/PDFSigner.h"
#include "TovraInk/PNG.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tovra;

namespace {

const QByteArray &picture()
{
    static const QByteArray png = PNG::encode(*RGBAImage::make(2, 1, QByteArray("\x10\x20\x30\xFF\x40\x50\x60\x80", 8)));
    return png;
}

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz-pdf: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool scanning : {false, true}) {
        try {
            PDFFile file(bytes, scanning);
            (void)file.isEncrypted();
            (void)file.nextObjectNumber();
            try {
                (void)file.pages();
            } catch (const PDFFileError &) {
            }
        } catch (const PDFFileError &) {
        }
    }
    try {
        const auto sizes = PDFSigner::pageSizes(bytes);
        if (sizes.empty())
            return 0;
        const QByteArray out = PDFSigner::sign(bytes, {{"s", 0, 10, 10, 20, 10}}, {{"s", picture()}});
        require(out.startsWith(bytes), "the signed copy changed the input");
        std::vector<PDFSigner::PageSize> again;
        try {
            again = PDFSigner::pageSizes(out);
        } catch (const PDFSignerError &) {
            require(false, "the signed copy does not reopen");
        }
        require(again.size() == sizes.size(), "the signed copy has another page count");
    } catch (const PDFSignerError &) {
    }
    return 0;
}
