// Feeds arbitrary bytes to the PDF reader (normal and scanning), its page tree and the
// signer, with pictures placed, moved and resized as the signing window does. A signed copy
// must start with the input and reopen with the same page count, and no placement may leave
// its page.
#include "TovraInk/PDFFile.h"
#include "TovraInk/PDFSigner.h"
#include "TovraInk/PNG.h"
#include "TovraInk/SignaturePlacements.h"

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
        // Placements as the window makes them: on the first and last page, one moved across,
        // resized from the input's own bytes.
        SignaturePlacements placements(SignaturePageGeometry::of(sizes));
        // A page without room takes none; the others each take one.
        int first = -1, last = -1;
        for (int i = 0; i < int(placements.pages().size()); ++i) {
            if (placements.pages()[std::size_t(i)].hasRoom()) {
                if (first < 0)
                    first = i;
                last = i;
            } else {
                require(!placements.add(QStringLiteral("s"), 2, 1, i, std::nullopt),
                        "a page without room took a placement");
            }
        }
        if (first < 0)
            return 0;
        const auto a = placements.add(QStringLiteral("s"), 2, 1, first, std::nullopt);
        const auto b = placements.add(QStringLiteral("s"), 0, 0, last, QPointF(-1e12, 1e12));
        require(a && b, "a page of the file takes no placement");
        const double dx = size > 0 ? double(data[0]) - 128 : 0, dy = size > 1 ? double(data[1]) * 7 - 900 : 0;
        placements.move(a->id, a->rect.translated(dx * 10, dy), last);
        placements.nudge(b->id, dy, dx);
        placements.resize(b->id, dx * 40, size > 2 ? std::optional<double>(data[2] * 3.0) : std::nullopt);
        placements.resize(a->id, 1e15, std::nullopt);
        for (const SignaturePlacements::Placement &p : placements.placements()) {
            const SignaturePageGeometry &page = placements.pages()[std::size_t(p.page)];
            require(p.rect.x() >= 0 && p.rect.y() >= -1e-6 && p.rect.right() <= page.width + 1e-6 &&
                        p.rect.bottom() <= page.height + 1e-6,
                    "a placement left its page");
        }
        const QByteArray out = PDFSigner::sign(bytes, placements.pdfPlacements(), {{"s", picture()}});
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
