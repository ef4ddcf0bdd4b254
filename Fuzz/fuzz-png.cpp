// Feeds arbitrary bytes to the PNG size probe and decoder; whatever decodes must encode and
// decode to itself.
#include "TovraInk/PNG.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)PNG::size(bytes);
    try {
        const RGBAImage image = PNG::decode(bytes);
        if (!(PNG::decode(PNG::encode(image)) == image)) {
            std::fprintf(stderr, "fuzz-png: an image does not survive encoding\n");
            std::abort();
        }
    } catch (const PNGError &) {
    }
    return 0;
}
