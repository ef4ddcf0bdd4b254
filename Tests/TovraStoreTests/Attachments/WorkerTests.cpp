/*
 * Tests both ends of the worker protocol, in which one line of JSON asks for a job and one line
 * answers it. JobWorker::handle() is called in this process with request lines; WorkerPerformer
 * starts a program, sends it a request and waits for the reply within limits of time and memory.
 * Shell scripts play the worker where a late, oversized, split, doubled or wrong reply is needed,
 * while two tests start the tovranotes program itself and are skipped if it isn't built. The type
 * of a failure matters: a job over its limits throws ExtractionFailure, as an unreadable file
 * does, and a worker that ends or answers nonsense throws WorkerError.
 */
#include "AttachmentFixtures.h"

#include "TovraStore/JobWorker.h"
#include "TovraStore/WorkerPerformer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

using namespace test;
using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Message = JobWorker::Message;

Message msg(std::initializer_list<std::pair<const char *, QString>> pairs)
{
    Message m;
    for (const auto &[k, v] : pairs)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

TEST(JobWorker, RequestsAndTheirReplies)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("a.txt"));
    writeFile(text, "hello\nworld");
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    const QString png = dir.filePath(QStringLiteral("p.png"));
    writeFile(png, encoded(picture, "png"));
    const QString noise = dir.filePath(QStringLiteral("n.bin"));
    // Not a picture, so there is nothing to make a thumbnail from, which is answered with "made":
    // "0" and not as an error.
    writeFile(noise, QByteArray(100, 'z'));
    const QString root = dir.filePath(QStringLiteral("thumbs"));
    const QString hash = QString(64, QLatin1Char('d'));

    // A line that isn't a well-formed request is answered with "request" before any file matters.
    // Once the form is right, the error tells what went wrong with the job: "missing",
    // "unreadable" or, for a hash the store refuses, "other".
    struct Case {
        const char *name;
        // Paths are put into the JSON unescaped, so the temporary directory's path must hold no
        // quote or backslash.
        QByteArray line;
        // Compared as a whole, so an extra key in the reply fails the case.
        Message reply;
    } cases[] = {
        {"empty line", "", msg({{"error", "request"}})},
        {"not JSON", "hello", msg({{"error", "request"}})},
        {"an array", "[]", msg({{"error", "request"}})},
        {"a number value", "{\"op\":\"text\",\"path\":\"/x\",\"kind\":\"file\",\"n\":1}", msg({{"error", "request"}})},
        {"unknown kind", "{\"op\":\"text\",\"path\":\"/x\",\"kind\":\"video\"}", msg({{"error", "request"}})},
        {"no op", "{\"path\":\"/x\",\"kind\":\"file\"}", msg({{"error", "request"}})},
        {"unknown op", "{\"op\":\"zip\",\"path\":\"/x\",\"kind\":\"file\"}", msg({{"error", "request"}})},
        {"thumbnail without root", "{\"op\":\"thumbnail\",\"path\":\"/x\",\"kind\":\"image\"}", msg({{"error", "unreadable"}})},
        {"text", "{\"op\":\"text\",\"path\":\"" + text.toUtf8() + "\",\"kind\":\"file\",\"type\":\"public.plain-text\"}",
         msg({{"source", "text"}, {"text", "hello\nworld"}})},
        {"empty type is no type", "{\"op\":\"text\",\"path\":\"" + text.toUtf8() + "\",\"kind\":\"file\",\"type\":\"\"}",
         msg({{"source", "none"}, {"text", ""}})},
        {"missing picture", "{\"op\":\"text\",\"path\":\"/nonexistent/x.png\",\"kind\":\"image\"}", msg({{"error", "missing"}})},
        {"thumbnail made", "{\"op\":\"thumbnail\",\"path\":\"" + png.toUtf8() + "\",\"kind\":\"image\",\"sha256\":\""
                               + hash.toUtf8() + "\",\"root\":\"" + root.toUtf8() + "\"}",
         msg({{"made", "1"}})},
        {"nothing to make", "{\"op\":\"thumbnail\",\"path\":\"" + noise.toUtf8() + "\",\"kind\":\"image\",\"sha256\":\""
                                + hash.toUtf8() + "\",\"root\":\"" + root.toUtf8() + "\"}",
         msg({{"made", "0"}})},
        {"a bad hash", "{\"op\":\"thumbnail\",\"path\":\"" + png.toUtf8() + "\",\"kind\":\"image\",\"sha256\":\"../x\",\"root\":\""
                           + root.toUtf8() + "\"}",
         msg({{"error", "other"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JobWorker::handle(c.line), c.reply);
    }
    // The thumbnail is really on disk, and the later request under the same hash that made nothing
    // left it there.
    EXPECT_TRUE(ThumbnailStore(root).image(hash, 512));
}

// A failure of no kind of the worker's own, here a recogniser without its language data,
// is answered as such instead of ending the worker.
TEST(JobWorker, AnyOtherFailureIsAnswered)
{
    QTemporaryDir dir;
    QImage picture(600, 300, QImage::Format_RGB32);
    // A readable picture, so the job gets past decoding and fails at the recognizer.
    picture.fill(Qt::white);
    const QString png = dir.filePath(QStringLiteral("p.png"));
    writeFile(png, encoded(picture, "png"));
    const QString empty = dir.filePath(QStringLiteral("no-language-data"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it was set is kept apart.
    const QByteArray before = qgetenv("TESSDATA_PREFIX");
    const bool had = qEnvironmentVariableIsSet("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", QFile::encodeName(empty));
    // The environment belongs to the whole process: left as it is, later tests that recognise text
    // would fail for want of language data.
    const auto restore = qScopeGuard([&] {
        if (had)
            qputenv("TESSDATA_PREFIX", before);
        else
            qunsetenv("TESSDATA_PREFIX");
    });
    EXPECT_EQ(JobWorker::handle("{\"op\":\"text\",\"path\":\"" + png.toUtf8() + "\",\"kind\":\"image\"}"),
              msg({{"error", "other"}}));
}

// A worker played by the shell: reads one request and acts as told.
std::unique_ptr<WorkerPerformer> shellWorker(const QString &script, std::uint64_t memory = 1ull << 31,
                                             std::chrono::milliseconds limit = 2s)
{
    // The shell is named by its full path, because a bare name is refused (see `relative` below).
    // One `limit` fills both time arguments, so it also holds for extractText() and
    // makeThumbnail(), which take none.
    return std::make_unique<WorkerPerformer>(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script},
                                             memory, limit, limit);
}

// The path is never opened: the scripts just read the line and act.
const Message kRequest = msg({{"op", "text"}, {"path", "/x"}, {"kind", "file"}, {"type", ""}});
const QString kReply = QStringLiteral(R"({"source":"text","text":"hi"})");

// Gives nullopt if `f` returns normally. An exception of another type passes through and fails the
// test, so a result also vouches for the type.
template <typename E>
std::optional<E> thrown(const std::function<void()> &f)
{
    try {
        f();
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

TEST(WorkerPerformer, WatchesTimeMemoryAndEndings)
{
    // Too slow: killed after its time limit, and the next request starts a new worker. (Each sleep is
    // exec'd, so the killed worker leaves no child holding the test's output.)
    auto slow = shellWorker(QStringLiteral("read l; exec sleep 30"), 1ull << 31, 1s);
    const auto started = std::chrono::steady_clock::now();
    // The script reads the request and never answers.
    const auto late = thrown<ExtractionFailure>([&] { slow->request(kRequest, 1s); });
    ASSERT_TRUE(late);
    EXPECT_EQ(late->kind(), ExtractionFailure::Kind::unreadable);
    // Far below the 30 seconds of the sleep, so the worker was killed and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(slow->workerPID(), std::nullopt);

    // Growing past its memory limit: the same.
    auto hungry = shellWorker(QStringLiteral("read l; exec tail /dev/zero"), 64ull << 20, 30s);
    const auto over = thrown<ExtractionFailure>([&] { hungry->request(kRequest, 30s); });
    ASSERT_TRUE(over);
    EXPECT_EQ(over->kind(), ExtractionFailure::Kind::unreadable);

    // Exiting mid-request ends the request; the next one gets a fresh worker.
    auto quitter = shellWorker(QStringLiteral("read l; exit 3"));
    // The exit is noticed at once as `ended`, not held until the time limit and reported as an
    // unreadable file.
    const auto ended = thrown<WorkerError>([&] { quitter->request(kRequest, 2s); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind(), WorkerError::Kind::ended);
    // This request gets a process of its own, which reads it and exits in the same way.
    EXPECT_THROW(quitter->request(kRequest, 2s), WorkerError);

    // 70 MiB without a line feed: past the reader's cap, the worker is killed.
    auto flood = shellWorker(QStringLiteral("read l; head -c 73400320 /dev/zero; exec sleep 30"), 1ull << 31, 30s);
    const auto flooded = thrown<WorkerError>([&] { flood->request(kRequest, 30s); });
    ASSERT_TRUE(flooded);
    EXPECT_EQ(flood->workerPID(), std::nullopt);
}

TEST(WorkerPerformer, RepliesSplitDoubledOrWrong)
{
    // The line arrives in two pieces 0.3 seconds apart; the first must be kept until the line feed
    // comes.
    auto split = shellWorker(QStringLiteral("while read l; do printf '{\"sour'; sleep 0.3; printf 'ce\":\"text\",\"text\":\"hi\"}\\n'; done"));
    EXPECT_EQ(split->extractText(QStringLiteral("/x"), ResourceKind::file, std::nullopt),
              (ExtractedText{ExtractedText::Source::text, QStringLiteral("hi")}));

    // A second reply to one request is never taken for the next request's reply.
    auto doubled = shellWorker(QStringLiteral("n=0; while read l; do n=$((n+1)); printf '{\"source\":\"text\",\"text\":\"%s\"}\\n"
                                              "{\"source\":\"text\",\"text\":\"stale\"}\\n' $n; done"));
    EXPECT_EQ(doubled->extractText(QStringLiteral("/x"), ResourceKind::file, std::nullopt).text, QStringLiteral("1"));
    EXPECT_EQ(doubled->extractText(QStringLiteral("/x"), ResourceKind::file, std::nullopt).text, QStringLiteral("1"))
        << "a fresh worker answered";

    // {"error":"other"} ends the request but keeps the worker.
    auto other = shellWorker(QStringLiteral("while read l; do echo '{\"error\":\"other\"}'; done"));
    EXPECT_THROW(other->request(kRequest, 2s), WorkerError);
    // Taken after the first error; the same ID after the second shows that no new process was
    // started.
    const auto pid = other->workerPID();
    EXPECT_THROW(other->request(kRequest, 2s), WorkerError);
    EXPECT_EQ(other->workerPID(), pid);

    // Anything but "1" counts as not made, without an error.
    auto yes = shellWorker(QStringLiteral("while read l; do echo '{\"made\":\"yes\"}'; done"));
    EXPECT_FALSE(yes->makeThumbnail(QStringLiteral("/x"), ResourceKind::image, QString(64, QLatin1Char('a')),
                                    ThumbnailStore(QStringLiteral("/tmp"))));
    // A well-formed reply with an unknown source is `failed`, as opposed to `ended`, which is for
    // a worker that went away.
    auto lacking = shellWorker(QStringLiteral("while read l; do echo '{\"source\":\"bogus\",\"text\":\"\"}'; done"));
    const auto failed = thrown<WorkerError>([&] { lacking->extractText(QStringLiteral("/x"), ResourceKind::file, std::nullopt); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), WorkerError::Kind::failed);
    auto missing = shellWorker(QStringLiteral("while read l; do echo '{\"error\":\"missing\"}'; done"));
    EXPECT_EQ(thrown<ExtractionFailure>([&] { missing->request(kRequest, 2s); })->kind(), ExtractionFailure::Kind::missing);

    // The constructor takes the bare name; the refusal comes with the first request, when the
    // program would be started.
    auto relative = std::make_unique<WorkerPerformer>(QStringLiteral("sh"), QStringList{}, 1ull << 31, 1s, 1s);
    EXPECT_THROW(relative->request(kRequest, 1s), WorkerError) << "never a searched path";
}

TEST(WorkerPerformer, RecognisesTextOnOneThread)
{
    // Whatever the application was started with, a worker runs OCR on one thread.
    qputenv("OMP_THREAD_LIMIT", "8");
    // The script sends back the variable as the worker sees it, so the "1" below shows that the
    // performer overrides the 8 inherited from this process.
    auto echo = shellWorker(QStringLiteral("while read l; do printf '{\"source\":\"text\",\"text\":\"%s\"}\\n' "
                                           "\"$OMP_THREAD_LIMIT\"; done"));
    EXPECT_EQ(echo->extractText(QStringLiteral("/x"), ResourceKind::file, std::nullopt).text, QStringLiteral("1"));
    // Left set, it would reach later tests of this process, among them any that skip themselves
    // when it is there.
    qunsetenv("OMP_THREAD_LIMIT");
}

TEST(WorkerPerformer, TheApplicationServesAsItsOwnWorker)
{
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/tovranotes");
    if (!QFileInfo(app).isExecutable())
        GTEST_SKIP() << "build the tovranotes target first";
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("a.txt"));
    writeFile(text, "  the worker read this  ");
    // The argument makes the application serve jobs instead of starting as usual. The memory limit
    // is 2 GiB, the same as shellWorker()'s default.
    WorkerPerformer performer(app, {QString::fromLatin1(JobWorker::argument)}, 2147483648ull, 60s, 60s);
    // The blanks at both ends are gone, so the text came through the real extraction and its
    // normalising.
    EXPECT_EQ(performer.extractText(text, ResourceKind::file, QStringLiteral("public.plain-text")),
              (ExtractedText{ExtractedText::Source::text, QStringLiteral("the worker read this")}));
    const auto pid = performer.workerPID();
    ASSERT_TRUE(pid);
    // A missing picture is the file's failure, not the worker's, and comes back as
    // ExtractionFailure across the process boundary.
    EXPECT_THROW(performer.extractText(dir.filePath(QStringLiteral("gone.png")), ResourceKind::image, std::nullopt),
                 ExtractionFailure);
    EXPECT_EQ(performer.workerPID(), pid) << "a failed job keeps its worker";
    performer.stop();
    EXPECT_EQ(performer.workerPID(), std::nullopt);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant instead of leaving the test out, so the crash test is compiled in every build and
// skipped when run.
constexpr bool underSanitizers = true;
#else
constexpr bool underSanitizers = false;
#endif

// This process's standard error, the application's log, written to a file while it lives.
class LogCapture {
public:
    // The copy of the old standard error gets a descriptor of 3 or higher, clear of the standard
    // ones, and is closed on exec so that a worker started meanwhile doesn't inherit it.
    explicit LogCapture(const QString &path)
        : m_path(QFile::encodeName(path)), m_saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    {
        // Truncates, so one path can serve several captures in turn.
        const int file = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Redirects only if the old descriptor was saved, since otherwise there would be no way
        // back.
        if (m_saved >= 0 && file >= 0)
            ::dup2(file, STDERR_FILENO);
        // Descriptor 2 now refers to the file by itself, so this one is no longer needed.
        if (file >= 0)
            ::close(file);
    }
    ~LogCapture() { restore(); }
    // What was written, back on the old standard error.
    std::string text()
    {
        // Ends the capture: what is written after this call goes to the old standard error, and is
        // not in the result.
        restore();
        QFile file(QString::fromLocal8Bit(m_path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Marks the descriptor as given back, so the destructor does nothing after text().
        m_saved = -1;
    }
    QByteArray m_path;
    // -1 once restored, or if the copy failed.
    int m_saved;
};

// An outside file that crashes the worker: the worker's stack and how it ended reach the
// application's log, and neither names the file.
TEST(WorkerPerformer, AWorkerThatCrashesMidJobLeavesItsStackAndItsEndInTheLog)
{
    if (underSanitizers)
        GTEST_SKIP() << "the sanitizers report crashes themselves";
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/tovranotes");
    if (!QFileInfo(app).isExecutable())
        GTEST_SKIP() << "build the tovranotes target first";
    QTemporaryDir dir;
    // A pipe as the file: the worker's read of it holds the job until this test lets go.
    const QString held = dir.filePath(QStringLiteral("held-report.txt"));
    // Opening a pipe for reading waits for a writer and the other way round, which lets this test
    // and the worker meet at the file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(held).constData(), 0600), 0);
    // Declared before the performer and so destroyed after it: what is logged while the performer
    // shuts down is still captured.
    LogCapture log(dir.filePath(QStringLiteral("log")));
    WorkerPerformer performer(app, {QString::fromLatin1(JobWorker::argument)}, 2147483648ull, 60s, 60s);
    std::atomic<bool> over = false;
    // extractText() blocks until the worker dies, so it runs on a thread of its own while this one
    // does the killing.
    auto job = std::async(std::launch::async, [&]() -> std::optional<WorkerError::Kind> {
        const auto ended = thrown<WorkerError>(
            [&] { performer.extractText(held, ResourceKind::file, QStringLiteral("public.plain-text")); });
        // A job that never reached the file: let the open below go, so the test ends.
        over = true;
        // With O_NONBLOCK this returns at once even without a writer, and a reader being there is
        // what frees a writer waiting in open().
        const int reader = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0)
            ::close(reader);
        return ended ? std::optional(ended->kind()) : std::nullopt;
    });
    // Returns once the worker has opened the file for its job.
    const int writer = ::open(QFile::encodeName(held).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Keeps the pipe open, since closing it would give the worker an end of file and finish the
    // job early. Declared after `job`, it also runs first when an assertion leaves the test: the
    // worker gets its end of file, and the future's destructor, which waits for the job, doesn't
    // hang.
    const auto closeWriter = qScopeGuard([&] { ::close(writer); });
    // If set, it was the job's own fallback that let the open return, and there would be no worker
    // in mid-job to signal.
    ASSERT_FALSE(over) << "the job ended before the worker read its file";
    const std::optional<pid_t> pid = performer.workerPID();
    ASSERT_TRUE(pid);
    // Linux shows each open descriptor as a link to its target.
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(*pid)), QStringLiteral("/dev/null"))
        << "whatever a library prints while it works stays out of the log";
    ASSERT_EQ(::kill(*pid, SIGSEGV), 0);
    // get() waits for the job to end, so the log is complete by the time it is read.
    EXPECT_EQ(job.get(), WorkerError::Kind::ended);
    EXPECT_EQ(performer.workerPID(), std::nullopt);

    const std::string text = log.text();
    // The first line comes from the crashed worker, the second from the performer on this side.
    // The file's name must appear in neither, since a log may be passed on.
    EXPECT_THAT(text, AllOf(HasSubstr("TovraNotes ended by a fatal signal (signal 11, SIGSEGV, thread "),
                            HasSubstr("A job's helper ended by signal 11 (SIGSEGV) during a text job"),
                            Not(HasSubstr("held-report"))))
        << text;
}

// Only an ending the worker didn't ask for is reported: one this side chose is not a crash.
TEST(WorkerPerformer, OnlyAnEndingItDidntChooseIsLoggedAsASignal)
{
    struct Case {
        const char *name;
        // $$ is the shell's own process ID, and SIGUSR1 ends a process that doesn't handle it; its
        // number is 10 on common Linux platforms.
        QString script;
        std::chrono::milliseconds limit;
        const char *logged; // nullptr: no line about a signal
    } cases[] = {
        {"ended by a signal between reading and answering", QStringLiteral("read l; kill -USR1 $$"), 30s,
         "A job's helper ended by signal 10 (SIGUSR1) during a text job"},
        {"killed for being late", QStringLiteral("read l; exec sleep 30"), 1s, nullptr},
        {"exits", QStringLiteral("read l; exit 3"), 30s, nullptr},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(dir.filePath(QStringLiteral("log")));
        {
            // The inner scope destroys the worker before the log is read, so whatever its end
            // writes is in the text.
            auto worker = shellWorker(c.script, 1ull << 31, c.limit);
            // The type differs by case: a late worker gives ExtractionFailure, one that ends by
            // itself WorkerError.
            EXPECT_ANY_THROW(worker->request(kRequest, c.limit));
            worker->stop();
        }
        const std::string text = log.text();
        if (c.logged)
            EXPECT_THAT(text, HasSubstr(c.logged)) << text;
        else
            EXPECT_THAT(text, Not(HasSubstr("ended by signal"))) << text;
    }
}

} // namespace
} // namespace tovra
