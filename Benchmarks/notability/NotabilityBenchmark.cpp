// The Notability interchange against its floors, on a fixture paper of 20 pages x 1,000 strokes
// exported once to session bytes:
// notability_read_ratio reads those bytes as a session and converts it to paper, against
// BinaryPlist parsing the same bytes alone; notability_write_ratio writes the whole package with
// NotabilityExport::note, against BinaryPlistWriter encoding the same value trees and ZipWriter
// storing the same members.
#include "BenchSupport.h"

#include "TovraCore/Notability/BinaryPlist.h"
#include "TovraCore/Notability/BinaryPlistWriter.h"
#include "TovraCore/Notability/NotabilityExport.h"
#include "TovraCore/Notability/NotabilityImport.h"
#include "TovraCore/ZipWriter.h"
#include "TovraPaperEngine/PaperFixtures.h"

#include <cstdio>

using namespace tovra;

namespace {

using W = BinaryPlistWriter::Value;

NotabilityExport::MakeUUID counter()
{
    return [n = 0u]() mutable { return QUuid(++n, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0); };
}

// The value tree a parsed list was written from (the archives are acyclic trees of members).
W tree(const BinaryPlist &plist, std::int64_t number)
{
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
    if (const auto *uid = std::get_if<BinaryPlist::Uid>(&v))
        return W::uid(uid->value);
    if (const auto *list = std::get_if<BinaryPlist::Array>(&v)) {
        std::vector<W> items;
        for (const std::int64_t m : list->members)
            items.push_back(tree(plist, m));
        return W::array(std::move(items));
    }
    const auto &dict = std::get<BinaryPlist::Dictionary>(v);
    W::Pairs pairs;
    for (qsizetype i = 0; i < dict.keys.size(); ++i)
        pairs.emplace_back(std::get<QString>(plist.objects()[std::size_t(dict.keys[i])]), tree(plist, dict.values[i]));
    return W::dictionary(std::move(pairs));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NotabilityExport::Input input;
    input.title = QStringLiteral("Bench");
    input.created = input.modified = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    input.paper = *Paper::fromNode(*PaperNote::paper(PaperFixtures::document(20, 1000, 24, 5)));

    const NotabilityExport::Files files = NotabilityExport::files(input, QStringLiteral("Bench"), counter());
    QByteArray session;
    std::vector<std::pair<QString, W>> trees; // the property-list members, as value trees
    for (const auto &member : files.members) {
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

    const auto [read, parse] = bench::interleavedMedians(
        7,
        [&] {
            const auto result = NotabilityImport::paper(NotabilityFormat::session(session), {},
                                                        [n = 0]() mutable { return QString::number(++n); });
            if (result.strokes != files.summary.curves)
                std::fprintf(stderr, "read back %lld strokes\n", (long long)result.strokes);
        },
        [&] {
            const BinaryPlist plist(session);
            if (plist.objects().empty())
                std::fprintf(stderr, "nothing parsed\n");
        },
        true);
    bench::ratio("notability_read_ratio", read, "BinaryPlist", parse, 4);
    const NotabilityFormat::Session parsed = NotabilityFormat::session(session);
    std::int64_t samples = 0;
    for (const auto &curve : parsed.curves)
        samples += std::int64_t(NotabilityImport::flatten(curve).size());
    bench::report("notability_session_read", bench::medianCpuMillis(5, [&] { (void)NotabilityFormat::session(session); }), "ms");
    bench::report("notability_conversion", bench::medianCpuMillis(5, [&] {
                      (void)NotabilityImport::paper(parsed, {}, [n = 0]() mutable { return QString::number(++n); });
                  }), "ms");
    std::printf("flattened samples: %lld\n", (long long)samples);

    const auto [write, encode] = bench::interleavedMedians(
        7,
        [&] {
            const auto note = NotabilityExport::note(input, counter());
            if (note.data.isEmpty())
                std::fprintf(stderr, "nothing written\n");
        },
        [&] {
            std::vector<ZipWriter::Entry> entries;
            std::size_t t = 0;
            for (const auto &member : files.members) {
                if (t < trees.size() && trees[t].first == member.name)
                    entries.push_back({member.name, BinaryPlistWriter::encode(trees[t++].second)});
                else
                    entries.push_back({member.name, member.data});
            }
            if (ZipWriter::archive(entries, input.modified).isEmpty())
                std::fprintf(stderr, "nothing stored\n");
        },
        true);
    bench::ratio("notability_write_ratio", write, "BinaryPlistWriter+ZipWriter", encode, 3);
    bench::report("notability_members", bench::medianCpuMillis(5, [&] {
                      (void)NotabilityExport::files(input, QStringLiteral("Bench"), counter());
                  }), "ms");
    std::vector<NotabilityFormat::Curve> curves;
    const NotabilityExport::Layout layout = NotabilityExport::Layout::of(input.paper);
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
