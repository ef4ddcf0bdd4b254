// Speed of attachments against the same work done raw, in the same run:
// - importing a 200 MiB file (fortunes text, fixed seed) through the store against reading,
//   hashing, writing and syncing it directly;
// - the thumbnail of a 24-megapixel JPEG against QImageReader's scaled decode of it.
#include "BenchSupport.h"

#include "TovraStore/NoteStore.h"
#include "TovraStore/ThumbnailStore.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <fcntl.h>
#include <unistd.h>

using namespace tovra;

namespace {

// 209,715,200 bytes, used both as the length of the file written and as the size declared to the
// import.
constexpr qint64 kImportBytes = 200ll * 1048576;

// Repeats one block of text until the file has exactly kImportBytes. The last part is cut to what
// remains, which may fall in the middle of a character. The block must not be empty, or the loop
// would never advance.
void writeCorpus(const QString &path)
{
    const QStringList text = bench::paragraphs(bench::fortunes(), 4 * 1048576);
    const QByteArray block = text.join(QLatin1Char('\n')).toUtf8();
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    qint64 written = 0;
    while (written < kImportBytes) {
        const QByteArray part = block.left(std::min<qint64>(block.size(), kImportBytes - written));
        f.write(part);
        written += part.size();
    }
}

// What an import must do at least: read in 1 MiB chunks, hash, write, sync, rename.
void rawCopy(const QString &from, const QString &folder)
{
    QFile in(from);
    in.open(QIODevice::ReadOnly);
    const QString tmp = folder + QStringLiteral("/raw.tmp");
    // The temporary file lies in the folder of the final one, so the rename stays within one file
    // system and moves no data.
    const int fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1048576, '\0');
    // read returns 0 at the end and -1 on an error, and both end the loop. Hash and write take
    // just the n bytes read, since a read may fill less than the whole chunk.
    for (qint64 n; (n = in.read(chunk.data(), chunk.size())) > 0;) {
        hash.addData(QByteArrayView(chunk.constData(), n));
        [[maybe_unused]] const ssize_t w = ::write(fd, chunk.constData(), size_t(n));
    }
    ::fsync(fd);
    ::close(fd);
    const QString target = folder + QStringLiteral("/") + QString::fromLatin1(hash.result().toHex());
    ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData());
    // Each run has the same content and so the same target name; removing it lets the next run
    // create the file afresh.
    QFile::remove(target);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object is made, because Qt picks its platform plugin
    // during construction. Offscreen lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.txt"));
    writeCorpus(source);
    std::printf("corpus: 200 MiB of fortunes text; a 6000 x 4000 JPEG of fortunes text\n");

    auto store = NoteStore::open(dir.filePath(QStringLiteral("lib/tovranotes.sqlite3")));
    int n = 0;
    ResourceInspection inspection;
    inspection.filename = QStringLiteral("big.txt");
    inspection.byteSize = kImportBytes;
    // Each run imports the same bytes under a new ID. The blob is found by its hash, so it has to
    // be removed for the next run to store the content again.
    const double imported = bench::medianMillis(5, [&] {
        const ResourceRecord r =
            store->resources()
                .importResource(QStringLiteral("big%1").arg(++n), ResourceSource::fromFile(source), inspection)
                .result();
        // Off the clock next time: the blob goes, so the next import writes it again.
        QFile::setPermissions(store->blobs().url(r.sha256), QFile::WriteOwner | QFile::ReadOwner);
        QFile::remove(store->blobs().url(r.sha256));
    });
    const QString rawFolder = dir.filePath(QStringLiteral("raw"));
    QDir().mkpath(rawFolder);
    const double raw = bench::medianMillis(5, [&] { rawCopy(source, rawFolder); });
    bench::report("import 200 MiB", imported, "ms");
    bench::report("import floor (read, hash, write, sync)", raw, "ms");
    // The limits are part of the label only; the program returns 0 whatever the ratios are.
    bench::report("import ratio (limit 1.3)", imported / raw, "x");

    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(QColor(230, 225, 210));
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&photo);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        p.setFont(font);
        const QStringList lines = bench::paragraphs(bench::fortunes(), 20000);
        p.drawText(QRect(100, 100, 5800, 3800), Qt::TextWordWrap, lines.join(QLatin1Char(' ')));
    }
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    photo.save(jpeg, "jpeg", 90);
    const double thumb = bench::medianMillis(7, [&] { ThumbnailStore::make(jpeg, ResourceKind::image); });
    const double decode = bench::medianMillis(7, [&] {
        QImageReader reader(jpeg);
        reader.setAutoTransform(true);
        // 512 pixels wide at the photo's proportions: 4000 * 512 / 6000 is 341.3, cut to 341.
        // Setting the size before reading lets the JPEG decoder work at a reduced scale instead of
        // producing all 24 million pixels.
        reader.setScaledSize(QSize(512, 341));
        reader.read();
    });
    bench::report("thumbnail of 24 MP JPEG", thumb, "ms");
    bench::report("thumbnail floor (QImageReader scaled decode)", decode, "ms");
    bench::report("thumbnail ratio (limit 1.5)", thumb / decode, "x");
    return 0;
}
