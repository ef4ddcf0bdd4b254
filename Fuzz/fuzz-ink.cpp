// Small pictures made from the input through the ink extraction (width and height from the
// first two bytes, the third's high bit adding 2,000 to the width so that the photo is worked
// on in blocks; then red, green and blue bytes a pixel, repeated as needed; for an input of odd
// length each pixel's alpha is the byte after its blue). Whatever comes out is one flat colour
// at most 1,600 wide, its region lies inside the photo, its PNG reads back to it, and its dark
// variant keeps its size and opacities.
#include "FuzzSupport.h"

#include "TovraInk/InkExtractor.h"
#include "TovraInk/PNG.h"

#include <cstdint>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const qint64 width = 1 + data[0] % 96 + (data[2] & 0x80 ? 2000 : 0), height = 1 + data[1] % 96;
    const size_t body = size - 3;
    auto at = [&](qint64 k) { return char(data[3 + size_t(k) % body]); };
    QByteArray pixels(qsizetype(width * height * 4), '\0');
    for (qint64 i = 0; i < width * height; ++i) {
        pixels[qsizetype(i * 4)] = at(i * 3);
        pixels[qsizetype(i * 4 + 1)] = at(i * 3 + 1);
        pixels[qsizetype(i * 4 + 2)] = at(i * 3 + 2);
        pixels[qsizetype(i * 4 + 3)] = size % 2 ? at(i * 3 + 3) : char(255);
    }
    const std::optional<RGBAImage> photo = RGBAImage::make(width, height, pixels);
    FUZZ_CHECK(photo);
    try {
        const InkExtractor::ExtractedInk ink = InkExtractor::extract(*photo);
        const RGBAImage &image = ink.image;
        FUZZ_CHECK(image.width() >= 1 && image.width() <= InkExtractor::Parameters::maxOutputWidth);
        for (qint64 i = 0; i < image.width() * image.height(); ++i) {
            const unsigned char *p = image.pixels() + i * 4;
            FUZZ_CHECK(p[0] == ink.inkColor.r && p[1] == ink.inkColor.g && p[2] == ink.inkColor.b);
        }
        const InkExtractor::PixelRect &crop = ink.crop;
        FUZZ_CHECK(crop.x >= 0 && crop.y >= 0 && crop.width >= 1 && crop.height >= 1);
        FUZZ_CHECK(crop.x + crop.width <= width && crop.y + crop.height <= height);
        FUZZ_CHECK(PNG::decode(ink.png()) == image);
        const RGBAImage dark = InkExtractor::darkAppearanceVariant(image);
        FUZZ_CHECK(dark.width() == image.width() && dark.height() == image.height());
        for (qint64 i = 0; i < image.width() * image.height(); ++i)
            FUZZ_CHECK(dark.pixels()[i * 4 + 3] == image.pixels()[i * 4 + 3]);
    } catch (const InkError &) {
    }
    return 0;
}
