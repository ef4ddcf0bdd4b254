// A paper note as one Notability session: its pages scaled to the session's width and stacked
// one under the other, the paper attributes the session gets, pictures placed in session
// coordinates, and strokes and shapes turned into Notability curves (thinned, then smoothed into
// Bezier chains). Pure functions; any thread.
#pragma once

#include "TovraNotability/NotabilityFormat.h"
#include "TovraPaperModel/PaperModel.h"

#include <QtCore/QUuid>

#include <array>
#include <map>

class QIODevice;

namespace tovra::NotabilityExport {

// One picture as the export stores it.
struct Picture {
    QByteArray png;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
};

// Everything one export needs; `pictures` are keyed by the image objects' resource ids.
struct Input {
    QString title;
    QDateTime created;
    QDateTime modified; // also every ZIP entry's time stamp
    Paper paper;
    std::map<QString, Picture> pictures;
    std::optional<QByteArray> thumbnail; // PNG
};

// The export's only varying input; the tests give a counter.
using MakeUUID = std::function<QUuid()>;

// Where the pages of a paper lie in the session; one top and one scale per page.
struct Layout {
    NotabilityFormat::PaperAttributes paper; // all four present
    std::vector<double> tops;                // session y at which each page starts
    std::vector<double> scales;              // page points to session units

    static Layout of(const Paper &paper);
};

// One page's share of a layout: a page point (x, y) lands at (scale x, top + scale y).
struct Placement {
    double scale = 1;
    double top = 0;
};

// "Lines:false:true:0.3333333" for ruled pages 24 points apart; "None:false:true:0.0" for blank.
QString lineStyle(const QString &templateName, double spacing);

// The picture of a page as a session picture, the k-th placed in the whole export (from 0).
NotabilityFormat::Image placeImage(const PaperImage &image, const Picture &picture, Placement placement,
                                   std::int64_t k);

struct PagePoint {
    double x = 0, y = 0;
    std::optional<double> pressure;
};
// The decoded points in page points, through the stroke's transform when it has one.
std::vector<PagePoint> pagePoints(const InkCodec::Points &points, const std::optional<PaperTransform> &transform);
// Ramer-Douglas-Peucker: the indices kept, ascending; the ends always.
std::vector<std::size_t> simplify(const std::vector<double> &xs, const std::vector<double> &ys, double tolerance);
// x, y pairs of a smooth Bezier chain through the points, sharp where the path turns by more
// than 60 degrees; a single point becomes a dot 0.05 long.
std::vector<double> bezier(const std::vector<double> &xs, const std::vector<double> &ys);
// "#RRGGBB" to its three bytes; black for any other text.
std::array<std::uint8_t, 3> rgb(const QString &color);
// None when the stroke has no points.
std::optional<NotabilityFormat::Curve> curve(const InkStroke &stroke, const InkCodec::Points &points,
                                             Placement placement);
// The outline (or line) first, then its arrowheads, end before start.
std::vector<NotabilityFormat::Curve> shapeCurves(const PaperShape &shape, Placement placement);

// The text of a number in geometry strings and colour bytes: whole numbers below 1e15 without a
// fraction ("-0" is "0"), everything else as "%.17g"; not finite is "0". Never the process locale.
QString number(double value);
// Little-endian, 4 bytes a value, no header.
QByteArray le(const std::vector<float> &values);
QByteArray le32(const std::vector<std::int32_t> &values);
// The text boxes' text, page by page, top to bottom then left to right; boxes two line feeds apart,
// cut to 1,000,000 user-perceived characters.
QString typedText(const Paper &paper);

// What an export wrote.
struct Summary {
    std::int64_t curves = 0;     // strokes and shape curves
    std::int64_t points = 0;     // of those curves
    std::int64_t pictures = 0;
    std::int64_t textLength = 0; // user-perceived characters of the typed text
    std::int64_t skipped = 0;    // strokes whose points couldn't be used, images without a picture
    friend bool operator==(const Summary &, const Summary &) = default;
};

// "more ink than a Notability note holds here", "too large for a .note".
class Failure : public std::exception {
public:
    explicit Failure(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toStdString()) {}
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_reason;
    std::string m_what;
};

inline constexpr std::int64_t maxCurves = 100'000;
inline constexpr std::int64_t maxPoints = 8'000'000;
inline constexpr std::int64_t maxPackageBytes = 1'999'999'999;

struct Member {
    QString name; // a trailing "/" is a folder
    QByteArray data;
};
struct Files {
    std::vector<Member> members; // in the order they are stored
    Summary summary;
};
struct Note {
    QByteArray data; // the .note file
    Summary summary;
};

// The package folder of a title: separators and line breaks as spaces, no leading dots, at most
// 100 characters; "Untitled" when nothing is left.
QString folderName(const QString &title);
// The package's members under `folder`. Throws Failure for the ink limits.
Files files(const Input &input, const QString &folder, const MakeUUID &makeUUID);
// The whole stored package written to `device` member by member. Throws Failure before anything
// is written, or the ZIP writer's errors, after which the device holds a partial package.
Summary write(const Input &input, const MakeUUID &makeUUID, QIODevice &device);
// The same bytes in memory.
Note note(const Input &input, const MakeUUID &makeUUID);
QByteArray metadataPlist(const Input &input, const QString &folder, const QUuid &uuid);
// The recordings library of a package without recordings.
const QByteArray &emptyRecordingsLibrary();

// The Session.plist member: the root session object, the paper layout, the pictures, the ink as
// packed arrays and the typed text. `makeUUID` is called twice per picture, then once per curve.
QByteArray sessionPlist(const Input &input, const QString &folder, const Layout &layout,
                        const std::vector<NotabilityFormat::Curve> &curves,
                        const std::vector<NotabilityFormat::Image> &images, const QString &text,
                        const MakeUUID &makeUUID);

} // namespace tovra::NotabilityExport
