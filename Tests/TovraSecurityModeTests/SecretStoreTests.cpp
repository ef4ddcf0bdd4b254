/*
 * Checks the in-memory secret store, the equality of the item and error types, and the software
 * binding keys built on that store, all without a keyring. The memory store has to behave as the
 * keyring one does, down to its error codes, since other tests put it in the keyring's place.
 * Equality matters because tests compare whole errors and inventories.
 */
#include "BindingStoreCases.h"

#include "TovraSecurityMode/DeviceBinding.h"

#include "TovraCrypto/HashToCurve.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

TEST(MemorySecretStore, ReadWriteUpdateDelete)
{
    MemorySecretStore store;
    EXPECT_EQ(store.read("state"), std::nullopt);
    // The same code as the keyring store gives for a missing item.
    EXPECT_EQ(thrown<SecurityModeError>([&] { store.update("x", "state"); }),
              SecurityModeError::keychain(-25300));
    store.write("one", "state");
    store.write("two", "state");
    EXPECT_EQ(store.read("state"), QByteArray("two"));
    store.update("three", "state");
    EXPECT_EQ(store.read("state"), QByteArray("three"));
    store.remove("state");
    store.remove("state");
    EXPECT_EQ(store.read("state"), std::nullopt);
}

TEST(MemorySecretStore, InventoryIsSortedAndHoldsSizesOnly)
{
    MemorySecretStore store;
    store.write("ccc", "c");
    store.write("", "a");
    store.write("bb", "b");
    // A snapshot: the later write to "c" leaves it alone, so its dates can be compared with those
    // of a new inventory.
    const QList<SecretItemInfo> items = store.inventory();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].account, "a");
    EXPECT_EQ(items[0].size, 0);
    EXPECT_EQ(items[1].account, "b");
    EXPECT_EQ(items[1].size, 2);
    EXPECT_EQ(items[2].account, "c");
    EXPECT_TRUE(items[2].created && items[2].modified && *items[2].created <= *items[2].modified);
    const QDateTime created = *items[2].created;
    store.write("dddd", "c");
    EXPECT_EQ(store.inventory()[2].created, created);
    // Strictly later, not equal, so a rewrite shows in the dates even when the clock hasn't moved
    // on.
    EXPECT_GT(*store.inventory()[2].modified, *items[2].modified) << "a rewrite within the same millisecond moves the date";
    store.removeAll();
    EXPECT_TRUE(store.inventory().isEmpty());
    EXPECT_TRUE(store.accounts().isEmpty());
}

TEST(SecretItemInfo, AnAbsentDateEqualsOnlyAnAbsentDate)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    EXPECT_EQ((SecretItemInfo{"a", 1, std::nullopt, t}), (SecretItemInfo{"a", 1, std::nullopt, t}));
    // The two differ only in the created date, absent on one side, so an absent date mustn't match
    // a present one.
    EXPECT_NE((SecretItemInfo{"a", 1, std::nullopt, t}), (SecretItemInfo{"a", 1, t, t}));
}

TEST(SecurityModeError, ComparesByCaseAndPayload)
{
    EXPECT_EQ(SecurityModeError::unavailable(60), SecurityModeError::unavailable(60));
    // A wait of 60 and no stated wait are different outcomes, though the case is the same.
    EXPECT_NE(SecurityModeError::unavailable(60), SecurityModeError::unavailable(std::nullopt));
    EXPECT_NE(SecurityModeError::keychain(-25300), SecurityModeError::keychain(-25299));
    EXPECT_NE(SecurityModeError::credentialRefused({CredentialProblem::common}),
              SecurityModeError::credentialRefused({CredentialProblem::tooShort}));
    EXPECT_EQ(SecurityModeError::of(SecurityModeError::Kind::wrongCredential),
              SecurityModeError::of(SecurityModeError::Kind::wrongCredential));
}

TEST(SoftwareBindingStore, KeysLiveAsTheirScalarUnderTheirLabel)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    SoftwareBindingStore bindings(secrets);
    EXPECT_FALSE(bindings.isHardwareBacked());
    // The closure adds what is particular to this store to the shared contract: the item under the
    // label is the bare 32-byte scalar.
    bindingStoreContract(bindings, *secrets, [&] { EXPECT_EQ(secrets->read("binding.hrsm.x")->size(), 32); });
}

TEST(DeviceBinding, PlatformDefaultNeedsAStoreThatAnswers)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    const auto store = DeviceBinding::platformDefault(secrets, nullptr);
    EXPECT_FALSE(store->isHardwareBacked());
    // Choosing a store may query the secrets but must leave no item behind.
    EXPECT_TRUE(secrets->accounts().isEmpty());
    // Every call on this store throws the missing-service error, so the choice has to touch the
    // store to notice, and must translate what it catches.
    EXPECT_EQ(thrown<SecurityModeError>([] { DeviceBinding::platformDefault(std::make_shared<BrokenSecretStore>(), nullptr); }),
              SecurityModeError::of(SecurityModeError::Kind::secureEnclaveUnavailable));
}
