/*
 * Turns an analysis into the finished signature image, and holds the smaller helpers around it.
 * The opacity plane is cut to the ink plus a margin, shrunk if too wide and painted in one colour,
 * while the crop is reported back in photo pixels. Cropping therefore works in the analysis's
 * reduced grid, and only the last step multiplies by its scale. The dark variant recolours an
 * existing image and never touches its alpha.
 */
#include "TovraInk/InkExtractor.h"

#include "TovraInk/PNG.h"

#include <algorithm>

namespace tovra {

namespace {

using Plane = InkExtractor::Plane;

// Area averaging along rows: output e covers [e*w, (e+1)*w) where input j covers [j*nw, (j+1)*nw).
Plane resizeRows(const Plane &in, qint64 w, qint64 rows, qint64 nw)
{
    // The overlaps of one output pixel with its inputs add up to w, so dividing by w gives the
    // mean. Going from w = 3 to nw = 2, output 0 covers [0, 3) and weighs input 0 by 2 and input 1
    // by 1; adding w / 2 first rounds to nearest.
    Plane out(static_cast<size_t>(nw * rows));
    for (qint64 y = 0; y < rows; ++y) {
        const std::uint8_t *line = in.data() + y * w;
        for (qint64 e = 0; e < nw; ++e) {
            const qint64 lo = e * w, hi = lo + w;
            qint64 sum = 0;
            for (qint64 j = lo / nw; j < w && j * nw < hi; ++j)
                sum += (std::min(hi, (j + 1) * nw) - std::max(lo, j * nw)) * line[j];
            out[size_t(y * nw + e)] = std::uint8_t((sum + w / 2) / w);
        }
    }
    return out;
}

Plane transposed(const Plane &in, qint64 width, qint64 height)
{
    Plane out(in.size());
    for (qint64 y = 0; y < height; ++y)
        for (qint64 x = 0; x < width; ++x)
            out[size_t(x * height + y)] = in[size_t(y * width + x)];
    return out;
}

std::optional<qint64> integer(const JSONValue &value, const char *key)
{
    const JSONValue *v = value.find(QString::fromLatin1(key));
    return v ? v->integerValue() : std::nullopt;
}

} // namespace

Plane InkExtractor::resize(const Plane &plane, qint64 width, qint64 height, qint64 newWidth, qint64 newHeight)
{
    // Both axes go through resizeRows(): the second pass works on the transposed plane, whose row
    // length is the old height, and the last transpose restores row order. Each pass rounds to 8
    // bits.
    const Plane rows = resizeRows(plane, width, height, newWidth);
    const Plane columns = resizeRows(transposed(rows, newWidth, height), height, newWidth, newHeight);
    return transposed(columns, newHeight, newWidth);
}

InkExtractor::ExtractedInk InkExtractor::extract(const RGBAImage &photo)
{
    return render(analyze(photo), photo);
}

InkExtractor::ExtractedInk InkExtractor::render(const Analysis &analysis, const RGBAImage &photo)
{
    const qint64 w = analysis.width, h = analysis.height;
    // These start values are an inverted box, so the first inked pixel sets all four bounds, and
    // maxX stays at -1 if there is none.
    qint64 minX = w, maxX = -1, minY = h, maxY = -1;
    for (qint64 y = 0; y < h; ++y) {
        for (qint64 x = 0; x < w; ++x) {
            if (analysis.alpha[size_t(y * w + x)]) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // Without ink the box falls back to the top-left pixel, which keeps the sizes below positive
    // for a non-empty analysis.
    if (maxX < 0)
        minX = maxX = minY = maxY = 0;
    const qint64 side = std::max(maxX - minX + 1, maxY - minY + 1);
    // The margin is 3% of the longer side, rounded down, and at least 2: a side of 50 gives 2, a
    // side of 400 gives 12. x1 and y1 are exclusive and are cut at the plane's edge.
    const qint64 margin = 3 * side >= 200 ? 3 * side / 100 : 2;
    const qint64 x0 = std::max<qint64>(minX - margin, 0), x1 = std::min(maxX + margin + 1, w);
    const qint64 y0 = std::max<qint64>(minY - margin, 0), y1 = std::min(maxY + margin + 1, h);
    qint64 cw = x1 - x0, ch = y1 - y0;
    Plane crop(static_cast<size_t>(cw * ch));
    for (qint64 y = 0; y < ch; ++y)
        std::copy_n(analysis.alpha.begin() + (y0 + y) * w + x0, cw, crop.begin() + y * cw);
    if (cw > Parameters::maxOutputWidth) {
        // Keeps the aspect ratio, rounded to nearest: 2000 x 501 becomes 1600 x 401. The floor of
        // 1 stops a very flat crop from losing its only row.
        const qint64 nh = std::max<qint64>(1, (ch * Parameters::maxOutputWidth + cw / 2) / cw);
        crop = resize(crop, cw, ch, Parameters::maxOutputWidth, nh);
        cw = Parameters::maxOutputWidth;
        ch = nh;
    }
    // The buffer starts uninitialized, so the loop has to write all four bytes of each pixel.
    // Clear pixels get the ink colour too, and only alpha tells ink from paper.
    QByteArray pixels(cw * ch * 4, Qt::Uninitialized);
    for (qint64 i = 0; i < cw * ch; ++i) {
        pixels[i * 4] = char(analysis.inkColor.r);
        pixels[i * 4 + 1] = char(analysis.inkColor.g);
        pixels[i * 4 + 2] = char(analysis.inkColor.b);
        pixels[i * 4 + 3] = char(crop[size_t(i)]);
    }
    const qint64 d = analysis.scale;
    // A block at the right or bottom edge can reach past the photo. Column 1334 at scale 3 gives
    // 4002, which is cut to 4001 for a photo that wide.
    const qint64 X0 = std::clamp<qint64>(x0 * d, 0, photo.width()), X1 = std::clamp<qint64>(x1 * d, 0, photo.width());
    const qint64 Y0 = std::clamp<qint64>(y0 * d, 0, photo.height()), Y1 = std::clamp<qint64>(y1 * d, 0, photo.height());
    return {*RGBAImage::make(cw, ch, std::move(pixels)), analysis.inkColor, {X0, Y0, X1 - X0, Y1 - Y0}};
}

RGBAImage InkExtractor::darkAppearanceVariant(const RGBAImage &image)
{
    QByteArray out = image.data();
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    // Takes thousandths: below zero becomes 0, above 255000 becomes 255, and the rest rounds to
    // nearest.
    const auto channel = [](qint64 s) -> unsigned char {
        if (s <= 0)
            return 0;
        if (s > 255000)
            return 255;
        return (unsigned char)((s + 500) / 1000);
    };
    for (qint64 i = 0; i < out.size(); i += 4) {
        // All three inverted channels are read before any is written, because each output mixes
        // all of them. The weights in each row add up to 1000, so greys stay grey: black turns
        // white, while pure red (255, 0, 0) becomes (255, 146, 146).
        const qint64 r = 255 - p[i], g = 255 - p[i + 1], b = 255 - p[i + 2];
        p[i] = channel(-574 * r + 1430 * g + 144 * b);
        p[i + 1] = channel(426 * r + 430 * g + 144 * b);
        p[i + 2] = channel(426 * r + 1430 * g - 856 * b);
    }
    return *RGBAImage::make(image.width(), image.height(), std::move(out));
}

QByteArray InkExtractor::ExtractedInk::png() const
{
    return PNG::encode(image);
}

JSONValue InkExtractor::InkColor::toJSON() const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("r"), JSONValue(int(r)));
    o.insert_or_assign(QStringLiteral("g"), JSONValue(int(g)));
    o.insert_or_assign(QStringLiteral("b"), JSONValue(int(b)));
    return JSONValue(std::move(o));
}

std::optional<InkExtractor::InkColor> InkExtractor::InkColor::fromJSON(const JSONValue &value)
{
    const auto r = integer(value, "r"), g = integer(value, "g"), b = integer(value, "b");
    // The range is tested before the narrowing below, where 256 would otherwise wrap to 0.
    const auto byte = [](std::optional<qint64> v) { return v && *v >= 0 && *v <= 255; };
    if (!byte(r) || !byte(g) || !byte(b))
        return std::nullopt;
    return InkColor{std::uint8_t(*r), std::uint8_t(*g), std::uint8_t(*b)};
}

JSONValue InkExtractor::PixelRect::toJSON() const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("x"), JSONValue(static_cast<long long>(x)));
    o.insert_or_assign(QStringLiteral("y"), JSONValue(static_cast<long long>(y)));
    o.insert_or_assign(QStringLiteral("width"), JSONValue(static_cast<long long>(width)));
    o.insert_or_assign(QStringLiteral("height"), JSONValue(static_cast<long long>(height)));
    return JSONValue(std::move(o));
}

std::optional<InkExtractor::PixelRect> InkExtractor::PixelRect::fromJSON(const JSONValue &value)
{
    const auto x = integer(value, "x"), y = integer(value, "y");
    const auto width = integer(value, "width"), height = integer(value, "height");
    // One missing or non-integer field rejects the whole rectangle; no field gets a default.
    if (!x || !y || !width || !height)
        return std::nullopt;
    return PixelRect{*x, *y, *width, *height};
}

} // namespace tovra
