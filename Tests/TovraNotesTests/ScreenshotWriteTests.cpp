#include "../Support/Screenshots.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <atomic>
#include <thread>

using namespace tovra::test;

namespace {

// Pixels that don't compress much, so each write takes a while.
QImage noise(int seed)
{
    QImage picture(320, 320, QImage::Format_RGB32);
    quint32 state = 2654435761u * quint32(seed + 1);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            picture.setPixel(x, y, state | 0xff000000u);
        }
    return picture;
}

TEST(Screenshots, APictureBeingWrittenIsNeverReadHalfWritten)
{
    // As a suite's run and the shuffled run of its executable do: one writes while another reads
    // or writes the same name.
    // Its own name in each process, which removes it after.
    const QString name = QStringLiteral("screenshot-write-check-%1.png").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(saveRendering(noise(0), name));
    const QImage pictures[] = {noise(1), noise(2)};
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::thread writer([&] {
        // After the first read, so that reads and writes overlap however the threads are run.
        while (reads.load() == 0)
            std::this_thread::yield();
        for (int round = 0; round < 60; ++round)
            EXPECT_TRUE(saveRendering(pictures[round % 2], name));
        writing = false;
    });
    int halves = 0;
    while (writing) {
        QFile file(screenshotPath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.errorString().toStdString();
        const QImage read = QImage::fromData(file.readAll(), "PNG");
        ++reads;
        if (read.size() != QSize(320, 320))
            ++halves;
    }
    writer.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(halves, 0) << "of " << reads.load() << " reads";
    QFile::remove(screenshotPath(name));
}

TEST(Screenshots, AFailedSaveSaysWhy)
{
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(saveRendering(QImage(), QStringLiteral("empty.png"))),
                            "the picture is empty");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(saveRendering(QImage(120, 0, QImage::Format_RGB32), QStringLiteral("flat.png"))),
                            "the picture is empty (0x0)");
    // A name the picture can't be written under.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(saveRendering(noise(3), QStringLiteral("no-format.unknownkind"))),
                            "the picture wasn't written");
}

} // namespace
