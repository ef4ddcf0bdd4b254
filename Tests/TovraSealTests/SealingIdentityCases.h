// The identity store's cases over any secret store and either key holder: run on the memory
// store, on the desktop keyring under scripts/with-test-keyring, and with keys in a software TPM.
#pragma once

#include "SealTestSupport.h"

#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedNoteError.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace tovra::sealtest {

// A store with no items, each time it is called.
using EmptyStore = std::function<std::shared_ptr<SecretStoreInventory>()>;

// Fits the type of IdentityKeys::over, which uses it as its default.
inline SealingIdentityStore softwareStore(std::shared_ptr<SecretStore> secrets)
{
    return SealingIdentityStore(std::move(secrets), SealingKeyStorage::software);
}

// Which keys the cases make: the software store's unless told otherwise.
struct IdentityKeys {
    SealingKeyStorage storage = SealingKeyStorage::software;
    // Puts an identity store over a secret store. Whoever sets this must set storage to match,
    // because the cases compare the identities it makes with that value.
    std::function<SealingIdentityStore(std::shared_ptr<SecretStore>)> over = softwareStore;
    // The storage name that a record must not carry for these keys, used to build one that has to
    // be refused.
    const char *otherStorage() const { return storage == SealingKeyStorage::software ? "secureEnclave" : "software"; }
};

// The store's records, without the note of the TPM's storage keys they sit under.
inline QStringList accountsOf(SecretStoreInventory &store)
{
    QStringList out;
    // The left-out account may or may not exist, depending on the key holder, so the cases can
    // expect the same list for both.
    for (const SecretItemInfo &item : store.inventory())
        if (item.account != QLatin1String(SealingIdentityStore::storageKeysAccount))
            out.append(item.account);
    return out;
}

// Builds a record by hand, so that a case can spoil one field and leave the others alone. The
// version goes in without quotes, as a JSON number. The signing key is always the same 32 bytes,
// 31 ones and a 7.
inline QByteArray identityRecord(const QByteArray &v, const QByteArray &id, const char *storage,
                                 const QByteArray &agreement)
{
    return R"({"v":)" + v + R"(,"id":")" + id.toBase64() + R"(","storage":")" + storage + R"(","agreement":")"
        + agreement.toBase64() + R"(","signing":")" + QByteArray(31, 1).append(char(7)).toBase64()
        + R"(","created":1700000000123})";
}

inline void loadOrCreateKeepsOneIdentity(const EmptyStore &empty, const IdentityKeys &keys = {})
{
    const auto secrets = empty();
    const SealingIdentityStore store = keys.over(secrets);
    // Loading from an empty store gives nothing and creates nothing. The first loadOrCreate()
    // makes the identity, and the second has to find that same one.
    EXPECT_FALSE(SealingIdentity::load(store));
    const SealingIdentity first = SealingIdentity::loadOrCreate(store);
    const SealingIdentity again = SealingIdentity::loadOrCreate(store);
    EXPECT_EQ(again.id(), first.id());
    EXPECT_EQ(again.created(), first.created());
    EXPECT_EQ(again.storage(), keys.storage);
    EXPECT_EQ(again.isHardwareBacked(), keys.storage == SealingKeyStorage::secureEnclave);
    EXPECT_EQ(again.publicKey(), first.publicKey());
    // Calling it twice leaves a single record, under this fixed account.
    EXPECT_EQ(accountsOf(*secrets), QStringList{QStringLiteral("sealing.identity")});

    const QString keyID = first.keyID();
    // 16 bytes are 128 bits, and at 6 bits a character they take 22 characters of base64url
    // without padding.
    EXPECT_EQ(keyID.size(), 22);
    EXPECT_EQ(SealedBytes::fromBase64URL(keyID), first.id());
    const SealingPublicKey key = first.publicKey();
    // An uncompressed P-256 point is the byte 0x04 and two coordinates of 32 bytes, 65 in all.
    EXPECT_EQ(key.agreement.size(), 65);
    EXPECT_EQ(key.signing.size(), 65);
    EXPECT_EQ(key.agreement[0], 0x04);
    EXPECT_EQ(key.signing[0], 0x04);
    // Agreement and signing must not share a key pair.
    EXPECT_NE(key.agreement, key.signing);
}

inline void unreadableRecordsAreLeftAlone(const EmptyStore &empty, const IdentityKeys &keys = {})
{
    const char *own = keys.storage == SealingKeyStorage::software ? "software" : "secureEnclave";
    const QByteArray id(16, 'i');
    // The number 5 as 32 big-endian bytes, a small but valid private key. The other rows can then
    // fail for their own reason.
    const QByteArray scalar = QByteArray(31, 0).append(char(5));
    // A private key must be 32 bytes long, above zero and below the order of the curve, and 32
    // bytes of 0xff are past that order. The storage name has to match the store that reads the
    // record.
    const struct {
        const char *name;
        QByteArray record;
    } cases[] = {
        {"not JSON", "sealing identity"},
        {"version 2", identityRecord("2", id, own, scalar)},
        {"id of 15 bytes", identityRecord("1", QByteArray(15, 'i'), own, scalar)},
        {"another storage", identityRecord("1", id, keys.otherStorage(), scalar)},
        {"a zero key", identityRecord("1", id, own, QByteArray(32, 0))},
        {"a short key", identityRecord("1", id, own, QByteArray(31, 1))},
        {"a key past the order", identityRecord("1", id, own, QByteArray(32, char(0xff)))},
    };
    for (const auto &c : cases) {
        const auto secrets = empty();
        secrets->write(c.record, QStringLiteral("sealing.identity"));
        const SealingIdentityStore store = keys.over(secrets);
        // Tried twice, because a first call that replaced the record would let the second one
        // succeed.
        for (int i = 0; i < 2; ++i) {
            try {
                SealingIdentity::loadOrCreate(store);
                ADD_FAILURE() << c.name;
            } catch (const SealedNoteError &error) {
                EXPECT_EQ(error.kind(), SealedNoteError::Kind::identityUnreadable) << c.name;
            }
        }
        // The bytes must be untouched: a new identity written over them would lose the old keys
        // for good.
        EXPECT_EQ(secrets->read(QStringLiteral("sealing.identity")), c.record) << c.name;
    }
    // The record below names software storage, so a store for the other kind would refuse it.
    if (keys.storage != SealingKeyStorage::software)
        return;
    // The same fields, well formed, load.
    const auto secrets = empty();
    secrets->write(identityRecord("1", id, "software", scalar), QStringLiteral("sealing.identity"));
    const auto loaded = SealingIdentity::load(softwareStore(secrets));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id(), id);
    // The creation time is stored in milliseconds and comes back without loss.
    EXPECT_EQ(loaded->created(), Instant::fromMillis(1700000000123));
}

inline void descriptionNamesNoKeys(const EmptyStore &empty, const IdentityKeys &keys = {})
{
    const SealingIdentity identity = SealingIdentity::create(keys.over(empty()));
    // The text holds the public key id and the storage name, and nothing of the key bytes.
    EXPECT_EQ(identity.description(), QStringLiteral("SealingIdentity(%1, %2)").arg(identity.keyID(), rawValue(keys.storage)));
    std::ostringstream printed;
    // GoogleTest prints values through PrintTo, so a failing comparison shows this description and
    // not a dump of the object's bytes.
    PrintTo(identity, &printed);
    EXPECT_EQ(QString::fromStdString(printed.str()), identity.description());
}

inline void destroyTwiceThenNothing(const EmptyStore &empty, const IdentityKeys &keys = {})
{
    const auto secrets = empty();
    const SealingIdentityStore store = keys.over(secrets);
    SealingIdentity::create(store);
    SealingIdentity::destroy(store);
    // Destroying what is already gone must not throw, so a caller can repeat it without checking
    // first.
    SealingIdentity::destroy(store);
    EXPECT_FALSE(SealingIdentity::load(store));
    // The note of the storage keys isn't covered by this check, as accountsOf() leaves it out.
    EXPECT_EQ(accountsOf(*secrets), QStringList());
}

} // namespace tovra::sealtest
