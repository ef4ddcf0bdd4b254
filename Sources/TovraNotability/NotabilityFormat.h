// The Notability session format as this system knows it: the package's member names, the archive
// keys, the stroke style codes, the named paper sizes and how paper attributes map to a page size
// and template, the reading limits, the one failure type of reading and converting a session, and
// the plain values a read session becomes. Constants and value types only; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QLatin1String>
#include <QtCore/QString>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::NotabilityFormat {

// Members of a package, relative to its folder.
inline constexpr QLatin1String sessionFile{"Session.plist"};
inline constexpr QLatin1String metadataFile{"metadata.plist"};
inline constexpr QLatin1String handwritingIndexFile{"HandwritingIndex/index.plist"};
inline constexpr QLatin1String thumbnailFile{"thumb12x.png"};
inline constexpr QLatin1String imagesFolder{"Images/"};
inline constexpr QLatin1String pdfsFolder{"PDFs/"};
inline constexpr QLatin1String recordingsFolder{"Recordings/"};
inline constexpr QLatin1String recordingsLibraryFile{"Recordings/library.plist"};
// What the writer puts under "$archiver"; the reader takes any name.
inline constexpr QLatin1String sessionArchiver{"GLKeyedArchiver"};
// The width of every exported page in session units (a single-precision value, widened).
inline constexpr double documentWidth = 593.3302612304688;
inline constexpr QLatin1String paperIdentifier{"Legacy:13"};
inline constexpr QLatin1String bundleVersion{"14.12.3"};
inline constexpr int sessionFormatVersion = 9;
inline constexpr int paperMajorVersion = 3;
inline constexpr QLatin1String typedTextFontName{"HelveticaNeue"};
inline constexpr double typedTextFontSize = 12;

namespace Key {
// The session root and its paper attributes.
inline constexpr QLatin1String name{"name"};
inline constexpr QLatin1String creationDate{"creationDate"};
inline constexpr QLatin1String highlighterBehindText{"NBNoteTakingSessionIsHighlighterBehindTextKey"};
inline constexpr QLatin1String paperLayout{"NBNoteTakingSessionDocumentPaperLayoutModelKey"};
inline constexpr QLatin1String paperAttributes{"documentPaperAttributes"};
inline constexpr QLatin1String paperSize{"paperSize"};
inline constexpr QLatin1String paperOrientation{"paperOrientation"};
inline constexpr QLatin1String lineStyle{"lineStyle2"};
inline constexpr QLatin1String paperIdentifier{"paperIdentifier"};
inline constexpr QLatin1String richText{"richText"};
// The rich-text object and its typed text.
inline constexpr QLatin1String reflowState{"reflowState"};
inline constexpr QLatin1String pageWidth{"pageWidthInDocumentCoordsKey"};
inline constexpr QLatin1String handwritingOverlay{"Handwriting Overlay"};
inline constexpr QLatin1String spatialHash{"SpatialHash"};
inline constexpr QLatin1String mediaObjects{"mediaObjects"};
inline constexpr QLatin1String pdfFiles{"pdfFiles"};
inline constexpr QLatin1String attributedString{"attributedString"};
inline constexpr QLatin1String stringKey{"stringKey"};
inline constexpr QLatin1String backingString{"NBAttributedBackingString"};
inline constexpr QLatin1String backingStringCoding{"NBAttributedBackingStringCodingKey"};
// The ink. The last six are written, never read.
inline constexpr QLatin1String numCurves{"numcurves"};
inline constexpr QLatin1String numPoints{"numpoints"};
inline constexpr QLatin1String numFractionalWidths{"numfractionalwidths"};
inline constexpr QLatin1String curvesNumPoints{"curvesnumpoints"};
inline constexpr QLatin1String curvesPoints{"curvespoints"};
inline constexpr QLatin1String curvesWidth{"curveswidth"};
inline constexpr QLatin1String curvesColors{"curvescolors"};
inline constexpr QLatin1String curvesStyles{"curvesstyles"};
inline constexpr QLatin1String curvesFractionalWidths{"curvesfractionalwidths"};
inline constexpr QLatin1String curvesForces{"curvesforces"};
inline constexpr QLatin1String curvesAltitudeAngles{"curvesaltitudeangles"};
inline constexpr QLatin1String curvesAzimuthUnitVector{"curvesazimuthunitvector"};
inline constexpr QLatin1String curveUUIDs{"curveUUIDs"};
inline constexpr QLatin1String bezierPaths{"bezierPathsDataDictionary"};
inline constexpr QLatin1String options{"options"};
inline constexpr QLatin1String groups{"groupsArrays"};
// A media object and its figure.
inline constexpr QLatin1String documentOrigin{"documentOrigin"};
inline constexpr QLatin1String unscaledContentSize{"unscaledContentSize"};
inline constexpr QLatin1String rotationDegrees{"rotationDegrees"};
inline constexpr QLatin1String flippedHorizontal{"isFlippedHorizontal"};
inline constexpr QLatin1String flippedVertical{"isFlippedVertical"};
inline constexpr QLatin1String zIndex{"zIndex"};
inline constexpr QLatin1String figure{"figure"};
inline constexpr QLatin1String figureBackground{"FigureBackgroundObjectKey"};
inline constexpr QLatin1String figureCrop{"FigureCropRectKey"};
inline constexpr QLatin1String snapshot{"kImageObjectSnapshotKey"};
inline constexpr QLatin1String relativePath{"relativePath"};
// The metadata root. noteTags is written, never read.
inline constexpr QLatin1String noteName{"noteName"};
inline constexpr QLatin1String noteSubject{"noteSubject"};
inline constexpr QLatin1String noteTags{"noteTags"};
inline constexpr QLatin1String noteCreated{"noteCreationDateKey"};
inline constexpr QLatin1String noteModified{"noteModifiedDateKey"};
} // namespace Key

// Stroke style codes; a stroke without one is a pen, and other codes pass through.
namespace Style {
inline constexpr std::uint8_t pen = 3;
inline constexpr std::uint8_t highlighter = 4;
inline constexpr std::uint8_t pencil = 5;
} // namespace Style

struct PageSize {
    double width = 0; // points, portrait
    double height = 0;
    friend bool operator==(const PageSize &, const PageSize &) = default;
};

// Lower-case size name to its portrait size in points.
const std::map<QString, PageSize> &paperSizes();

// What reading a session may hold; each zero or more.
struct Limits {
    std::int64_t maxCurves = 100'000;       // strokes: "too many strokes"
    std::int64_t maxPoints = 8'000'000;     // points of all strokes: "too many points"
    std::int64_t maxImages = 2'000;         // pictures: "too many pictures"
    std::int64_t maxTextLength = 1'000'000; // UTF-16 units of typed text: "too much text"
    friend bool operator==(const Limits &, const Limits &) = default;
};

// The error of reading and converting a session and of opening a package: a short lower-case
// reason without a full stop ("no Session.plist").
class Failure : public std::exception {
public:
    // The sentence the user reads before the reason in parentheses.
    static QString message() { return QStringLiteral("This Notability note couldn't be read."); }

    explicit Failure(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toStdString()) {}
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.c_str(); }
    friend bool operator==(const Failure &a, const Failure &b) { return a.m_reason == b.m_reason; }

private:
    QString m_reason;
    std::string m_what;
};

// One stroke of a session.
struct Curve {
    std::uint8_t style = Style::pen;
    QByteArray color;           // red, green, blue, alpha; 0-255 each
    double width = 0;           // nominal width in session units
    std::vector<double> points; // x, y pairs in session coordinates
    std::optional<std::vector<double>> fractionalWidths; // one factor per anchor
    std::optional<std::vector<double>> forces;           // one pen force per anchor

    std::int64_t pointCount() const { return std::int64_t(points.size() / 2); }
    // Four points or more, 3k + 1 of them: anchor, control, control, anchor, ...
    bool isBezier() const { return points.size() >= 8 && (pointCount() - 1) % 3 == 0; }
    // On a polyline every point is an anchor.
    std::int64_t anchorCount() const { return isBezier() ? (pointCount() - 1) / 3 + 1 : pointCount(); }
    friend bool operator==(const Curve &, const Curve &) = default;
};

// One picture of a session.
struct Image {
    QString relativePath;
    double x = 0; // top-left corner in session coordinates
    double y = 0;
    double width = 0; // both above 0
    double height = 0;
    double rotation = 0; // degrees about the centre
    bool flippedHorizontally = false;
    bool flippedVertically = false;
    std::int64_t zIndex = 0;
    std::optional<std::vector<double>> crop; // x, y, width, height; width and height above 0
    friend bool operator==(const Image &, const Image &) = default;
};

// Paper as Notability names it; `identifier` is carried, not interpreted.
struct PaperAttributes {
    std::optional<QString> size;
    std::optional<QString> orientation;
    std::optional<QString> lineStyle;
    std::optional<QString> identifier;
    friend bool operator==(const PaperAttributes &, const PaperAttributes &) = default;
};

// A read session. Coordinates grow right and down from the first page's top-left corner; pages
// follow one another downwards, one page height apart.
struct Session {
    std::optional<QString> name;
    std::optional<QDateTime> created;
    PaperAttributes paper;
    std::optional<double> documentWidth; // a page's width in session units
    bool highlighterBehindText = true;
    std::vector<Curve> curves; // archive order
    std::vector<Image> images; // archive order
    QString text;
    std::int64_t otherMedia = 0; // media objects that are not readable pictures
    std::int64_t pdfCount = 0;
    friend bool operator==(const Session &, const Session &) = default;
};

struct Metadata {
    std::optional<QString> name;
    std::optional<QString> subject;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    friend bool operator==(const Metadata &, const Metadata &) = default;
};

// The page size of `attributes`: the named size (any case; "a4" when absent or unknown), turned
// when the orientation is "landscape" in any case.
PageSize pageSize(const PaperAttributes &attributes);

struct Template {
    QString name;                  // "blank", "ruled", "grid" or "dot"
    std::optional<double> spacing; // line spacing in points
    friend bool operator==(const Template &, const Template &) = default;
};
// The page template of a line-style text such as "grid:0.25" (spacing in inches).
Template pageTemplate(const std::optional<QString> &lineStyle);

// The property-list limits both archives are opened with.
inline constexpr std::int64_t archiveMaxBytes = 536'870'912;
inline constexpr std::int64_t archiveMaxObjects = 4'000'000;

// Reads the bytes of Session.plist within `limits`. Throws Failure.
Session session(const QByteArray &bytes, const Limits &limits = {});
// Reads the bytes of metadata.plist; nil when they are no archive or have no root. Never throws.
std::optional<Metadata> metadata(const QByteArray &bytes);

// A geometry text such as "{12.5, 40}" or "{{0, 0}, {100, 50}}" as its numbers: at most 200 UTF-8
// bytes, cut at braces, commas and spaces, every part a finite decimal number; else nil.
std::optional<std::vector<double>> numbers(const std::optional<QString> &text);
// Exactly `count` little-endian signed 32-bit integers or 32-bit floats; nil when the bytes are
// absent, `count` is negative or the length is not 4 x count.
std::optional<std::vector<std::int32_t>> int32s(const std::optional<QByteArray> &bytes, std::int64_t count);
std::optional<std::vector<double>> floats(const std::optional<QByteArray> &bytes, std::int64_t count);

} // namespace tovra::NotabilityFormat
