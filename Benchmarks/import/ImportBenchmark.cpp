// The Evernote import into a library, on English fortunes with a fixed seed: a 1,000-note
// export (two tags each, a task in one note in five, a small PNG in one note in twenty) is
// imported by ENEXImporter into an empty temporary library. enex_import_notes_per_s is the
// figure (goal at least 1,000); its floor is QXmlStreamReader reading every token of the same
// bytes, and enex_import_ratio the import's time over the floor's.
#include "BenchSupport.h"

#include "TovraNotes/Services/ENEXImport.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <algorithm>
#include <cstdio>

using namespace tovra;

namespace {

QByteArray smallPNG()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray exportOf(const QStringList &corpus, int notes)
{
    const QStringList text = bench::paragraphs(corpus, qsizetype(notes) * 1200);
    const QByteArray picture = smallPNG().toBase64();
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n";
    qsizetype at = 0;
    for (int n = 0; n < notes; ++n) {
        QByteArray body;
        for (int p = 0; p < 3 && !text.isEmpty(); ++p) {
            QString paragraph = text[at++ % text.size()].toHtmlEscaped();
            paragraph.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\n' && c != u'\t'; });
            body += "<div>" + paragraph.toUtf8() + "</div>";
        }
        out += "<note><title>Note " + QByteArray::number(n) + "</title><created>20240229T120000Z</created>"
               "<tag>fortune</tag><tag>set " + QByteArray::number(n % 10) + "</tag><content><![CDATA[<?xml "
               "version=\"1.0\"?><en-note>" + body + "</en-note>]]></content>";
        if (n % 5 == 0)
            out += "<task><title>Follow up on note " + QByteArray::number(n) + "</title><taskStatus>open</taskStatus>"
                   "<created>20240229T120000Z</created></task>";
        if (n % 20 == 0)
            out += "<resource><data encoding=\"base64\">" + picture + "</data><mime>image/png</mime></resource>";
        out += "</note>\n";
    }
    return out + "</en-export>\n";
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "tovranotes.*.info=false");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList corpus = bench::fortunes();
    constexpr int notes = 1000;
    const QByteArray bytes = exportOf(corpus, notes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Fortunes.enex"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 1;
    }
    std::printf("export: %.1f MiB, %d notes\n", double(bytes.size()) / 1048576.0, notes);
    int runs = 0;
    // The least of three runs of each, alternating, as the machine is shared.
    double import = 1e300;
    double floor = 1e300;
    const auto importOnce = [&] {
            // An empty library each time.
            const std::unique_ptr<NoteStore> store =
                NoteStore::open(dir.filePath(QStringLiteral("library-%1.sqlite3").arg(runs++)));
            const LibraryReport report = ENEXImporter(*store).importFile(file);
            if (report.notes != notes || report.tasks != notes / 5 || report.images != notes / 20)
                std::fprintf(stderr, "unexpected report: %d notes, %d tasks, %d attachments\n", report.notes,
                             report.tasks, report.images);
    };
    const auto floorOnce = [&] {
            QXmlStreamReader xml(bytes);
            qint64 tokens = 0;
            while (!xml.atEnd()) {
                xml.readNext();
                ++tokens;
            }
            if (xml.hasError())
                std::fprintf(stderr, "floor failed: %s\n", qPrintable(xml.errorString()));
    };
    for (int i = 0; i < 3; ++i) {
        import = std::min(import, bench::medianMillis(1, importOnce));
        floor = std::min(floor, bench::medianMillis(1, floorOnce));
    }
    std::printf("enex_import_notes_per_s: %.0f (goal at least 1000), import %.1f ms\n", notes / (import / 1000.0), import);
    std::printf("enex_parse_floor_ms: %.1f (QXmlStreamReader over the same bytes)\n", floor);
    std::printf("enex_import_ratio: %.1f\n", import / floor);
    return 0;
}
