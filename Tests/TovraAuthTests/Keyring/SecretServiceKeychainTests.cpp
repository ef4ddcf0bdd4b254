/*
 * Runs the store, both vaults and the document mark key over the Secret Service backend, inside a
 * sandbox announced by environment variables; outside it the tests skip. The keyring tests write
 * through one store and read back through another with an empty cache, so a match shows that the
 * value reached the keyring. The last test wants the opposite surroundings, with no keyring to
 * reach, and checks that calls fail and that the secret ends up in no sandbox file.
 */
#include "TovraAuth/Account/AccountVault.h"
#include "TovraAuth/Keychain/DocumentMarkKey.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraAuth/Keychain/KeychainStore.h"
#include "TovraAuth/Keychain/SecretServiceKeychain.h"
#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraCalendarModel/Calendar.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace tovra {
namespace {

const QString service = QStringLiteral("app.tovranotes.test");
// Each run has its own keyring; the text is fixed so the sandbox can be searched for it.
const QByteArray secret = "s3cret-\x01\xff-value";

// Only ever inside scripts/with-test-keyring, so the user's own keyring is never touched.
bool inSandbox(const char *mode)
{
    // A null mode accepts any sandbox mode; the caller then has to rule out the modes it can't run
    // in.
    return qgetenv("TOVRA_KEYRING_SANDBOX").size() > 0 && (qgetenv("TOVRA_KEYRING_MODE") == mode || !mode);
}

// Each call makes a new backend and a new cache, which stands in for a later launch of the
// program.
std::unique_ptr<KeychainStore> freshStore()
{
    return std::make_unique<KeychainStore>(std::make_unique<SecretServiceKeychain>());
}

TEST(SecretServiceKeychain, SaveReplaceLoadListDelete)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    auto store = freshStore();
    EXPECT_FALSE(store->load(QStringLiteral("a"), service));
    store->save(secret, QStringLiteral("a"), service);
    store->save("first", QStringLiteral("b"), service);
    store->save("second", QStringLiteral("b"), service); // one replace, not a second item

    auto again = freshStore(); // nothing cached: read from the keyring
    EXPECT_EQ(again->load(QStringLiteral("a"), service), secret);
    EXPECT_EQ(again->load(QStringLiteral("b"), service), QByteArray("second"));
    QStringList accounts = again->accounts(service);
    // Sorted first, so the check doesn't depend on the order in which the keyring lists its items.
    accounts.sort();
    EXPECT_EQ(accounts, QStringList({"a", "b"}));
    EXPECT_TRUE(again->update("third", QStringLiteral("b"), service));
    // An update never creates an item: "c" was not saved, so the answer is false.
    EXPECT_FALSE(again->update("none", QStringLiteral("c"), service));
    EXPECT_EQ(freshStore()->load(QStringLiteral("b"), service), QByteArray("third"));

    again->remove(QStringLiteral("a"), service);
    again->remove(QStringLiteral("a"), service); // already gone: fine
    EXPECT_FALSE(freshStore()->load(QStringLiteral("a"), service));
    EXPECT_EQ(freshStore()->accounts(QStringLiteral("app.tovranotes.other")), QStringList());
}

TEST(SecretServiceKeychain, TokenVault)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    auto store = freshStore();
    // The suffix gives the vault a service of its own, apart from the items that the other tests
    // keep under the plain name.
    KeychainVault vault(service + QStringLiteral(".vault"), store.get());
    const OAuthTokens tokens{QStringLiteral("access"), QStringLiteral("refresh"), Instant(2e9), std::nullopt};
    vault.store(tokens, QStringLiteral("box.1"));
    vault.store(tokens, QStringLiteral("dropbox.2"));
    auto other = freshStore();
    KeychainVault reread(service + QStringLiteral(".vault"), other.get());
    EXPECT_EQ(reread.tokens(QStringLiteral("box.1")), tokens);
    QStringList ids = reread.connectionIDs();
    ids.sort();
    EXPECT_EQ(ids, QStringList({"box.1", "dropbox.2"}));
    reread.removeAllTokens();
    // The temporary store lives until the end of the full expression, so the raw pointer given to
    // the vault stays valid through connectionIDs().
    EXPECT_EQ(KeychainVault(service + QStringLiteral(".vault"), freshStore().get()).connectionIDs(), QStringList());
}

TEST(SecretServiceKeychain, AccountVault)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    // A run with its own data folder keeps its own service, never the user's session.
    const QString name = KeychainNames::service(QStringLiteral("app.tovranotes.account"),
                                                {{QStringLiteral("TOVRANOTES_DATA_DIR"), QStringLiteral("/tmp/x")}});
    EXPECT_TRUE(name.startsWith(QStringLiteral("app.tovranotes.account.test-")));
    auto store = freshStore();
    KeychainAccountVault vault(*store, name);
    // The secret holds bytes such as 0x01 and 0xff; its hex form is plain ASCII and passes through
    // a QString unchanged.
    const AccountCredentials credentials{QString::fromLatin1(secret.toHex()), QStringLiteral("refresh"),
                                         Instant(2e9), AccountProfile(QStringLiteral("id"), QStringLiteral("Ann"), QString())};
    EXPECT_FALSE(vault.load());
    // With no session stored, replace reports false; it reports true further down, once save has
    // made one.
    EXPECT_FALSE(vault.replace(credentials));
    vault.save(credentials);
    auto other = freshStore();
    KeychainAccountVault reread(*other, name);
    EXPECT_EQ(reread.load(), credentials);
    // The credentials are kept as a single item, under the account "session".
    EXPECT_EQ(other->accounts(name), QStringList({QStringLiteral("session")}));
    AccountCredentials next = credentials;
    next.accessToken = QStringLiteral("next");
    EXPECT_TRUE(reread.replace(next));
    EXPECT_EQ(KeychainAccountVault(*freshStore(), name).load(), next);
    reread.remove();
    EXPECT_FALSE(KeychainAccountVault(*freshStore(), name).load());
}

TEST(SecretServiceKeychain, DocumentMarkKeyIsMadeOnceAndKept)
{
    if (!inSandbox("keyring"))
        GTEST_SKIP() << "runs inside scripts/with-test-keyring keyring";
    const QByteArray made = DocumentMarkKey::load(freshStore(), std::chrono::seconds(20));
    // This has to stop the test: two failed loads would both give an empty key, and the comparison
    // below would then pass.
    ASSERT_EQ(made.size(), 32);
    EXPECT_EQ(DocumentMarkKey::load(freshStore(), std::chrono::seconds(20)), made);
}

TEST(NoSecretService, EveryCallFailsAndNothingIsWritten)
{
    // Runs in any sandbox mode except the one with a working keyring.
    if (!inSandbox(nullptr) || qgetenv("TOVRA_KEYRING_MODE") == "keyring")
        GTEST_SKIP() << "runs inside scripts/with-test-keyring no-bus or no-service";
    SecretServiceKeychain backend;
    // The backend takes service before account, while the store takes account before service. Both
    // are QStrings, so the compiler won't notice a swap.
    EXPECT_EQ(backend.save(secret, service, QStringLiteral("a")), KeychainStatus::notAvailable);
    EXPECT_EQ(backend.update(secret, service, QStringLiteral("a")), KeychainStatus::notAvailable);
    EXPECT_EQ(backend.remove(service, QStringLiteral("a")), KeychainStatus::notAvailable);
    // Without a keyring a read reports a missing item, not a refusal, even when it may ask the
    // user. The account list is nullopt, which keeps "can't tell" apart from "none".
    EXPECT_EQ(backend.read(service, QStringLiteral("a"), true), KeychainRead::missing());
    EXPECT_FALSE(backend.accounts(service));

    const std::shared_ptr<KeychainStore> store = freshStore();
    try {
        // The store turns the backend's failing status into an exception, with the number in its
        // text.
        store->save(secret, QStringLiteral("a"), service);
        ADD_FAILURE() << "saved without a keyring";
    } catch (const CalendarSyncError &e) {
        EXPECT_EQ(e, CalendarSyncError::transient(QStringLiteral("keychain -25291")));
    }
    EXPECT_FALSE(store->load(QStringLiteral("a"), service));
    // A key that can't be saved is not handed out, since a later launch could not read it back.
    EXPECT_TRUE(DocumentMarkKey::load(store, std::chrono::seconds(20)).isEmpty());
    KeychainVault vault(service, store.get());
    // The vault doesn't pass the failed save on as an exception; the tokens are simply not there
    // afterwards.
    vault.store({QString::fromLatin1(secret.toHex()), std::nullopt, Instant(2e9), std::nullopt}, QStringLiteral("x"));
    EXPECT_FALSE(vault.tokens(QStringLiteral("x")));

    // Hidden files have to be asked for, or the search would pass over dot files and dot folders.
    QDirIterator files(QString::fromLocal8Bit(qgetenv("TOVRA_KEYRING_SANDBOX")), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        // Both forms are searched for: the store was given the raw bytes and the vault their hex
        // text.
        EXPECT_FALSE(bytes.contains(secret) || bytes.contains(secret.toHex())) << file.fileName().toStdString();
    }
}

} // namespace
} // namespace tovra
