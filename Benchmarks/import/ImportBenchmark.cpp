// The Evernote import into a library, on English fortunes with a fixed seed.
// 1. A 1,000-note export (two tags each, a task in one note in five, a small PNG in one note in
//    twenty) imported by ENEXImporter into an empty temporary library: enex_import_notes_per_s
//    (goal at least 1,000); its floor is QXmlStreamReader reading every token of the same bytes.
// 2. A 250 MB export of 8,000 notes, each with a picture of its own (86 x 86 noise, about 22 KB,
//    base64 in lines of 76), written to disk here: enex_8000_import_s (goal at most 30) and the
//    import's peak resident memory enex_8000_peak_mib (goal at most 500), each beside the floor
//    of the raw libraries doing the same work (QXmlStreamReader fed the file in 64 KiB pieces,
//    QByteArray::fromBase64 into one file per picture, raw SQLite inserting each note's title and
//    text in one transaction); then note_switch_ms, opening two of the imported notes in turn
//    (goal at most 50), beside raw SQLite reading and parsing the same document rows.
#include "BenchSupport.h"

#include "TovraNotes/Services/ENEXImport.h"
#include "TovraStore/NoteStore.h"

#include "TovraCore/Blocks.h"
#include "TovraStore/NoteStoreNotes.h"
#include "TovraStore/NoteStoreSearch.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using namespace tovra;

namespace {

// One flat colour at 16 x 16, so the file is tiny and every call gives the same picture. exportOf
// encodes it once and pastes the same base64 into each note that carries a picture.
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

// Builds the whole export in memory, so that main can write it to disk for the importer and hand
// the very same bytes to the parse floor. The counts main checks follow from the remainders below:
// 1,000 notes give 200 tasks and 50 pictures.
QByteArray exportOf(const QStringList &corpus, int notes)
{
    const QStringList text = bench::paragraphs(corpus, qsizetype(notes) * 1200);
    const QByteArray picture = smallPNG().toBase64();
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n";
    qsizetype at = 0;
    for (int n = 0; n < notes; ++n) {
        QByteArray body;
        for (int p = 0; p < 3 && !text.isEmpty(); ++p) {
            // The index wraps, so a short corpus repeats rather than running out. Escaping is
            // needed because the content is markup of its own inside the CDATA; it also turns ">"
            // into "&gt;", so no paragraph can hold the "]]>" that would end the section early.
            QString paragraph = text[at++ % text.size()].toHtmlEscaped();
            // XML 1.0 forbids most control characters even inside CDATA, and one of them would
            // stop the parser with an error. Newline and tab stay; a carriage return is dropped
            // too, though XML would allow it.
            paragraph.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\n' && c != u'\t'; });
            body += "<div>" + paragraph.toUtf8() + "</div>";
        }
        // One tag is common to all notes and the other cycles through ten names, so note 27 gets
        // "fortune" and "set 7" and the whole export holds eleven distinct tags.
        out += "<note><title>Note " + QByteArray::number(n) + "</title><created>20240229T120000Z</created>"
               "<tag>fortune</tag><tag>set " + QByteArray::number(n % 10) + "</tag><content><![CDATA[<?xml "
               "version=\"1.0\"?><en-note>" + body + "</en-note>]]></content>";
        if (n % 5 == 0)
            out += "<task><title>Follow up on note " + QByteArray::number(n) + "</title><taskStatus>open</taskStatus>"
                   "<created>20240229T120000Z</created></task>";
        // Notes 0, 20, 40 and so on up to 980. The body has no en-media element for the picture,
        // unlike the notes of the large export.
        if (n % 20 == 0)
            out += "<resource><data encoding=\"base64\">" + picture + "</data><mime>image/png</mime></resource>";
        out += "</note>\n";
    }
    return out + "</en-export>\n";
}

// Peak resident memory of the whole process since the last reset, in MiB.
double peakMiB()
{
    // The kernel gives the figure in kB after a run of blanks. stod skips the blanks and stops
    // before the unit, so "VmHWM:  512000 kB" becomes 500 MiB.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    // Without a VmHWM line, as on a system that has no /proc, the peak is reported as 0 and the
    // benchmark goes on.
    return 0;
}

// Starts a new peak at the present resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Noise hardly compresses, so the PNG stays near its raw 86 x 86 x 3 = 22,188 bytes. The generator
// is passed by reference and moves on with each call; a copy would give the same picture every
// time.
QByteArray noisePNG(std::mt19937 &random)
{
    QImage image(86, 86, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        // Rows are fetched one by one because QImage pads them to a multiple of four bytes: 258
        // bytes of pixels take 260 here.
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            line[x] = uchar(random());
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The large export, written note by note so that making it holds little.
qint64 writeLargeExport(const QString &path, const QStringList &corpus, int notes)
{
    // The result is the file's size in bytes, or -1 when the file can't be opened or a note is
    // written short, as on a full disk.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    std::mt19937 random(7);
    std::vector<QByteArray> pictures;
    // Only 64 pictures are drawn and then used in rotation, which keeps both the drawing time and
    // the memory small. Note 64 takes picture 0 again, and its appended number is what makes the
    // bytes differ.
    for (int i = 0; i < 64; ++i)
        pictures.push_back(noisePNG(random));
    const QStringList text = bench::paragraphs(corpus, qsizetype(notes) * 1400);
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE en-export SYSTEM "
              "\"http://xml.evernote.com/pub/evernote-export3.dtd\">\n<en-export>\n");
    qsizetype at = 0;
    for (int n = 0; n < notes; ++n) {
        QByteArray note = "<note><title>Note " + QByteArray::number(n) + "</title><created>20240229T120000Z</created>"
                          "<tag>fortune</tag><content><![CDATA[<?xml version=\"1.0\"?><en-note>";
        for (int p = 0; p < 3 && !text.isEmpty(); ++p) {
            QString paragraph = text[at++ % text.size()].toHtmlEscaped();
            paragraph.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\n' && c != u'\t'; });
            note += "<div>" + paragraph.toUtf8() + "</div>";
        }
        note += "<en-media type=\"image/png\" hash=\"0\"/></en-note>]]></content><resource><data encoding=\"base64\">\n";
        // Bytes after the end chunk keep each picture a file of its own; readers ignore them.
        const QByteArray base64 = (pictures[std::size_t(n) % pictures.size()] + "note " + QByteArray::number(n)).toBase64();
        // mid clips at the end, so the last line may be shorter than 76. The line breaks become
        // part of the element's text, and a reader has to skip them when decoding.
        for (qsizetype i = 0; i < base64.size(); i += 76)
            note += base64.mid(i, 76) + '\n';
        note += "</data><mime>image/png</mime><resource-attributes><file-name>picture" + QByteArray::number(n)
              + ".png</file-name></resource-attributes></resource></note>\n";
        if (out.write(note) != note.size())
            return -1;
    }
    out.write("</en-export>\n");
    return out.size();
}

// The raw libraries doing the import's work on the same file.
int floorImport(const QString &path, const QString &folder)
{
    QDir().mkpath(folder);
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(folder + QStringLiteral("/floor.sqlite3")).constData(), &db) != SQLITE_OK)
        return -1;
    // The transaction opened here stays open until the COMMIT after the loop, so the inserts don't
    // pay for a commit per note.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT, body TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO notes (title, body) VALUES (?, ?)", -1, &insert, nullptr);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QXmlStreamReader xml;
    QByteArray piece(65536, Qt::Uninitialized);
    QString element;
    QString title;
    QString body;
    QByteArray data;
    int notes = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Running out of input shows as an Invalid token with the premature-end error, which is
        // recoverable: the next piece is added and reading resumes where it stopped. Any other
        // error, or a file with nothing more to give, ends the loop, and the caller notices by the
        // count of notes.
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                break;
            const qint64 n = file.read(piece.data(), piece.size());
            if (n <= 0)
                break;
            // This constructor copies the bytes, which matters because the next read overwrites
            // the same buffer.
            xml.addData(QByteArray(piece.constData(), n));
            continue;
        }
        if (token == QXmlStreamReader::EndDocument)
            break;
        // Holds the name of the element opened last and is cleared at every end tag, so the line
        // breaks between elements are not collected as text.
        if (token == QXmlStreamReader::StartElement) {
            element = xml.name().toString();
        } else if (token == QXmlStreamReader::Characters) {
            // Text is appended, not assigned, because one element's text can arrive in several
            // tokens, as when a picture spans two 64 KiB pieces.
            if (element == QLatin1String("title"))
                title += xml.text();
            else if (element == QLatin1String("content"))
                body += xml.text();
            else if (element == QLatin1String("data"))
                data += xml.text().toLatin1();
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("data")) {
                // The counter rises only at the note's end tag, so the picture of the first note
                // is 0.png. That works as a unique name because each note here has exactly one
                // picture.
                QFile picture(folder + QStringLiteral("/%1.png").arg(notes));
                picture.open(QIODevice::WriteOnly);
                // By default fromBase64 skips characters outside its alphabet, so the line breaks
                // need no stripping first.
                picture.write(QByteArray::fromBase64(data));
                data.clear();
            } else if (xml.name() == QLatin1String("note")) {
                const QByteArray t = title.toUtf8();
                const QByteArray b = body.toUtf8();
                // SQLite takes its own copy of the text, since the bindings outlast the reset
                // below while these two arrays end with this branch.
                sqlite3_bind_text(insert, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                // A stepped statement has to be reset before new values can be bound to it for the
                // next note.
                sqlite3_reset(insert);
                title.clear();
                body.clear();
                ++notes;
            }
            element.clear();
        }
    }
    // Finalizing comes before closing, as sqlite3_close refuses a connection that still has a
    // statement.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return notes;
}

// The order matters: the floor runs and is cleared away first, then the import fills
// large.sqlite3, and the note switch reads that same library. A mismatch in the counts is printed
// to stderr but doesn't stop the run.
void largeExport(const QStringList &corpus, QTemporaryDir &dir)
{
    constexpr int notes = 8000;
    const QString file = dir.filePath(QStringLiteral("Large.enex"));
    const qint64 size = writeLargeExport(file, corpus, notes);
    std::printf("large export: %.1f MB (%.1f MiB), %d notes with a picture each\n", double(size) / 1e6,
                double(size) / 1048576.0, notes);
    std::fflush(stdout);

    // Starts the floor's peak after the export is made, so the corpus text and pictures used for
    // writing it don't set the figure. Memory still resident at this point counts in the new peak.
    resetPeak();
    const double floorMillis = bench::medianMillis(1, [&] {
        if (floorImport(file, dir.filePath(QStringLiteral("floor"))) != notes)
            std::fprintf(stderr, "floor read an unexpected number of notes\n");
    });
    const double floorPeak = peakMiB();
    QDir(dir.filePath(QStringLiteral("floor"))).removeRecursively();

    // Opened before the peak is reset and the clock starts, so making the library is not part of
    // the import's time.
    const std::unique_ptr<NoteStore> store = NoteStore::open(dir.filePath(QStringLiteral("large.sqlite3")));
    resetPeak();
    LibraryReport report;
    const double importMillis = bench::medianMillis(1, [&] { report = ENEXImporter(*store).importFile(file); });
    const double importPeak = peakMiB();
    if (report.notes != notes || report.images != notes)
        std::fprintf(stderr, "unexpected report: %d notes, %d attachments, %d skipped\n", report.notes, report.images,
                     report.skipped);
    std::printf("enex_8000_import_s: %.2f s (goal at most 30 s), floor raw parse, decode and insert: %.2f s, ratio %.2f\n",
                importMillis / 1000.0, floorMillis / 1000.0, importMillis / floorMillis);
    std::printf("enex_8000_peak_mib: %.1f MiB (goal at most 500 MiB), floor raw parse, decode and insert: %.1f MiB, ratio %.2f\n",
                importPeak, floorPeak, importPeak / floorPeak);
    std::fflush(stdout);

    // Two imported notes opened in turn, as a click from one to the other loads it.
    NoteScope all;
    const std::vector<NoteSummary> listed = store->search().notes(all, NoteSort::title, SortDirection::ascending).result();
    if (listed.size() < 2)
        return;
    // Two notes well apart in the title order: of 8,000 listed, those at 2,666 and 5,333. With at
    // least two listed, the two indices always differ.
    const QString first = listed[listed.size() / 3].id;
    const QString second = listed[2 * listed.size() / 3].id;
    int turn = 0;
    // The counter alternates the notes, so no open asks for the note that was opened just before.
    const auto open = [&] {
        const auto [note, document] = store->notes().note(turn++ % 2 ? second : first).result();
        if (Blocks::flatten(document).empty())
            std::fprintf(stderr, "an imported note without blocks\n");
    };
    sqlite3 *db = nullptr;
    // A second, read-only connection to the library while the store still has it open. Opening and
    // preparing happen outside the clock, so the floor times only the bind, read, parse and reset.
    sqlite3_open_v2(QFile::encodeName(dir.filePath(QStringLiteral("large.sqlite3"))).constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT document_json FROM note_documents WHERE note_id = ?", -1, &select, nullptr);
    int rawTurn = 0;
    const auto rawOpen = [&] {
        const QByteArray id = (rawTurn++ % 2 ? second : first).toUtf8();
        sqlite3_bind_text(select, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(select) == SQLITE_ROW) {
            // The column's memory belongs to the statement and is valid only until it is stepped
            // or reset, so the text is copied before parsing.
            const QByteArray json(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)), sqlite3_column_bytes(select, 0));
            if (QJsonDocument::fromJson(json).isNull())
                std::fprintf(stderr, "a document row that isn't JSON\n");
        }
        sqlite3_reset(select);
    };
    const auto [switchMillis, rawMillis] = bench::interleavedMedians(41, open, rawOpen);
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::printf("note_switch_ms: %.3f ms (goal at most 50 ms), floor raw SQLite read and JSON parse: %.3f ms, ratio %.2f\n",
                switchMillis, rawMillis, switchMillis / rawMillis);
}

} // namespace

int main(int argc, char **argv)
{
    // Both variables are set before the application object, which picks its platform plugin as it
    // is constructed. With the offscreen plugin no display is needed.
    qputenv("QT_LOGGING_RULES", "tovranotes.*.info=false");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList corpus = bench::fortunes();
    constexpr int notes = 1000;
    const QByteArray bytes = exportOf(corpus, notes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Fortunes.enex"));
    {
        // The inner scope closes the file, which flushes it, before an importer opens it by path.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 1;
    }
    std::printf("export: %.1f MiB, %d notes\n", double(bytes.size()) / 1048576.0, notes);
    int runs = 0;
    // The least of three runs of each, alternating, as the machine is shared.
    double import = 1e300;
    double floor = 1e300;
    // The running number gives library-0, library-1 and library-2, so no run meets the notes of an
    // earlier one. Opening and closing the store fall inside the timed part here, unlike in
    // largeExport.
    const auto importOnce = [&] {
            // An empty library each time.
            const std::unique_ptr<NoteStore> store =
                NoteStore::open(dir.filePath(QStringLiteral("library-%1.sqlite3").arg(runs++)));
            const LibraryReport report = ENEXImporter(*store).importFile(file);
            if (report.notes != notes || report.tasks != notes / 5 || report.images != notes / 20)
                std::fprintf(stderr, "unexpected report: %d notes, %d tasks, %d attachments\n", report.notes,
                             report.tasks, report.images);
    };
    // Parses from memory, so it has no disk read in it, while the import does read the file.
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
    // The time is in milliseconds, so an import of 800 ms prints 1,250 notes per second.
    std::printf("enex_import_notes_per_s: %.0f (goal at least 1000), import %.1f ms\n", notes / (import / 1000.0), import);
    std::printf("enex_parse_floor_ms: %.1f (QXmlStreamReader over the same bytes)\n", floor);
    std::printf("enex_import_ratio: %.1f\n", import / floor);
    std::fflush(stdout);
    largeExport(corpus, dir);
    return 0;
}
