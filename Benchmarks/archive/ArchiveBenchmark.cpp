// The outside-file readers against their floors, on English fortunes with a fixed seed:
// enex_read_ratio reads a 1,000-note Evernote export (a picture in one note in twenty) with
// ENEX::readExport, against QXmlStreamReader reading every token of the same bytes. The library
// figures are in LibraryBenchmark.cpp.
#include "BenchSupport.h"
#include "LibraryBenchmark.h"

#include "TovraImportFormats/ENEX.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <cstdio>

using namespace tovra;

namespace {

QByteArray exportOf(const QStringList &corpus, int notes)
{
    const QStringList text = bench::paragraphs(corpus, qsizetype(notes) * 1200);
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n").repeated(8000).toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < picture.size(); i += 76)
        lines += picture.mid(i, 76) + '\n';
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n";
    qsizetype at = 0;
    for (int n = 0; n < notes; ++n) {
        QByteArray body;
        for (int p = 0; p < 3 && !text.isEmpty(); ++p) {
            QString paragraph = text[at++ % text.size()].toHtmlEscaped();
            // Some fortunes hold backspaces; XML forbids them and the floor's reader would stop there.
            paragraph.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\n' && c != u'\t'; });
            body += "<div>" + paragraph.toUtf8() + "</div>";
        }
        out += "<note><title>Note " + QByteArray::number(n) + "</title><created>20240229T120000Z</created>"
               "<tag>fortune</tag><content><![CDATA[<?xml version=\"1.0\"?><en-note>" + body + "</en-note>]]></content>";
        if (n % 20 == 0)
            out += "<resource><data encoding=\"base64\">\n" + lines + "</data><mime>image/png</mime></resource>";
        out += "</note>\n";
    }
    return out + "</en-export>\n";
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "tovranotes.*.info=false");
    QCoreApplication app(argc, argv);
    const QStringList corpus = bench::fortunes();
    const QByteArray bytes = exportOf(corpus, 1000);
    std::printf("export: %.1f MiB\n", double(bytes.size()) / 1048576.0);
    QTemporaryDir dir;
    int runs = 0;
    // TOVRA_BENCH_ENEX_RUNS=N takes the medians of N runs each (for a profiler).
    const int runsEach = std::max(5, qEnvironmentVariableIntValue("TOVRA_BENCH_ENEX_RUNS"));
    const auto [reader, floor] = bench::interleavedMedians(
        runsEach,
        [&] {
            QBuffer buffer;
            buffer.setData(bytes);
            const auto exported = ENEX::readExport(buffer, dir.filePath(QString::number(runs++)));
            if (exported.notes.size() != 1000)
                std::fprintf(stderr, "unexpected note count %zu\n", exported.notes.size());
        },
        [&] {
            QXmlStreamReader xml(bytes);
            qint64 tokens = 0;
            while (!xml.atEnd()) {
                xml.readNext();
                ++tokens;
            }
            if (xml.hasError())
                std::fprintf(stderr, "floor failed: %s\n", qPrintable(xml.errorString()));
        });
    bench::ratio("enex_read_ratio", reader, "QXmlStreamReader", floor, 3);
    // `bench-archive enex` stops after the export's figure.
    if (argc > 1 && qstrcmp(argv[1], "enex") == 0)
        return 0;
    bench::libraryFigures(corpus);
    return 0;
}
