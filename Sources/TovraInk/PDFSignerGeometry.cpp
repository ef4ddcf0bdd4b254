/*
 * Converts rectangles between raw page coordinates and the page as shown after rotation, and
 * carries placements and page sizes to JSON and back. shownRect and pageRect undo each other for
 * the same box and rotation, and placementMatrix moves corners by the same rules as pageRect, so
 * the three switches must change together. The box is read as x, y, width, height, not as two
 * corners. The JSON writers build a value first and then print its members in a fixed order.
 */
#include "TovraInk/PDFSigner.h"

#include "TovraFoundation/JSONWriterInternal.h"

#include <cmath>
#include <ostream>

namespace tovra {

namespace {

struct Point {
    double x, y;
};

// Takes two opposite corners in either order, because a turn can swap which one is lower or
// further left; the size is therefore not negative.
PDFRect spanning(Point a, Point b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// An object of `value`'s members written in `keys`' order. Throws JSONError for a number
// that is not finite, as JSONValue::encoded does.
QByteArray inOrder(const JSONValue &value, std::initializer_list<const char *> keys)
{
    // Every key must be a member of `value`, as the result of find is dereferenced directly.
    // Members that `keys` does not list are left out of the text.
    std::string out = "{";
    for (const char *key : keys) {
        if (out.size() > 1)
            out.push_back(',');
        const QString name = QString::fromLatin1(key);
        json_internal::writeString(out, name);
        out.push_back(':');
        json_internal::writeValue(out, *value.find(name), false, 0);
    }
    out.push_back('}');
    return QByteArray::fromStdString(out);
}

// A missing key and a value that gives no number both come back empty, so callers need a single
// test.
std::optional<double> number(const JSONValue &object, const char *key)
{
    const JSONValue *v = object.find(QString::fromLatin1(key));
    return v ? v->numberValue() : std::nullopt;
}

} // namespace

// Reduces any multiple of 90 to 0, 90, 180 or 270, so 450 gives 90. Other angles, such as 45,
// count as no rotation, which the switches below handle in their default case.
int PDFSigner::normalizedRotation(qint64 rotation)
{
    if (rotation % 90 != 0)
        return 0;
    qint64 r = rotation % 360;
    // The % operator keeps the sign of its left side: -90 % 360 is -90, which becomes 270 here.
    if (r < 0)
        r += 360;
    return int(r);
}

// With box {0, 0, 600, 800}, rotation 90 and rect {100, 200, 50, 30}, the corners (100, 200) and
// (150, 230) map to (200, 500) and (230, 450), giving {200, 450, 30, 50}: width and height trade
// places.
PDFRect PDFSigner::shownRect(const PDFRect &rect, const PDFFile::Box &box, qint64 rotation)
{
    const double bx = box[0], by = box[1], bw = box[2], bh = box[3];
    const int r = normalizedRotation(rotation);
    const auto map = [&](double px, double py) -> Point {
        const double u = px - bx, v = py - by;
        switch (r) {
        case 90: return {v, bw - u};
        case 180: return {bw - u, bh - v};
        case 270: return {bh - v, u};
        default: return {u, v};
        }
    };
    const double x1 = std::min(rect.x, rect.x + rect.width), x2 = std::max(rect.x, rect.x + rect.width);
    const double y1 = std::min(rect.y, rect.y + rect.height), y2 = std::max(rect.y, rect.y + rect.height);
    return spanning(map(x1, y1), map(x2, y2));
}

// Takes the example of shownRect back: {200, 450, 30, 50} at rotation 90 has corners that map to
// (150, 200) and (100, 230), which span {100, 200, 50, 30}.
PDFRect PDFSigner::pageRect(const PDFRect &rect, const PDFFile::Box &box, qint64 rotation)
{
    const double bx = box[0], by = box[1], bw = box[2], bh = box[3];
    const int r = normalizedRotation(rotation);
    const auto map = [&](double sx, double sy) -> Point {
        switch (r) {
        case 90: return {bx + bw - sy, by + sx};
        case 180: return {bx + bw - sx, by + bh - sy};
        case 270: return {bx + sy, by + bh - sx};
        default: return {bx + sx, by + sy};
        }
    };
    const double x1 = std::min(rect.x, rect.x + rect.width), x2 = std::max(rect.x, rect.x + rect.width);
    const double y1 = std::min(rect.y, rect.y + rect.height), y2 = std::max(rect.y, rect.y + rect.height);
    return spanning(map(x1, y1), map(x2, y2));
}

// The last two numbers are the placement's lower-left corner in page coordinates; the first four
// turn the picture so that it stands upright on the shown page. For box {0, 0, 600, 800}, rotation
// 90 and a 30 by 50 placement at (200, 450) the result is {0, 30, -50, 0, 150, 200}, which sends
// the unit corner (1, 1) to (100, 230).
std::array<double, 6> PDFSigner::placementMatrix(const PDFFile::Box &box, qint64 rotation,
                                                 const PDFPlacement &p)
{
    const double bx = box[0], by = box[1], bw = box[2], bh = box[3];
    const double w = p.width, h = p.height;
    switch (normalizedRotation(rotation)) {
    case 90: return {0, w, -h, 0, bx + bw - p.y, by + p.x};
    case 180: return {-w, 0, 0, -h, bx + bw - p.x, by + bh - p.y};
    case 270: return {0, -w, h, 0, bx + p.y, by + bh - p.x};
    default: return {w, 0, 0, h, bx + p.x, by + p.y};
    }
}

JSONValue PDFPlacement::toJSON() const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("imageId"), JSONValue(imageID));
    o.insert_or_assign(QStringLiteral("page"), JSONValue(static_cast<long long>(page)));
    o.insert_or_assign(QStringLiteral("x"), JSONValue(x));
    o.insert_or_assign(QStringLiteral("y"), JSONValue(y));
    o.insert_or_assign(QStringLiteral("width"), JSONValue(width));
    o.insert_or_assign(QStringLiteral("height"), JSONValue(height));
    return JSONValue(std::move(o));
}

QByteArray PDFPlacement::encodedJSON() const
{
    return inOrder(toJSON(), {"imageId", "page", "x", "y", "width", "height"});
}

// Checks presence and type, not ranges, so a negative page or width still parses. Other keys in
// the object are ignored.
std::optional<PDFPlacement> PDFPlacement::fromJSON(const JSONValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const JSONValue *id = value.find(QStringLiteral("imageId"));
    const JSONValue *page = value.find(QStringLiteral("page"));
    const auto x = number(value, "x"), y = number(value, "y");
    const auto width = number(value, "width"), height = number(value, "height");
    if (!id || !id->isString() || !page || !page->integerValue() || !x || !y || !width || !height)
        return std::nullopt;
    return PDFPlacement{*id->stringValue(), *page->integerValue(), *x, *y, *width, *height};
}

JSONValue PDFSigner::PageSize::toJSON() const
{
    JSONValue::Array box;
    for (const double v : cropBox)
        box.emplace_back(v);
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("width"), JSONValue(width));
    o.insert_or_assign(QStringLiteral("height"), JSONValue(height));
    o.insert_or_assign(QStringLiteral("rotation"), JSONValue(static_cast<long long>(rotation)));
    o.insert_or_assign(QStringLiteral("cropBox"), JSONValue(std::move(box)));
    return JSONValue(std::move(o));
}

QByteArray PDFSigner::PageSize::encodedJSON() const
{
    return inOrder(toJSON(), {"width", "height", "rotation", "cropBox"});
}

std::optional<PDFSigner::PageSize> PDFSigner::PageSize::fromJSON(const JSONValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const auto width = number(value, "width"), height = number(value, "height");
    const JSONValue *rotation = value.find(QStringLiteral("rotation"));
    const JSONValue *box = value.find(QStringLiteral("cropBox"));
    if (!width || !height || !rotation || !rotation->integerValue() || !box || !box->arrayValue())
        return std::nullopt;
    PageSize size{*width, *height, *rotation->integerValue(), {}};
    // One entry that is not a number rejects the whole page size. The count of entries is not
    // checked, and an empty array gives an empty cropBox.
    for (const JSONValue &v : *box->arrayValue()) {
        if (!v.numberValue())
            return std::nullopt;
        size.cropBox.push_back(*v.numberValue());
    }
    return size;
}

void PrintTo(const PDFRect &r, std::ostream *os)
{
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

} // namespace tovra
