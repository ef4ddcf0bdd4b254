/*
 * Checks the vault manifest: its JSON form, the limits on its key slots, the bytes its key check
 * covers, and the keys derived from a vault's root key. The fixture builds a manifest from random
 * slot material and seals it with its own keys, and the tests then alter a copy, or the parsed
 * JSON, and compare the outcome. Refusals are compared through errorOf, where an empty optional
 * stands for no error. Structural validation and the key check are separate: validate() looks at
 * form, while verifies() ties a manifest to the keys, the workspace and the epoch.
 */
#include "TestSupport.h"

#include "TovraCrypto/Bytes.h"
#include "TovraCrypto/VaultKeys.h"
#include "TovraCrypto/VaultManifest.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// Random bytes of the right lengths take the place of a real salt, nonce and wrapped key. That
// satisfies validation and the key check, which do not unwrap anything, but no passphrase opens
// this slot. The 16-byte salt matters: a passphrase slot with 32 bytes is refused.
KeySlot passphraseSlot()
{
    KeySlot s;
    s.kind = KeySlot::Kind::passphrase;
    s.id = QUuid::createUuid();
    s.argon2 = Argon2Parameters::initial();
    s.encoding = PassphraseEncoding::nfcUTF8;
    s.salt = CryptoProvider::randomBytes(16);
    s.nonce = CryptoProvider::randomBytes(12);
    s.wrappedKey = CryptoProvider::randomBytes(48);
    return s;
}

// Giving an expiry turns the result into a pairing slot, although `kind` stays recovery: it then
// has its own limit and its own marker byte in the additional data. The salt is 32 bytes here,
// twice that of a passphrase slot.
KeySlot recoverySlot(std::optional<std::uint64_t> expires = std::nullopt)
{
    KeySlot s;
    s.kind = KeySlot::Kind::recovery;
    s.id = QUuid::createUuid();
    s.salt = CryptoProvider::randomBytes(32);
    s.nonce = CryptoProvider::randomBytes(12);
    s.wrappedKey = CryptoProvider::randomBytes(48);
    s.expires = expires;
    return s;
}

// A structurally valid manifest of one passphrase and one recovery slot, sealed under `keys`.
struct ManifestFixture : testing::Test {
    // Must stay declared above `manifest`: members are initialised in declaration order, and the
    // manifest's initialiser reads the workspace from these keys and seals with them.
    VaultKeys keys{key('r'), QUuid::createUuid(), 1};
    VaultManifest manifest = [this] {
        VaultManifest m;
        m.workspaceID = keys.workspaceID();
        m.epoch = 1;
        m.generation = QUuid::createUuid();
        m.slotsRevision = 1;
        m.keySlots = {passphraseSlot(), recoverySlot()};
        // Comes last because the check covers the fields set above. A field changed after this
        // point leaves a stale check, and verifies() then returns false.
        m.keyCheck = keys.keyCheck(m);
        return m;
    }();

    QJsonObject json() const { return QJsonDocument::fromJson(manifest.encoded()).object(); }
    static QByteArray bytesOf(const QJsonObject &o) { return QJsonDocument(o).toJson(); }
};

} // namespace

TEST_F(ManifestFixture, JsonRoundTripAndSortedKeys)
{
    const QByteArray encoded = manifest.encoded();
    EXPECT_EQ(VaultManifest::decode(encoded), manifest);
    // Top-level members sit at the first indentation level.
    std::vector<qsizetype> order;
    for (const char *k : {"epoch", "format", "generation", "keyCheck", "slots", "slotsRevision", "version",
                          "workspaceID"})
        order.push_back(encoded.indexOf(QByteArray("\n    \"") + k + "\""));
    // indexOf gives -1 for a missing member. Without this count a missing first member would slip
    // through, since -1 at the front still leaves the list sorted.
    EXPECT_EQ(std::count(order.begin(), order.end(), -1), 0);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_TRUE(encoded.contains(Bytes::uuidText(manifest.workspaceID).toLatin1()));
    EXPECT_TRUE(encoded.contains("\"version\": 19"));

    // Reordered list, lower-case UUIDs and compact layout: same checked bytes and digest.
    QJsonObject o = json();
    QJsonArray list = o.value(QStringLiteral("slots")).toArray();
    o.insert(QStringLiteral("slots"), QJsonArray{list[1], list[0]});
    o.insert(QStringLiteral("workspaceID"), o.value(QStringLiteral("workspaceID")).toString().toLower());
    const VaultManifest reordered = VaultManifest::decode(QJsonDocument(o).toJson(QJsonDocument::Compact));
    // The checked bytes are built from the decoded values and do not depend on the order of the
    // slots, so a manifest rewritten by another JSON writer still matches its stored key check.
    EXPECT_EQ(reordered.checkedBytes(), manifest.checkedBytes());
    EXPECT_EQ(reordered.slotsDigest(), manifest.slotsDigest());
    EXPECT_TRUE(keys.verifies(reordered));
}

TEST_F(ManifestFixture, SizeLimitComesBeforeParsing)
{
    QByteArray padded = manifest.encoded();
    // Trailing spaces are valid JSON whitespace, so the padded manifest still parses. It is
    // exactly 65536 bytes, the largest size accepted; one more space makes 65537 and is refused.
    padded.append(QByteArray(65536 - padded.size(), ' '));
    EXPECT_EQ(VaultManifest::decode(padded), manifest);
    EXPECT_EQ(errorOf([&] { VaultManifest::decode(padded + ' '); }), malformed("manifest too large"));
    // These bytes are not valid JSON either. Getting the size error instead of "manifest
    // unreadable" shows that the length is tested before the parser runs.
    EXPECT_EQ(errorOf([&] { VaultManifest::decode(QByteArray(70000, '{')); }), malformed("manifest too large"));
}

TEST_F(ManifestFixture, DecodeRefusals)
{
    // Starts from a fresh parse of the valid manifest on each call, so a case carries just its own
    // edit.
    auto edited = [&](auto edit) {
        QJsonObject o = json();
        edit(o);
        return bytesOf(o);
    };
    // Edits the first slot, which is the passphrase one: the cases below rely on it having
    // `argon2` and `encoding` members.
    auto editSlot = [&](auto edit) {
        return edited([&](QJsonObject &o) {
            QJsonArray list = o.value(QStringLiteral("slots")).toArray();
            QJsonObject s = list[0].toObject();
            edit(s);
            // Qt's JSON accessors return copies, so the edited slot has to go back into the array
            // and the array back into the object. Leaving out either step would test an unchanged
            // manifest.
            list[0] = s;
            o.insert(QStringLiteral("slots"), list);
        });
    };
    struct Case {
        const char *name;
        QByteArray data;
        VaultCryptoError error;
    };
    // A missing member or a value of the wrong type or range gives "manifest unreadable", while a
    // well-formed value that breaks a rule gives that rule's own error. For example, `***` is not
    // base64 and is unreadable, but 31 encoded bytes decode properly and fail as a key check of
    // the wrong length. The epoch 4294967296 is 2^32, one more than an unsigned 32-bit number can
    // hold.
    const Case cases[] = {
        {"not json", "{", malformed("manifest unreadable")},
        {"array", "[]", malformed("manifest unreadable")},
        {"other format", edited([](QJsonObject &o) { o.insert("format", "tovranotes-note"); }),
         malformed("not a TovraNotes vault")},
        {"version 2", edited([](QJsonObject &o) { o.insert("version", 2); }), unsupported("vault format 2")},
        {"no slotsRevision", edited([](QJsonObject &o) { o.remove("slotsRevision"); }),
         malformed("manifest unreadable")},
        {"no generation", edited([](QJsonObject &o) { o.remove("generation"); }), malformed("manifest unreadable")},
        {"epoch too big", edited([](QJsonObject &o) { o.insert("epoch", 4294967296.0); }),
         malformed("manifest unreadable")},
        {"epoch negative", edited([](QJsonObject &o) { o.insert("epoch", -1); }), malformed("manifest unreadable")},
        {"epoch fraction", edited([](QJsonObject &o) { o.insert("epoch", 1.5); }), malformed("manifest unreadable")},
        {"bad uuid", edited([](QJsonObject &o) { o.insert("workspaceID", "not-a-uuid"); }),
         malformed("manifest unreadable")},
        {"bad base64", edited([](QJsonObject &o) { o.insert("keyCheck", "***"); }), malformed("manifest unreadable")},
        {"kind pairing", editSlot([](QJsonObject &s) { s.insert("kind", "pairing"); }),
         malformed("manifest unreadable")},
        {"encoding 2", editSlot([](QJsonObject &s) { s.insert("encoding", 2); }), malformed("manifest unreadable")},
        {"argon2 without version", editSlot([](QJsonObject &s) {
             QJsonObject a = s.value("argon2").toObject();
             a.remove("version");
             s.insert("argon2", a);
         }),
         malformed("manifest unreadable")},
        {"short key check", edited([](QJsonObject &o) { o.insert("keyCheck", QString::fromLatin1(QByteArray(31, 'k').toBase64())); }),
         malformed("key check")},
        {"32 MiB argon2", editSlot([](QJsonObject &s) {
             QJsonObject a = s.value("argon2").toObject();
             // 32768 KiB is 32 MiB, which is 32768 / 1024. The number reads without trouble and is
             // refused by the bounds on Argon2 memory.
             a.insert("memoryKiB", 32768);
             s.insert("argon2", a);
         }),
         outOfBounds("Argon2id memory 32768 KiB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { VaultManifest::decode(c.data); }), c.error);
    }
    // Null optional members read as absent; unknown members are ignored.
    const QByteArray lenient = editSlot([](QJsonObject &s) {
        // A real expiry on a passphrase slot is refused by validation, so this decodes only if
        // null counts as absent.
        s.insert("expires", QJsonValue::Null);
        s.insert("comment", "hello");
    });
    EXPECT_EQ(VaultManifest::decode(lenient), manifest);
}

TEST_F(ManifestFixture, ValidateSlotLimits)
{
    struct Case {
        const char *name;
        std::vector<KeySlot> list;
        std::optional<VaultCryptoError> error;
    };
    // A recovery slot sharing its id with a passphrase slot: ids must be unique across kinds, not
    // just within one.
    KeySlot dup = recoverySlot();
    dup.id = manifest.keySlots[0].id;
    // Passphrase, recovery and pairing slots are limited to two each, so six is a full list. Slots
    // made with an expiry count as pairing, which is why two plain recovery slots and two expiring
    // ones fit together. An empty list is valid.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"full", {passphraseSlot(), passphraseSlot(), recoverySlot(), recoverySlot(), recoverySlot(1), recoverySlot(2)},
         std::nullopt},
        {"seven", {passphraseSlot(), passphraseSlot(), recoverySlot(), recoverySlot(), recoverySlot(1), recoverySlot(2),
                   recoverySlot(3)},
         malformed("key slots")},
        {"three passphrase", {passphraseSlot(), passphraseSlot(), passphraseSlot()}, malformed("key slots")},
        {"three pairing", {recoverySlot(1), recoverySlot(2), recoverySlot(3)}, malformed("key slots")},
        {"three recovery", {recoverySlot(), recoverySlot(), recoverySlot()}, malformed("key slots")},
        {"duplicate id", {manifest.keySlots[0], dup}, malformed("duplicate key slots")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VaultManifest m = manifest;
        // The key check still belongs to the old list, yet the valid cases pass: validate() does
        // not compare the check with the contents.
        m.keySlots = c.list;
        EXPECT_EQ(errorOf([&] { m.validate(); }), c.error);
    }
    VaultManifest shortCheck = manifest;
    shortCheck.keyCheck.chop(1);
    EXPECT_EQ(errorOf([&] { shortCheck.validate(); }), malformed("key check"));
}

TEST(KeySlot, ValidateByKind)
{
    struct Case {
        const char *name;
        // Applied to a freshly made valid slot, so the expected error can come only from this
        // edit.
        std::function<void(KeySlot &)> edit;
        bool passphrase;
        VaultCryptoError error;
    };
    // Lengths follow from the starting slot: the nonce grows from 12 to 13 bytes, a recovery salt
    // shrinks from 32 to 16, and a passphrase salt doubled from 16 becomes 32. The last two salts
    // are each right for the other kind, so the length must be judged by kind.
    const Case cases[] = {
        {"13-byte nonce", [](KeySlot &s) { s.nonce += 'x'; }, false, malformed("key slot lengths")},
        {"47-byte wrapped key", [](KeySlot &s) { s.wrappedKey.chop(1); }, true, malformed("key slot lengths")},
        {"recovery with argon2", [](KeySlot &s) { s.argon2 = Argon2Parameters::initial(); }, false,
         malformed("recovery slot")},
        {"recovery with 16-byte salt", [](KeySlot &s) { s.salt.chop(16); }, false, malformed("recovery slot")},
        {"passphrase with expiry", [](KeySlot &s) { s.expires = 5; }, true, malformed("passphrase slot")},
        {"passphrase with 32-byte salt", [](KeySlot &s) { s.salt += s.salt; }, true, malformed("passphrase slot")},
        {"passphrase without encoding", [](KeySlot &s) { s.encoding.reset(); }, true, malformed("passphrase slot")},
        {"passphrase 32 MiB", [](KeySlot &s) { s.argon2->memoryKiB = 32768; }, true,
         outOfBounds("Argon2id memory 32768 KiB")},
        {"passphrase version 16", [](KeySlot &s) { s.argon2->version = 16; }, true, unsupported("Argon2 version 16")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeySlot s = c.passphrase ? passphraseSlot() : recoverySlot();
        c.edit(s);
        EXPECT_EQ(errorOf([&] { s.validate(); }), c.error);
    }
}

// Pins the byte layout, since a changed offset or size would change the additional data of
// existing slots. The recovery form is 16 bytes longer than the passphrase form because of its
// longer salt (71 + 16 = 87), and an expiry appends 8 more (87 + 8 = 95).
TEST(KeySlot, AdditionalDataLayout)
{
    const QUuid workspace = QUuid::createUuid();
    const QByteArray p = passphraseSlot().additionalData(workspace, 7);
    const QByteArray r = recoverySlot().additionalData(workspace, 7);
    const QByteArray pairing = recoverySlot(99).additionalData(workspace, 7);
    EXPECT_EQ(p.size(), 71);
    EXPECT_EQ(r.size(), 87);
    EXPECT_EQ(pairing.size(), 95);
    EXPECT_EQ(p.left(4), "TNVS");
    EXPECT_EQ(p[5], p[42]);
    EXPECT_EQ(r[5], r[42]);
    // A recovery slot has neither Argon2 parameters nor an encoding; these 11 bytes are zero
    // instead of being left out, so later offsets do not move.
    EXPECT_EQ(r.mid(43, 11), QByteArray(11, 0));
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(pairing[4], 2);
    // The expiry is the last 8 bytes, most significant byte first: 99 is 0x63.
    EXPECT_EQ(pairing.right(8), hex("0000000000000063"));
    EXPECT_EQ(p.mid(22, 16), workspace.toRfc4122());
}

// A pairing slot outlives its expiry by 3600 seconds, the limit included: with expiry 1000 it is
// not over at 4600 but is at 4600.5. Without an expiry it is not over at any time tried.
TEST(KeySlot, PairingIsOver)
{
    const KeySlot s = recoverySlot(1000);
    EXPECT_FALSE(s.pairingIsOver(Instant(4600)));
    EXPECT_TRUE(s.pairingIsOver(Instant(4600.5)));
    EXPECT_FALSE(recoverySlot().pairingIsOver(Instant(1e12)));
}

TEST_F(ManifestFixture, CheckedBytesCoverEveryField)
{
    // 46 bytes for the manifest's own fields, then for each slot its additional data (71 or 87)
    // and 60 more for the 12-byte nonce and 48-byte wrapped key: 324 in all.
    EXPECT_EQ(manifest.checkedBytes().size(), 46 + 71 + 60 + 87 + 60);
    const QByteArray base = manifest.checkedBytes();
    // Flipping a bit with `^ 1` guarantees a change, whereas writing a fixed byte could match the
    // random one already there.
    const std::function<void(VaultManifest &)> edits[] = {
        [](VaultManifest &m) { m.keySlots[0].salt[0] = char(m.keySlots[0].salt[0] ^ 1); },
        [](VaultManifest &m) { m.keySlots[0].nonce[3] = char(m.keySlots[0].nonce[3] ^ 1); },
        [](VaultManifest &m) { m.keySlots[1].wrappedKey[47] = char(m.keySlots[1].wrappedKey[47] ^ 1); },
        [](VaultManifest &m) { m.keySlots[1].id = QUuid::createUuid(); },
        [](VaultManifest &m) { m.keySlots[0].argon2->iterations = 4; },
        [](VaultManifest &m) { m.keySlots[1].expires = 1; },
        [](VaultManifest &m) { m.workspaceID = QUuid::createUuid(); },
        [](VaultManifest &m) { m.epoch = 2; },
        [](VaultManifest &m) { m.generation = QUuid::createUuid(); },
        [](VaultManifest &m) { m.slotsRevision = 2; },
    };
    for (const auto &edit : edits) {
        VaultManifest m = manifest;
        edit(m);
        EXPECT_NE(m.checkedBytes(), base);
        EXPECT_FALSE(keys.verifies(m));
        m.keyCheck = keys.keyCheck(m);
        // A fresh check makes eight of the ten edits verify. The edits to the workspace and the
        // epoch still fail, because verifies() also requires both to equal those of the keys.
        EXPECT_EQ(keys.verifies(m), m.workspaceID == keys.workspaceID() && m.epoch == keys.epoch());
    }
    VaultManifest swapped = manifest;
    std::swap(swapped.keySlots[0], swapped.keySlots[1]);
    EXPECT_EQ(swapped.checkedBytes(), base);
}

TEST_F(ManifestFixture, SlotsDigest)
{
    VaultManifest empty = manifest;
    empty.keySlots.clear();
    // This is the SHA-256 of empty input, so no header or slot count goes into the digest.
    EXPECT_EQ(empty.slotsDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    VaultManifest other = manifest;
    std::swap(other.keySlots[0], other.keySlots[1]);
    other.generation = QUuid::createUuid();
    other.slotsRevision = 9;
    // Unlike the checked bytes, the digest leaves out the generation and the revision: it changes
    // with the slots alone. Its 64 characters are 32 bytes in hex.
    EXPECT_EQ(other.slotsDigest(), manifest.slotsDigest());
    EXPECT_EQ(manifest.slotsDigest().size(), 64);
    EXPECT_EQ(manifest.secretSlots().size(), 2u);
    EXPECT_TRUE(manifest.pairingSlots().empty());
}

TEST(PassphraseEncoding, ComposesFirst)
{
    EXPECT_EQ(PassphraseEncoding::encode(QString(QChar(0x00E9))), hex("c3a9"));
    // Without composing, the letter and its combining accent would encode as 65 cc 81, and the
    // same typed passphrase could give different bytes on different keyboards.
    EXPECT_EQ(PassphraseEncoding::encode(QStringLiteral("e") + QChar(0x0301)), hex("c3a9"));
}

TEST_F(ManifestFixture, VaultKeysDerivationAndChecks)
{
    // Same root and workspace but another epoch: the derived keys stay the same, so the epoch is
    // not part of the derivation, while the workspace is.
    const VaultKeys later(keys.root(), keys.workspaceID(), 5);
    EXPECT_EQ(later.wrap(), keys.wrap());
    EXPECT_EQ(later.names(), keys.names());
    EXPECT_EQ(later.manifestKey(), keys.manifestKey());
    const VaultKeys elsewhere(keys.root(), QUuid::createUuid(), 1);
    EXPECT_NE(elsewhere.wrap(), keys.wrap());
    EXPECT_NE(elsewhere.names(), keys.names());
    EXPECT_NE(elsewhere.manifestKey(), keys.manifestKey());
    EXPECT_NE(keys.wrap(), keys.names());
    EXPECT_NE(keys.wrap(), keys.manifestKey());
    EXPECT_NE(keys.names(), keys.manifestKey());
    EXPECT_NE(keys.wrap(), keys.root());

    EXPECT_EQ(keys.name(QStringLiteral("item:note:1")), keys.name(QStringLiteral("item:note:1")));
    EXPECT_EQ(keys.name(QStringLiteral("item:note:1")).size(), 32);
    EXPECT_NE(keys.name(QStringLiteral("item:note:1")), keys.name(QStringLiteral("item:note:2")));
    // Names are taken as they are, without the composing that passphrases get: two spellings of
    // the same accented letter give different names.
    EXPECT_NE(keys.name(QString(QChar(0x00E9))), keys.name(QStringLiteral("e") + QChar(0x0301)));

    EXPECT_TRUE(keys.verifies(manifest));
    // The manifest key is the same for both epochs, so the refusal comes from the epoch itself.
    EXPECT_FALSE(later.verifies(manifest));
    VaultManifest shortCheck = manifest;
    shortCheck.keyCheck.chop(1);
    EXPECT_FALSE(keys.verifies(shortCheck));

    const QByteArray root = keys.exportRootForDeviceStore();
    // The stored root carries no workspace or epoch; both come from the manifest, whose key check
    // must then match.
    EXPECT_EQ(VaultKeys::fromDeviceStore(root, manifest), keys);
    EXPECT_EQ(errorOf([&] { VaultKeys::fromDeviceStore(root.left(31), manifest); }), malformed("device key"));
    EXPECT_EQ(errorOf([&] { VaultKeys::fromDeviceStore(root + 'x', manifest); }), malformed("device key"));
    VaultManifest next = manifest;
    next.epoch = 2;
    // The check was made for epoch 1, so a changed epoch fails authentication even with the right
    // root. A root of the wrong length is reported differently, as a malformed device key.
    EXPECT_EQ(errorOf([&] { VaultKeys::fromDeviceStore(root, next); }), authFailed());
}

TEST(VaultKeys, PrintsRedacted)
{
    const VaultKeys keys(key('z'), QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001")), 3);
    EXPECT_EQ(keys.description(), "VaultKeys(workspace: 00000000-0000-0000-0000-000000000001, epoch: 3, redacted)");
    // Without a printer of its own, GoogleTest would dump the object's raw bytes into failure
    // messages, so the printed form must be the redacted description.
    EXPECT_EQ(testing::PrintToString(keys), keys.description().toStdString());
}
