/*
 * Checks what a client remembers about device lists and how it judges newer ones. Signed lists are
 * chained from generated keys, pins are made from them, and SealingDeviceChange::compare
 * classifies what follows a pin. Further tests take pins through JSON and through SealingPins,
 * over storage that works, cannot be read or holds damaged data. The last two cover the safety
 * number, both against fixed digits and for its order, symmetry and grouping.
 */
#include "SealingTestSupport.h"

#include "TovraAuth/Sealing/SafetyNumber.h"
#include "TovraAuth/Sealing/SealingPins.h"
#include "TovraFoundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Change = SealingDeviceChange;

// Version 1 lists Mac and Phone, version 2 adds the twin, and both are signed by Mac; the third
// device is on neither. The devices must stay declared above the lists, because members are
// initialised in declaration order and the lists use the devices' keys.
struct Chain {
    SealingDevice mac{QStringLiteral("Mac"), 'a'};
    SealingDevice phone{QStringLiteral("Phone"), 'b'};
    SealingDevice third{QStringLiteral("Third"), 'c'};
    SealingDevice twin{QStringLiteral("Phone"), 'd'}; // same name as the phone

    SealingDeviceList v1 = SealingDeviceList::make(anaEmail, 1, {}, Instant(100), mac.id, mac.signer(),
                                                   {mac.key(), phone.key()}, mac.sign());
    SealingDeviceList v2 = v1.successor({mac.key(), phone.key(), twin.key()}, Instant(200), mac.id, mac.signer(), mac.sign());

    // A plain pin checked at 300, without a confirmation time or held keys; tests that need those
    // build their own.
    SealingDevicePin pin(const SealingDeviceList &list) const
    {
        return SealingDevicePin(list, QStringLiteral("Ana"), Instant(300), false, std::nullopt, {});
    }
};

// Only reading can fail. Writes always reach `inner` and are counted, so a count of zero shows
// that SealingPins made no attempt, not that an attempt was refused.
class FailingStorage : public SealingPinStorage {
public:
    bool failing = true;
    int writes = 0;
    MemorySealingPinStorage inner;
    std::optional<QByteArray> read() override
    {
        if (failing)
            throw Unavailable();
        return inner.read();
    }
    void write(const QByteArray &data) override
    {
        ++writes;
        inner.write(data);
    }
};

} // namespace

TEST(SealingDeviceChangeTest, ComparisonWithThePin)
{
    Chain c;
    // Makes version 3 on top of version 2 with a signer of the test's choice, whether or not that
    // device is on version 2.
    const auto v3 = [&](const SealingDevice &by, std::vector<PublishedSealingKey> keys) {
        return c.v2.successor(keys, Instant(400), by.id, by.signer(), by.sign());
    };
    const std::vector<PublishedSealingKey> v2Keys = c.v2.keys();
    auto withThird = v2Keys;
    withThird.push_back(c.third.key());
    const SealingDeviceList added = v3(c.phone, withThird);
    const SealingDeviceList selfAdded = v3(c.third, withThird);
    // The keys are those of version 2, but the signer is not among them; this separates the check
    // of the signer from the check of the keys.
    const SealingDeviceList sameKeysByStranger = v3(c.third, v2Keys);
    const SealingDeviceList sameKeysByPhone = v3(c.phone, v2Keys);
    // Has seq 2 like c.v2 but other contents, so only the hash tells the two apart.
    const SealingDeviceList rival2 = c.v1.successor({c.mac.key()}, Instant(250), c.mac.id, c.mac.signer(), c.mac.sign());
    // A new chain from seq 1: older while below the pin, replaced once it reaches the pinned seq.
    const SealingDeviceList restart = SealingDeviceList::make(anaEmail, 1, {}, Instant(500), c.third.id,
                                                              c.third.signer(), {c.third.key()}, c.third.sign());
    const SealingDeviceList restart2 = restart.successor({c.third.key()}, Instant(501), c.third.id, c.third.signer(),
                                                         c.third.sign());
    // Both same-named approvers are listed once.
    const SealingDeviceList byTwin = added.successor(v2Keys, Instant(600), c.twin.id, c.twin.signer(), c.twin.sign());

    // The added and removed keys run from the pin to the last list, whatever the verdict. Pinned
    // at seq 4, lists ending at seq 3 are older. Pinned at seq 1, lists starting at seq 3 leave a
    // gap and count as replaced. A step signed by a device outside the list before it also counts
    // as replaced, even when no key differs. Adding the third device and removing it again nets
    // out to unchanged.
    const struct {
        const char *what;
        std::optional<SealingDevicePin> pin;
        std::vector<SealingDeviceList> lists;
        Change expected;
    } cases[] = {
        {"no pin, no lists", std::nullopt, {}, Change::unchanged()},
        {"no pin", std::nullopt, {c.v1}, Change::firstUse()},
        {"walk from the pinned version", c.pin(c.v2), {c.v1, c.v2, added}, Change::changed({c.third.key()}, {}, {"Phone"})},
        {"signed by the added device", c.pin(c.v2), {c.v1, c.v2, selfAdded}, Change::replaced({c.third.key()}, {})},
        {"pinned seq with another hash", c.pin(rival2), {c.v1, c.v2, added},
         Change::replaced({c.phone.key(), c.twin.key(), c.third.key()}, {})},
        {"older than the pin", c.pin(byTwin), {c.v1, c.v2, added}, Change::older({c.third.key()}, {})},
        {"does not follow the pin", c.pin(c.v1), {added, byTwin}, Change::replaced({c.twin.key()}, {})},
        {"follows without change", c.pin(c.v2), {sameKeysByPhone}, Change::unchanged()},
        {"follows, signed by a stranger", c.pin(c.v2), {sameKeysByStranger}, Change::replaced({}, {})},
        {"pin is the latest", c.pin(c.v2), {c.v1, c.v2}, Change::unchanged()},
        {"approvers named once", c.pin(c.v2), {added, byTwin}, Change::unchanged()},
        {"restarted chain below the pin", c.pin(c.v2), {restart}, Change::older({c.third.key()}, v2Keys)},
        {"restarted chain at the pin", c.pin(c.v2), {restart, restart2}, Change::replaced({c.third.key()}, v2Keys)},
        {"removed by an approved device", c.pin(added), {byTwin}, Change::changed({}, {c.third.key()}, {"Phone"})},
    };
    for (const auto &t : cases)
        EXPECT_EQ(Change::compare(t.pin, t.lists), t.expected) << t.what;

    auto twoNames = withThird;
    const SealingDeviceList byPhone = added;
    // Unlike byTwin, this version keeps the third device, so a change remains to be reported.
    // Phone and its twin each signed a step, and their shared name appears once.
    const SealingDeviceList thenTwin = byPhone.successor(twoNames, Instant(700), c.twin.id, c.twin.signer(), c.twin.sign());
    EXPECT_EQ(Change::compare(c.pin(c.v2), {byPhone, thenTwin}).approvedBy, std::vector<QString>{"Phone"});
    // A replacement needs confirming even with no key differences, while a first use does not.
    EXPECT_TRUE(Change::replaced({}, {}).needsConfirming());
    EXPECT_FALSE(Change::firstUse().needsConfirming());
}

TEST(SealingDevicePinTest, FromListHeldAndStoredForm)
{
    Chain c;
    const Instant hold(1000);
    SealingDevicePin pin(c.v1, QStringLiteral("Ana"), Instant(300), true, Instant(250), {{c.phone.id, hold}});
    EXPECT_EQ(pin.hash, c.v1.hash());
    EXPECT_EQ(pin.publishedKeys(), c.v1.keys());
    // The end of a hold is exclusive: at 1000 the key is no longer held, just before that it still
    // is.
    EXPECT_EQ(pin.held(hold), (std::map<QString, Instant>{}));
    EXPECT_EQ(pin.held(hold.adding(-1)), (std::map<QString, Instant>{{c.phone.id, hold}}));
    EXPECT_EQ(SealingDevicePin::fromJSON(JSONValue::decode(pin.json().encoded())), pin);

    // Absent optional fields stay absent.
    SealingDevicePin bare = c.pin(c.v1);
    bare.keys[0].added.reset();
    EXPECT_EQ(SealingDevicePin::fromJSON(JSONValue::decode(bare.json().encoded())), bare);
    const QByteArray json = bare.json().encoded();
    EXPECT_FALSE(json.contains("\"confirmed\""));
    EXPECT_FALSE(json.contains("\"held\""));
    // Times count from 2001 in the stored form.
    EXPECT_TRUE(json.contains("\"checked\":-978306900")) << json.constData();
}

TEST(SealingPinsTest, StorageRecordAndOverlay)
{
    Chain c;
    auto memory = std::make_shared<MemorySealingPinStorage>();
    SealingPins pins(memory);
    EXPECT_FALSE(pins.contact(anaEmail));
    pins.setContact(c.pin(c.v1), anaEmail);
    const auto stored = JSONValue::decode(*memory->read());
    // The "own" object is written even when empty, because a document without it is rejected on
    // decoding, as checked below.
    EXPECT_EQ(stored.find("own")->objectValue()->size(), 0u);
    EXPECT_EQ(SealingDevicePin::fromJSON(*stored.find("contacts")->find(anaEmail)), c.pin(c.v1));
    EXPECT_EQ(SealingPins(memory).contact(anaEmail), c.pin(c.v1));

    // A document without "own" is not ours.
    EXPECT_FALSE(SealingPins::Record::decode(R"({"contacts":{}})"));
    EXPECT_TRUE(SealingPins::Record::decode(R"({"contacts":{},"own":{}})"));

    // Removing a pin that isn't there still writes.
    auto failing = std::make_shared<FailingStorage>();
    failing->failing = false;
    SealingPins counted(failing);
    counted.setOwn(std::nullopt, QStringLiteral("user-1"));
    EXPECT_EQ(failing->writes, 1);

    // While the storage can't be read, changes live in the overlay and merge once it can.
    auto locked = std::make_shared<FailingStorage>();
    SealingPins overlay(locked);
    const QString bob = QStringLiteral("bob@example.org");
    SealingPins(locked).contact(bob); // nothing cached
    locked->failing = false;
    // Bob's pin is stored through a separate instance, so the overlay's later removal has
    // something real to delete.
    SealingPins seeded(locked);
    seeded.setContact(c.pin(c.v2), bob);
    locked->failing = true;
    // Clears the count of the seeding write, leaving only what the overlay does.
    locked->writes = 0;
    overlay.setContact(c.pin(c.v1), anaEmail);
    overlay.setContact(std::nullopt, bob);
    EXPECT_EQ(overlay.contact(anaEmail), c.pin(c.v1));
    EXPECT_FALSE(overlay.contact(bob));
    EXPECT_EQ(locked->writes, 0);
    locked->failing = false;
    // Any lookup may trigger the merge, even one for an unrelated entry. Ana's new pin and Bob's
    // removal go out together in a single write.
    EXPECT_FALSE(overlay.own(QStringLiteral("user-1")));
    EXPECT_EQ(locked->writes, 1);
    const auto record = SealingPins::Record::decode(*locked->inner.read());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->contacts.count(bob), 0u);
    EXPECT_EQ(record->contacts.at(anaEmail), c.pin(c.v1));
}

// A stored document that doesn't decode counts as empty and is replaced at the next write, so
// pins and compared marks set since are there for the next launch.
TEST(SealingPinsTest, UndecodableStoredPinsAreReplacedAtTheNextWrite)
{
    Chain c;
    // 300 nested arrays test depth; even if parsed, the outermost value is an array and not a
    // record with "contacts" and "own".
    const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    for (const QByteArray &damaged : {QByteArray("{\"contacts\":{\"x\":1}}"), QByteArray("{\"contacts\":{}}"),
                                      QByteArray("not json"), deep}) {
        SCOPED_TRACE(damaged.left(40).toStdString());
        auto memory = std::make_shared<MemorySealingPinStorage>();
        memory->write(damaged);
        SealingPins pins(memory);
        EXPECT_FALSE(pins.contact(anaEmail));
        // Looking a pin up must not touch the damaged bytes; only the setters below replace them.
        EXPECT_EQ(memory->read(), damaged) << "kept until a write";
        SealingDevicePin compared = c.pin(c.v1);
        compared.compared = true;
        pins.setContact(compared, anaEmail);
        pins.setOwn(c.pin(c.v2), QStringLiteral("user-1"));
        EXPECT_NE(memory->read(), damaged);

        // A new instance over the same storage stands for the next launch, so nothing remembered
        // by `pins` can satisfy the checks. It also shows that setOwn kept the contact written
        // just before.
        SealingPins relaunched(memory);
        EXPECT_EQ(relaunched.contact(anaEmail), compared);
        ASSERT_TRUE(relaunched.contact(anaEmail));
        EXPECT_TRUE(relaunched.contact(anaEmail)->compared);
        EXPECT_EQ(relaunched.own(QStringLiteral("user-1")), c.pin(c.v2));
    }
}

TEST(SafetyNumberTest, LabelAndKnownNumber)
{
    // The labels are spelled out because they are part of the bytes that get signed, as in
    // signText; changing one would make existing signatures fail.
    EXPECT_EQ(SealingLabels::bytes(SealingLabels::deviceList), QByteArray("TovraNotes device list v1"));
    EXPECT_EQ(SealingLabels::bytes(SealingLabels::confirmation), QByteArray("TovraNotes device list confirmation v1"));
    EXPECT_EQ(SealingLabels::bytes(SealingLabels::safetyNumber), QByteArray("TovraNotes safety number v1"));

    // Fixed keys: agreement bytes 0x04 then 64 × i, signing 0x04 then 64 × (i + 1); the digits
    // only hash them, so they need not be points.
    const auto fixed = [](char i) {
        return PublishedSealingKey{QStringLiteral("k"), QByteArray(1, 4) + QByteArray(64, i),
                                   QByteArray(1, 4) + QByteArray(64, char(i + 1)), {}, {}, {}};
    };
    // Computed apart from this code; "07405" keeps its leading zero.
    const QString ana = SafetyNumber::digits(anaEmail, {fixed(1), fixed(3)});
    // A party with no keys still gets a full 30 digits.
    const QString bob = SafetyNumber::digits(QStringLiteral("bob@example.org"), {});
    EXPECT_EQ(ana, QStringLiteral("732871267661378074051030521423"));
    EXPECT_EQ(bob, QStringLiteral("930061960552631900508118378560"));
    // Bob is passed first and Ana's keys are reversed, yet the result is Ana's digits and then
    // Bob's: neither order of arguments counts.
    EXPECT_EQ(SafetyNumber::number({QStringLiteral("bob@example.org"), {}}, {anaEmail, {fixed(3), fixed(1)}}), ana + bob);
}

TEST(SafetyNumberTest, OrderRepeatsSymmetryAndGroups)
{
    Chain c;
    const auto a = c.mac.key(), b = c.phone.key();
    const QString digits = SafetyNumber::digits(anaEmail, {a, b});
    EXPECT_EQ(digits.size(), 30);
    EXPECT_EQ(SafetyNumber::digits(anaEmail, {b, a}), digits);
    // A repeated key is not dropped; it changes the digits.
    EXPECT_NE(SafetyNumber::digits(anaEmail, {a, b, b}), digits);
    EXPECT_NE(SafetyNumber::digits(QStringLiteral("anb@example.org"), {a, b}), digits);
    auto changed = b;
    // Flips one bit of the signing key and leaves the agreement key alone, which shows that the
    // digits cover the signing half too.
    changed.signing[10] = char(changed.signing[10] ^ 1);
    EXPECT_NE(SafetyNumber::digits(anaEmail, {a, changed}), digits);

    const SafetyNumber::Party ana{anaEmail, {a}}, bob{QStringLiteral("bob@example.org"), {b}};
    EXPECT_EQ(SafetyNumber::number(ana, bob), SafetyNumber::number(bob, ana));
    const SafetyNumber::Party anaAgain{anaEmail, {b}};
    // With equal emails the first argument stays first. The keys are random, so ordering the
    // halves by their digits would fail this check in about half the runs.
    EXPECT_EQ(SafetyNumber::number(ana, anaAgain).left(30), SafetyNumber::digits(anaEmail, {a}));
    EXPECT_EQ(SafetyNumber::number(ana, bob).size(), 60);

    EXPECT_EQ(SafetyNumber::groups(QStringLiteral("1234567")), (QStringList{"12345", "67"}));
    EXPECT_TRUE(SafetyNumber::groups(QString()).isEmpty());
    // Two halves of 30 digits in groups of five make 12 groups.
    EXPECT_EQ(SafetyNumber::groups(SafetyNumber::number(ana, bob)).size(), 12);
}
