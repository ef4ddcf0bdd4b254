// Small grey pictures made from the input (width and height from the first two bytes, then
// one luminance byte a pixel, repeated as needed; for an input of odd length each pixel's
// alpha is the byte after its own, so that transparent parts are read too) through paper
// detection: every candidate lies inside the picture, a found quad is acceptable and crops
// without breaking the crop's promises.
#include "FuzzSupport.h"

#include "TovraInk/PaperDetector.h"

#include <cstdint>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const qint64 width = 1 + data[0] % 96, height = 1 + data[1] % 96;
    QByteArray pixels(qsizetype(width * height * 4), '\0');
    for (qint64 i = 0; i < width * height; ++i) {
        const char v = char(data[2 + size_t(i) % (size - 2)]);
        pixels[qsizetype(i * 4)] = v;
        pixels[qsizetype(i * 4 + 1)] = v;
        pixels[qsizetype(i * 4 + 2)] = v;
        pixels[qsizetype(i * 4 + 3)] = size % 2 ? char(data[2 + size_t(i + 1) % (size - 2)]) : char(255);
    }
    const std::optional<RGBAImage> image = RGBAImage::make(width, height, pixels);
    FUZZ_CHECK(image);
    for (const PaperDetector::Quad &quad : PaperDetector::candidates(*image)) {
        for (const PaperDetector::Point &p : {quad.topLeft, quad.topRight, quad.bottomRight, quad.bottomLeft})
            FUZZ_CHECK(p.x >= 0 && p.x <= double(width) && p.y >= 0 && p.y <= double(height));
    }
    if (const std::optional<PaperDetector::Quad> found = PaperDetector::detect(*image)) {
        FUZZ_CHECK(PaperDetector::acceptable(*found, width, height));
        FUZZ_CHECK(PaperDetector::isConvex(PaperDetector::shrunk(*found, 0.02)));
        try {
            const RGBAImage cropped = PerspectiveCrop::crop(*image, *found);
            FUZZ_CHECK(cropped.width() >= 1 && cropped.height() >= 1);
        } catch (const CropError &) {
        }
    }
    return 0;
}
