// A read Notability session as a paper note: the continuous document cut into pages of the
// session's paper size, strokes as ink sections with brush, colour, width, opacity and pressure,
// pictures on the page of their centre, the typed text as one text box on the first page. Pure
// apart from the identifier generator, called on the caller's thread in a fixed order; any thread.
#pragma once

#include "TovraNotability/NotabilityFormat.h"
#include "TovraPaperModel/PaperModel.h"

#include <functional>
#include <map>

namespace tovra::NotabilityImport {

using MakeID = std::function<QString()>;

struct Result {
    Paper paper;
    std::int64_t strokes = 0;        // placed; a stroke cut into sections counts once
    std::int64_t images = 0;         // placed
    std::int64_t skippedStrokes = 0; // without any point, or beyond the paper's coordinate limits
    std::int64_t skippedImages = 0;  // no resource given for them, or beyond the coordinate limits
};

// One point of a flattened stroke in session coordinates.
struct Sample {
    double x = 0, y = 0;
    double width = 1; // width factor, 1 = nominal
    double force = 1;
    friend bool operator==(const Sample &, const Sample &) = default;
};

// `imageResources` maps a picture's index in `session.images` to its stored resource. The
// generator is called for the paper, each placed picture, each ink section, then page by page
// for the page and, on the first, its text box. Throws NotabilityFormat::Failure for the paper
// model's page and object limits, InkCodec::CodecError for a point the codec can't hold.
Result paper(const NotabilityFormat::Session &session, const std::map<std::int64_t, QString> &imageResources,
             const MakeID &makeID = {});

// One stroke's ink sections of at most 50,000 points, each after the first starting at the last
// point of the one before. `top` is its page's top in session units. Throws InkCodec::CodecError.
std::vector<InkStroke> strokes(const NotabilityFormat::Curve &curve, const std::vector<Sample> &samples,
                               double scale, double top, const MakeID &makeID);
std::vector<Sample> flatten(const NotabilityFormat::Curve &curve);
// Mirrored, then turned, about the centre (page points); none without turn or flip.
std::optional<PaperTransform> transform(const NotabilityFormat::Image &image, double cx, double cy);
std::optional<PaperTextBox> textBox(const QString &text, double width, const MakeID &makeID);
// "#RRGGBB" of the first three bytes (fewer when there are fewer).
QString hex(const QByteArray &color);

} // namespace tovra::NotabilityImport
