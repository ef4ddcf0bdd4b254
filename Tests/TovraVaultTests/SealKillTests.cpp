// A sealing sync in a child process, SIGKILLed at each call it makes to the folder place; a
// new run afterwards must resume and end sealed, with nothing readable left at the place.
#include "RepositorySupport.h"

#include <QtCore/QProcess>

#include <unistd.h>

namespace tovra {
namespace {

using namespace test;

// Each file keeps its path relative to `from`, hidden ones included. QFile::copy does not
// overwrite, so `to` must start without these files. A failed assertion leaves only this helper;
// the calling test goes on.
void copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
    }
}

struct ChildRun {
    bool killed = false;
    int calls = -1;
};

// Runs the child to its end and reads the result from its exit status and standard output. A child
// that does not start gives the defaults, not killed and -1 calls.
ChildRun runChild(const QString &folder, int stopAt, const QByteArray &root)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    QProcess child;
    // readlink adds no terminator, so the length goes along with the buffer. The child is expected
    // beside the test executable.
    child.start(QFileInfo(QString::fromLocal8Bit(self, n > 0 ? n : 0)).absolutePath() + QStringLiteral("/seal-kill-child"),
                {folder, QString::number(stopAt)});
    if (!child.waitForStarted(-1))
        return {};
    child.write(root.toHex() + '\n'); // never on the command line
    child.closeWriteChannel();
    child.waitForFinished(-1);
    ChildRun run;
    // QProcess reports CrashExit for an end by signal, so a child that leaves with an ordinary
    // error code does not count as killed.
    run.killed = child.exitStatus() == QProcess::CrashExit;
    const QByteArray out = child.readAllStandardOutput();
    // The prefix is seven characters: "calls: 12" gives 12. Without it `calls` stays -1.
    if (out.startsWith("calls: "))
        run.calls = out.mid(7).trimmed().toInt();
    return run;
}

const char *const secrets[] = {"alpha-title-token", "bravo-title-token", "alpha-attachment-bytes",
                               "bravo-attachment-bytes"};

// An undisturbed child first counts its calls, say N. Then stops 1 to N each get their own copy of
// the same starting folder.
TEST(SealingUnderKill, EveryStopResumesAndEndsSealed)
{
    QTemporaryDir work;
    const QString origin = work.filePath(QStringLiteral("origin"));
    const VaultKeyManager::Held held = heldKeys();
    std::vector<SyncKey> othersKeys;
    {
        EncryptedLibrary a{origin, held, origin + QStringLiteral("/place")};
        // b pulls a's note, adds its own and pushes it. a does not sync again, so the place holds
        // something that the sealing run must pull.
        EncryptedLibrary b{work.filePath(QStringLiteral("b")), held, origin + QStringLiteral("/place")};
        a.add(QStringLiteral("alpha-title-token"), "alpha-attachment-bytes");
        a.sync(a.place);
        b.sync(b.place);
        b.add(QStringLiteral("bravo-title-token"), "bravo-attachment-bytes");
        b.sync(b.place);
        othersKeys = get(b.store->sync().allSyncKeys());
    }
    const QByteArray root = held.keys.exportRootForDeviceStore();
    const QString whole = work.filePath(QStringLiteral("whole"));
    copyFolder(origin, whole);
    const ChildRun undisturbed = runChild(whole, 0, root);
    ASSERT_FALSE(undisturbed.killed);
    // With -1 or 0 calls the loop below would run no pass and the test would prove nothing.
    ASSERT_GT(undisturbed.calls, 5);

    for (int stopAt = 1; stopAt <= undisturbed.calls; ++stopAt) {
        SCOPED_TRACE(stopAt);
        const QString folder = work.filePath(QStringLiteral("run-%1").arg(stopAt));
        copyFolder(origin, folder);
        EXPECT_TRUE(runChild(folder, stopAt, root).killed);
        {
            EncryptedLibrary l{folder, held, folder + QStringLiteral("/place")};
            auto provider = l.provider();
            // Asked before the sync and acted on after it, since the conversion is finished only
            // once this sync is through.
            const bool finish = provider->prepareSync(*l.store, QStringLiteral("primary"), true).finishConversion;
            l.sync(provider);
            if (finish)
                provider->finishConversion(l.store.get(), QStringLiteral("primary"));
            EXPECT_EQ(l.meta(QStringLiteral("primary.sealed")), QStringLiteral("1"));
            const auto mine = get(l.store->sync().allSyncKeys());
            for (const SyncKey &key : othersKeys)
                EXPECT_NE(std::find(mine.begin(), mine.end(), key), mine.end()) << "the sealing's pull happened";
            const auto files = filesBelow(folder + QStringLiteral("/place"));
            EXPECT_TRUE(files.count(QStringLiteral("e1/converted")));
            for (const auto &[path, bytes] : files) {
                for (const char *secret : secrets)
                    EXPECT_FALSE(bytes.contains(secret)) << path.toStdString() << " " << secret;
                // Outside e1/ the old files may stay, but apart from the two JSON files their
                // content must be the notice.
                if (!path.startsWith(u"e1/") && path != u"vault.json" && path != u"tovra.json") {
                    EXPECT_EQ(bytes, EncryptingStorageProvider::notice()) << path.toStdString();
                }
            }
        }
        QDir(folder).removeRecursively();
    }
}

} // namespace
} // namespace tovra
