/*
 * Drives one on or off change in a child process, inside a folder made for that run, then starts a
 * second child on the same folder to say what it finds there. Both get the same environment, so
 * the check sees the data, settings and caches the change left. Results come back as labelled
 * lines on standard output and as wait statuses, which run() turns into steps, state and problem.
 * A death by SIGKILL counts as the wanted stop and still leads to the check; a crash or a non-zero
 * exit becomes the problem, with the end of the log added.
 */
#include "HighRiskHarness.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>

#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::kill {

namespace {

// `status` is the raw wait status, to be read with the W... macros. Its default 0 would pass for a
// clean exit, so `spawned` has to be looked at first.
struct Child {
    int status = 0;
    QByteArray output;
    bool spawned = false;
};

// Runs the child executable beside this one with the run's environment; its standard error
// goes to `log`.
Child runChild(const QStringList &arguments, const QProcessEnvironment &environment, const QString &log)
{
    char self[4096];
    // readlink() adds no terminating zero, so its count gives the string's length; a failure (-1)
    // is turned into an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = (QFileInfo(QString::fromLocal8Bit(self, n > 0 ? n : 0)).absolutePath()
                              + QStringLiteral("/hrsm-kill-child")).toStdString();
    std::vector<std::string> args{path};
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());
    std::vector<std::string> env;
    for (const QString &entry : environment.toStringList())
        env.push_back(entry.toStdString());
    // These arrays hold bare pointers into `args` and `env`, so both vectors must be complete
    // first: a later push_back could move the strings. posix_spawn finds the end of each array by
    // its null pointer.
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Child child;
    int out[2];
    // Closed on exec: runs started at once from other threads mustn't hold this pipe open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on descriptor 1 doesn't carry the close-on-exec flag, so the child keeps it
    // while the pipe's own descriptors go.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string logPath = log.toStdString();
    // Appending lets the change and the later check share one log, in the order they ran.
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned == 0) {
        // The parent's write end is closed by now, so read() returns 0 once the child's side is
        // gone. Reading before waitpid() matters: a child that fills the pipe would block and
        // never exit.
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
            child.output.append(buffer, got);
        ::waitpid(pid, &child.status, 0);
        child.spawned = true;
    }
    ::close(out[0]);
    return child;
}

// The end of the run's log (the children's standard error: a crash's stack), for a failure's
// text: the folder that keeps it goes with the soak's own.
QString logEnd(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll().trimmed();
    if (text.isEmpty())
        return {};
    // Keeps the last 16384 bytes: of a 20000-byte log the first 3616 are dropped. A character cut
    // in half at the front is merely replaced by fromUtf8().
    constexpr qsizetype most = 16 * 1024;
    return QStringLiteral("\nits log:\n") + QString::fromUtf8(text.size() > most ? text.right(most) : text);
}

QString after(const QByteArray &output, const QByteArray &label)
{
    // For "steps: 42\n" and the label "steps: ", `at` is 0 and `end` is 9, so mid(7, 2) gives
    // "42". Without a newline the rest of the output is taken. A missing label and a label with
    // nothing after it both give an empty text.
    const qsizetype at = output.indexOf(label);
    if (at < 0)
        return {};
    const qsizetype end = output.indexOf('\n', at);
    return QString::fromUtf8(output.mid(at + label.size(), end < 0 ? -1 : end - at - label.size())).trimmed();
}

} // namespace

QString name(HighRiskOp op)
{
    return op == HighRiskOp::on ? QStringLiteral("hrsm-on") : QStringLiteral("hrsm-off");
}

std::optional<HighRiskOp> highRiskOpNamed(const QString &text)
{
    for (const HighRiskOp op : {HighRiskOp::on, HighRiskOp::off})
        if (name(op) == text)
            return op;
    return std::nullopt;
}

HighRiskHarness::HighRiskHarness(QString work) : m_work(std::move(work)) {}

HighRiskHarness::Run HighRiskHarness::run(HighRiskOp op, int stopAt, bool writes)
{
    // The atomic counter gives runs started from several threads different folders, beginning with
    // hrsm-run-1. What an earlier process left under the same name is cleared first.
    const QString folder = m_work + QStringLiteral("/hrsm-run-%1").arg(++m_runs);
    QDir(folder).removeRecursively();
    const QString data = folder + QStringLiteral("/data");
    for (const QString &sub : {QStringLiteral("/data"), QStringLiteral("/config"), QStringLiteral("/cache"),
                               QStringLiteral("/share"), QStringLiteral("/tmp")})
        QDir().mkpath(folder + sub);
    // The run's own data folder (and so its own keyring service names), settings and caches.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVRANOTES_DATA_DIR"), data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/share"));
    environment.insert(QStringLiteral("TMPDIR"), folder + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString log = folder + QStringLiteral("/log.txt");

    Run result;
    const Child change = runChild({op == HighRiskOp::on ? QStringLiteral("on") : QStringLiteral("off"),
                                   QString::number(stopAt), writes ? QStringLiteral("all") : QStringLiteral("names")},
                                  environment, log);
    if (!change.spawned) {
        result.problem = QStringLiteral("the child didn't start");
        return result;
    }
    // A crash by another signal, such as SIGSEGV, isn't a stop. A stopped child falls through to
    // the check with `steps` still -1, as it died before printing them.
    result.stopped = WIFSIGNALED(change.status) && WTERMSIG(change.status) == SIGKILL;
    if (!result.stopped && !(WIFEXITED(change.status) && WEXITSTATUS(change.status) == 0)) {
        result.problem = QStringLiteral("the change failed (%1): %2%3")
                             .arg(QString::number(change.status), QString::fromUtf8(change.output.trimmed()), logEnd(log));
        return result;
    }
    const QString steps = after(change.output, "steps: ");
    if (!steps.isEmpty())
        result.steps = steps.toInt();

    const Child check = runChild({QStringLiteral("check")}, environment, log);
    if (!check.spawned || !WIFEXITED(check.status) || WEXITSTATUS(check.status) != 0) {
        result.problem = QStringLiteral("the check failed (%1): %2%3")
                             .arg(QString::number(check.status), QString::fromUtf8(check.output.trimmed()), logEnd(log));
        return result;
    }
    // Exit code 0 only says that the check ran; its verdict is in the text. Saying neither line is
    // itself a problem, so a silent child can't pass as sound.
    result.problem = after(check.output, "problem: ");
    result.state = after(check.output, "state: ");
    if (result.problem.isEmpty() && result.state.isEmpty())
        result.problem = QStringLiteral("the check said nothing");
    if (result.problem.isEmpty())
        QDir(folder).removeRecursively();
    return result;
}

} // namespace tovra::kill
