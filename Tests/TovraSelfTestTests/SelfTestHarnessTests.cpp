// The harness's own rules: dispatch, the data folder a run may use, waiting, the output and exit
// rules, and the pictures' choices.
#include "TovraSelfTest/SelfTest.h"
#include "TovraSelfTest/SelfTestModes.h"

#include "TovraCore/Blocks.h"
#include "TovraPlatform/SerialQueue.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "FakeClock.h"

#include <atomic>
#include <deque>
#include <semaphore>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovra;

namespace {

TEST(SelfTestDispatch, ModesMatchExactlyAndCaseSensitively)
{
    const struct {
        const char *mode;
        bool found;
    } cases[] = {
        {"write", true}, {"verify", true}, {"menus", true}, {"meaning", true}, {"assistant", true},
        {"vim-keys", true}, {"process", true}, {"clips", true}, {"vault", true}, {"account", true},
        {"vim", true}, {"calendar", true}, {"formulas", true}, {"Verify", false}, {"", false}, {"menus ", false},
        {"Vim", false}, {"process-editor", true}, {"Process-editor", false}, {"signatures", true},
        {"paper", true}, {"paper-verify", true}, {"showcase", true}, {"Showcase", false},
        {"quit-paper", true}, {"quit-text", true}, {"quit-import", true}, {"quit-export", true},
        {"quit-verify", true}, {"quit", false},
    };
    for (const auto &c : cases) {
        const SelfTest::Mode *mode = SelfTest::findMode(QString::fromLatin1(c.mode));
        EXPECT_EQ(mode != nullptr, c.found) << c.mode;
        if (mode) {
            EXPECT_STREQ(mode->name, c.mode);
        }
    }
}

TEST(SelfTestDispatch, LongModesGetTwoMinutes)
{
    EXPECT_EQ(SelfTest::limitFor(QStringLiteral("process-editor")), 120);
    EXPECT_EQ(SelfTest::limitFor(QStringLiteral("showcase")), 120);
    EXPECT_EQ(SelfTest::limitFor(QStringLiteral("process")), 60);
    EXPECT_EQ(SelfTest::limitFor(QStringLiteral("no such mode")), 60);
}

// A slow machine stretches the limits; nothing shortens them or stretches them without end.
TEST(SelfTestDispatch, TheTimeScaleIsANumberFromOneToFifty)
{
    const struct {
        const char *raw;
        double scale;
    } cases[] = {
        {"", 1}, {"1", 1}, {"2.5", 2.5}, {" 3 ", 3}, {"0.5", 1}, {"0", 1}, {"-4", 1},
        {"nan", 1}, {"three", 1}, {"2x", 1}, {"50", 50}, {"1000", 50}, {"inf", 50},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::timeScale(QString::fromLatin1(c.raw)), c.scale) << c.raw;
}

// A run touches only a library it made: a first launch on an absent or empty folder marks it, a
// later launch needs the mark, and a refused folder is left exactly as it was.
TEST(SelfTestDataFolder, OnlyAFolderTheRunMadeIsClaimed)
{
    QTemporaryDir root;
    const auto path = [&](const char *name) { return root.filePath(QString::fromLatin1(name)); };
    QDir().mkpath(path("empty"));
    QDir().mkpath(path("library"));
    QFile(path("library/tovranotes.sqlite3")).open(QIODevice::WriteOnly);
    QDir().mkpath(path("hidden"));
    QFile(path("hidden/.keep")).open(QIODevice::WriteOnly);
    QFile(path("plain-file")).open(QIODevice::WriteOnly);

    const struct {
        const char *mode;
        const char *folder;
        bool claimed;
    } cases[] = {
        {"write", "absent", true},         {"menus", "empty", true},
        {"vault", "library", false},       {"write", "hidden", false},
        {"write", "plain-file", false},    {"write", "", false},
        {"verify", "never-made", false},   {"verify", "library", false},
        {"paper-verify", "empty-2", false}, {"quit-verify", "empty-3", false},
    };
    for (const auto &c : cases) {
        const QString folder = *c.folder ? path(c.folder) : QString();
        EXPECT_EQ(SelfTest::claimDataFolder(QString::fromLatin1(c.mode), folder), c.claimed) << c.mode << " " << c.folder;
        EXPECT_EQ(SelfTest::folderClaimed(), c.claimed);
    }
    EXPECT_TRUE(QFile::exists(path("absent/.tovranotes-selftest")));
    EXPECT_EQ(QDir(path("library")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("tovranotes.sqlite3")});
    EXPECT_FALSE(QFile::exists(path("never-made")));

    // The later launch of the pair runs on the folder the first one marked; a second first
    // launch there is refused.
    EXPECT_TRUE(SelfTest::claimDataFolder(QStringLiteral("verify"), path("absent")));
    EXPECT_TRUE(SelfTest::claimDataFolder(QStringLiteral("quit-verify"), path("absent")));
    EXPECT_FALSE(SelfTest::claimDataFolder(QStringLiteral("write"), path("absent")));
}

TEST(SelfTestWaiting, AReadyProbeNeverSleeps)
{
    FakeClock clock;
    int probes = 0;
    auto task = SelfTest::waitFor(QStringLiteral("x"), [&]() -> std::optional<int> {
        ++probes;
        return 7;
    });
    task.start();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), 7);
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(clock.delays.empty());
}

TEST(SelfTestWaiting, AProbeThatAnswersLateIsPolledEvery25ms)
{
    FakeClock clock;
    int probes = 0;
    QWidget widget;
    auto task = SelfTest::waitFor(QStringLiteral("widget"), [&]() -> QWidget * { return ++probes == 3 ? &widget : nullptr; });
    task.start();
    clock.runAll();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), &widget);
    EXPECT_EQ(clock.delays, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(25)));
}

// 600 probes, stretched by the machine's time scale (a slow CI machine sets one).
TEST(SelfTestWaiting, ASilentProbeFailsAfter600Probes)
{
    const int expected = SelfTest::scaledAttempts(600);
    ASSERT_EQ(expected, qCeil(600 * SelfTest::timeScale()));
    ASSERT_GE(expected, 600);
    FakeClock clock;
    int probes = 0;
    auto task = SelfTest::waitFor(QStringLiteral("x"), [&] {
        ++probes;
        return false;
    });
    task.start();
    clock.runAll();
    ASSERT_TRUE(task.done());
    EXPECT_THROW(task.result(), SelfTest::Failed);
    EXPECT_EQ(probes, expected);
    EXPECT_EQ(clock.delays.size(), size_t(expected));
    EXPECT_EQ(clock.failures, std::vector<QString>{QStringLiteral("never got x")});
}

// What a child process writes to one of its streams, and how it ended.
struct ChildRun {
    QByteArray output;
    int status = -1;
};
ChildRun runChild(int stream, const std::function<void()> &body)
{
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFDs[0]);
        ::dup2(pipeFDs[1], stream);
        body();
        ::_exit(99);
    }
    ::close(pipeFDs[1]);
    ChildRun run;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, n);
    ::close(pipeFDs[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SelfTestOutput, FailIsOneLineOnStandardErrorWithStatusOne)
{
    const ChildRun run = runChild(STDERR_FILENO, [] { SelfTest::fail(QStringLiteral("block mismatch")); });
    EXPECT_EQ(run.output, QByteArray("[self-test] FAILED: block mismatch\n"));
    EXPECT_EQ(run.status, 1);
}

TEST(SelfTestOutput, ALinePrintedJustBeforeTheExitReachesAPipe)
{
    const ChildRun run = runChild(STDOUT_FILENO, [] {
        SelfTest::say(QStringLiteral("menus: every command is in the menu bar"));
        SelfTest::finish(0);
    });
    EXPECT_EQ(run.output, QByteArray("[self-test] menus: every command is in the menu bar\n"));
    EXPECT_EQ(run.status, 0);
}

QImage filled(QColor color)
{
    QImage image(160, 80, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

TEST(SelfTestPictures, AUniformCaptureIsDrawnInsteadAndOneOddPixelKeepsIt)
{
    QWidget window;
    window.resize(50, 40);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::red));

    const QImage blank = filled(Qt::white);
    EXPECT_TRUE(SelfTest::isBlank(blank));
    const QImage drawn = SelfTest::captureOrDrawn(blank, &window, QStringLiteral("w"));
    EXPECT_EQ(drawn.size(), window.grab().size());
    EXPECT_EQ(QColor(drawn.pixel(5, 5)), QColor(Qt::red));

    // One sampled point (x = 3w/8, y = 5h/8) of another colour.
    QImage odd = blank;
    odd.setPixel(3 * 160 / 8, 5 * 80 / 8, qRgb(0, 0, 0));
    EXPECT_FALSE(SelfTest::isBlank(odd));
    EXPECT_EQ(SelfTest::captureOrDrawn(odd, &window, QStringLiteral("w")), odd);
    EXPECT_TRUE(SelfTest::captureOrDrawn(QImage(), &window, QStringLiteral("w")).isNull());
}

TEST(SelfTestPictures, EqualAreasPickTheEarlierWindow)
{
    QWidget first, second, smaller, hidden;
    for (QWidget *w : {&first, &second, &smaller, &hidden})
        w->setAttribute(Qt::WA_DontShowOnScreen);
    first.resize(300, 200);
    second.resize(200, 300);
    smaller.resize(100, 100);
    hidden.resize(900, 900);
    for (QWidget *w : {&first, &second, &smaller})
        w->show();
    EXPECT_EQ(SelfTest::largestWindow({&smaller, &first, &second, &hidden}), &first);
    EXPECT_EQ(SelfTest::largestWindow({&second, &first}), &second);
    EXPECT_EQ(SelfTest::largestWindow({&hidden}), nullptr);
}

// The self-test's own timer on the event loop, and a fail handler that records.
struct RealClock {
    std::vector<QString> failures;
    RealClock()
    {
        SelfTest::setTimer([](std::chrono::milliseconds delay, std::function<void()> then) {
            QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(then));
        });
        SelfTest::setFailHandler([this](const QString &reason) { failures.push_back(reason); });
    }
    ~RealClock() { SelfTest::setFailHandler({}); }

    // Runs the event loop (blocking between events, as the application's does) until the task ends.
    template<typename T>
    void drive(SelfTest::Task<T> &task)
    {
        task.start();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (task.done())
                loop.quit();
        });
        check.start(5);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a stuck wait ends the test, not CI
        loop.exec();
    }
};

// A view drawn off screen at exactly its size once the application settled, then hidden again.
TEST(SelfTestPictures, RenderWritesTheViewAtItsSizeOnceSettled)
{
    RealClock clock;
    QTemporaryDir folder;
    QWidget view;
    view.setAutoFillBackground(true);
    view.setPalette(QPalette(Qt::blue));
    auto task = SelfTest::render(&view, QSize(120, 80), folder.path(), QStringLiteral("23-view"));
    clock.drive(task);
    ASSERT_TRUE(task.done());
    EXPECT_TRUE(clock.failures.empty());
    const QImage written(folder.filePath(QStringLiteral("23-view.png")));
    EXPECT_EQ(written.size() / written.devicePixelRatio(), QSize(120, 80));
    EXPECT_EQ(QColor(written.pixel(10, 10)), QColor(Qt::blue));
    EXPECT_FALSE(view.isVisible());
}

// Each kind of work the application does out of sight holds the wait until it has ended: a job
// on a serial queue, one on the shared pool, and a zero-time timer that keeps the loop busy.
TEST(SelfTestSettling, WaitsForQueuedJobsPoolWorkAndABusyLoop)
{
    enum class Work { queue, pool, loop };
    for (const Work work : {Work::queue, Work::pool, Work::loop}) {
        RealClock clock;
        std::atomic<bool> ended = false;
        std::binary_semaphore release(0);
        const auto job = [&] {
            release.acquire();
            ended = true;
        };
        std::optional<SerialQueue> queue;
        QTimer busy;
        int ticks = 0;
        switch (work) {
        case Work::queue:
            queue.emplace(QStringLiteral("settling test"));
            queue->post(job);
            break;
        case Work::pool:
            QThreadPool::globalInstance()->start(job);
            break;
        case Work::loop:
            busy.setInterval(0);
            QObject::connect(&busy, &QTimer::timeout, [&ticks] { ++ticks; });
            busy.start();
            break;
        }
        // The work ends only once the wait has polled a while.
        QTimer::singleShot(200, [&] {
            if (work == Work::loop) {
                busy.stop();
                ended = ticks > 0;
            } else {
                release.release();
            }
        });
        auto task = SelfTest::settled(QStringLiteral("the work"));
        clock.drive(task);
        ASSERT_TRUE(task.done()) << int(work);
        EXPECT_TRUE(clock.failures.empty()) << int(work);
        EXPECT_TRUE(ended) << "settled before the work ended: " << int(work);
        if (work == Work::pool)
            QThreadPool::globalInstance()->waitForDone();
    }
}

TEST(SelfTestSettling, ALoopThatNeverGoesQuietFailsNamingWhat)
{
    RealClock clock;
    QTimer busy;
    busy.setInterval(0);
    QObject::connect(&busy, &QTimer::timeout, [] {});
    busy.start();
    auto task = SelfTest::settled(QStringLiteral("the busy view"), 8);
    clock.drive(task);
    ASSERT_TRUE(task.done());
    EXPECT_THROW(task.result(), SelfTest::Failed);
    EXPECT_EQ(clock.failures, std::vector<QString>{QStringLiteral("never settled: the busy view")});
}

// Every list on screen gets a line, an empty one included, and a picture named by its rows.
TEST(SelfTestPictures, ListsAreDumpedWithTheirRows)
{
    QTemporaryDir folder;
    qputenv("TOVRANOTES_SNAPSHOT_DIR", folder.path().toUtf8());
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto *layout = new QVBoxLayout(&window);
    QStandardItemModel empty, three;
    for (const char *row : {"a", "b", "c"})
        three.appendRow(new QStandardItem(QString::fromLatin1(row)));
    auto *first = new QListView(&window);
    first->setModel(&empty);
    auto *second = new QListView(&window);
    second->setModel(&three);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    // Standard output into a pipe for the call (the lines are far below a pipe's buffer).
    int pipeFDs[2];
    ASSERT_EQ(::pipe(pipeFDs), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(pipeFDs[1], STDOUT_FILENO);
    SelfTest::dumpLists();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(pipeFDs[1]);
    QByteArray output;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    ::close(pipeFDs[0]);
    qunsetenv("TOVRANOTES_SNAPSHOT_DIR");
    EXPECT_EQ(output, QByteArray("[self-test] list QListView rows=0\n[self-test] list QListView rows=3\n"));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("list-0.png"))));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("list-3.png"))));
}

TEST(SelfTestPictures, AnEmptyFolderIsTheCurrentOneNeverTheRoot)
{
    EXPECT_EQ(SelfTest::picturePath(QString(), QStringLiteral("1-note")), QStringLiteral("./1-note.png"));
    EXPECT_EQ(SelfTest::picturePath(QStringLiteral("/tmp/shots"), QStringLiteral("1-note")), QStringLiteral("/tmp/shots/1-note.png"));
}

TEST(SelfTestMenus, TitlesAreDepthFirst)
{
    QMenu menu;
    QMenu *sub = menu.addMenu(QStringLiteral("Export"));
    sub->addAction(QStringLiteral("Export Note as PDF…"));
    QMenu *deeper = sub->addMenu(QStringLiteral("More"));
    deeper->addAction(QStringLiteral("Sign PDF…"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Print…"));
    EXPECT_EQ(SelfTest::titles(menu), (QStringList{QStringLiteral("Export"), QStringLiteral("Export Note as PDF…"),
                                                   QStringLiteral("More"), QStringLiteral("Sign PDF…"), QString(),
                                                   QStringLiteral("Print…")}));
}

Block textBlock(const char *text)
{
    Block block;
    block.inlines = {Inline::run(QString::fromUtf8(text))};
    return block;
}

Block picture(const char *resourceID)
{
    ImageAttributes image;
    image.resourceID = QString::fromLatin1(resourceID);
    Block block;
    block.kind = BlockKind::image(image);
    return block;
}

// The clip note's checks run in order; the first that fails names the run's failure.
TEST(SelfTestClips, ChecksInOrder)
{
    const Block attribution = textBlock("Clipped from example.org");
    const struct {
        const char *name;
        std::vector<Block> blocks;
        std::optional<QString> problem;
    } cases[] = {
        {"whole", {attribution, textBlock("Hello there")}, std::nullopt},
        {"no blocks", {}, QStringLiteral("no attribution")},
        {"neither: attribution first", {textBlock("Hello"), textBlock("Hi")}, QStringLiteral("no attribution")},
        {"space before", {textBlock(" Clipped from x"), textBlock("Hello there")}, QStringLiteral("no attribution")},
        {"lower case", {textBlock("clipped from x"), textBlock("Hello there")}, QStringLiteral("no attribution")},
        {"more words", {attribution, textBlock("Hello there!")}, QStringLiteral("no content")},
        {"text anywhere", {attribution, picture("a"), textBlock("x"), textBlock("Hello there")}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::clipTextProblem(c.blocks), c.problem) << c.name;
}

TEST(SelfTestClips, OnlyTheFirstPictureCounts)
{
    EXPECT_EQ(SelfTest::firstImageID({textBlock("a"), picture("pdf-first"), picture("png")}), QStringLiteral("pdf-first"));
    EXPECT_EQ(SelfTest::firstImageID({textBlock("a")}), std::nullopt);
}

// An import passes unless it failed, or made a notebook or library without any note.
TEST(SelfTestImport, WhatCountsAsTaken)
{
    using Item = FileImporter::Item;
    const struct {
        const char *name;
        Item::Outcome outcome;
        bool took;
    } cases[] = {
        {"converted", Item::Simple::converted, true},
        {"attached", Item::Simple::attached, true},
        {"kept as attachment", Item::Simple::keptAsAttachment, true},
        {"failed", Item::Failed{QStringLiteral("unreadable")}, false},
        {"notebook with notes", Item::Notebook{QStringLiteral("n"), 2, 1, false}, true},
        {"empty notebook", Item::Notebook{QStringLiteral("n"), 0, 3, false}, false},
        {"library, notes already there", Item::Library{0, 4, 0}, true},
        {"empty library", Item::Library{0, 0, 2}, false},
    };
    for (const auto &c : cases) {
        Item item;
        item.outcome = c.outcome;
        EXPECT_EQ(SelfTest::importTook(item), c.took) << c.name;
    }
}

// The wordmark must be the application's own full-size picture: inside it, 1200 pixels wide.
TEST(SelfTestAccount, TheWordmarkIsTheApplicationsOwn)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("prefix/bin")));
    QDir().mkpath(root.filePath(QStringLiteral("prefix/share")));
    QDir().mkpath(root.filePath(QStringLiteral("elsewhere")));
    const auto picture = [&](const char *path, int width) {
        QImage image(width, 20, QImage::Format_ARGB32);
        image.fill(Qt::black);
        image.save(root.filePath(QString::fromLatin1(path)), "PNG");
        return root.filePath(QString::fromLatin1(path));
    };
    const QString bin = root.filePath(QStringLiteral("prefix/bin"));
    EXPECT_EQ(SelfTest::wordmarkProblem(picture("prefix/share/mark.png", 1200), bin), std::nullopt);
    EXPECT_EQ(SelfTest::wordmarkProblem(picture("prefix/share/small.png", 600), bin), QStringLiteral("600 pixels wide"));
    EXPECT_EQ(SelfTest::wordmarkProblem(picture("elsewhere/mark.png", 1200), bin), QStringLiteral("not inside the application"));
    EXPECT_EQ(SelfTest::wordmarkProblem(std::nullopt, bin), QStringLiteral("not inside the application"));
    EXPECT_EQ(SelfTest::wordmarkProblem(root.filePath(QStringLiteral("prefix/share/none.png")), bin),
              QStringLiteral("not inside the application"));
}

// The scan reads every file below the folder for the canary's UTF-8 bytes, wherever they fall.
TEST(SelfTestVault, TheCanaryScanFindsPlainBytesOnly)
{
    QTemporaryDir root;
    const QByteArray canary("Dpynnf-CSNVGTPA-2A");
    const auto write = [&](const char *path, const QByteArray &bytes) {
        const QString file = root.filePath(QString::fromLatin1(path));
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    };
    write("vault/sealed.bin", QByteArray(4096, '\x5a'));
    write("a/.hidden/deep/leftover.db", "page " + canary + " page");
    const QString wide = QString::fromLatin1(canary);
    write("wide.txt", QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2));
    // Across the scan's 64 KiB pieces: the first 9 bytes end one piece.
    write("straddle.blob", QByteArray(65536 - 9, 'x') + canary + QByteArray(100, 'y'));
    write("almost.txt", canary.left(17));

    const SelfTest::CanaryScan scan = SelfTest::scanForCanary(root.path(), canary);
    QStringList hits = scan.hits;
    hits.sort();
    EXPECT_EQ(hits, (QStringList{QStringLiteral("leftover.db"), QStringLiteral("straddle.blob")}));
    // Folders count as entries: vault, a, .hidden, deep and the five files.
    EXPECT_EQ(scan.entries, 9);
    const SelfTest::CanaryScan two{0, QStringList{QStringLiteral("a.db"), QStringLiteral("b-wal")}};
    EXPECT_EQ(two.names(), QStringLiteral("[\"a.db\", \"b-wal\"]"));
    EXPECT_EQ(SelfTest::scanForCanary(root.filePath(QStringLiteral("absent")), canary).entries, 0);
}

} // namespace
