// A relaunch under a real display server with no window manager: a windowed copy relaunches
// from inside a sheet's own event loop while a window refuses to close, and must be gone before
// the new copy starts, leaving one.
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tovra {
namespace {

QString besideThisTest(const QString &name)
{
    char self[4096];
    // readlink adds no terminator, so the length is handed on. A failure's -1 is turned into 0,
    // because fromLocal8Bit takes a negative length as "up to the null" and the buffer would hold
    // none.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return QFileInfo(QString::fromLocal8Bit(self, n > 0 ? n : 0)).absolutePath() + QLatin1Char('/') + name;
}

TEST(RelaunchUnderX, TheOldCopyEndsBeforeTheNewOneStartsAndOneRemains)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString child = besideThisTest(QStringLiteral("relaunch-child"));
    ASSERT_TRUE(QFileInfo(child).isExecutable()) << child.toStdString();

    // A QProcess kills its process when it is destroyed, so an ASSERT that returns early leaves no
    // server behind. The old copy's QProcess is declared later and goes first, before the display
    // it draws on.
    QProcess display;
    // With -displayfd 1 the server picks a free display and writes its number to standard output
    // once it is ready, so runs side by side don't clash over one number.
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("800x600x24")});
    ASSERT_TRUE(display.waitForStarted());
    ASSERT_TRUE(display.waitForReadyRead(30000)) << "Xvfb didn't say its display";
    const QString number = QString::fromLatin1(display.readLine()).trimmed();
    ASSERT_FALSE(number.isEmpty());

    QTemporaryDir dir;
    const QString next = dir.filePath(QStringLiteral("new copy"));
    QFile script(next);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // kill -0 sends no signal and only tells whether the process is there. The line is appended,
    // so a second new copy would add a second line. The quotes matter because the script's own
    // name has a space.
    script.write("#!/bin/sh\nif kill -0 \"$RELAUNCH_OLD_PID\" 2>/dev/null; then s=running; else s=gone; fi\n"
                 "echo \"old copy $s\" >> \"$(dirname \"$0\")/record\"\n");
    // Closing writes out what is still buffered; the script has to be whole before anything runs
    // it.
    script.close();
    QFile::setPermissions(next, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess old;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    old.setProcessEnvironment(environment);
    old.start(child, {next});
    ASSERT_TRUE(old.waitForStarted());
    ASSERT_TRUE(old.waitForFinished(60000)) << "the old copy kept running";
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit) << "it left its event loops rather than being killed";
    EXPECT_EQ(old.exitCode(), 0) << old.readAllStandardError().toStdString();
    EXPECT_TRUE(old.readAllStandardOutput().contains("ended"));

    const QString record = dir.filePath(QStringLiteral("record"));
    // The new copy is started by the old one and not from here, so there is no QProcess to wait on
    // and its record is polled instead.
    test::awaitUntil([&] { return QFileInfo(record).size() > 0; });
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("old copy gone\n")) << "one new copy, started after the old one ended";

    display.terminate();
    display.waitForFinished();
}

} // namespace
} // namespace tovra
