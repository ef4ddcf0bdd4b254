/*
 * Checks the client's calls for sealing keys and device lists: what a request carries, which parts
 * of an answer are kept, and which error a status becomes. Most tests sign in an AccountWorld,
 * queue a reply for one path and then make the call that consumes it, so the reply has to be
 * queued first. The helpers build answers in JSON, broken ones included. The last test queues
 * nothing and runs sign-in, publishing, look-up and removal in order over real HTTP, each step
 * relying on the state the earlier ones left in the fake service.
 */
#include "AccountTestSupport.h"
#include "SealingTestSupport.h"
#include "TovraPlatform/Continuation.h"

#include "TovraAuth/Sealing/SealingKeys.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/CurlTransport.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

using Reply = LoopbackHttpServer::Reply;
// The signed-in account's own address: lists put to the service in these tests are made for it.
const QString testEmail = QStringLiteral("test@example.org");

QStringList addresses(int count)
{
    // The numbers are not zero-padded, so text order differs from number order: "p10@" sorts
    // before "p1@" because '0' comes before '@'.
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("p%1@example.org").arg(i);
    return out;
}

// Writes the id and key bytes as given, without checking them, so a test can pass a short id or a
// damaged key and see whether the client drops it.
JSONValue keyObject(const QString &id, const QByteArray &agreement, const QByteArray &signing)
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("id"), JSONValue(id));
    o.insert_or_assign(QStringLiteral("agreement"), JSONValue(SealingKeyEncoding::base64URL(agreement)));
    o.insert_or_assign(QStringLiteral("signing"), JSONValue(SealingKeyEncoding::base64URL(signing)));
    o.insert_or_assign(QStringLiteral("name"), JSONValue(QStringLiteral("Mac")));
    return JSONValue(std::move(o));
}

// Leaves out "name" and "confirmations"; a test that needs them adds them to a copy of the object.
JSONValue person(const QString &email, std::vector<JSONValue> lists)
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("email"), JSONValue(email));
    o.insert_or_assign(QStringLiteral("lists"), JSONValue(JSONValue::Array(std::move(lists))));
    return JSONValue(std::move(o));
}

QByteArray peopleAnswer(std::vector<JSONValue> people)
{
    return JSONValue(JSONValue::Object{{QStringLiteral("people"), JSONValue(JSONValue::Array(std::move(people)))}}).encoded();
}

} // namespace

TEST(SealingKeyCalls, LookUpInputIsCheckedBeforeSending)
{
    AccountWorld w;
    w.signIn();
    // Signing in has already sent requests, so the test compares against this count instead of
    // zero.
    const int before = w.transport->sent();
    EXPECT_TRUE(take(w.client.lookUpSealingKeys({}, {})).empty());
    // The 21 addresses are all different, so normalising can't bring them down to the limit of 20.
    EXPECT_EQ(failure(w.client.lookUpSealingKeys(addresses(21), {})), AccountError::refused("too_many_addresses"));
    // One malformed address fails the whole call, even next to a good one.
    EXPECT_EQ(failure(w.client.lookUpSealingKeys({anaEmail, QStringLiteral("not an address")}, {})),
              AccountError::refused("malformed_address"));
    EXPECT_EQ(w.transport->sent(), before);

    // 21 that normalise to 20 are sent, sorted, with only the requested "since" entries.
    QStringList twentyOne = addresses(20);
    twentyOne << QStringLiteral(" P3@Example.org ");
    w.service.clearLog();
    EXPECT_TRUE(take(w.client.lookUpSealingKeys(twentyOne, {{QStringLiteral("p3@example.org"), 4},
                                                            {QStringLiteral("zed@example.org"), 9}}))
                    .empty());
    ASSERT_EQ(w.service.log().size(), 1u);
    const JSONValue body = JSONValue::decode(w.service.log()[0].body);
    EXPECT_EQ(body.find("emails")->arrayValue()->size(), 20u);
    // Sorted as text, the list starts p0, p10, p11, which is why p10 is expected at index 1.
    EXPECT_EQ(body.find("emails")->arrayValue()->at(0), JSONValue("p0@example.org"));
    EXPECT_EQ(body.find("emails")->arrayValue()->at(1), JSONValue("p10@example.org"));
    EXPECT_EQ(*body.find("since"), JSONValue(JSONValue::Object{{QStringLiteral("p3@example.org"), JSONValue(4)}}));
    // The only "since" entry is for an address that isn't asked about. With nothing left, the
    // member is omitted from the body, not sent as an empty object.
    take(w.client.lookUpSealingKeys({anaEmail}, {{QStringLiteral("zed@example.org"), 9}}));
    EXPECT_EQ(w.service.log().back().body, QByteArray(R"({"emails":["ana@example.org"]})"));
    EXPECT_EQ(w.service.log().back().header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(w.service.log().back().timeout, 30);
}

TEST(SealingKeyCalls, PeopleAreFilteredOneByOne)
{
    AccountWorld w;
    w.signIn();
    SealingDevice mac(QStringLiteral("Mac"), 'a');
    const auto list1 = SealingDeviceList::make(anaEmail, 1, {}, Instant(10), mac.id, mac.signer(), {mac.key()}, mac.sign());
    const auto list2 = list1.successor({mac.key()}, Instant(20), mac.id, mac.signer(), mac.sign());
    const QString bob = QStringLiteral("bob@example.org");
    // Properly signed by the same device but made for Bob's address, so only the address tells it
    // apart from Ana's lists.
    const auto bobList = SealingDeviceList::make(bob, 1, {}, Instant(10), mac.id, mac.signer(), {mac.key()}, mac.sign());
    // "joined" is added to the list's JSON after signing, and the list must still read as equal to
    // list2. Its times are milliseconds: 5000 becomes Instant(5), while the negative and the
    // fractional value are dropped without losing the rest.
    JSONValue::Object last = *list2.transport().objectValue();
    last.insert_or_assign(QStringLiteral("joined"),
                          JSONValue(JSONValue::Object{{mac.id, JSONValue(5000)},
                                                      {QStringLiteral("neg"), JSONValue(-1)},
                                                      {QStringLiteral("frac"), JSONValue(1.5)}}));
    JSONValue::Object good = *person(QStringLiteral("Ana@Example.org"), {list1.transport(), JSONValue(last)}).objectValue();
    const auto confirmation = SealingListConfirmation::make(list2, Instant(30), mac.id, mac.signer(), mac.sign());
    // Valid in itself, but it confirms Bob's list, so it must not be kept among Ana's
    // confirmations.
    const auto bobConfirmation = SealingListConfirmation::make(bobList, Instant(30), mac.id, mac.signer(), mac.sign());
    good.insert_or_assign(QStringLiteral("confirmations"),
                          JSONValue(JSONValue::Array{confirmation.transport(), bobConfirmation.transport(), JSONValue(3)}));
    good.insert_or_assign(QStringLiteral("name"), JSONValue(QStringLiteral(" Ana\x01 ")));
    // In order: an address not asked for, a chain with Bob's list in it, a chain in reverse order,
    // the same version twice, no lists at all, and the good entry. The good one comes last to show
    // that a dropped entry doesn't end the reading. Its mixed-case address still matches the
    // request.
    w.service.queueReply("api/people/sealing-keys",
                         Reply::json(200, peopleAnswer({
                                              person(QStringLiteral("carl@example.org"), {list1.transport()}),
                                              person(anaEmail, {list1.transport(), bobList.transport()}),
                                              person(anaEmail, {list2.transport(), list1.transport()}),
                                              person(anaEmail, {list1.transport(), list1.transport()}),
                                              person(anaEmail, {}),
                                              JSONValue(good),
                                          })));
    const auto people = take(w.client.lookUpSealingKeys({anaEmail, bob}, {}));
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].email, anaEmail);
    EXPECT_EQ(people[0].name, QStringLiteral("Ana"));
    EXPECT_EQ(people[0].lists, (std::vector<SealingDeviceList>{list1, list2}));
    EXPECT_EQ(people[0].joined, (std::map<QString, Instant>{{mac.id, Instant(5)}}));
    EXPECT_EQ(people[0].confirmations, std::vector<SealingListConfirmation>{confirmation});

    // Envelopes: a missing or wrong "people" fails the call.
    for (const QByteArray &bad : {QByteArray("{}"), QByteArray(R"({"people":{}})"), QByteArray("[")}) {
        w.service.queueReply("api/people/sealing-keys", Reply::json(200, bad));
        EXPECT_EQ(failure(w.client.lookUpSealingKeys({anaEmail}, {})), AccountError::badResponse()) << bad.constData();
    }
}

TEST(SealingKeyCalls, KeyListingDropsKeysThatDoNotRead)
{
    AccountWorld w;
    w.signIn();
    SealingDevice mac(QStringLiteral("Mac"), 'a');
    const QByteArray a = mac.key().agreement, s = mac.signer();
    // Flipping one bit keeps the length right but moves the point off the curve, so a length check
    // alone would let this key through.
    QByteArray offCurve = a;
    offCurve[64] = char(offCurve[64] ^ 1);
    JSONValue::Object padded = *keyObject(mac.id, a, s).objectValue();
    // The encoding carries no padding. The same bytes with a trailing "=" are refused, so a key
    // has just one accepted spelling.
    padded.insert_or_assign(QStringLiteral("agreement"), JSONValue(SealingKeyEncoding::base64URL(a) + "="));
    // A 15-byte id, a key cut to 64 bytes, the off-curve key, the padded key, then the good one.
    // The last four share an id, so a dropped key must not block a later good one with the same
    // id.
    const JSONValue keys(JSONValue::Array{
        keyObject(SealingKeyEncoding::base64URL(QByteArray(15, 'x')), a, s), keyObject(mac.id, a.left(64), s),
        keyObject(mac.id, offCurve, s), JSONValue(std::move(padded)), keyObject(mac.id, a, s)});
    w.service.queueReply("api/sealing-keys",
                         Reply::json(200, JSONValue(JSONValue::Object{{QStringLiteral("keys"), keys}}).encoded()));
    const auto listed = take(w.client.sealingKeys());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].sameKeys(mac.key()));
    // A wrong envelope fails the call, unlike a bad key inside a good one.
    w.service.queueReply("api/sealing-keys", Reply::json(200, R"({"keys":{}})"));
    EXPECT_EQ(failure(w.client.sealingKeys()), AccountError::badResponse());
}

TEST(SealingKeyCalls, StatusTable)
{
    AccountWorld w;
    w.signIn();
    SealingDevice mac(QStringLiteral("Mac"), 'a');
    const auto list = SealingDeviceList::make(testEmail, 1, {}, Instant(10), mac.id, mac.signer(), {mac.key()}, mac.sign());
    // Must outlive the table below, whose rows keep only a pointer into these bytes.
    const QByteArray keyPath = "api/sealing-keys/" + mac.id.toUtf8();
    // The same status can mean different things: 404 counts as success when removing a key, since
    // it is gone either way, but is a refusal when publishing one.
    const struct {
        const char *path;
        int status;
        // Held as a function so that the request starts only once the loop has queued its reply.
        std::function<QFuture<void>()> call;
        std::optional<AccountError> error;
    } cases[] = {
        {keyPath, 404, [&] { return w.client.removeSealingKey(mac.id); }, std::nullopt},
        {keyPath, 404, [&] { return w.client.publishSealingKey(mac.id, mac.key().agreement, mac.signer(), "Mac", std::nullopt); },
         AccountError::refused("bad_request")},
        {"api/sealing-devices", 409, [&] { return w.client.putSealingDeviceList(list); }, AccountError::conflict()},
        {"api/sealing-devices", 503, [&] { return w.client.putSealingDeviceList(list); }, AccountError::unreachable()},
        {"api/sealing-keys", 302, [&] { return tovra::then(w.client.sealingKeys(), [](auto) {}); }, AccountError::badResponse()},
        {"api/sealing-keys", 429, [&] { return tovra::then(w.client.sealingKeys(), [](auto) {}); }, AccountError::refused("rate_limited")},
        {"api/people/sealing-keys", 400, [&] { return tovra::then(w.client.lookUpSealingKeys({anaEmail}, {}), [](auto) {}); },
         AccountError::refused("bad_request")},
    };
    for (const auto &c : cases) {
        w.service.queueReply(c.path, Reply::json(c.status, "{}"));
        if (c.error)
            EXPECT_EQ(failure(c.call()), *c.error) << c.path << " " << c.status;
        else
            EXPECT_NO_THROW(take(c.call())) << c.path;
    }
    // Two 401s in a row: refused after the one refresh.
    w.service.queueReply("api/sealing-keys", Reply::json(401, "{}"));
    // With only one 401 queued, the repeated request would get the service's ordinary answer and
    // the call would not fail.
    w.service.queueReply("api/sealing-keys", Reply::json(401, "{}"));
    EXPECT_EQ(failure(w.client.sealingKeys()), AccountError::refused("unauthorized"));
}

TEST(SealingKeyCalls, OverTheLoopback)
{
    FakeAccountService service;
    // Plays the web browser during sign-in; the client itself goes through curl.
    ModelTransport browser(service.model());
    auto vault = std::make_shared<MemoryAccountVault>();
    AccountClient client(AccountApp::mac, AccountServer(service.base()), vault, std::make_shared<CurlTransport>(),
                         [] { return Instant(AccountWorld::start); });
    EXPECT_EQ(failure(client.sealingKeys()), AccountError::signedOut());
    const AccountClient::SignIn s = client.beginSignIn(false);
    const HTTPAnswer visit = browser.send(HTTPRequest("GET", s.url));
    // The redirect's Location is the callback address. It is finished with the same SignIn value
    // that produced the visited URL.
    take(client.finishSignIn(s, QUrl::fromEncoded(*visit.response.header("Location"))));
    // The service's clock, in milliseconds; it comes back as Instant(1'700'000'000), in seconds,
    // for both "created" and "joined".
    service.sealing().setNow(1'700'000'000'000);

    SealingDevice mac(QStringLiteral("Mac"), 'a');
    const auto list = SealingDeviceList::make(testEmail, 1, {}, Instant(10), mac.id, mac.signer(), {mac.key()}, mac.sign());
    const auto confirmation = SealingListConfirmation::make(list, Instant(11), mac.id, mac.signer(), mac.sign());
    // The slash in the name has to survive the round trip unchanged.
    take(client.publishSealingKey(mac.id, mac.key().agreement, mac.signer(), QStringLiteral("Mac/1"), confirmation));
    const auto keys = take(client.sealingKeys());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].name, QStringLiteral("Mac/1"));
    EXPECT_EQ(keys[0].created, Instant(1'700'000'000));
    EXPECT_EQ(keys[0].confirmation, confirmation);
    take(client.putSealingDeviceList(list));
    // Version 1 is taken now, so even an identical list is a conflict: repeating a put is not
    // harmless the way repeating a removal is.
    EXPECT_EQ(failure(client.putSealingDeviceList(list)), AccountError::conflict());
    const auto people = take(client.lookUpSealingKeys({testEmail}, {}));
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].lists, std::vector<SealingDeviceList>{list});
    EXPECT_EQ(people[0].name, QStringLiteral("Test User"));
    // The service's time of receipt, not the Instant(10) written in the list.
    EXPECT_EQ(people[0].joined.at(mac.id), Instant(1'700'000'000));
    take(client.removeSealingKey(mac.id));
    // The key is already gone, and removing it again still succeeds, so a caller can repeat a
    // removal whose outcome it doesn't know.
    take(client.removeSealingKey(mac.id));
    EXPECT_TRUE(take(client.sealingKeys()).empty());
}
