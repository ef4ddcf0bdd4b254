// Under a real display server (Xvfb) with no window manager: a relaunch from inside a sheet's own
// event loop while a window refuses to close, which must leave one copy; and what a field's
// selection gives the X primary selection with private typing on and off.
#include "TestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace tovra {
namespace {

QString besideThisTest(const QString &name)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return QFileInfo(QString::fromLocal8Bit(self, n > 0 ? n : 0)).absolutePath() + QLatin1Char('/') + name;
}

// Whether the server `pid` holds the abstract socket of display `number`, or no server does.
bool holdsDisplay(qint64 pid, const QString &number)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    const QByteArray name = "@/tmp/.X11-unix/X" + number.toLatin1();
    bool held = false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList ours = fds.entryList(QDir::Files | QDir::System);
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || fields[7] != name)
            continue;
        held = true;
        const QString socket = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields[6]));
        for (const QString &fd : ours)
            if (QFileInfo(fds.filePath(fd)).symLinkTarget().endsWith(socket))
                return true;
    }
    return !held;
}

// An Xvfb of the test's own; skipped where there is none. It never resets: a server resetting as
// its last client leaves drops a client connecting meanwhile (a relaunched process).
class UnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        // A server starting beside others can report a number whose abstract socket (where
        // clients connect first) another server holds: such a start is tried again.
        QString number;
        for (int attempt = 0; attempt < 10 && number.isEmpty(); ++attempt) {
            display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                 QStringLiteral("0"), QStringLiteral("800x600x24")});
            ASSERT_TRUE(display.waitForStarted());
            // The number and its line feed come in two writes.
            const QDeadlineTimer limit(60000);
            while (display.state() == QProcess::Running && !display.canReadLine() && !limit.hasExpired())
                display.waitForReadyRead(int(std::max<qint64>(1, limit.remainingTime())));
            number = QString::fromLatin1(display.readLine()).trimmed();
            if (!number.isEmpty() && holdsDisplay(display.processId(), number))
                break;
            number.clear();
            // Ended as the harness ends one, so that it takes its socket file with it.
            display.terminate();
            display.waitForFinished();
        }
        ASSERT_FALSE(number.isEmpty()) << "Xvfb didn't start on a display of its own";
        environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Under the sanitizers: libxkbcommon-x11 hands strndup a bounded keymap name without a
        // terminating zero, which strict string checks report in Qt's X connection, not in ours.
        // And the X programs' leak reports unwind fully: the fast unwinder stops in a library the X
        // connection loaded, so the report can't name it for the third-party suppressions.
        QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty())
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"))
                                   + QStringLiteral(":fast_unwind_on_malloc=0"));
    }
    void TearDown() override
    {
        if (display.state() == QProcess::NotRunning)
            return;
        display.terminate();
        display.waitForFinished();
    }
    // Runs a program beside this test on the display; its output.
    QByteArray run(const QString &name, const QStringList &arguments, QProcess &process)
    {
        const QString program = besideThisTest(name);
        EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted());
        EXPECT_TRUE(process.waitForFinished(60000)) << name.toStdString() << " kept running";
        return process.readAllStandardOutput();
    }

    QProcess display;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(UnderX, ARelaunchEndsTheOldCopyBeforeTheNewOneStartsAndOneRemains)
{
    QTemporaryDir dir;
    const QString next = dir.filePath(QStringLiteral("new copy"));
    QFile script(next);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif kill -0 \"$RELAUNCH_OLD_PID\" 2>/dev/null; then s=running; else s=gone; fi\n"
                 "echo \"old copy $s\" >> \"$(dirname \"$0\")/record\"\n");
    script.close();
    QFile::setPermissions(next, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess old;
    const QByteArray output = run(QStringLiteral("relaunch-child"), {next}, old);
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit) << "it left its event loops rather than being killed";
    EXPECT_EQ(old.exitCode(), 0) << old.readAllStandardError().toStdString();
    EXPECT_EQ(output, QByteArray("handed-on work done\nended\n")) << "the loops end once the closing's work is done";

    const QString record = dir.filePath(QStringLiteral("record"));
    test::awaitUntil([&] { return QFileInfo(record).size() > 0; });
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("old copy gone\n")) << "one new copy, started after the old one ended";
}

TEST_F(UnderX, PrivateTypingKeepsASelectionFromThePrimarySelectionAndHintsTheField)
{
    const struct {
        const char *mode;
        QByteArray expected;
    } cases[] = {
        {"ordinary", "supports=1 owns=1 selection=[typed in private] hinted=0 selected=[typed in private]\n"},
        {"private", "supports=1 owns=0 selection=[] hinted=1 selected=[typed in private]\n"},
    };
    for (const auto &c : cases) {
        QProcess field;
        EXPECT_EQ(run(QStringLiteral("selection-child"), {QString::fromLatin1(c.mode)}, field), c.expected) << c.mode;
    }
}

} // namespace
} // namespace tovra
