#include "AttachmentFixtures.h"

#include "TovraStore/JobWorker.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/ResourceInspector.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <chrono>

namespace tovra {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace RI = ResourceInspector;

constexpr const char *kCrashMarker = "tovra-test-crash-here";

// The built application as the worker, its crash switch on; skipped when it isn't built.
std::shared_ptr<MediaWorkerClient> applicationWorker()
{
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/tovranotes");
    if (!QFileInfo(app).isExecutable())
        return nullptr;
    qputenv("TOVRA_WORKER_CRASH_MARKER", kCrashMarker);
    return std::make_shared<MediaWorkerClient>(app, QStringList{QString::fromLatin1(JobWorker::argument)},
                                               2147483648ull, 60s);
}

// Installs a client for one scope.
struct Installed {
    explicit Installed(std::shared_ptr<MediaWorkerClient> client) { MediaWorkerClient::install(std::move(client)); }
    ~Installed() { MediaWorkerClient::install(nullptr); }
};

TEST(MediaWorkerClient, TheWorkerInspectsAsThisProcessWould)
{
    const auto worker = applicationWorker();
    if (!worker)
        GTEST_SKIP() << "build the tovranotes target first";
    QTemporaryDir dir;
    const QByteArray heif = heic(96, 64);
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a PDF", pdf(3, [](QPainter &p, int page) { p.drawText(100, 100, QString::number(page)); })},
        {"a damaged PDF", QByteArrayLiteral("%PDF-1.7\nnothing else")},
        {"a HEIC picture", heif},
        {"a cut HEIC picture", heif.left(40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.isEmpty())
            continue; // no HEVC encoder here
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        const ResourceInspection fromMemory = RI::inspect(c.bytes, QStringLiteral("x"), std::nullopt, true);
        const ResourceInspection fromFile = RI::inspectFile(path, true);
        Installed installed(worker);
        EXPECT_EQ(RI::inspect(c.bytes, QStringLiteral("x"), std::nullopt, true), fromMemory);
        EXPECT_EQ(RI::inspectFile(path, true), fromFile);
    }
    EXPECT_TRUE(worker->workerPID()) << "the worker answered";
}

TEST(MediaWorkerClient, APDFThatEndsTheWorkerCostsOnlyTheWorker)
{
    const auto worker = applicationWorker();
    if (!worker)
        GTEST_SKIP() << "build the tovranotes target first";
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    ASSERT_TRUE(writeFile(good, pdf(2, [](QPainter &, int) {})));
    const QByteArray hostile = QByteArrayLiteral("%PDF-1.7\n%") + kCrashMarker + "\n";
    const QString bad = dir.filePath(QStringLiteral("bad.pdf"));
    ASSERT_TRUE(writeFile(bad, hostile));

    EXPECT_EQ(worker->pdfPageCount(MediaWorkerClient::Source::file(good)).pages, 2);
    const auto first = worker->workerPID();
    for (const MediaWorkerClient::Source &source :
         {MediaWorkerClient::Source::file(bad), MediaWorkerClient::Source::data(hostile)}) {
        const MediaWorkerClient::PDFPages crashed = worker->pdfPageCount(source);
        EXPECT_EQ(crashed.pages, std::nullopt);
        EXPECT_EQ(crashed.error, QStringLiteral("Couldn't read this PDF."));
    }
    {
        Installed installed(worker);
        EXPECT_EQ(RI::inspectFile(bad, true).kind, ResourceKind::file);
    }
    // This process goes on, and so does the next request, on a new worker.
    EXPECT_EQ(worker->pdfPageCount(MediaWorkerClient::Source::file(good)).pages, 2);
    EXPECT_NE(worker->workerPID(), first);
}

} // namespace
} // namespace tovra
