// A destroying unlock killed at each point of its maintenance pass: the next launch's
// finishing pass ends where an uninterrupted one ends.
#include "SecurityModeTestSupport.h"

#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecureCredential.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovra;
using namespace tovra::test;
using Mark = HRSMKeyManager::Mark;

namespace {

struct ModeFolder {
    QString folder;
    std::shared_ptr<FileSecretStore> store;
    std::shared_ptr<SoftwareBindingStore> bindings;

    explicit ModeFolder(const QString &root)
        : folder(root + "/hrsm"), store(std::make_shared<FileSecretStore>(root + "/keyring")),
          bindings(std::make_shared<SoftwareBindingStore>(store))
    {
    }
    std::unique_ptr<HRSMKeyManager> manager() const
    {
        auto limiter = std::make_shared<AttemptLimiter>(store, std::make_shared<SystemLimiterClock>(),
                                                        AttemptLimiter::account(), AttemptLimiter::Schedule::highRisk());
        return std::make_unique<HRSMKeyManager>(folder, bindings, limiter, std::make_shared<CheapKeyDerivation>(),
                                                HRSMProfile::current);
    }
};

const QString privatePin = QStringLiteral("397150284613");
const QString decoyPin = QStringLiteral("850261937402");

bool anyFileHolds(const QString &folder, const QByteArray &needle)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            return true;
    }
    return false;
}

} // namespace

TEST(DestructionUnderKill, EveryStopEndsWithThePrivateKeysGone)
{
    for (const Mark stop : {Mark::recorded, Mark::overwrittenInPlace, Mark::deviceKeyDestroyed, Mark::envelopeReplaced}) {
        QTemporaryDir temp;
        const ModeFolder setup(temp.path());
        QByteArray oldSealed;
        {
            auto manager = setup.manager();
            SecureCredential p(privatePin, CredentialKind::numeric), d(decoyPin, CredentialKind::numeric);
            manager->provisionVaults(p, d, true);
            for (const auto &o : manager->attempt(p, manager->read()))
                oldSealed = manager->read().envelopes[o.index].sealed;
        }
        ASSERT_EQ(oldSealed.size(), 83);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto manager = setup.manager();
            manager->setObserver([stop](Mark m) {
                if (m == stop)
                    ::raise(SIGKILL);
            });
            SecureCredential d(decoyPin, CredentialKind::numeric);
            manager->unlock(d);
            ::_exit(3); // not reached: the pass always passes every mark of a destruction
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << int(stop);

        auto manager = setup.manager();
        EXPECT_TRUE(manager->finishPendingDestruction().isEmpty()) << int(stop);
        EXPECT_EQ(setup.store->read("state"), HRSMKeyManager::stateIdle());
        SecureCredential p(privatePin, CredentialKind::numeric), d(decoyPin, CredentialKind::numeric);
        EXPECT_EQ(manager->unlock(p).kind, UnlockOutcome::Kind::rejected) << int(stop);
        EXPECT_EQ(manager->unlock(d).kind, UnlockOutcome::Kind::decoySession) << int(stop);
        EXPECT_EQ(QFileInfo(manager->keysFile()).size(), 296);
        EXPECT_FALSE(anyFileHolds(setup.folder, oldSealed)) << int(stop);
        EXPECT_EQ(QDir(setup.folder).entryList(QDir::Files | QDir::Hidden), QStringList{"keys"});
    }
}
