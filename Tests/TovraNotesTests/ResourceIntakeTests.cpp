/*
 * Checks how pictures, PDFs and other files enter a note's library by drop, paste or download, and
 * how they are then shown, copied out and retried. Most tests build an `Intake`, hand resources to
 * `ResourceLibrary::ingest` or `ingestRemote`, look at what is known at once, then call `settle`
 * and compare the library's display information with the record in the store. Imports finish in
 * the background, so a check made before `settle` sees the importing state and one made after it
 * sees ready or failed. `SwitchableFiles` makes writes fail on demand and `GatedWorker` holds back
 * measurements, which lets a test stop an import at a chosen point. The media worker, the shared
 * pool and the clipboard belong to the whole process, so tests that change the worker or hold the
 * pool put them back.
 */
#include "TestSupport.h"

#include "../TovraStoreTests/Attachments/AttachmentFixtures.h"
#include "../TovraStoreTests/TestBlobCipher.h"

#include "TovraFoundation/ID.h"
#include "TovraEditor/Clipboard.h"
#include "TovraEditor/NoteEditorView.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraEditor/TovraTextViewClipboard.h"
#include "TovraPlatform/Continuation.h"
#include "TovraText/EditorStyle.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraEditor/EditorCanvas.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/FileCalls.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/WorkingCopy.h"
#include "../Support/OnePoolThread.h"

#include <QtCore/QBuffer>
#include <QtCore/QScopeGuard>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QDropEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <semaphore>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// Encodes a picture of one colour in memory. The result is a real PNG, so the code under test can
// read its size from the header, and the colour lets a test tell which source an image was drawn
// from.
QByteArray png(int width, int height, QColor colour = Qt::white)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray onePagePDF()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Page"));
    // Ending the painter makes the PDF writer finish the document. Without it the bytes would be
    // copied or returned while the file still lacks its closing part.
    painter.end();
    return bytes;
}

QByteArray threePagePDF()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int page = 1; page <= 3; ++page) {
        // The writer starts out on its first page, so a new page is needed only from the second
        // on: three rounds of the loop make two calls and three pages.
        if (page > 1)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Page %1").arg(page));
    }
    painter.end();
    return bytes;
}

// A failed assertion here leaves only this helper, not the test that called it, though the test is
// still marked as failed. The file is closed when `file` goes out of scope, so its bytes are on
// disk for the next statement of the caller.
void writeIntakeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives an empty string for a block that isn't an image. Tests rely on this to check the kind of a
// block and fetch its id in one step.
QString imageID(const BlockKind &block)
{
    const auto *image = block.imageAttributes();
    return image ? image->resourceID : QString();
}

// The counterpart of `imageID`: an image block gives an empty string here, so a non-empty result
// proves that the resource went in as a file attachment.
QString attachmentID(const BlockKind &block)
{
    const auto *attachment = block.attachmentAttributes();
    return attachment ? attachment->resourceID : QString();
}

template <typename T>
T awaitResult(QFuture<T> future)
{
    await(future);
    return resultOf(future);
}

// Reads the permission bits of the path itself, without following a symbolic link. The mask drops
// the file type, so 0100644 becomes 0644. `st` starts zeroed, so a missing path gives 0, which
// matches none of the modes the tests expect.
int mode(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

// Blob writes fail while `failing` is set.
class SwitchableFiles : public FileCalls {
public:
    ssize_t write(int fd, const void *data, std::size_t size) const override
    {
        // Fails the way a full disk does: -1 with the reason in `errno`, and nothing written. The
        // flag is read at each write, so a test can switch it between two imports of the same
        // resource.
        if (failing) {
            errno = ENOSPC;
            return -1;
        }
        return FileCalls::write(fd, data, size);
    }
    // Atomic because the test thread sets it while an import may be reading it on another thread.
    mutable std::atomic<bool> failing = false;
};

// Throws away the changes a working copy reports. The sealed store in these tests lives no longer
// than its `Intake`, so nothing is ever replayed from a journal.
class NullJournal : public WorkingCopyJournal {
public:
    void append(const WorkingCopyChanges &) override {}
    void replace(const QByteArray &) override {}
};

// A library in a temporary folder, its caches in another, and the service on top.
struct Intake {
    // The cipher decides which kind of store is opened: with one, a sealed working copy; without
    // one, a plain library on disk. Only the plain store is given `files`, so setting `failing`
    // has an effect only in an `Intake` made without a cipher.
    explicit Intake(std::shared_ptr<const BlobCipher> cipher = nullptr)
    {
        if (cipher) {
            store = NoteStore::openWorkingCopy(std::optional<QByteArray>(), {}, std::make_shared<NullJournal>(), cipher,
                                               dir.filePath(QStringLiteral("vault/copy")));
        } else {
            StoreOpenOptions options;
            options.files = files;
            store = NoteStore::open(dir.filePath(QStringLiteral("Library/tovranotes.sqlite3")),
                                    [] { return Instant::now(); }, options);
        }
        library = std::make_unique<ResourceLibrary>(store.get());
        // Collects the notices in the order they are given, so a test can check both their wording
        // and how often they appear.
        library->onNotice = [this](const QString &text) { notices << text; };
    }
    ~Intake()
    {
        // The library works on a plain pointer to the store, so it has to go first. The store may
        // be closed only after the pool has run dry, as the work left there can still read from
        // it.
        library.reset();
        // As the model does: a preview still being drawn reads the store.
        SharedPool::waitForDone();
        store.reset();
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Waits until the import of `id` has reported back.
    void settle(const QString &id)
    {
        // This also returns when the import has failed, or when `id` was never importing, so
        // callers check the state afterwards.
        awaitUntil([&] { return !library->isImporting(id); });
    }

    // The order of these members matters. They are destroyed from the bottom up, so the folders
    // outlast the store and library that use them, and `cacheHome` reads `caches`, which has to
    // exist by then. All of them are set up before the constructor's body runs, so the library is
    // created with its cache folder already redirected.
    QTemporaryDir dir;
    QTemporaryDir caches;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", caches.path().toUtf8()};
    std::shared_ptr<SwitchableFiles> files = std::make_shared<SwitchableFiles>();
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<ResourceLibrary> library;
    QStringList notices;
};

// A media worker that takes every request but answers none until the test opens its gate;
// from then on each request gets the size of a 4032 x 3024 picture.
class GatedWorker {
public:
    // Builds the worker from a shell script and a named pipe, then installs it for the whole
    // process, so libraries under test reach it without being told about it.
    GatedWorker()
    {
        const QString gate = m_dir.filePath(QStringLiteral("gate"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        // Held open for writing, so the worker's read of the gate waits for a line, never for us.
        m_fd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        // The script takes one request, then blocks on the gate before it answers. After that it
        // answers and reads in a loop, so a single line through the gate is enough for later
        // requests too. When its input ends, `read` fails and the shell exits with 0.
        const QString script = QStringLiteral(
            "read -r line || exit 0\n"
            "read -r go < \"$1\"\n"
            "while :; do\n"
            "  printf '%s\\n' '{\"width\":\"4032\",\"height\":\"3024\",\"bits\":\"8\"}'\n"
            "  read -r line || exit 0\n"
            "done\n");
        // With `sh -c`, the first argument after the script becomes `$0` and the next `$1`. The
        // extra `sh` is therefore needed to make the gate's path arrive as `$1`.
        m_client = std::make_shared<MediaWorkerClient>(QStringLiteral("/bin/sh"),
                                                       QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"), gate},
                                                       std::uint64_t(1) << 30, std::chrono::seconds(60));
        MediaWorkerClient::install(m_client);
    }
    ~GatedWorker()
    {
        // The gate is opened first, so a shell still waiting on it can go on and a request in
        // flight gets its answer. The pipe is closed last, because `open` writes to it.
        open();
        MediaWorkerClient::install(nullptr);
        ::close(m_fd);
    }
    void open()
    {
        // Writes the line once, however often it is called. Tests open the gate themselves and the
        // destructor does so again; the exchange turns the second call into nothing.
        if (!std::exchange(m_open, true)) {
            EXPECT_EQ(::write(m_fd, "go\n", 3), 3);
        }
    }

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    bool m_open = false;
    std::shared_ptr<MediaWorkerClient> m_client;
};

// The start of a HEIC file: its size is in boxes only libheif (in the media worker) reads.
QByteArray heicStart()
{
    // The literal is split after `\x18` because the `f` of `ftyp` is also a hexadecimal digit and
    // would be read as part of the escape. 0x18 is 24, the length of the first box: six groups of
    // four bytes, up to the last `heic`. The 64 zero bytes after it hold no picture size.
    return QByteArrayLiteral("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic") + QByteArray(64, '\0');
}

} // namespace

// Five items go in, three are refused and two become blocks. Both lists keep the order of the
// input, and a refused item leaves no gap among the blocks.
TEST(ResourceIntake, ADropRefusesWhatCantBeAttachedAndKeepsTheRestInOrder)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Folder"));
    writeIntakeFile(dir.filePath(QStringLiteral("a.png")), png(40, 20));
    writeIntakeFile(dir.filePath(QStringLiteral("b.txt")), "words");
    // A named pipe nobody writes to. An ordinary open for reading would wait for a writer, so this
    // test also shows that the intake turns the pipe down without getting stuck on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    // No store is given here. Ingesting still makes blocks and display information, which is all
    // this test looks at.
    ResourceLibrary library;
    const ResourceIngestResult result = library.ingest({
        IncomingResource::file(dir.filePath(QStringLiteral("Folder"))),
        IncomingResource::file(dir.filePath(QStringLiteral("a.png"))),
        IncomingResource::file(dir.filePath(QStringLiteral("gone.txt"))),
        IncomingResource::file(dir.filePath(QStringLiteral("pipe"))),
        IncomingResource::file(dir.filePath(QStringLiteral("b.txt"))),
    });
    const QString unreadable = QStringLiteral("The file couldn't be read.");
    const std::vector<ResourceIngestResult::Rejection> refused{
        {QStringLiteral("Folder"), QStringLiteral("Folders can't be attached. Compress the folder first.")},
        {QStringLiteral("gone.txt"), unreadable},
        {QStringLiteral("pipe"), unreadable},
    };
    EXPECT_EQ(result.rejected, refused);
    ASSERT_EQ(result.blocks.size(), 2u);
    const QString picture = imageID(result.blocks[0]);
    const QString text = attachmentID(result.blocks[1]);
    ASSERT_FALSE(picture.isEmpty());
    ASSERT_FALSE(text.isEmpty());
    // The whole block is compared, so the file name has to be kept as it was and no other
    // attribute may be set.
    EXPECT_EQ(result.blocks[1], BlockKind::attachment(AttachmentAttributes{text, QStringLiteral("b.txt")}));
    const auto shown = library.info(picture);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->state, ResourceDisplayInfo::State::importing);
    EXPECT_EQ(shown->filename, QStringLiteral("a.png"));
    // The size is already known while the picture is importing, so a note can lay it out before
    // anything is stored.
    EXPECT_EQ(shown->pointSize, QSizeF(40, 20));
}

// A camera raw photo dropped or pasted into a note is a file attachment of its own type; a
// plain TIFF is a picture.
TEST(ResourceIntake, DroppedCameraRawPhotosAreFilesAndATIFFIsAPicture)
{
    QTemporaryDir dir;
    // Both this file and the plain TIFF below begin with the same four bytes. The first bytes
    // alone can't tell them apart; the extra entries passed here are part of what differs.
    const QByteArray dng = tiffStart(QByteArray("II*\0", 4), true, {}, {{254, 4, 1, 1}, {0xC612, 1, 4, 0x0401}});
    writeIntakeFile(dir.filePath(QStringLiteral("photo.dng")), dng);
    writeIntakeFile(dir.filePath(QStringLiteral("DSC_0001.NEF")), tiffStart(QByteArray("MM\0*", 4), false));
    writeIntakeFile(dir.filePath(QStringLiteral("scan.tif")), tiffStart(QByteArray("II*\0", 4)));
    ResourceLibrary library;
    // Three items come as files and one as bytes with a declared type, so both ways in are covered
    // by the same expectations.
    const ResourceIngestResult result = library.ingest({
        IncomingResource::file(dir.filePath(QStringLiteral("photo.dng"))),
        IncomingResource::file(dir.filePath(QStringLiteral("DSC_0001.NEF"))),
        IncomingResource::file(dir.filePath(QStringLiteral("scan.tif"))),
        IncomingResource::bytes(tiffStart(QByteArray("II*\0", 4), true, QByteArray("CR\x02\0", 4) + le32(0)),
                                QStringLiteral("com.canon.cr2-raw-image"), QStringLiteral("IMG_0001.CR2")),
    });
    EXPECT_TRUE(result.rejected.empty());
    ASSERT_EQ(result.blocks.size(), 4u);
    const QString names[] = {QStringLiteral("photo.dng"), QStringLiteral("DSC_0001.NEF"), QStringLiteral("IMG_0001.CR2")};
    // Positions of the attachments among the four blocks. Position 2 is the TIFF, so the third
    // name, `IMG_0001.CR2`, belongs to block 3.
    const int files[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QString id = attachmentID(result.blocks[std::size_t(files[i])]);
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(result.blocks[std::size_t(files[i])], BlockKind::attachment(AttachmentAttributes{id, names[i]}));
    }
    EXPECT_FALSE(imageID(result.blocks[2]).isEmpty());
}

// A HEIC picture dropped or pasted into a note is measured by the media worker, which may
// take its time: the picture is in the note at once, importing and of no known size, while
// the worker still holds its answer; the answer then gives it its size and its record, also
// in a sealed library, where the import keeps what the intake found.
TEST(ResourceIntake, ADroppedOrPastedHEICGoesInAtOnceAndGetsItsSizeFromTheWorkerLater)
{
    // A drop can carry the picture's bytes or the address of a file, and a paste here carries
    // bytes. With a plain and a sealed library for each route, the test makes six rounds.
    enum class Route { drop, dropFile, paste };
    const char *routeNames[] = {"drop", "drop of a file", "paste"};
    EditorStyle style(15, false);
    for (const bool sealed : {false, true}) {
        for (const Route route : {Route::drop, Route::dropFile, Route::paste}) {
            SCOPED_TRACE(std::string(sealed ? "sealed, " : "plain, ") + routeNames[int(route)]);
            // Each round gets its own library and worker. The worker is declared after the
            // `Intake` and so is destroyed before it: the gate opens while the library is still
            // there, and a round that ends early doesn't leave its import waiting on the gate.
            Intake intake(sealed ? std::make_shared<TestBlobCipher>() : nullptr);
            GatedWorker worker;
            Block body;
            body.inlines.push_back(Inline::run(QStringLiteral("Body")));
            NoteEditorView view({body}, style);
            view.setResourceProvider(intake.library.get());
            view.resize(800, 600);
            view.show();
            QCoreApplication::processEvents();
            EditorCanvas &canvas = view.scrollView();
            // On the heap because its owner depends on the route: the clipboard takes it over for
            // a paste, while for a drop the test keeps it and deletes it after the events have
            // been sent.
            auto *data = new QMimeData;
            if (route == Route::dropFile) {
                const QString file = intake.path(QStringLiteral("IMG_0001.HEIC"));
                writeIntakeFile(file, heicStart());
                data->setUrls({QUrl::fromLocalFile(file)});
            } else {
                data->setData(QStringLiteral("image/heic"), heicStart());
            }
            if (route != Route::paste) {
                // As the window system's drag manager sends them.
                const QPointF at = canvas.caretRect(2).center() - canvas.scrollOffset();
                // The enter event comes first and has to be accepted, as a real drag delivers a
                // drop only to a widget that took the drag.
                QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(canvas.viewport(), &enter);
                ASSERT_TRUE(enter.isAccepted());
                QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(canvas.viewport(), &drop);
                EXPECT_TRUE(drop.isAccepted());
                delete data;
            } else {
                // The clipboard owns `data` from here on, so this branch must not delete it.
                QGuiApplication::clipboard()->setMimeData(data);
                canvas.setFocus();
                QTest::keyClick(&canvas, Qt::Key_V, Qt::ControlModifier);
            }
            const auto pictures = view.textView().structure().resourceCharacters(TextRange(0, view.textView().length()));
            // Looked for in the note's own structure rather than in a result from `ingest`, as
            // here the editor makes the call itself.
            ASSERT_EQ(pictures.size(), 1u);
            const ImageAttributes *image = pictures.front().block->kind().imageAttributes();
            ASSERT_TRUE(image) << "a picture, before the worker answered";
            const QString id = image->resourceID;
            const qsizetype location = pictures.front().location;
            std::optional<ResourceDisplayInfo> shown = intake.library->info(id);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->state, ResourceDisplayInfo::State::importing);
            EXPECT_EQ(shown->kind, ResourceDisplayInfo::Kind::image);
            EXPECT_EQ(shown->typeIdentifier, QStringLiteral("public.heic"));
            // No size yet, because the only source of one is the worker and its gate is still
            // shut. The checks on the importing state depend on this: nothing can finish before
            // `open` below.
            EXPECT_EQ(shown->pointSize, std::nullopt);

            // From here the import can go on. The state is polled because the answer passes
            // through other threads before the library takes it in.
            worker.open();
            awaitUntil([&] {
                const auto now = intake.library->info(id);
                return now && now->state != ResourceDisplayInfo::State::importing;
            });
            shown = intake.library->info(id);
            EXPECT_EQ(shown->state, ResourceDisplayInfo::State::ready);
            EXPECT_EQ(shown->kind, ResourceDisplayInfo::Kind::image);
            EXPECT_EQ(shown->pointSize, QSizeF(4032, 3024));
            // Display information lives only as long as the service. The stored record is checked
            // separately because later sessions get the size from it.
            const std::optional<ResourceRecord> record = awaitResult(intake.store->resources().resource(id));
            ASSERT_TRUE(record);
            EXPECT_EQ(record->kind, ResourceKind::image);
            EXPECT_EQ(record->pixelWidth, 4032);
            EXPECT_EQ(record->pixelHeight, 3024);
            // The note draws it in its own proportions, and so does the next session's service.
            awaitUntil([&] {
                const std::optional<QRectF> frame = canvas.attachmentFrame(location);
                // 3024 / 4032 is 0.75, and the tolerance leaves room for rounding in the layout.
                // The width is tested first so that a frame not laid out yet never causes a
                // division by zero.
                return frame && frame->width() > 0 && std::abs(frame->height() / frame->width() - 0.75) < 0.01;
            });
            // A second service on the same store has seen none of the import, so what it reports
            // after `prefetch` can only come from the record.
            ResourceLibrary again(intake.store.get());
            await(again.prefetch({id}));
            ASSERT_TRUE(again.info(id));
            EXPECT_EQ(again.info(id)->pointSize, QSizeF(4032, 3024));
        }
    }
}

// A HEIC picture the worker can't measure (it ends without an answer) is kept, as a file.
TEST(ResourceIntake, AHEICTheWorkerCantMeasureIsKeptAsAFile)
{
    Intake intake;
    // This shell ends at once without reading the request, so the client meets the end of the
    // output where it expects an answer.
    MediaWorkerClient::install(std::make_shared<MediaWorkerClient>(
        QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), QStringLiteral("exit 0")}, std::uint64_t(1) << 30,
        std::chrono::seconds(60)));
    const ResourceIngestResult result = intake.library->ingest(
        {IncomingResource::bytes(heicStart(), QStringLiteral("public.heic"), QStringLiteral("Pasted Image"))});
    ASSERT_EQ(result.blocks.size(), 1u);
    // At intake the picture is still an image block, since nobody has tried to measure it yet.
    // Only the outcome of the import turns its display kind into a file, as checked below.
    const QString id = imageID(result.blocks[0]);
    ASSERT_FALSE(id.isEmpty());
    intake.settle(id);
    // Taken out only once the import has reported back, since the import is what needs the worker.
    // The checks that follow read stored results and no longer depend on it.
    MediaWorkerClient::install(nullptr);
    const std::optional<ResourceDisplayInfo> shown = intake.library->info(id);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->state, ResourceDisplayInfo::State::ready);
    EXPECT_EQ(shown->kind, ResourceDisplayInfo::Kind::file) << "a picture of unknown size isn't drawn";
    EXPECT_EQ(shown->typeIdentifier, QStringLiteral("public.heic"));
    EXPECT_EQ(shown->filename, QStringLiteral("Pasted Image.heic"));
    const std::optional<ResourceRecord> record = awaitResult(intake.store->resources().resource(id));
    ASSERT_TRUE(record);
    // The failed measurement must not cost the user any data: the stored bytes are compared with
    // the pasted ones in full.
    EXPECT_EQ(intake.store->resources().resourceDataSynchronously(*record), heicStart());
}

// Tests both sides of the border: 262,144,000 bytes, which is 250 × 1024 × 1024, is still taken,
// and one byte more is refused. The message counts in decimal megabytes, which is why it says
// 262.1.
TEST(ResourceIntake, TheSizeLimitIsInclusive)
{
    QTemporaryDir dir;
    struct Case {
        qint64 size;
        bool accepted;
    };
    for (const Case c : {Case{262'144'000, true}, Case{262'144'001, false}}) {
        SCOPED_TRACE(c.size);
        const QString path = dir.filePath(QString::number(c.size) + QStringLiteral(".bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.size)); // sparse: no real bytes written
        file.close();
        // A new library for each size, so the result of one case can't depend on the other.
        ResourceLibrary library;
        const ResourceIngestResult result = library.ingest({IncomingResource::file(path)});
        EXPECT_EQ(result.blocks.size(), c.accepted ? 1u : 0u);
        if (!c.accepted) {
            ASSERT_EQ(result.rejected.size(), 1u);
            EXPECT_EQ(result.rejected[0].reason, QStringLiteral("Attachments can be at most 262.1 MB."));
        }
    }
}

TEST(ResourceIntake, PastedNamesGetTheTypesExtensionOnce)
{
    struct Case {
        std::optional<QString> suggested;
        const char *type;
        const char *name;
    };
    // The type's extension is added only if the name lacks it, and case doesn't matter: `Shot.PNG`
    // stays as it is instead of becoming `Shot.PNG.png`. A missing name and an empty one both
    // become `Pasted Image`. A type with no known extension leaves the name alone.
    const std::vector<Case> cases{
        {QStringLiteral("Shot"), "public.png", "Shot.png"},
        {QStringLiteral("Shot.PNG"), "public.png", "Shot.PNG"},
        {std::nullopt, "public.png", "Pasted Image.png"},
        {QString(), "public.png", "Pasted Image.png"},
        {QStringLiteral("Notes"), "text/plain", "Notes.txt"},
        {QStringLiteral("Blob"), "com.example.unknown", "Blob"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResourceLibrary::pastedName(c.suggested, QString::fromLatin1(c.type)), QLatin1String(c.name));
    }
}

TEST(ResourceIntake, PastedBytesImportAndBecomeReadyWithOnePost)
{
    Intake intake;
    // The spy is set up before `ingest`, so a notification sent during that call would be counted
    // too.
    QSignalSpy posts(&EditorNotifications::shared(), &EditorNotifications::resourcesDidChange);
    const ResourceIngestResult result = intake.library->ingest({
        IncomingResource::bytes(png(30, 10), QStringLiteral("public.png"), QStringLiteral("Shot")),
        IncomingResource::bytes(onePagePDF(), QStringLiteral("com.adobe.pdf")),
    });
    ASSERT_EQ(result.blocks.size(), 2u);
    const QString picture = imageID(result.blocks[0]);
    const QString pdf = attachmentID(result.blocks[1]);
    ASSERT_FALSE(pdf.isEmpty()) << "a pasted PDF is an attachment, not an image";
    // Whoever calls `ingest` already holds the blocks and inserts them itself. Notifications are
    // for changes that come later, when an import ends.
    EXPECT_EQ(posts.count(), 0) << "ingest posts nothing";
    EXPECT_EQ(intake.library->info(picture)->filename, QStringLiteral("Shot.png"));
    EXPECT_EQ(intake.library->info(pdf)->kind, ResourceDisplayInfo::Kind::pdf);

    intake.settle(picture);
    intake.settle(pdf);
    const auto ready = intake.library->info(picture);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->state, ResourceDisplayInfo::State::ready);
    EXPECT_EQ(ready->pointSize, QSizeF(30, 10)) << "kept from the importing information";
    // Two imports, two posts: one for each resource when it finishes, none for intermediate steps.
    EXPECT_EQ(posts.count(), 2);
    EXPECT_TRUE(intake.store->resources().hasResourceSynchronously(picture));
}

// A PDF dropped or pasted into a note has its pages counted, in a sealed library as in a plain
// one, and its card says how many.
TEST(ResourceIntake, APDFKeepsItsPageCountInASealedLibrary)
{
    for (const bool sealed : {false, true}) {
        for (const bool dropped : {true, false}) {
            SCOPED_TRACE(std::string(sealed ? "sealed, " : "plain, ") + (dropped ? "dropped" : "pasted"));
            Intake intake(sealed ? std::make_shared<TestBlobCipher>() : nullptr);
            // Makes sure that the cipher really led to a sealed store; otherwise the sealed rounds
            // would only repeat the plain ones.
            ASSERT_EQ(intake.store->isEncrypted(), sealed);
            const QString file = intake.path(QStringLiteral("Plan.pdf"));
            writeIntakeFile(file, threePagePDF());
            const ResourceIngestResult result = intake.library->ingest(
                {dropped ? IncomingResource::file(file) : IncomingResource::bytes(threePagePDF(), QStringLiteral("com.adobe.pdf"))});
            ASSERT_EQ(result.blocks.size(), 1u);
            const QString id = attachmentID(result.blocks[0]);
            ASSERT_FALSE(id.isEmpty());
            intake.settle(id);
            const std::optional<ResourceRecord> record = awaitResult(intake.store->resources().resource(id));
            ASSERT_TRUE(record);
            EXPECT_EQ(record->kind, ResourceKind::pdf);
            // Three pages rather than one, so that a count which merely defaults to 1 would be
            // noticed.
            EXPECT_EQ(record->pageCount, 3);
            // A fresh service has to find the page count in the record, as after a restart, and
            // not in what the first service remembers from the intake.
            ResourceLibrary again(intake.store.get());
            await(again.prefetch({id}));
            ASSERT_TRUE(again.info(id));
            EXPECT_EQ(again.info(id)->pageCount, 3);
        }
    }
}

// Forces the first import to fail, deletes the original and retries. The retry can succeed only if
// the library has held on to the dropped file's content since `ingest`, independently of its path.
TEST(ResourceIntake, ADroppedFileMovedOrDeletedAfterTheDropIsStillImported)
{
    Intake intake;
    const QString path = intake.path(QStringLiteral("dropped.txt"));
    writeIntakeFile(path, "the dropped words");
    intake.files->failing = true; // holds the first import back as a failure
    const ResourceIngestResult result = intake.library->ingest({IncomingResource::file(path)});
    const QString id = attachmentID(result.blocks.at(0));
    intake.settle(id);
    ASSERT_EQ(intake.library->info(id)->state, ResourceDisplayInfo::State::failed);
    EXPECT_EQ(intake.library->info(id)->failure, QStringLiteral("Couldn't import"));

    // The file goes only after the first attempt has failed, so nothing has been stored yet and
    // the path can no longer supply the words.
    ASSERT_TRUE(QFile::remove(path));
    intake.files->failing = false;
    intake.library->retry(id);
    // `retry` puts the resource back into the importing state before it returns. That makes the
    // next `settle` wait for the new attempt instead of returning on the old failure.
    EXPECT_EQ(intake.library->info(id)->state, ResourceDisplayInfo::State::importing);
    intake.settle(id);
    EXPECT_EQ(intake.library->info(id)->state, ResourceDisplayInfo::State::ready);
    const auto record = awaitResult(intake.store->resources().resource(id));
    ASSERT_TRUE(record);
    EXPECT_EQ(intake.store->resources().resourceDataSynchronously(*record), QByteArray("the dropped words"));
}

// A retry is meant for failed imports. While the first import runs, or for an id the library has
// never seen, it must neither post nor queue anything; a second import would show up here as a
// second post.
TEST(ResourceIntake, RetryDoesNothingWhileImportingOrForUnknownIDs)
{
    Intake intake;
    QSignalSpy posts(&EditorNotifications::shared(), &EditorNotifications::resourcesDidChange);
    const QString id = imageID(intake.library->ingest({IncomingResource::bytes(png(5, 5), QStringLiteral("public.png"))}).blocks.at(0));
    intake.library->retry(id);
    intake.library->retry(ID::make());
    EXPECT_EQ(posts.count(), 0);
    intake.settle(id);
    EXPECT_EQ(posts.count(), 1);
    intake.library->retry(id); // stored: no pending entry left
    EXPECT_EQ(posts.count(), 1);
}

// Puts the library into the two states that can be left over at quit: an import that failed
// earlier and has to be made again, and one still in the queue, which has to be waited for but not
// repeated.
TEST(ResourceIntake, FinishingAtQuitImportsWhatIsLeftAndSkipsWhatTheQueueStored)
{
    Intake intake;
    intake.files->failing = true;
    const QString failed = attachmentID(
        intake.library->ingest({IncomingResource::bytes("first", QStringLiteral("text/plain"), QStringLiteral("a"))}).blocks.at(0));
    // The failure has to be complete before writes are allowed again, or the first import might
    // succeed and leave nothing to catch up on.
    intake.settle(failed);
    intake.files->failing = false;
    // Queued, and its completion not yet taken in on the main thread.
    const QString queued = attachmentID(
        intake.library->ingest({IncomingResource::bytes("second", QStringLiteral("text/plain"), QStringLiteral("b"))}).blocks.at(0));
    EXPECT_TRUE(intake.library->finishImportsSynchronously());
    EXPECT_TRUE(intake.store->resources().hasResourceSynchronously(failed));
    EXPECT_TRUE(intake.store->resources().hasResourceSynchronously(queued));
    // The store already has the data, but the library learns of it only when the completion
    // reaches the main thread, so the state is checked after waiting for that.
    intake.settle(queued);
    EXPECT_EQ(intake.library->info(queued)->state, ResourceDisplayInfo::State::ready)
        << "the queued import stored it once; no second import failed over it";

    intake.files->failing = true;
    // Writes still fail, so the import made at quit fails as well, and the return value has to say
    // that something wasn't saved.
    intake.library->ingest({IncomingResource::bytes("third", QStringLiteral("text/plain"))});
    EXPECT_FALSE(intake.library->finishImportsSynchronously());

    // An import queued a moment ago is one the wait waits for.
    intake.files->failing = false;
    // Repeated because a wait that overlooks an import queued just before it would show only now
    // and then. The imports go straight to the store, with an empty callback, so nothing but
    // `waitForImports` can account for the data being there.
    for (int i = 0; i < 20; ++i) {
        const QString id = ID::make();
        intake.store->resources().enqueueImport(id, ResourceSource::fromData(QByteArray::number(i)),
                                                ResourceInspection{QStringLiteral("n.txt")},
                                                [](std::optional<ResourceRecord>, std::exception_ptr) {});
        intake.store->resources().waitForImports();
        ASSERT_TRUE(intake.store->resources().hasResourceSynchronously(id)) << i;
    }
}

// Tells by colour where an image came from: the originals are white, while the stored thumbnails
// are replaced by red ones. A red result was drawn from the thumbnail, a white one from the
// original bytes.
TEST(ResourceImages, EachKeyDecodesOnceAndSmallPreviewsUseTheStoredThumbnail)
{
    Intake intake;
    const QString picture =
        imageID(intake.library->ingest({IncomingResource::bytes(png(1000, 500, Qt::white), QStringLiteral("public.png"))}).blocks.at(0));
    const QString pdf =
        attachmentID(intake.library->ingest({IncomingResource::bytes(onePagePDF(), QStringLiteral("com.adobe.pdf"))}).blocks.at(0));
    const QString text =
        attachmentID(intake.library->ingest({IncomingResource::bytes("plain", QStringLiteral("text/plain"))}).blocks.at(0));
    // The first 80 bytes contain the PNG signature and header, 33 bytes in all, so the size can be
    // read, but the pixel data is cut short. The id is taken through `resourceID`, which doesn't
    // depend on whether the block is an image or an attachment.
    const BlockKind cut = intake.library->ingest({IncomingResource::bytes(png(300, 200).left(80), QStringLiteral("public.png"))}).blocks.at(0);
    const QString corrupt = cut.resourceID().value_or(QString());

    // Drawn from the pasted bytes while the import runs, under its own key.
    const auto early = awaitResult(intake.library->decode(picture, 100, false));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->size(), QSize(100, 50));
    for (const QString &id : {picture, pdf, text, corrupt})
        intake.settle(id);
    // Stored thumbnails in a colour the originals don't have.
    for (const QString &id : {picture, pdf}) {
        const auto record = awaitResult(intake.store->resources().resource(id));
        QImage thumbnail(512, 256, QImage::Format_RGB32);
        thumbnail.fill(Qt::red);
        // Thumbnails are filed under the hash of the content, not the resource id. Writing under
        // the same hash therefore puts the red image where the decoder will look.
        intake.store->thumbnails().write(thumbnail, record->sha256);
    }
    struct Case {
        const char *name;
        QString id;
        int bound;
        bool preview;
        std::optional<QRgb> colour; // none: no image
    };
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // A list preview of a picture may use the thumbnail, while the editor at the same bound gets
    // the original. A PDF uses the thumbnail up to 512, the longest side of the one stored here;
    // at 513 the page itself is drawn. Text, damaged data and unknown ids give no image, and that
    // isn't an error.
    const std::vector<Case> cases{
        {"list preview at 192", picture, 192, true, red},
        {"editor at 192", picture, 192, false, white},
        {"PDF at 512", pdf, 512, false, red},
        {"PDF at 513", pdf, 513, false, white},
        {"a file never draws", text, 192, false, std::nullopt},
        {"a cut-off picture", corrupt, 192, false, std::nullopt},
        {"unknown id", ID::make(), 192, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = awaitResult(intake.library->decode(c.id, c.bound, c.preview));
        ASSERT_EQ(image.has_value(), c.colour.has_value());
        if (image) {
            EXPECT_LE(std::max(image->width(), image->height()), c.bound);
            // Stored thumbnails are JPEG: a channel may be off by a little.
            const QRgb pixel = image->pixel(image->width() / 2, image->height() - 2);
            // Red and green differences are added up and may reach 16. Red and white differ by 255
            // in green alone, so the tolerance can't mix up the two sources.
            EXPECT_LE(std::abs(qRed(pixel) - qRed(*c.colour)) + std::abs(qGreen(pixel) - qGreen(*c.colour)), 16)
                << std::hex << pixel;
        }
    }
    // The bound and the preview flag are both part of the key: for a bound of 192 the preview's
    // key ends in `@192p`. The same picture can thus be cached from the thumbnail and from the
    // original side by side.
    EXPECT_TRUE(intake.library->images().contains(ResourceLibrary::cacheKey(picture, 192, true)));
    EXPECT_EQ(ResourceLibrary::cacheKey(picture, 192, true), picture + QStringLiteral("@192p"));

    // With the bytes gone, cached keys still answer and new keys find nothing.
    const auto record = awaitResult(intake.store->resources().resource(picture));
    // With the blob deleted, an answer can come only from the cache. The bound 192 was decoded in
    // the cases above; 300 was never asked for, so it has to find nothing.
    ASSERT_TRUE(QFile::remove(intake.store->resources().blobURL(*record)));
    EXPECT_TRUE(awaitResult(intake.library->image(picture, 192)));
    EXPECT_FALSE(awaitResult(intake.library->image(picture, 300)));
    const QImage *cached = intake.library->images().object(ResourceLibrary::cacheKey(picture, 192, false));
    ASSERT_TRUE(cached);
    // The cache's cost has to equal the memory of the images it holds, bytes per line times height
    // for each, because its limit is applied to that sum. An entry added with another cost would
    // make the totals differ.
    EXPECT_EQ(intake.library->images().totalCost(), [&] {
        qint64 sum = 0;
        for (const QString &key : intake.library->images().keys()) {
            const QImage *image = intake.library->images().object(key);
            sum += image->bytesPerLine() * image->height();
        }
        return sum;
    }());
}

TEST(ResourceImages, CopyingTextSaysWhyItCant)
{
    Intake intake;
    // The library writes copied text to whatever clipboard it is given here, and the checks below
    // read the same one.
    intake.library->pasteboard = QGuiApplication::clipboard();
    const QString scan =
        attachmentID(intake.library->ingest({IncomingResource::bytes(onePagePDF(), QStringLiteral("com.adobe.pdf"), QStringLiteral("Scan.pdf"))}).blocks.at(0));
    const QString empty =
        attachmentID(intake.library->ingest({IncomingResource::bytes("", QStringLiteral("text/plain"))}).blocks.at(0));
    intake.settle(scan);
    intake.settle(empty);
    // No text job has been run yet, so the scan is known but its text isn't. That calls for a
    // different notice than the unknown id on the next line, for which there is nothing to wait.
    await(intake.library->copyTextNow(scan));
    await(intake.library->copyTextNow(ID::make()));
    EXPECT_EQ(intake.notices, (QStringList{
                                  QStringLiteral("TovraNotes is still reading “Scan.pdf”. Try again in a moment."),
                                  QStringLiteral("No text was found in this file."),
                              }));

    // Stands in for real text recognition and returns the same words for whatever it is asked to
    // extract.
    struct Words : InProcessPerformer {
        ExtractedText extractText(const QString &, ResourceKind, const std::optional<QString> &) override
        {
            return {ExtractedText::Source::pdf, QStringLiteral("recognised words")};
        }
    };
    // Runs the waiting text jobs now, with the substitute above, so the scan's text is stored
    // before it is copied again.
    intake.store->jobs().runDueJobs(10, std::make_shared<Words>());
    intake.notices.clear();
    intake.library->copyText(scan);
    // `copyText` gives nothing to wait on, unlike `copyTextNow`, so the test watches the clipboard
    // itself.
    awaitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("recognised words"); });
    EXPECT_TRUE(intake.notices.isEmpty());
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml()) << "plain text only";
}

// Every paste and drop into a note that can't be edited, a trashed note or a version preview,
// leaves the library as it was: no resource, no text job, no queued download.
TEST(ResourceIntake, AReadOnlyNoteCopiesNothingIntoTheLibrary)
{
    Intake intake;
    const QString file = intake.path(QStringLiteral("notes.txt"));
    writeIntakeFile(file, "words to extract");
    const QString picture = QString::fromLatin1(png(4, 4).toBase64());
    struct Kind {
        const char *name;
        std::function<void(QMimeData &)> fill;
    };
    // One entry for each form in which content can arrive: a file address, raw picture bytes, a
    // picture embedded in HTML, remote pictures that would be queued for download, and the
    // editor's own fragment.
    const std::vector<Kind> kinds{
        {"file", [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(file)}); }},
        {"picture", [&](QMimeData &d) { d.setData(QStringLiteral("image/png"), png(4, 4)); }},
        {"data: picture",
         [&](QMimeData &d) {
             d.setHtml(QStringLiteral("<p>Shot</p><img src=\"data:image/png;base64,%1\">").arg(picture));
         }},
        {"web page with remote pictures",
         [](QMimeData &d) {
             d.setHtml(QStringLiteral("<p>Page</p><img src=\"https://pictures.invalid/a.png\"><img src=\"https://pictures.invalid/b.png\">"));
         }},
        {"fragment",
         [](QMimeData &d) {
             Block block;
             block.inlines.push_back(Inline::run(QStringLiteral("Copied")));
             d.setData(Clipboard::fragmentType(), *Clipboard::encode(Clipboard::Fragment({block}, true)));
         }},
    };
    enum class Route { paste, pasteMatchingStyle, drop };
    EditorStyle style(15, false);
    // Waits for queued imports before counting, so that one which slipped through can't finish
    // after the comparison. The pair holds the text jobs and the number of queued downloads.
    const auto counts = [&] {
        intake.store->resources().waitForImports();
        return std::pair(awaitResult(intake.store->jobs().jobCounts(std::nullopt)),
                         awaitResult(intake.store->resources().remoteImages()).size());
    };
    const auto nothingYet = counts();
    // Two ways of being read-only, five kinds of content and three routes: thirty rounds against
    // the same library. A leak in one round would also upset the counts of the rounds after it.
    for (const bool preview : {false, true}) {
        for (const Kind &kind : kinds) {
            for (const Route route : {Route::paste, Route::pasteMatchingStyle, Route::drop}) {
                SCOPED_TRACE(std::string(preview ? "version preview, " : "trashed note, ") + kind.name + ", route "
                             + std::to_string(int(route)));
                Block body;
                body.inlines.push_back(Inline::run(QStringLiteral("Body")));
                NoteEditorView view({body}, style);
                // The two ways a read-only note is made: a preview is read-only before it gets
                // the library, a trashed note after.
                if (preview)
                    view.textView().setEditable(false);
                view.setResourceProvider(intake.library.get());
                view.textView().setEditable(false);
                const QString text = view.textView().string();
                QMimeData data;
                kind.fill(data);
                bool taken = false;
                switch (route) {
                case Route::paste: taken = TextViewClipboard::readSelection(view.textView(), data); break;
                // This call returns nothing, so `taken` stays false on this route. Here the
                // unchanged text and counts are what show that the paste was refused.
                case Route::pasteMatchingStyle: TextViewClipboard::pasteMatchingStyle(view.textView(), &data); break;
                case Route::drop: taken = TextViewClipboard::performDrop(view.textView(), data, 0, false, false); break;
                }
                // Lets posted events run first, so that work put off to the event loop would be
                // seen by the checks below.
                QCoreApplication::processEvents();
                EXPECT_FALSE(taken);
                EXPECT_EQ(view.textView().string(), text);
                EXPECT_EQ(counts(), nothingYet);
            }
        }
    }

    // The same file pasted into an editable note is taken, so the counts above would see it.
    Block body;
    body.inlines.push_back(Inline::run(QStringLiteral("Body")));
    NoteEditorView editable({body}, style);
    editable.setResourceProvider(intake.library.get());
    QMimeData data;
    kinds.front().fill(data);
    EXPECT_TRUE(TextViewClipboard::readSelection(editable.textView(), data));
    // Only the job count is compared, since a pasted text file queues a text job but no download.
    EXPECT_NE(counts().first, nothingYet.first);
}

// Covers what a note can show before any bytes have come. The page's own width and alternative
// text serve as provisional size and name.
TEST(ResourceRemote, PastedPicturesShowWhileTheyDownload)
{
    Intake intake;
    QSignalSpy posts(&EditorNotifications::shared(), &EditorNotifications::resourcesDidChange);
    const QString wide = ID::make();
    const QString tall = ID::make();
    intake.library->ingestRemote({{wide, PastedImage{QStringLiteral("https://example.com/a.png"), QStringLiteral("Cat"), 800.0, std::nullopt}},
                                  {tall, PastedImage{QStringLiteral("https://example.com/b.png"), std::nullopt, std::nullopt, 300.0}}},
                                 std::nullopt);
    // A width of 800 with no height gives a provisional 800 × 500. The other way round, a height
    // of 300 with no width gives no size at all, as checked below.
    EXPECT_EQ(intake.library->info(wide)->pointSize, QSizeF(800, 500));
    EXPECT_EQ(intake.library->info(wide)->filename, QStringLiteral("Cat"));
    EXPECT_FALSE(intake.library->info(tall)->pointSize) << "no width, no size";
    EXPECT_EQ(intake.library->info(tall)->state, ResourceDisplayInfo::State::importing);
    // Two pictures queued in one call make one post, so an open note is told once for the whole
    // paste.
    EXPECT_EQ(posts.count(), 1);
    EXPECT_EQ(awaitResult(intake.store->resources().remoteImages()).size(), 2u);
    EXPECT_TRUE(intake.library->acceptsRemoteImage(QStringLiteral("https://example.com/a.png")));
    // The page supplies the address, so the scheme has to be checked: a pasted page must not be
    // able to pull local files into a note.
    EXPECT_FALSE(intake.library->acceptsRemoteImage(QStringLiteral("file:///etc/passwd")));
}

TEST(ResourceRemote, AFailedBatchPostsOnceAndReportsEveryPicture)
{
    Intake intake;
    const QString shown = ID::make();
    const QString unseen = ID::make();
    intake.library->ingestRemote({{shown, PastedImage{QStringLiteral("https://example.com/a.png"), QStringLiteral("A"), 10.0, 10.0}}},
                                 std::nullopt);
    // Set up after `ingestRemote`, so the post made when the picture was queued isn't counted as
    // part of the failure.
    QSignalSpy posts(&EditorNotifications::shared(), &EditorNotifications::resourcesDidChange);
    QSignalSpy failures(&EditorNotifications::shared(), &EditorNotifications::remoteImagesFailed);
    // Builds a request as the store would hand it back once downloading has been given up, with
    // `failed` set.
    auto request = [](const QString &id, const char *src) {
        RemoteImageRequest r = RemoteImageRequest::make(id, QString::fromLatin1(src), std::nullopt, std::nullopt, Instant(1));
        r.failed = true;
        return r;
    };
    // A batch with three outcomes: a failure for a picture the library shows, one that is still
    // waiting, and a failure for an id it has no display information for. Only the two failures
    // may be reported, together in one signal.
    await(intake.library->handleRemote({RemoteImageOutcome::failedFor(request(shown, "https://example.com/a.png")),
                                        RemoteImageOutcome::waiting(ID::make()),
                                        RemoteImageOutcome::failedFor(request(unseen, "https://example.com/b.png"))}));
    ASSERT_EQ(posts.count(), 1);
    ASSERT_EQ(failures.count(), 1);
    // The signal carries a map whose `images` entry maps each id to its details, among them the
    // address under `src`. A receiver can act on it without asking the library again.
    const QVariantMap images = failures[0][0].toMap().value(QStringLiteral("images")).toMap();
    EXPECT_EQ(images.size(), 2);
    EXPECT_TRUE(images.contains(shown));
    EXPECT_TRUE(images.contains(unseen)) << "reported without display information too";
    EXPECT_EQ(images.value(unseen).toMap().value(QStringLiteral("src")).toString(), QStringLiteral("https://example.com/b.png"));
    EXPECT_EQ(intake.library->info(shown)->failure, QStringLiteral("Couldn't download"));
    EXPECT_EQ(intake.library->failedRemoteImages().size(), 2u);
    // A failed picture leaves the pending set but stays in the list of failures until
    // `remoteImagesReplaced` names it. The other failure has to survive that call.
    EXPECT_FALSE(intake.library->pendingRemote.contains(shown));

    intake.library->remoteImagesReplaced({shown});
    EXPECT_EQ(intake.library->failedRemoteImages().size(), 1u);
}

TEST(ResourceRemote, PicturesThatCantBeQueuedFailAtOnce)
{
    ResourceLibrary library; // no library to queue them in
    QSignalSpy failures(&EditorNotifications::shared(), &EditorNotifications::remoteImagesFailed);
    const QString id = ID::make();
    library.ingestRemote({{id, PastedImage{QStringLiteral("https://example.com/a.png"), std::nullopt, std::nullopt, std::nullopt}}},
                         QStringLiteral("note"));
    // Without a store there is no queue and no later attempt, so the failure has to be reported
    // straight away. It is awaited because the signal may come after `ingestRemote` has returned.
    awaitUntil([&] { return failures.count() == 1; });
    EXPECT_EQ(library.info(id)->failure, QStringLiteral("Couldn't download"));
    EXPECT_EQ(library.failedRemoteImages().count(id), 1u);
}

TEST(ResourceRemote, AStoredPictureIsLoadedAgainFromItsRecordAndTwoStartsMakeOneRunner)
{
    Intake intake;
    const QString id = ID::make();
    // The width of 800 gives a provisional size that differs from the real 64 × 32. The check
    // after the import would therefore notice if the old information had been kept.
    intake.library->ingestRemote({{id, PastedImage{QStringLiteral("https://example.com/a.png"), std::nullopt, 800.0, std::nullopt}}},
                                 std::nullopt);
    ResourceInspection picture;
    picture.filename = QStringLiteral("a.png");
    picture.kind = ResourceKind::image;
    const QByteArray bytes = png(64, 32);
    picture.byteSize = bytes.size();
    // Puts the bytes into the store directly, in place of a download, and only then reports the
    // outcome. The record has to exist first, because the report makes the library read it.
    await(intake.store->resources().importResource(id, ResourceSource::fromData(bytes), picture));
    await(intake.library->handleRemote({RemoteImageOutcome::stored(id)}));
    const auto info = intake.library->info(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->state, ResourceDisplayInfo::State::ready);
    EXPECT_EQ(info->pointSize, QSizeF(64, 32));
    EXPECT_FALSE(intake.library->pendingRemote.contains(id));

    await(intake.store->resources().forgetRemoteImage(id)); // nothing left to download from the network
    intake.library->startRemoteImages();
    // The second start has to leave the existing runner in place. The queue was emptied just
    // before, so the runner has nothing to fetch while the test runs.
    intake.library->startRemoteImages();
    EXPECT_TRUE(intake.library->hasRemoteImageRunner());
    intake.library->stopRemoteImages();
}

// A picture queued before a restart is opened in a note while it downloads: the note's load reads
// the library before the picture is stored and is held there until the download's report is in.
TEST(ResourceRemote, APictureStoredWhileANoteLoadsItIsLoadedAgainFromItsRecord)
{
    Intake intake;
    const QString id = ID::make();
    // Queued in the store without the library's knowledge, which is the situation after a restart.
    // `loadRemoteImages` then has to find the request and mark it as pending.
    intake.store->resources().queueRemoteImagesSynchronously(
        {RemoteImageRequest::make(id, QStringLiteral("https://example.com/a.png"), std::nullopt, std::nullopt, Instant(1))});
    await(intake.library->loadRemoteImages());
    ASSERT_TRUE(intake.library->pendingRemote.contains(id));

    // The pool's only thread held, so the load stops between its read and its answer.
    OnePoolThread oneThread;
    // Two signals between the test and the pool's thread: `started` says that the thread is taken,
    // `held` keeps it taken until the gate is opened.
    struct Gate {
        std::binary_semaphore started{0}, held{0};
        bool opened = false;
        void open()
        {
            // A binary semaphore may not be released beyond one. The gate is opened both by the
            // test and by the guard, so only the first call releases it.
            if (!std::exchange(opened, true))
                held.release();
        }
    };
    // Shared with the posted task, which may still be using the gate when the test's own copy has
    // gone.
    const auto gate = std::make_shared<Gate>();
    SharedPool::post([gate] {
        gate->started.release();
        gate->held.acquire();
    });
    // Waits until the task is really running. Without this, the load below could get the thread
    // first and finish before the picture is stored.
    gate->started.acquire();
    // The pool is let go however the test ends.
    const auto letGo = qScopeGuard([gate] { gate->open(); });

    QSignalSpy posts(&EditorNotifications::shared(), &EditorNotifications::resourcesDidChange);
    const QFuture<void> opened = intake.library->prefetch({id});
    // The reader answers in order: once this read is back, the note's read has been made.
    await(intake.store->resources().resources({}));

    ResourceInspection picture;
    picture.filename = QStringLiteral("a.png");
    picture.kind = ResourceKind::image;
    const QByteArray bytes = png(64, 32);
    picture.byteSize = bytes.size();
    // Stored after the note's read, so that read has found no record. Its answer is now out of
    // date but hasn't been delivered yet.
    await(intake.store->resources().importResource(id, ResourceSource::fromData(bytes), picture));
    // Not awaited here, since it may need the thread that is still held. Both futures are waited
    // for only after the gate has opened, and whichever is handled first, the stored picture has
    // to win.
    const QFuture<void> handled = intake.library->handleRemote({RemoteImageOutcome::stored(id)});
    gate->open();
    await(opened);
    await(handled);

    const auto info = intake.library->info(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->state, ResourceDisplayInfo::State::ready);
    EXPECT_EQ(info->kind, ResourceDisplayInfo::Kind::image);
    EXPECT_EQ(info->pointSize, QSizeF(64, 32));
    ASSERT_GE(posts.count(), 1);
    // The last post has to name the picture; otherwise an open note would have no reason to draw
    // it again and would keep the placeholder.
    EXPECT_TRUE(posts.back()[0].toMap().value(QStringLiteral("ids")).toStringList().contains(id));
}

// A copy is placed at previews folder / id / name. A bad name is rewritten, since it is only for
// show, while a bad id gives no location at all, since changing it could lead to another
// resource's folder.
TEST(ResourceFiles, HostileNamesAndIDsStayInsideThePreviewsFolder)
{
    const QString previews = QStringLiteral("/cache/Previews/Library");
    struct Case {
        QString id;
        QString name;
        std::optional<QString> location;
    };
    const QString id = QStringLiteral("R1");
    const auto at = [&](const char *component) { return std::optional(previews + QStringLiteral("/R1/") + QLatin1String(component)); };
    // Separators and the null character become `-`, so `../../etc/passwd` turns into the single
    // component `..-..-etc-passwd` and its dots no longer climb anywhere. A name that is empty,
    // `.` or `..` is replaced by `Attachment`.
    const std::vector<Case> cases{
        {id, QStringLiteral("report.pdf"), at("report.pdf")},
        {id, QString(), at("Attachment")},
        {id, QStringLiteral("."), at("Attachment")},
        {id, QStringLiteral(".."), at("Attachment")},
        {id, QStringLiteral("../../etc/passwd"), at("..-..-etc-passwd")},
        {id, QStringLiteral("/abs"), at("-abs")},
        {id, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), at("a-b")},
        {QStringLiteral(".."), QStringLiteral("x"), std::nullopt},
        {QStringLiteral("../R1"), QStringLiteral("x"), std::nullopt},
        {QString(), QStringLiteral("x"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.id + QLatin1Char('|') + c.name).toStdString());
        const std::optional<QString> location = ResourceLibrary::copyLocation(previews, c.id, c.name);
        EXPECT_EQ(location, c.location);
        if (location) {
            // Checks the outcome independently of the table: after the path has been cleaned of
            // dots, its parent is still the folder of this id.
            EXPECT_EQ(QFileInfo(QDir::cleanPath(*location)).absolutePath(), previews + QStringLiteral("/R1"));
        }
    }
    // The name is 404 bytes long, over the usual limit of 255 for one path component. It has to be
    // cut from the stem, because the extension decides which program opens the copy.
    const QString longName = ResourceLibrary::safeComponent(QString(400, QLatin1Char('x')) + QStringLiteral(".txt"));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".txt")));
}

TEST(ResourceFiles, PlainCopiesAreMadeOnceWithoutANotice)
{
    Intake intake;
    const QString path = intake.path(QStringLiteral("dropped.txt"));
    writeIntakeFile(path, "dropped");
    const ResourceIngestResult result = intake.library->ingest({
        IncomingResource::file(path),
        IncomingResource::bytes("pasted", QStringLiteral("text/plain"), QStringLiteral("Pasted")),
    });
    const QString dropped = attachmentID(result.blocks.at(0));
    const QString pasted = attachmentID(result.blocks.at(1));
    // Removed before the first request for a copy, so its content has to come from what `ingest`
    // kept and not from the original path.
    ASSERT_TRUE(QFile::remove(path));
    // Served from the held file and the pasted bytes while importing.
    const std::optional<QString> early = intake.library->fileURL(dropped);
    ASSERT_TRUE(early);
    QFile earlyFile(*early);
    ASSERT_TRUE(earlyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlyFile.readAll(), QByteArray("dropped"));
    EXPECT_EQ(QFileInfo(*early).fileName(), QStringLiteral("dropped.txt"));

    intake.settle(pasted);
    const std::optional<QString> first = intake.library->fileURL(pasted);
    ASSERT_TRUE(first);
    // The second request returns the same path: an existing copy is used again rather than written
    // under a new name.
    EXPECT_EQ(intake.library->fileURL(pasted), first);
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("Pasted.txt"));
    // The copy itself has ordinary permissions; it is the folders above it, open to their owner
    // only, that keep other users out.
    EXPECT_EQ(mode(*first), 0644);
    EXPECT_EQ(mode(QFileInfo(*first).absolutePath()), 0700);
    EXPECT_EQ(mode(intake.library->previewFolder()), 0700);
    EXPECT_TRUE(intake.notices.isEmpty());
    EXPECT_FALSE(intake.library->fileURL(ID::make())) << "nothing without display information";

    // The path is noted first, as the service that knows it is about to go.
    const QString folder = intake.library->previewFolder();
    intake.library.reset();
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the copies go with the service";
}

// Goes through the three settings for readable copies in turn, with four small files so that each
// step can ask for one that hasn't been copied yet. The notices are the measure: once a run, at
// each new copy, or a refusal.
TEST(ResourceFiles, ReadableCopiesOfASealedLibraryFollowThePolicy)
{
    Intake intake(std::make_shared<TestBlobCipher>());
    std::vector<QString> ids;
    for (const char *name : {"a", "b", "c", "d"}) {
        ids.push_back(attachmentID(
            intake.library->ingest({IncomingResource::bytes(QByteArray("secret ") + name, QStringLiteral("text/plain"), QString::fromLatin1(name))})
                .blocks.at(0)));
        intake.settle(ids.back());
    }
    const QString picture =
        imageID(intake.library->ingest({IncomingResource::bytes(png(200, 100), QStringLiteral("public.png"))}).blocks.at(0));
    intake.settle(picture);
    // 200 × 100 with a bound of 50 gives 50 × 25. Drawing a picture needs no readable copy on
    // disk, so no notice is expected from it.
    const auto decoded = awaitResult(intake.library->image(picture, 50));
    ASSERT_TRUE(decoded) << "drawn from the opened bytes";
    EXPECT_EQ(decoded->size(), QSize(50, 25));

    const QString readable = QStringLiteral("To open “a.txt” elsewhere, TovraNotes wrote a temporary readable copy. "
                                            "It's removed when TovraNotes locks.");
    // Decrypted off the window thread: until the copy is there, the file isn't offered (copying
    // and dragging offer nothing yet) and it is started; Open and Save As wait for it.
    EXPECT_FALSE(intake.library->fileURL(ids[0]));
    // The request above has only started the work. The notice belongs to a copy that is really
    // there, so it can't have been given yet.
    EXPECT_TRUE(intake.notices.isEmpty());
    const std::optional<QString> a = awaitResult(intake.library->readableFile(ids[0]));
    ASSERT_TRUE(a);
    EXPECT_EQ(intake.library->fileURL(ids[0]), a) << "offered once it is there";
    // Stricter than the 0644 of a plain library's copies, because this file holds the decrypted
    // content.
    EXPECT_EQ(mode(*a), 0600);
    QFile copy(*a);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("secret a"));
    // A second file is copied under the default setting, and the list of notices must still hold
    // only the one for `a.txt`.
    EXPECT_TRUE(awaitResult(intake.library->readableFile(ids[1])));
    EXPECT_EQ(intake.notices, QStringList{readable}) << "once a run";

    intake.library->readableCopies = ResourceLibrary::ReadableCopies::everyTime;
    EXPECT_TRUE(awaitResult(intake.library->readableFile(ids[2])));
    // Asking twice for the same file makes one copy. With the notice from before that gives two in
    // all; a third would mean that the reused copy had been announced again.
    EXPECT_TRUE(awaitResult(intake.library->readableFile(ids[2])));
    EXPECT_EQ(intake.notices.size(), 2) << "every new copy, not a reused one";

    intake.library->readableCopies = ResourceLibrary::ReadableCopies::refused;
    intake.notices.clear();
    EXPECT_FALSE(intake.library->fileURL(ids[3]));
    // Three requests are made under this setting and a single refusal is expected, so asking by
    // `fileURL` and by `readableFile` must not each add a notice.
    EXPECT_FALSE(awaitResult(intake.library->readableFile(ids[3])));
    EXPECT_FALSE(intake.library->fileURL(ids[0])) << "copies made before are hidden too";
    EXPECT_EQ(intake.notices, QStringList{QStringLiteral(
                                  "Exports are off for these notes: their files open only in TovraNotes. Settings › Privacy & Security.")});

    // A copy still being made when the service goes is not left behind it.
    intake.library->readableCopies = ResourceLibrary::ReadableCopies::once;
    const QString folder = intake.library->previewFolder();
    // Starts a copy of the one file that has none yet and doesn't wait for it. The service is then
    // destroyed while that work may still be under way.
    EXPECT_FALSE(intake.library->fileURL(ids[3]));
    intake.library.reset();
    // Waits for the pool before looking. Checked any earlier, the folder could be missing now and
    // be created again by the unfinished copy a moment later.
    SharedPool::waitForDone();
    EXPECT_FALSE(QFileInfo::exists(folder));
}
