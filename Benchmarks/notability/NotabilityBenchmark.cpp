// The Notability interchange against its floors, on a fixture paper of 20 pages x 1,000 strokes
// exported once to session bytes. Each floor does the work its figure can't do without, by the
// raw pieces alone:
// notability_read_ratio reads those bytes as a session and converts it to paper, against
// BinaryPlist parsing the same bytes, the ink's packed arrays decoded, every curve flattened into
// the same samples and each stroke's points quantised and encoded by InkCodec;
// notability_write_ratio writes the whole package with NotabilityExport::note, against decoding
// each stroke's points with InkCodec, thinning and smoothing them into the same curves, packing
// those as little-endian floats, BinaryPlistWriter encoding the same value trees and ZipWriter
// storing the same members. The floors named by the figures' first form (parsing alone; encoding
// and storing alone) are printed too: *_parse_only_ratio and *_encode_only_ratio.
#include "BenchSupport.h"

#include "TovraNotability/BinaryPlist.h"
#include "TovraNotability/BinaryPlistWriter.h"
#include "TovraNotability/NotabilityExport.h"
#include "TovraNotability/NotabilityImport.h"
#include "TovraCore/ZipWriter.h"
#include "TovraPaperEngine/PaperFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

using namespace tovra;

namespace {

using W = BinaryPlistWriter::Value;

NotabilityExport::MakeUUID counter()
{
    // The count lives inside the returned function, so each counter() starts over: its first
    // identifier is 00000001-0000-4000-8000-000000000000 and the next begins with 00000002.
    // Exports that each get their own counter draw the same sequence, which keeps repeated runs
    // alike.
    return [n = 0u]() mutable { return QUuid(++n, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0); };
}

// The value tree a parsed list was written from (the archives are acyclic trees of members).
W tree(const BinaryPlist &plist, std::int64_t number)
{
    // The number indexes the parsed object table without a range check, so it has to come from the
    // list itself: top() or a member number.
    const BinaryPlist::Value &v = plist.objects()[std::size_t(number)];
    if (const auto *b = std::get_if<bool>(&v))
        return W::boolean(*b);
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return W::integer(*i);
    if (const auto *r = std::get_if<BinaryPlist::Real>(&v))
        return W::realNumber(r->value);
    if (const auto *d = std::get_if<BinaryPlist::Date>(&v))
        return W::date(d->seconds);
    if (const auto *bytes = std::get_if<QByteArray>(&v))
        return W::data(*bytes);
    if (const auto *text = std::get_if<QString>(&v))
        return W::string(*text);
    // A uid is copied as a number and not followed, so references between archived objects can't
    // lead the recursion in circles.
    if (const auto *uid = std::get_if<BinaryPlist::Uid>(&v))
        return W::uid(uid->value);
    if (const auto *list = std::get_if<BinaryPlist::Array>(&v)) {
        std::vector<W> items;
        // A member is expanded wherever it is referred to: an object listed by two containers is
        // copied twice, and a container that held itself would recurse without end.
        for (const std::int64_t m : list->members)
            items.push_back(tree(plist, m));
        return W::array(std::move(items));
    }
    // Whatever is left has to be a dictionary; std::get throws on another kind.
    const auto &dict = std::get<BinaryPlist::Dictionary>(v);
    W::Pairs pairs;
    // Keys and values are parallel lists of object numbers. A key's object must be a string, or
    // std::get throws; the pairs keep the order of the parsed dictionary.
    for (qsizetype i = 0; i < dict.keys.size(); ++i)
        pairs.emplace_back(std::get<QString>(plist.objects()[std::size_t(dict.keys[i])]), tree(plist, dict.values[i]));
    return W::dictionary(std::move(pairs));
}


// The read floor's flattening: a curve's samples as x, y, width and force, with the same steps.
void flattenRaw(const float *p, std::int64_t n, const float *widths, const float *forces, std::vector<double> &out)
{
    // The caller passes the same vector for stroke after stroke, so it is emptied first. A sample
    // takes four doubles in a row, which is why readFloor walks it in steps of 4.
    out.clear();
    // A null array reads as 1.0 throughout, the width that readFloor takes to mean no pressure.
    const auto value = [](const float *values, std::int64_t i) { return values ? double(values[i]) : 1.0; };
    const auto push = [&](double x, double y, double w, double f) { out.insert(out.end(), {x, y, w, f}); };
    // A chain of cubics has 3k + 1 points: 4 make one segment, 7 make two. Other counts, such as 3
    // or 5, pass through point by point, and widths and forces are then read per point instead of
    // per anchor.
    if (!(n >= 4 && (n - 1) % 3 == 0)) {
        for (std::int64_t i = 0; i < n; ++i)
            push(p[2 * i], p[2 * i + 1], value(widths, i), value(forces, i));
        return;
    }
    // The first anchor is pushed once here. The segments below push only their later samples, so a
    // joint between two segments isn't doubled.
    push(p[0], p[1], value(widths, 0), value(forces, 0));
    // With n = 7, k takes 0 and 1. Moving on by 6 floats is three x, y pairs, so a segment starts
    // on the point that ended the one before.
    for (std::int64_t k = 0; 3 * k + 3 < n; ++k) {
        const float *q = p + 6 * k;
        const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
        const double length = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0))
                              + std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1))
                              + std::sqrt((x3 - x2) * (x3 - x2) + (y3 - y2) * (y3 - y2));
        // One step for every two units along the control points, rounded up: a length of 9 gives
        // ceil(4.5) = 5. The lower limit leaves a segment of no length one sample, and the upper
        // one holds lengths over 30 at 16.
        const int steps = int(std::clamp(std::ceil(length * 0.5), 1.0, 16.0));
        // Widths and forces are stored for the anchors, not for the control points between them,
        // so they are indexed by segment and blended evenly in t.
        const double w0 = value(widths, k), w1 = value(widths, k + 1), f0 = value(forces, k), f1 = value(forces, k + 1);
        for (int j = 1; j <= steps; ++j) {
            // The last step has t = 1 and u = 0, so b3 alone counts and the segment ends on its
            // own anchor.
            const double t = double(j) / steps, u = 1 - t;
            const double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
            push(b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3, b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3, w0 + (w1 - w0) * t,
                 f0 + (f1 - f0) * t);
        }
    }
}

// Little-endian floats of a packed array, as plain floats.
std::vector<float> floatsOf(const QByteArray &bytes)
{
    // A partial value at the end is dropped: 10 bytes give 2 floats. The bytes are copied as they
    // lie, so the values come out right on a little-endian machine.
    std::vector<float> out(std::size_t(bytes.size() / 4));
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}

// The read floor: parse, find the ink's packed arrays, decode them, flatten every curve and
// encode its points as the paper keeps them. Returns the strokes encoded.
std::int64_t readFloor(const QByteArray &session, double scale, double pitch)
{
    const BinaryPlist plist(session);
    const auto &objects = plist.objects();
    const auto dataOf = [&](std::int64_t n) -> QByteArray {
        const BinaryPlist::Value *v = &objects[std::size_t(n)];
        if (const auto *uid = std::get_if<BinaryPlist::Uid>(v))
            v = &objects[std::size_t(uid->value)];
        const auto *bytes = std::get_if<QByteArray>(v);
        // Anything that isn't data comes back as an empty array, which the code below treats like
        // an absent one.
        return bytes ? *bytes : QByteArray();
    };
    std::map<QString, QByteArray> arrays;
    for (const BinaryPlist::Value &v : objects) {
        const auto *dict = std::get_if<BinaryPlist::Dictionary>(&v);
        if (!dict)
            continue;
        // The ink is recognised by its keys: the first dictionary with a curvespoints key is
        // gathered by key name, and the search stops there.
        bool ink = false;
        for (const std::int64_t key : dict->keys)
            ink = ink || std::get<QString>(objects[std::size_t(key)]) == QLatin1String("curvespoints");
        if (!ink)
            continue;
        for (qsizetype i = 0; i < dict->keys.size(); ++i)
            arrays[std::get<QString>(objects[std::size_t(dict->keys[i])])] = dataOf(dict->values[i]);
        break;
    }
    // Looking up a name that wasn't gathered yields an empty array. Without counts the loop below
    // doesn't run and the result is 0, which main reports as a mismatch.
    const QByteArray countBytes = arrays[QStringLiteral("curvesnumpoints")];
    std::vector<std::int32_t> counts(std::size_t(countBytes.size() / 4));
    std::memcpy(counts.data(), countBytes.constData(), counts.size() * 4);
    const std::vector<float> points = floatsOf(arrays[QStringLiteral("curvespoints")]);
    const std::vector<float> widths = floatsOf(arrays[QStringLiteral("curvesfractionalwidths")]);
    const std::vector<float> forces = floatsOf(arrays[QStringLiteral("curvesforces")]);

    std::vector<double> samples;
    std::vector<InkCodec::DevicePoint> device;
    // Two cursors are needed because the arrays advance at different rates: `at` counts points,
    // `anchorAt` counts widths and forces. After a stroke of 7 points they stand at 7 and 3.
    std::int64_t at = 0, anchorAt = 0, encoded = 0;
    for (const std::int32_t n : counts) {
        // This test must match the one in flattenRaw, or the widths and forces of every later
        // stroke would be read from the wrong place.
        const std::int64_t anchors = n >= 4 && (n - 1) % 3 == 0 ? (n - 1) / 3 + 1 : n;
        flattenRaw(points.data() + 2 * at, n, widths.empty() ? nullptr : widths.data() + anchorAt,
                   forces.empty() ? nullptr : forces.data() + anchorAt, samples);
        at += n;
        anchorAt += anchors;
        double low = INFINITY, high = -INFINITY;
        bool pressure = false;
        for (std::size_t i = 0; i < samples.size(); i += 4) {
            low = std::min(low, samples[i + 1]);
            high = std::max(high, samples[i + 1]);
            // Widths decide whether a stroke has pressure, not forces: one sample more than 0.01
            // away from 1 is enough.
            pressure = pressure || std::abs(samples[i + 2] - 1) > 0.01;
        }
        // The middle of the stroke's height picks its page. With a pitch of 800, a stroke from 790
        // to 850 has its middle at 820, so its top is 800 and its first point lands at -10 before
        // scaling. The stroke stays whole on one page even where it crosses the edge.
        const double top = pitch * std::floor((low + high) * 0.5 / pitch);
        device.clear();
        // A width of 1 becomes a pressure of 0.5; widths of 0.45 and 1.55 reach 0 and 1, and the
        // clamp holds anything beyond.
        for (std::size_t i = 0; i < samples.size(); i += 4)
            device.emplace_back(scale * samples[i], scale * (samples[i + 1] - top), std::nullopt,
                                pressure ? std::optional(std::clamp((samples[i + 2] - 1) / 1.1 + 0.5, 0.0, 1.0))
                                         : std::nullopt);
        const auto channels = pressure ? *InkChannels::fromRaw(u"p") : InkChannels::none();
        // Counting the strokes that encode to something uses the result and gives main a number to
        // compare with the exported curves.
        encoded += InkCodec::encodeBase64(InkCodec::encode(InkCodec::quantize(device, channels))).isEmpty() ? 0 : 1;
    }
    return encoded;
}

// The write floor's curves: each stroke decoded by the codec, placed, thinned and smoothed, and
// all of them packed as little-endian floats. Returns the packed bytes.
QByteArray curvesFloor(const NotabilityExport::Input &input, const NotabilityExport::Layout &layout)
{
    // One array takes the strokes of all pages in order, with no mark where a stroke ends; the
    // caller only checks that it isn't empty.
    std::vector<float> packed;
    std::vector<double> xs, ys, keptX, keptY;
    for (std::size_t page = 0; page < input.paper.pages.size(); ++page) {
        const double scale = layout.scales[page], top = layout.tops[page];
        for (const PaperObject &object : input.paper.pages[page].objects) {
            const InkStroke *stroke = object.ink();
            if (!stroke)
                continue;
            // std::get requires the stroke's points to be held inline, and throws otherwise.
            const InkCodec::Points points = InkCodec::decodeBase64(std::get<InkStroke::Inline>(stroke->points).text,
                                                                   stroke->count, stroke->channels);
            xs.clear();
            ys.clear();
            for (std::size_t i = 0; i < points.count(); ++i) {
                // Stored units become points, then document units. Only y gets the page's top
                // added, which sets the pages below one another in one long document.
                xs.push_back(scale * points.x[i] / InkCodec::unitsPerPoint);
                ys.push_back(top + scale * points.y[i] / InkCodec::unitsPerPoint);
            }
            keptX.clear();
            keptY.clear();
            // simplify returns the indexes of the points to keep, so x and y are thinned together.
            for (const std::size_t i : NotabilityExport::simplify(xs, ys, 0.1)) {
                keptX.push_back(xs[i]);
                keptY.push_back(ys[i]);
            }
            for (const double v : NotabilityExport::bezier(keptX, keptY))
                packed.push_back(float(v));
        }
    }
    return NotabilityExport::le(packed);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NotabilityExport::Input input;
    input.title = QStringLiteral("Bench");
    // A fixed date keeps the clock out of the exported bytes.
    input.created = input.modified = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    input.paper = *Paper::fromNode(*PaperNote::paper(PaperFixtures::document(20, 1000, 24, 5)));

    // This one export feeds both sides: its session is what the read figures parse, and its
    // members are what the write floor encodes and stores.
    const NotabilityExport::Files files = NotabilityExport::files(input, QStringLiteral("Bench"), counter());
    QByteArray session;
    std::vector<std::pair<QString, W>> trees; // the property-list members, as value trees
    for (const auto &member : files.members) {
        // The name alone isn't enough: a member without the binary header gets no tree and is
        // later stored as it is.
        if (member.name.endsWith(QLatin1String(".plist")) && member.data.startsWith("bplist00")) {
            const BinaryPlist plist(member.data);
            trees.emplace_back(member.name, tree(plist, plist.top()));
            if (member.name.endsWith(QLatin1String("Session.plist")))
                session = member.data;
        }
    }
    std::printf("paper: 20 pages, %lld curves, %lld points; session %.1f MiB\n", (long long)files.summary.curves,
                (long long)files.summary.points, double(session.size()) / 1048576.0);

    // "read" or "write" repeats only that figure's work, for a profiler.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Both modes return before any ratio is printed; another argument runs the whole benchmark.
    if (only == QStringLiteral("read") || only == QStringLiteral("write")) {
        for (int i = 0; i < 40; ++i) {
            if (only == QStringLiteral("read"))
                (void)NotabilityImport::paper(NotabilityFormat::session(session), {},
                                              [n = 0]() mutable { return QString::number(++n); });
            else
                (void)NotabilityExport::note(input, counter());
        }
        return 0;
    }

    const NotabilityFormat::PageSize a4 = NotabilityFormat::pageSize(NotabilityFormat::session(session).paper);
    // Page size per document unit. Dividing the page height by it, as the read floor's call does,
    // gives the height of a page in document units.
    const double readScale = a4.width / NotabilityFormat::documentWidth;
    const auto readFigure = [&] {
        const auto result = NotabilityImport::paper(NotabilityFormat::session(session), {},
                                                    [n = 0]() mutable { return QString::number(++n); });
        // A wrong count is only reported on stderr; the run goes on, so check there before
        // trusting a ratio.
        if (result.strokes != files.summary.curves)
            std::fprintf(stderr, "read back %lld strokes\n", (long long)result.strokes);
    };
    const auto [read, readWork] = bench::interleavedMedians(
        9, readFigure,
        [&] {
            if (readFloor(session, readScale, a4.height / readScale) != files.summary.curves)
                std::fprintf(stderr, "the floor encoded other strokes\n");
        },
        true);
    bench::ratio("notability_read_ratio", read, "BinaryPlist+arrays+flatten+InkCodec", readWork, 4);
    const auto [readAgain, parse] = bench::interleavedMedians(
        5, readFigure,
        [&] {
            const BinaryPlist plist(session);
            if (plist.objects().empty())
                std::fprintf(stderr, "nothing parsed\n");
        },
        true);
    bench::ratio("notability_read_parse_only_ratio", readAgain, "BinaryPlist", parse, 4);
    // Parsed once outside the timing, so that notability_conversion below measures the conversion
    // without the parsing.
    const NotabilityFormat::Session parsed = NotabilityFormat::session(session);
    std::int64_t samples = 0;
    for (const auto &curve : parsed.curves)
        samples += std::int64_t(NotabilityImport::flatten(curve).size());
    bench::report("notability_session_read", bench::medianCpuMillis(5, [&] { (void)NotabilityFormat::session(session); }), "ms");
    bench::report("notability_conversion", bench::medianCpuMillis(5, [&] {
                      (void)NotabilityImport::paper(parsed, {}, [n = 0]() mutable { return QString::number(++n); });
                  }), "ms");
    std::printf("flattened samples: %lld\n", (long long)samples);

    // Worked out before the timed runs, so the write floor isn't charged for it.
    const NotabilityExport::Layout layout = NotabilityExport::Layout::of(input.paper);
    const auto writeFigure = [&] {
        const auto note = NotabilityExport::note(input, counter());
        if (note.data.isEmpty())
            std::fprintf(stderr, "nothing written\n");
    };
    const auto encodeAndStore = [&] {
        std::vector<ZipWriter::Entry> entries;
        std::size_t t = 0;
        for (const auto &member : files.members) {
            // The trees were collected in member order, so one cursor is enough: it moves on only
            // when the names match, and other members go in with their bytes unchanged.
            if (t < trees.size() && trees[t].first == member.name)
                entries.push_back({member.name, BinaryPlistWriter::encode(trees[t++].second)});
            else
                entries.push_back({member.name, member.data});
        }
        if (ZipWriter::archive(entries, input.modified).isEmpty())
            std::fprintf(stderr, "nothing stored\n");
    };
    const auto [write, writeWork] = bench::interleavedMedians(
        9, writeFigure,
        [&] {
            // The packed curves aren't passed on. The session's tree already holds the arrays from
            // the first export, so the two halves of this floor are independent work.
            if (curvesFloor(input, layout).isEmpty())
                std::fprintf(stderr, "no curves\n");
            encodeAndStore();
        },
        true);
    bench::ratio("notability_write_ratio", write, "InkCodec+curves+BinaryPlistWriter+ZipWriter", writeWork, 3);
    // The figure is timed again beside this smaller floor instead of reusing the earlier median.
    const auto [writeAgain, encode] = bench::interleavedMedians(5, writeFigure, encodeAndStore, true);
    bench::ratio("notability_write_encode_only_ratio", writeAgain, "BinaryPlistWriter+ZipWriter", encode, 3);
    bench::report("notability_members", bench::medianCpuMillis(5, [&] {
                      (void)NotabilityExport::files(input, QStringLiteral("Bench"), counter());
                  }), "ms");
    // The curves are built ahead, page by page with each page's own scale and top, so the last
    // figure times sessionPlist alone. Both dereferences rely on the fixture's strokes having
    // inline points that convert.
    std::vector<NotabilityFormat::Curve> curves;
    for (std::size_t i = 0; i < input.paper.pages.size(); ++i) {
        for (const PaperObject &object : input.paper.pages[i].objects) {
            if (const InkStroke *stroke = object.ink())
                curves.push_back(*NotabilityExport::curve(*stroke, *stroke->inlinePoints(), {layout.scales[i], layout.tops[i]}));
        }
    }
    bench::report("notability_session_write", bench::medianCpuMillis(5, [&] {
                      (void)NotabilityExport::sessionPlist(input, QStringLiteral("Bench"), layout, curves, {}, QString(), counter());
                  }), "ms");
    return 0;
}
