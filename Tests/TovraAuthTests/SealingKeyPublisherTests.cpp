#include "SealingWorld.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Publisher = SealingKeyPublisher;
using MemberKind = Publisher::Membership::Kind;


} // namespace

TEST(SealingKeyPublisherTest, SignedOutDoesNothing)
{
    SealingWorld w;
    SealingMac &mac = w.add(QStringLiteral("Mac"), 'a');
    mac.vault->remove();
    w.world.service.clearLog();
    const Publisher::Check check = mac.check();
    EXPECT_EQ(check, (Publisher::Check{Publisher::Outcome::signedOut, {MemberKind::unknown, {}}, {}, {}, {}, {}, false}));
    EXPECT_TRUE(w.world.service.log().empty());
    EXPECT_EQ(take(mac.publisher->remove(mac.published())), std::nullopt);
    EXPECT_EQ(failure(mac.publisher->startOver()), AccountError::signedOut());
}

TEST(SealingKeyPublisherTest, FirstListNamesAndRepublishing)
{
    SealingWorld w;
    SealingMac &a = w.add(QStringLiteral("  Ana's\x01 Mac "), 'a');
    SealingMac &b = w.add(QStringLiteral("Second"), 'b');
    take(b.client->publishSealingKey(b.keys.id, b.keys.key().agreement, b.keys.signer(), "Second", std::nullopt));

    Publisher::Check check = a.check();
    EXPECT_EQ(check.outcome, Publisher::Outcome::published);
    EXPECT_EQ(check.membership.kind, MemberKind::listed);
    ASSERT_TRUE(check.list);
    EXPECT_EQ(check.list->seq(), 1);
    EXPECT_TRUE(check.list->prev().isEmpty());
    EXPECT_EQ(check.list->by(), a.keys.id);
    ASSERT_EQ(check.list->keys().size(), 1u);
    EXPECT_EQ(check.list->keys()[0].name, QStringLiteral("Ana's Mac"));
    ASSERT_EQ(check.pending.size(), 1u);
    EXPECT_EQ(check.pending[0].id, b.keys.id);
    EXPECT_EQ(w.lists().size(), 1u);
    EXPECT_FALSE(w.publishedEntry(a, a)->confirmation);
    EXPECT_EQ(a.pins->own(QString::fromLatin1(FakeAccountService::userID))->hash, check.list->hash());

    EXPECT_EQ(a.check().outcome, Publisher::Outcome::alreadyPublished);
    a.name = QString(100, u'n');
    EXPECT_EQ(a.check().outcome, Publisher::Outcome::published);
    EXPECT_EQ(w.publishedEntry(a, a)->name, QString(64, u'n'));
    a.name = QStringLiteral(" \x02 ");
    a.check();
    EXPECT_EQ(w.publishedEntry(a, a)->name, QString());
    EXPECT_EQ(w.lists().size(), 1u);
}

TEST(SealingKeyPublisherTest, FollowingTheListOfOtherDevices)
{
    SealingWorld w;
    SealingMac &a = w.add(QStringLiteral("A"), 'a');
    SealingMac &b = w.add(QStringLiteral("B"), 'b');
    SealingMac &c = w.add(QStringLiteral("C"), 'c');
    a.check();

    // First use: pinned as found, waiting for approval, no confirmation.
    Publisher::Check check = b.check();
    EXPECT_EQ(check.membership, (Publisher::Membership{MemberKind::awaitingApproval, w.lists().back().keys()}));
    EXPECT_TRUE(b.pins->own("user-1"));
    EXPECT_FALSE(w.publishedEntry(b, b)->confirmation);

    // Approved by A: only this Mac was added, so it is pinned and confirmed.
    const Publisher::Check fromA = a.check();
    ASSERT_EQ(fromA.pending.size(), 1u);
    take(a.publisher->approve(fromA.pending[0]));
    check = b.check();
    EXPECT_EQ(check.membership.kind, MemberKind::listed);
    EXPECT_FALSE(check.changedElsewhere);
    EXPECT_EQ(b.pins->own("user-1")->hash, w.lists().back().hash());
    const auto confirmation = w.publishedEntry(b, b)->confirmation;
    ASSERT_TRUE(confirmation);
    EXPECT_TRUE(confirmation->confirms(w.lists().back()));

    // A adds a third device: reported as changed elsewhere, again and again, pin unmoved.
    c.check();
    w.advance(60);
    const SealingDeviceList withC = take(a.publisher->approve(c.published()));
    const auto pinBefore = b.pins->own("user-1");
    check = b.check();
    ASSERT_TRUE(check.changedElsewhere);
    EXPECT_EQ(check.changedElsewhere->list, withC);
    ASSERT_EQ(check.changedElsewhere->added.size(), 1u);
    EXPECT_EQ(check.changedElsewhere->added[0].id, c.keys.id);
    EXPECT_TRUE(check.changedElsewhere->removed.empty());
    ASSERT_EQ(check.changedElsewhere->approvers.size(), 1u);
    EXPECT_EQ(check.changedElsewhere->approvers[0].id, a.keys.id);
    EXPECT_EQ(check.changedElsewhere->time, withC.time());
    EXPECT_EQ(b.pins->own("user-1"), pinBefore);
    EXPECT_EQ(b.check().changedElsewhere, check.changedElsewhere);

    // Acknowledged: the change is gone.
    take(b.publisher->acknowledgeList(withC));
    EXPECT_FALSE(b.check().changedElsewhere);
}

TEST(SealingKeyPublisherTest, ReplacedListsAndTheFirstListRace)
{
    SealingWorld w;
    SealingMac &a = w.add(QStringLiteral("A"), 'a');
    SealingMac &b = w.add(QStringLiteral("B"), 'b');
    SealingMac &d = w.add(QStringLiteral("D"), 'd');

    // Both make the first list at once: B's put meets A's list (409) and B follows it.
    bool raced = false;
    w.world.gate = [&](const LoopbackHttpServer::Request &r) {
        if (!raced && r.method == "PUT" && r.path().endsWith("api/sealing-devices")) {
            raced = true;
            a.check();
        }
    };
    Publisher::Check check = b.check();
    w.world.gate = nullptr;
    EXPECT_TRUE(raced);
    EXPECT_EQ(check.membership.kind, MemberKind::awaitingApproval);
    ASSERT_EQ(check.membership.approvers.size(), 1u);
    EXPECT_EQ(check.membership.approvers[0].id, a.keys.id);
    take(a.publisher->approve(b.published()));
    b.check();

    // D, never approved, starts a new list: replaced for B.
    d.check();
    take(d.publisher->startOver());
    check = b.check();
    ASSERT_TRUE(check.replaced);
    EXPECT_TRUE(check.replaced->isReplaced());
    EXPECT_EQ(check.membership.kind, MemberKind::awaitingApproval);

    // B starts over itself; even with its pin lost on the way, the list is simply pinned.
    const auto oldPin = b.pins->own("user-1");
    const SealingDeviceList own = take(b.publisher->startOver());
    b.pins->setOwn(oldPin, "user-1");
    check = b.check();
    EXPECT_FALSE(check.replaced);
    EXPECT_EQ(b.pins->own("user-1")->hash, own.hash());

    // The service loses the chain: never a new first list while a pin exists.
    w.world.service.sealing().replaceLists(w.email(), {});
    check = b.check();
    ASSERT_TRUE(check.replaced);
    EXPECT_FALSE(check.list);
    EXPECT_TRUE(w.lists().empty());
    // Starting over begins the chain again at 1, and the pin follows it.
    const SealingDeviceList fresh = take(b.publisher->startOver());
    EXPECT_EQ(fresh.seq(), 1);
    EXPECT_TRUE(fresh.prev().isEmpty());
    ASSERT_EQ(w.lists().size(), 1u);
    check = b.check();
    EXPECT_FALSE(check.replaced);
    EXPECT_EQ(check.membership.kind, MemberKind::listed);
    EXPECT_EQ(b.pins->own("user-1")->hash, fresh.hash());
}

TEST(SealingKeyPublisherTest, HeldBackAndReconfirmation)
{
    SealingWorld w;
    SealingMac &a = w.add(QStringLiteral("A"), 'a');
    SealingMac &b = w.add(QStringLiteral("B"), 'b');
    a.check();
    b.check();
    take(a.publisher->approve(b.published()));
    const Instant approvedAt = w.now();
    b.check();

    // A list A signed: no confirmation at 11 hours, one at 13 hours.
    w.advance(11 * hour);
    a.check();
    EXPECT_FALSE(w.publishedEntry(a, a)->confirmation);
    w.advance(2 * hour);
    a.check();
    auto confirmation = w.publishedEntry(a, a)->confirmation;
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->time(), approvedAt.adding(13 * hour));
    // Fresh for 12 hours, then made again.
    w.advance(11 * hour);
    a.check();
    EXPECT_EQ(w.publishedEntry(a, a)->confirmation, confirmation);
    w.advance(2 * hour);
    a.check();
    EXPECT_EQ(w.publishedEntry(a, a)->confirmation->time(), w.now());

    // An older chain than the pin: held back, the pin stays.
    const auto chain = w.lists();
    const auto pinned = b.pins->own("user-1");
    w.world.service.sealing().replaceLists(w.email(), {chain.front()});
    Publisher::Check check = b.check();
    EXPECT_TRUE(check.heldBack);
    EXPECT_EQ(b.pins->own("user-1"), pinned);
    w.world.service.sealing().replaceLists(w.email(), chain);
    EXPECT_FALSE(b.check().heldBack);

    // A device of the list vouched for a newer version than the service shows: held back.
    const SealingDeviceList unseen = chain.back().successor(chain.back().keys(), w.now(), a.keys.id, a.keys.signer(), a.keys.sign());
    const auto newer = SealingListConfirmation::make(unseen, w.now(), a.keys.id, a.keys.signer(), a.keys.sign());
    take(a.client->publishSealingKey(a.keys.id, a.keys.key().agreement, a.keys.signer(), "A", newer));
    EXPECT_TRUE(b.check().heldBack);
}

TEST(SealingKeyPublisherTest, TwoCallersShareOneRun)
{
    SealingWorld w;
    SealingMac &a = w.add(QStringLiteral("A"), 'a');
    std::mutex m;
    std::condition_variable cv;
    bool release = false, arrived = false;
    w.world.gate = [&](const LoopbackHttpServer::Request &r) {
        if (r.path().endsWith("api/sealing-keys") && r.method == "GET") {
            std::unique_lock lock(m);
            arrived = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
    };
    auto first = a.publisher->ensurePublishedAndChecked();
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return arrived; });
    }
    auto second = a.publisher->ensurePublishedAndChecked();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(take(first), take(second));
    w.world.gate = nullptr;
    EXPECT_EQ(w.world.requests("api/sealing-keys"), 1);
}

TEST(SealingKeyPublisherTest, ListChanges)
{
    SealingWorld w;
    SealingMac &a = w.add(QStringLiteral("A"), 'a');
    SealingMac &b = w.add(QStringLiteral("B"), 'b');
    SealingMac &c = w.add(QStringLiteral("C"), 'c');
    SealingMac &stranger = w.add(QStringLiteral("Stranger"), 's');
    a.check();
    b.check();
    c.check();
    stranger.check();

    // Approving from a device that isn't listed: notListed, nothing put.
    const std::size_t versions = w.lists().size();
    EXPECT_THROW(take(b.publisher->approve(c.published())), SealingChangeError);
    EXPECT_EQ(w.lists().size(), versions);

    // Approving twice: the old entry goes, the new one comes last with a fresh time.
    take(a.publisher->approve(b.published()));
    w.advance(10);
    take(a.publisher->approve(c.published()));
    w.advance(10);
    const SealingDeviceList again = take(a.publisher->approve(b.published()));
    ASSERT_EQ(again.keys().size(), 3u);
    EXPECT_EQ(again.keys()[2].id, b.keys.id);
    EXPECT_EQ(again.keys()[2].created, w.now());

    // Removing a key that isn't listed: no new list, its published entry still goes.
    EXPECT_EQ(take(a.publisher->remove(stranger.published())), std::nullopt);
    EXPECT_EQ(w.lists().back(), again);
    EXPECT_FALSE(w.publishedEntry(a, stranger));
    stranger.check();

    // B adds the stranger; A rejects it: the stranger and B leave the list and the service.
    b.check();
    take(b.publisher->approve(stranger.published()));
    const Publisher::Check seen = a.check();
    ASSERT_TRUE(seen.changedElsewhere);
    const SealingDeviceList rejected = take(a.publisher->reject(*seen.changedElsewhere));
    EXPECT_FALSE(rejected.lists(stranger.published()));
    EXPECT_FALSE(rejected.lists(b.published()));
    EXPECT_TRUE(rejected.lists(a.published()));
    EXPECT_FALSE(w.publishedEntry(a, stranger));
    EXPECT_FALSE(w.publishedEntry(a, b));

    // C, now removed by A, rejects a change: a new list with only C.
    const SealingDeviceList withoutC = *take(a.publisher->remove(c.published()));
    EXPECT_FALSE(withoutC.lists(c.published()));
    const SealingDeviceList fresh =
        take(c.publisher->reject({withoutC, {}, {c.published()}, {a.published()}, withoutC.time()}));
    ASSERT_EQ(fresh.keys().size(), 1u);
    EXPECT_EQ(fresh.keys()[0].id, c.keys.id);

    // Leaving as the only device: the list stays, the published key goes.
    c.check();
    take(c.publisher->leave(c.keys.id));
    EXPECT_EQ(w.lists().back(), fresh);
    EXPECT_FALSE(w.publishedEntry(a, c));
}

TEST(SealingKeyPublisherTest, TwoApprovalsAtOnceBothLand)
{
    SealingWorld w;
    SealingMac &a = w.add(QStringLiteral("A"), 'a');
    SealingMac &b = w.add(QStringLiteral("B"), 'b');
    SealingMac &c = w.add(QStringLiteral("C"), 'c');
    SealingMac &d = w.add(QStringLiteral("D"), 'd');
    a.check();
    take(a.publisher->approve(b.published()));
    b.check();
    c.check();
    d.check();
    bool raced = false;
    w.world.gate = [&](const LoopbackHttpServer::Request &r) {
        if (!raced && r.method == "PUT" && r.path().endsWith("api/sealing-devices")) {
            raced = true;
            take(b.publisher->approve(d.published()));
        }
    };
    take(a.publisher->approve(c.published()));
    w.world.gate = nullptr;
    EXPECT_TRUE(raced);
    const SealingDeviceList last = w.lists().back();
    EXPECT_TRUE(last.lists(c.published()));
    EXPECT_TRUE(last.lists(d.published()));
    EXPECT_EQ(last.by(), a.keys.id);
}
