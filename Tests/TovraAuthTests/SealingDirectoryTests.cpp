#include "SealingWorld.h"

#include "TovraAuth/Sealing/SealingDirectory.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Directory = SealingDirectory;
using ChangeKind = SealingDeviceChange::Kind;
using Notice = Directory::SenderNotice;
using Reply = LoopbackHttpServer::Reply;

const QString ana = QStringLiteral("ana@example.org");
const QString bob = QStringLiteral("bob@example.org");

// Ana (devices A, A2) and Bob (device B, whose directory looks Ana up), one service.
struct People {
    std::shared_ptr<FakeSealingDirectory> shared = std::make_shared<FakeSealingDirectory>();
    SealingWorld anas{QStringLiteral("user-ana"), QStringLiteral("Ana Lima"), ana, shared};
    SealingWorld bobs{QStringLiteral("user-bob"), QStringLiteral("Bob Stone"), bob, shared};
    SealingMac &a = anas.add(QStringLiteral("Ana's Mac"), 'a');
    SealingMac &a2 = anas.add(QStringLiteral("Ana's Laptop"), 'c');
    SealingMac &b = bobs.add(QStringLiteral("Bob's Mac"), 'b');
    Directory directory{b.client, b.pins, [this] { return bobs.now(); }};

    People() { a.check(); }

    void advance(double seconds)
    {
        anas.advance(seconds);
        bobs.advance(seconds);
    }
    int lookUps() { return bobs.world.requests("api/people/sealing-keys"); }
    std::optional<Directory::Recipient> recipient(bool refresh = false) { return take(directory.recipient(ana, refresh)); }
    Directory::Sender sender(const SealingMac &mac) { return take(directory.sender(QStringLiteral("Ana@Example.org"), mac.keys.id)); }
};

} // namespace

TEST(SealingDirectoryTest, FirstUseTrustAndFreshness)
{
    People p;
    EXPECT_EQ(failure(p.directory.recipient(QStringLiteral("ana@@example.org"), false)),
              AccountError::refused("malformed_address"));
    EXPECT_EQ(p.lookUps(), 0);
    EXPECT_FALSE(take(p.directory.recipient(QStringLiteral("nobody@example.org"), false)));

    auto r = p.recipient();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->change.kind, ChangeKind::firstUse);
    EXPECT_EQ(r->name, QStringLiteral("Ana Lima"));
    EXPECT_FALSE(r->compared);
    EXPECT_TRUE(r->list);
    EXPECT_FALSE(p.b.pins->contact(ana));
    take(p.directory.trust(*r));
    EXPECT_EQ(p.b.pins->contact(ana)->checked, p.bobs.now());

    const int before = p.lookUps();
    p.advance(3599);
    r = p.recipient();
    EXPECT_EQ(p.lookUps(), before);
    EXPECT_EQ(r->change.kind, ChangeKind::unchanged);
    EXPECT_FALSE(r->list);
    p.advance(1);
    take(p.directory.markCompared(ana, true));
    r = p.recipient();
    EXPECT_EQ(p.lookUps(), before + 1);
    // Unchanged: pinned again at once, compared kept.
    EXPECT_EQ(p.b.pins->contact(ana)->checked, p.bobs.now());
    EXPECT_TRUE(r->compared);
    p.recipient(true);
    EXPECT_EQ(p.lookUps(), before + 2);

    // No pin: no safety number, marking does nothing.
    const SafetyNumber::Party own{bob, {p.b.keys.key()}};
    EXPECT_FALSE(take(p.directory.safetyNumber(own, QStringLiteral("nobody@example.org"))));
    take(p.directory.markCompared(QStringLiteral("nobody@example.org"), true));
    EXPECT_FALSE(p.b.pins->contact(QStringLiteral("nobody@example.org")));
    EXPECT_EQ(take(p.directory.safetyNumber(own, QStringLiteral("ANA@example.org")))->size(), 60);
}

TEST(SealingDirectoryTest, HeldDevicesOlderListsAndEmptyLists)
{
    People p;
    // A list made less than a day ago holds even its first device.
    auto r = p.recipient();
    EXPECT_TRUE(r->sealedTo().empty());
    take(p.directory.trust(*r));
    p.advance(25 * hour);
    p.a2.check();
    take(p.a.publisher->approve(p.a2.published()));

    // The new device is held for a day: in keys, not in sealedTo.
    r = p.recipient();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->change.kind, ChangeKind::changed);
    EXPECT_EQ(r->change.approvedBy, std::vector<QString>{"Ana's Mac"});
    EXPECT_EQ(r->keys.size(), 2u);
    ASSERT_EQ(r->sealedTo().size(), 1u);
    EXPECT_EQ(r->sealedTo()[0].id, p.a.keys.id);
    EXPECT_EQ(r->held.at(p.a2.keys.id), p.anas.now().adding(SealingListVouching::hold));
    EXPECT_TRUE(r->needsConfirming());
    take(p.directory.trust(*r));
    EXPECT_EQ(p.b.pins->contact(ana)->held(p.bobs.now()).size(), 1u);

    // An older chain: the pinned keys, held back, nothing pinned by trust.
    const auto chain = p.shared->lists(ana);
    const auto pinned = p.b.pins->contact(ana);
    p.shared->replaceLists(ana, {chain.front()});
    r = p.recipient(true);
    EXPECT_EQ(r->change.kind, ChangeKind::older);
    EXPECT_TRUE(r->heldBack);
    EXPECT_FALSE(r->list);
    EXPECT_FALSE(r->compared);
    EXPECT_EQ(r->keys, pinned->publishedKeys());
    take(p.directory.trust(*r));
    EXPECT_EQ(p.b.pins->contact(ana), pinned);

    // A newest list without keys: no recipient, but a sender is found.
    const SealingDeviceList empty = chain.back().successor({}, p.anas.now(), p.a.keys.id, p.a.keys.signer(), p.a.keys.sign());
    p.shared->replaceLists(ana, {chain.front(), chain.back(), empty});
    EXPECT_FALSE(p.recipient(true));
    EXPECT_EQ(p.sender(p.a).kind, Directory::Sender::Kind::found);
}

TEST(SealingDirectoryTest, Vouching)
{
    People p;
    // No confirmations anywhere: never unvouched, however old.
    p.advance(30 * 24 * hour);
    auto r = p.recipient();
    EXPECT_FALSE(r->unvouched);
    EXPECT_EQ(r->lastVouched, p.shared->lists(ana).back().time());

    // A confirmation of another version exists: the list's own signature, older than three days, is not enough.
    const SealingDeviceList list = p.shared->lists(ana).back();
    const SealingDeviceList other = list.successor(list.keys(), p.anas.now(), p.a.keys.id, p.a.keys.signer(), p.a.keys.sign());
    const auto stale = SealingListConfirmation::make(other, p.anas.now(), p.a.keys.id, p.a.keys.signer(), p.a.keys.sign());
    take(p.a.client->publishSealingKey(p.a.keys.id, p.a.keys.key().agreement, p.a.keys.signer(), "Ana's Mac", stale));
    r = p.recipient(true);
    EXPECT_TRUE(r->unvouched);
    EXPECT_TRUE(r->heldBack); // a device of the list vouched for a newer version

    // A confirmation of this version exactly three days old is still recent; a second more is not.
    const Instant confirmedAt = p.anas.now();
    const auto fresh = SealingListConfirmation::make(list, confirmedAt, p.a.keys.id, p.a.keys.signer(), p.a.keys.sign());
    take(p.a.client->publishSealingKey(p.a.keys.id, p.a.keys.key().agreement, p.a.keys.signer(), "Ana's Mac", fresh));
    p.advance(Directory::vouchedWithin);
    r = p.recipient(true);
    EXPECT_FALSE(r->unvouched);
    EXPECT_EQ(r->lastVouched, confirmedAt);
    take(p.directory.trust(*r));
    // The pin's later vouch of the same version wins over an answer without confirmations.
    take(p.a.client->publishSealingKey(p.a.keys.id, p.a.keys.key().agreement, p.a.keys.signer(), "Ana's Mac", std::nullopt));
    p.advance(1);
    r = p.recipient(true);
    EXPECT_EQ(r->lastVouched, confirmedAt);
    EXPECT_TRUE(r->unvouched);
}

TEST(SealingDirectoryTest, Senders)
{
    People p;
    // First use: pinned on receipt.
    Directory::Sender s = p.sender(p.a);
    EXPECT_EQ(s.kind, Directory::Sender::Kind::found);
    EXPECT_EQ(s.email, ana);
    EXPECT_EQ(s.change.kind, ChangeKind::firstUse);
    EXPECT_TRUE(p.b.pins->contact(ana));
    const int before = p.lookUps();
    p.sender(p.a);
    EXPECT_EQ(p.lookUps(), before);
    // A key the pin lacks always looks up.
    p.sender(p.a2);
    EXPECT_EQ(p.lookUps(), before + 1);

    // Offline and refusals.
    p.advance(25 * hour);
    const struct {
        int status;
        QByteArray body;
        bool knownKey;
        Directory::Sender::Kind kind;
        std::optional<AccountError> error;
    } rows[] = {
        {503, "{}", true, Directory::Sender::Kind::found, std::nullopt},
        {429, "{}", true, Directory::Sender::Kind::found, std::nullopt},
        {503, "{}", false, Directory::Sender::Kind::unavailable, AccountError::unreachable()},
        {429, "{}", false, Directory::Sender::Kind::unavailable, AccountError::refused("rate_limited")},
        {200, "{}", true, Directory::Sender::Kind::refused, std::nullopt},
        {409, "{}", true, Directory::Sender::Kind::refused, std::nullopt},
        {200, R"({"people":[]})", true, Directory::Sender::Kind::notFound, std::nullopt},
    };
    for (const auto &row : rows) {
        p.bobs.world.service.queueReply("api/people/sealing-keys", Reply::json(row.status, row.body));
        s = p.sender(row.knownKey ? p.a : p.a2);
        EXPECT_EQ(s.kind, row.kind) << row.status;
        EXPECT_EQ(s.error, row.error) << row.status;
        if (row.kind == Directory::Sender::Kind::found) {
            ASSERT_FALSE(s.notices.empty());
            EXPECT_EQ(s.notices[0], (Notice{Notice::Kind::notRechecked, p.b.pins->contact(ana)->checked, {}, {}}));
        }
    }
    EXPECT_EQ(take(p.directory.sender(QStringLiteral("not an address"), p.a.keys.id)).kind, Directory::Sender::Kind::refused);

    // Ana adds a device: the pin stays, the new device's notes carry newDevice while held.
    p.a2.check();
    take(p.a.publisher->approve(p.a2.published()));
    const auto pinned = p.b.pins->contact(ana);
    s = p.sender(p.a2);
    EXPECT_EQ(s.change.kind, ChangeKind::changed);
    EXPECT_EQ(p.b.pins->contact(ana), pinned);
    ASSERT_EQ(s.notices.size(), 1u);
    EXPECT_EQ(s.notices[0].kind, Notice::Kind::newDevice);
    EXPECT_EQ(s.notices[0].name, QStringLiteral("Ana's Laptop"));
    EXPECT_EQ(s.notices[0].until, p.anas.now().adding(SealingListVouching::hold));

    // After removing a device, the pin follows and is no longer compared.
    take(p.directory.trust(*p.recipient(true)));
    take(p.directory.markCompared(ana, true));
    take(p.a.publisher->remove(p.a2.published()));
    p.advance(25 * hour);
    s = p.sender(p.a);
    EXPECT_EQ(s.change.kind, ChangeKind::changed);
    EXPECT_TRUE(s.change.added.empty());
    EXPECT_EQ(p.b.pins->contact(ana)->hash, p.shared->lists(ana).back().hash());
    EXPECT_FALSE(p.b.pins->contact(ana)->compared);
}

// Two accounts with two devices each, against one service.
TEST(SealingTwoAccounts, ListsSafetyNumbersChangesAndReplacement)
{
    People p;
    SealingMac &b2 = p.bobs.add(QStringLiteral("Bob's Phone"), 'd');
    Directory anaDirectory(p.a.client, p.a.pins, [&p] { return p.anas.now(); });

    // Both devices of each account end listed after one approves the other.
    p.a2.check();
    take(p.a.publisher->approve(p.a2.published()));
    p.b.check();
    b2.check();
    take(p.b.publisher->approve(b2.published()));
    for (SealingMac *mac : {&p.a, &p.a2, &p.b, &b2})
        EXPECT_EQ(mac->check().membership.kind, SealingKeyPublisher::Membership::Kind::listed);

    // Each side's safety number for the other is the same 60 digits.
    take(p.directory.trust(*p.recipient()));
    take(anaDirectory.trust(*take(anaDirectory.recipient(bob, false))));
    const auto anaKeys = p.shared->lists(ana).back().keys();
    const auto bobKeys = p.shared->lists(bob).back().keys();
    const auto fromBob = take(p.directory.safetyNumber({bob, bobKeys}, ana));
    const auto fromAna = take(anaDirectory.safetyNumber({ana, anaKeys}, bob));
    ASSERT_TRUE(fromBob);
    EXPECT_EQ(fromBob->size(), 60);
    EXPECT_EQ(fromBob, fromAna);

    // A device added to Ana's account: Bob's look-up reports it changed, with its approver, until trust.
    SealingMac &a3 = p.anas.add(QStringLiteral("Ana's Tablet"), 'e');
    a3.check();
    take(p.a2.publisher->approve(a3.published()));
    for (int i = 0; i < 2; ++i) {
        const auto r = p.recipient(true);
        EXPECT_EQ(r->change.kind, ChangeKind::changed);
        EXPECT_EQ(r->change.approvedBy, std::vector<QString>{"Ana's Laptop"});
        if (i == 1)
            take(p.directory.trust(*r));
    }
    EXPECT_EQ(p.recipient(true)->change.kind, ChangeKind::unchanged);

    // The service swaps Ana's chain for one signed by a device nobody approved: replaced.
    SealingDevice unknown(QStringLiteral("Unknown"), 'u');
    const SealingDeviceList forged = p.shared->lists(ana).back().successor(
        {unknown.key()}, p.anas.now(), unknown.id, unknown.signer(), unknown.sign());
    auto chain = p.shared->lists(ana);
    chain.push_back(forged);
    p.shared->replaceLists(ana, chain);
    EXPECT_EQ(p.recipient(true)->change.kind, ChangeKind::replaced);
}
