// Quick unlock's items in a throw-away keyring (scripts/with-test-keyring): one item per
// library and epoch, other libraries untouched, and the owner check before every read.
#include "../../Support/EventWait.h"
#include "TovraNotes/Services/KeychainDeviceKeyStore.h"
#include "TovraPlatform/Continuation.h"

#include "TovraCrypto/VaultCryptoError.h"
#include "TovraPlatform/SecretService.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QPromise>
#include <QtCore/QThread>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>

using namespace tovra;

namespace {

bool inSandbox(const char *mode)
{
    return !qgetenv("TOVRA_KEYRING_SANDBOX").isEmpty() && qgetenv("TOVRA_KEYRING_MODE") == mode;
}

class ToldOwner : public OwnerCheck {
public:
    Answer answer = Answer::yes;
    int asked = 0;
    QFuture<Answer> ask(const QString &) override
    {
        ++asked;
        return QtFuture::makeReadyFuture(answer);
    }
};

// An owner check that answers when the test says.
class HeldOwner : public OwnerCheck {
public:
    HeldOwner() { answer.start(); }
    QFuture<Answer> ask(const QString &) override
    {
        asked = true;
        return answer.future();
    }
    QPromise<Answer> answer;
    std::atomic<bool> asked = false;
};

template <typename E>
std::optional<E> thrown(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

const QByteArray rootKey("0123456789abcdef\x00\xff-root-key-bytes", 33);

// Every test runs beside the window thread the application has: one QCoreApplication, made
// before whichever test comes first and kept (Qt's global pool doesn't outlive one that ends).
// A read answers through its loop, so the tests wait by running it, never by blocking on it.
class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "keyring-test";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // The read's value, or its failure rethrown, once the loop has delivered it.
    static std::optional<QByteArray> answer(QFuture<std::optional<QByteArray>> reading)
    {
        tovra::test::awaitFinished(reading);
        return resultOf(reading);
    }
};

using KeychainDeviceKeys = KeyringTest;
using NoKeyringDeviceKeys = KeyringTest;

TEST_F(KeychainDeviceKeys, OneItemPerLibraryOfTheCurrentEpochOthersUntouched)
{
    ASSERT_TRUE(inSandbox("keyring")) << "runs inside scripts/with-test-keyring keyring";
    qputenv("TOVRANOTES_DATA_DIR", "/tmp/quick unlock test");
    const QString service = KeychainDeviceKeyStore::serviceName();
    EXPECT_TRUE(service.startsWith(QStringLiteral("app.tovranotes.vault.test-"))) << service.toStdString();
    EXPECT_EQ(service.size(), QStringLiteral("app.tovranotes.vault.test-").size() + 12);

    auto owner = std::make_shared<ToldOwner>();
    KeychainDeviceKeyStore keys(owner);
    const QUuid library = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    keys.save("other library", other, 1);
    keys.save(rootKey, library, 1);
    keys.save(rootKey, library, 1);
    const QString account = library.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".1");
    EXPECT_EQ(KeychainDeviceKeyStore::account(library, 1), account);
    SecretService::Accounts listed = SecretService::accounts(service);
    EXPECT_EQ(listed.accounts.count(account), 1) << "enabling twice leaves one item";
    EXPECT_TRUE(keys.has(library, 1));
    EXPECT_EQ(owner->asked, 0) << "has never prompts";
    EXPECT_EQ(answer(keys.read(library, 1, QStringLiteral("unlock your notes"))), rootKey);
    EXPECT_EQ(owner->asked, 1);

    // A new epoch: nothing until turned on again, which removes the old epoch's item.
    EXPECT_FALSE(keys.has(library, 2));
    EXPECT_EQ(answer(keys.read(library, 2, QStringLiteral("unlock your notes"))), std::nullopt);
    EXPECT_EQ(owner->asked, 1) << "no prompt without an item";
    keys.save(rootKey, library, 2);
    EXPECT_FALSE(keys.has(library, 1));
    EXPECT_TRUE(keys.has(library, 2));

    // The owner check decides every read.
    owner->answer = OwnerCheck::Answer::no;
    EXPECT_EQ(thrown<VaultCryptoError>([&] { answer(keys.read(library, 2, QStringLiteral("unlock your notes"))); })->kind(),
              VaultCryptoError::Kind::authenticationFailed);
    owner->answer = OwnerCheck::Answer::cancelled;
    EXPECT_EQ(thrown<VaultCryptoError>([&] { answer(keys.read(library, 2, QStringLiteral("unlock your notes"))); })->kind(),
              VaultCryptoError::Kind::authenticationFailed);
    owner->answer = OwnerCheck::Answer::absent;
    EXPECT_EQ(thrown<VaultError>([&] { answer(keys.read(library, 2, QStringLiteral("unlock your notes"))); }),
              VaultError::storage(QStringLiteral("no device authentication")));

    keys.remove(library);
    EXPECT_FALSE(keys.has(library, 2));
    EXPECT_TRUE(keys.has(other, 1)) << "other libraries stay";
    KeychainDeviceKeyStore ordinary(owner, QStringLiteral("app.tovranotes.vault"));
    EXPECT_FALSE(ordinary.has(other, 1)) << "a normal run never sees a test run's items";
    qunsetenv("TOVRANOTES_DATA_DIR");
}

// After the owner's yes, which comes on the window thread, the keyring is read off it and off the
// pool (the keyring may wait for its own unlock prompt): the read's answer comes from the thread
// that read it.
TEST_F(KeychainDeviceKeys, TheKeyringIsReadOffTheWindowThread)
{
    ASSERT_TRUE(inSandbox("keyring")) << "runs inside scripts/with-test-keyring keyring";
    qputenv("TOVRANOTES_DATA_DIR", "/tmp/quick unlock test");
    const QUuid library = QUuid::createUuid();
    KeychainDeviceKeyStore(std::make_shared<ToldOwner>()).save(rootKey, library, 1);

    // Every pool thread busy (on one core the only one): the read, which may wait for the
    // keyring's prompt, doesn't queue behind them.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < SharedPool::threads().maxThreadCount(); ++i)
        SharedPool::post([released] { released.wait(); });

    auto held = std::make_shared<HeldOwner>();
    KeychainDeviceKeyStore keys(held);
    // Whether a key is kept is asked off the window thread too: a library without one gets its
    // answer through the window thread's loop, never before the read returns.
    QFuture<std::optional<QByteArray>> none = keys.read(QUuid::createUuid(), 1, QStringLiteral("unlock your notes"));
    EXPECT_FALSE(none.isFinished());
    tovra::test::awaitFinished(none);
    EXPECT_EQ(resultOf(none), std::nullopt);

    QFuture<std::optional<QByteArray>> reading = keys.read(library, 1, QStringLiteral("unlock your notes"));
    QThread *answeredOn = nullptr;
    bool inPoolJob = true;
    QFuture<void> told = tovra::then(reading, [&](const std::optional<QByteArray> &) {
        answeredOn = QThread::currentThread();
        inPoolJob = SharedPool::inJob();
    });
    // The owner is asked once the keyring said a key is kept, on the window thread.
    tovra::test::awaitUntil([&] { return bool(held->asked); });
    held->answer.addResult(OwnerCheck::Answer::yes);
    held->answer.finish();
    tovra::test::awaitFinished(told);
    release.set_value();
    EXPECT_EQ(resultOf(reading), rootKey);
    ASSERT_NE(answeredOn, nullptr);
    EXPECT_NE(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_FALSE(inPoolJob);
    keys.remove(library);
    qunsetenv("TOVRANOTES_DATA_DIR");
}

TEST_F(NoKeyringDeviceKeys, NothingIsKeptAndNothingAsks)
{
    ASSERT_TRUE(inSandbox("no-bus") || inSandbox("no-service")) << "runs inside scripts/with-test-keyring";
    auto owner = std::make_shared<ToldOwner>();
    KeychainDeviceKeyStore keys(owner, QStringLiteral("app.tovranotes.vault.test-nokeyring"));
    const QUuid library = QUuid::createUuid();
    EXPECT_EQ(thrown<VaultError>([&] { keys.save(rootKey, library, 1); }),
              VaultError::storage(QStringLiteral("Keychain -25291")));
    EXPECT_FALSE(keys.has(library, 1));
    EXPECT_EQ(answer(keys.read(library, 1, QStringLiteral("unlock your notes"))), std::nullopt);
    EXPECT_EQ(owner->asked, 0);
    keys.remove(library);
}

} // namespace
