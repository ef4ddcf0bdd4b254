// Speed of the web clipper against the same work done raw, in the same run, on one article
// page (about 8 MiB of HTML of fortunes text, fixed seed, with 20 pictures of about 1 MiB):
// - the host answering one "clip" request, the deposit included, against parsing the request
//   with QJsonDocument, decoding and hashing the pictures and writing the bytes once;
// - the inbox taking that clip into a library, against converting the HTML and storing the
//   pictures and the note through the store directly.
#include "BenchSupport.h"

#include "TovraClipper/WebClip.h"
#include "TovraFoundation/ID.h"
#include "TovraMarkup/HTMLImport.h"
#include "TovraNotes/Services/ClipHost.h"
#include "TovraNotes/Services/ClipInbox.h"
#include "TovraPlatform/ProcessAllocator.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <random>

using namespace tovra;

namespace {

constexpr int kPictures = 20;
constexpr qsizetype kHTMLBytes = 8 * 1048576;

// Noise compresses badly: a PNG of about 1 MiB.
QByteArray picture(unsigned seed)
{
    QImage image(600, 580, QImage::Format_RGB888);
    std::mt19937 rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            line[x] = uchar(rng());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Words drawn with a fixed seed, for a machine without the fortunes packages.
QStringList madeUpText(qsizetype bytes)
{
    static const char *const words[] = {"the", "page", "river", "quiet", "morning", "over", "letters", "and",
                                        "a", "window", "of", "long", "summer", "read", "light", "stone"};
    std::mt19937 rng(11);
    QStringList out;
    qsizetype total = 0;
    while (total < bytes) {
        QStringList sentence;
        for (int i = 0, n = 8 + int(rng() % 40); i < n; ++i)
            sentence << QString::fromLatin1(words[rng() % std::size(words)]);
        out << sentence.join(QLatin1Char(' ')) + QLatin1Char('.');
        total += out.back().size() + 1;
    }
    return out;
}

// An article: headings, paragraphs with emphasis and links, the pictures spread through it.
QString article(const std::vector<WebClip::Image> &images)
{
    QStringList text = bench::paragraphs(bench::fortunes(), kHTMLBytes);
    if (text.isEmpty())
        text = madeUpText(kHTMLBytes);
    QString html = QStringLiteral("<article><h1>Collected sayings</h1>");
    const qsizetype every = std::max<qsizetype>(1, text.size() / (kPictures + 1));
    std::size_t next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i % 50 == 0)
            html += QStringLiteral("<h2>Part %1</h2>").arg(i / 50 + 1);
        const QString escaped = text[i].toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (i % 7 == 0)
            html += QStringLiteral("<p><em>%1</em> <a href=\"https://example.org/%2\">more</a></p>").arg(escaped).arg(i);
        else
            html += QStringLiteral("<p>%1</p>").arg(escaped);
        if ((i + 1) % every == 0 && next < images.size()) {
            html += QStringLiteral("<en-media hash=\"%1\" type=\"image/png\" alt=\"Figure %2\"></en-media>")
                        .arg(images[next].hash)
                        .arg(next + 1);
            ++next;
        }
    }
    return html + QStringLiteral("</article>");
}

QJsonObject clipObject(const QString &noteID, const QString &html, const std::vector<WebClip::Image> &images)
{
    QJsonArray pictures;
    for (const WebClip::Image &image : images)
        pictures.append(QJsonObject{{"hash", image.hash}, {"mimeType", image.mimeType},
                                    {"data", QString::fromLatin1(image.data.toBase64())}});
    return QJsonObject{{"version", 1}, {"noteID", noteID}, {"mode", "article"},
                       {"url", "https://example.org/sayings"}, {"title", "Collected sayings"},
                       {"siteName", "Example"}, {"byline", "By the fortunes"}, {"images", pictures},
                       {"tags", QJsonArray{"sayings"}}, {"capturedAt", "2026-03-01T10:00:00Z"}, {"html", html}};
}

QString noteID(int n) { return QStringLiteral("0190f0a0-0000-7000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// What the host must do at least: parse, decode and hash each picture, write the bytes.
void rawHost(const QByteArray &request, const QString &path)
{
    const QJsonObject clip = QJsonDocument::fromJson(request).object().value(QStringLiteral("clip")).toObject();
    for (const QJsonValue &entry : clip.value(QStringLiteral("images")).toArray()) {
        const auto decoded = QByteArray::fromBase64Encoding(entry.toObject().value(QStringLiteral("data")).toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        [[maybe_unused]] const QByteArray hash = QCryptographicHash::hash(*decoded, QCryptographicHash::Sha256);
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(request);
}

// What the inbox must do at least: the blocks of the HTML, the pictures and the note stored.
void rawNote(NoteStore &store, const QString &id, const QString &html, const std::vector<WebClip::Image> &images)
{
    QHash<QString, QString> stored;
    for (const WebClip::Image &image : images) {
        const ResourceInspection inspection =
            ResourceInspector::inspect(image.data, QStringLiteral("image.png"), std::nullopt, true);
        stored.insert(image.hash,
                      store.resources().importResource(ID::make(), ResourceSource::fromData(image.data), inspection).result().id);
    }
    const std::vector<Block> blocks =
        HTMLImport::blocksFromClip(html, [&](const HTMLImport::Attributes &attributes) -> std::optional<BlockKind> {
            const auto found = stored.constFind(attributes.value(QStringLiteral("hash")));
            if (found == stored.constEnd())
                return std::nullopt;
            ImageAttributes image;
            image.resourceID = *found;
            return BlockKind::image(image);
        });
    const Instant now = Instant::now();
    store.notes().importNote(id, std::nullopt, QStringLiteral("Collected sayings"), Blocks::build(blocks), now, now,
                             std::nullopt, false)
        .waitForFinished();
}

// One library per measured run, so that no picture is stored already.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")));
};

} // namespace

int main(int argc, char **argv)
{
    // As main() does, so that the inbox's worker thread allocates as it does in the application.
    tuneProcessAllocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Measured runs of each figure (the median is printed); 5 unless given.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    std::vector<WebClip::Image> images;
    qsizetype pictureBytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        images.push_back(WebClip::Image::from(picture(unsigned(i + 1)), QStringLiteral("image/png")));
        pictureBytes += images.back().data.size();
    }
    const QString html = article(images);
    const QByteArray request =
        QJsonDocument(QJsonObject{{"type", "clip"}, {"clip", clipObject(noteID(1), html, images)}}).toJson(QJsonDocument::Compact);
    std::printf("page: %.2f MiB of HTML, %d pictures of %.2f MiB in all; request %.2f MiB\n",
                double(html.toUtf8().size()) / 1048576, kPictures, double(pictureBytes) / 1048576,
                double(request.size()) / 1048576);

    QTemporaryDir hostFolder;
    const auto [host, hostFloor] = bench::interleavedMedians(
        runs,
        [&] {
            const JSONValue reply = ClipHost::handle(request, hostFolder.path(), [](const QString &) {});
            if (!reply.find(QStringLiteral("type")) || reply.find(QStringLiteral("type"))->encoded(false) != "\"saved\"")
                std::fprintf(stderr, "the host refused the clip: %s\n", ClipHost::encodedReply(reply).constData());
        },
        [&] { rawHost(request, hostFolder.filePath(QStringLiteral("raw.json"))); });
    bench::report("clip_host", host, "ms");
    bench::report("clip_host_floor (QJsonDocument, pictures decoded and hashed, bytes written)", hostFloor, "ms");
    bench::report("clip_host_ratio (limit 3)", host / hostFloor, "x");

    // The clip as the host leaves it, under a new note id for every run.
    int next = 1;
    std::vector<double> note, noteFloor;
    for (int run = 0; run < runs; ++run) {
        Library inboxLibrary;
        const QString id = noteID(++next);
        const QByteArray raw = QJsonDocument(clipObject(id, html, images)).toJson(QJsonDocument::Compact);
        const WebClip clip = std::get<WebClip>(WebClip::read(raw));
        ClipInbox inbox(inboxLibrary.dir.path());
        NoteStore *store = inboxLibrary.store.get();
        QStringList notices;
        inbox.setLibrary({[store] { return store; }, [] { return false; }, [](bool) {},
                          [&](const std::optional<QString> &notice) { notices << notice.value_or(QString()); }});
        ClipInbox::deposit(clip, raw, inboxLibrary.dir.path());
        // The main thread waits in an event loop, as in the application, rather than spinning.
        QEventLoop waiting;
        QObject::connect(&inbox, &ClipInbox::idle, &waiting, &QEventLoop::quit);
        note.push_back(bench::medianMillis(1, [&] {
            inbox.take();
            if (inbox.isTaking())
                waiting.exec();
        }));
        if (notices.isEmpty() || !notices.back().startsWith(QStringLiteral("Clipped")))
            std::fprintf(stderr, "the inbox made no note: %s\n", qPrintable(notices.join(QLatin1Char('|'))));

        Library rawLibrary;
        noteFloor.push_back(bench::medianMillis(1, [&] { rawNote(*rawLibrary.store, noteID(++next), html, images); }));
    }
    std::sort(note.begin(), note.end());
    std::sort(noteFloor.begin(), noteFloor.end());
    bench::report("clip_note", note[note.size() / 2], "ms");
    bench::report("clip_note_floor (blocksFromClip, importResource, importNote)", noteFloor[noteFloor.size() / 2], "ms");
    bench::report("clip_note_ratio (limit 1.5)", note[note.size() / 2] / noteFloor[noteFloor.size() / 2], "x");
    return 0;
}
