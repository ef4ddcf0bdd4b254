/*
 * Drives the store's queue of pictures to download with a fake fetcher and a time passed in as an
 * argument, so no network is used and retry delays need no real waiting. Requests are queued, a
 * pass takes the due ones, and its outcomes are checked along with the requests that remain. The
 * fake notes each start under a mutex and can hold downloads back, which makes batches visible and
 * lets a test look at the pool while a download is under way.
 */
#include "../../Support/OnePoolThread.h"
#include "../StoreTestSupport.h"

#include "TovraStore/RemoteImages.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <condition_variable>
#include <map>
#include <mutex>
#include <semaphore>

using namespace tovra;
using namespace tovra::test;

namespace {

// A real encoded picture, because the fake sniffs the type from the bytes and refuses what it
// can't recognise.
QByteArray pngPicture()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers by host; counts the downloads running at once and the order they began in.
class FakeFetcher : public RemoteImageFetcher {
public:
    std::map<QString, RemoteImageError> errors; // by URL
    QByteArray body = pngPicture();
    int holdUntil = 0; // downloads wait until this many have begun; the cap only keeps a smaller batch from hanging CI

    RemoteImageDownload download(const QString &url) override
    {
        std::unique_lock lock(mutex);
        // Noted before the wait, so a download counts itself among those that have begun.
        started.push_back(url);
        ++running;
        maxRunning = std::max(maxRunning, running);
        runningAtStart.push_back(running);
        changed.notify_all();
        // Waiting releases the mutex, which lets other downloads enter. `started` only grows, so
        // once `holdUntil` is reached later downloads pass straight through: with 4, the first
        // four meet here and the fifth doesn't stop. At 0 the condition holds at once.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return int(started.size()) >= holdUntil; });
        // Lowered with the mutex held again and before either throw below, so a failed download
        // doesn't go on counting as running.
        --running;
        if (const auto it = errors.find(url); it != errors.end())
            throw it->second;
        const auto type = RemoteImagePolicy::sniff(body);
        if (!type)
            throw RemoteImageError(RemoteImageError::Kind::notAnImage);
        return RemoteImageDownload{body, *type, url};
    }

    // Guards the fields below and `holdUntil` during a pass. The tests touch them without it only
    // before a pass starts or after its result is in.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> started;
    std::vector<int> runningAtStart;
    int running = 0;
    int maxRunning = 0;
};

// The default time of a pass. Being fixed, it lets due times be compared exactly.
const Instant kNow(1.8e9);

QString idOf(int i) { return QStringLiteral("pic-%1").arg(i); }

// Creation times rise with the number: request(1) is created 99 seconds before `kNow`, request(2)
// 98 seconds before. The URL ends in the same number, which is how the tests name the download
// that should fail.
RemoteImageRequest request(int i, Instant created = kNow.adding(-100))
{
    return RemoteImageRequest::make(idOf(i), QStringLiteral("https://example.com/%1.png").arg(i), std::nullopt,
                                    std::nullopt, created.adding(i));
}

class RemoteImageQueue : public LibraryFixture {
protected:
    std::vector<RemoteImageOutcome> pass(Instant now = kNow) { return get(store->resources().runRemoteImages(fetcher, now)); }
    void reference(const QString &id)
    {
        onDB([&](Connection &db) {
            db.executeScript("PRAGMA foreign_keys = OFF");
            db.execute("INSERT INTO note_resources (note_id, resource_id) VALUES ('n', ?)", {id});
            db.executeScript("PRAGMA foreign_keys = ON");
        });
    }
    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
};

} // namespace

TEST(RemoteImageRequest, JSONForm)
{
    RemoteImageRequest r = request(1);
    r.alt = QStringLiteral("Cat");
    r.notBefore = Instant(1.5);
    ASSERT_EQ(RemoteImageRequest::fromJSON(r.toJSON()), r);
    // Values that aren't set are left out instead of being written as null, and the JSON is
    // compact.
    const QByteArray bare = request(2).toJSON();
    EXPECT_FALSE(bare.contains("\"alt\"") || bare.contains("noteID") || bare.contains(' '));
    const auto decoded = [](const char *json) { return RemoteImageRequest::fromJSON(QByteArray(json)); };
    // Still accepted: an unknown key, a null `alt`, which reads as absent, and no note ID. Times
    // are in milliseconds, so 1000.5 becomes 1.0005 seconds.
    const char *good = R"({"id":"a","source":"s","attempts":2,"notBefore":1000.5,"failed":false,"createdAt":0,"alt":null,"x":1})";
    ASSERT_TRUE(decoded(good));
    EXPECT_EQ(decoded(good)->notBefore, Instant(1.0005));
    EXPECT_EQ(decoded(good)->alt, std::nullopt);
    // In turn: attempts missing, attempts as a string, attempts with a fraction, a number for a
    // boolean, a number for the text, an array instead of an object, and no JSON at all.
    for (const char *bad : {R"({"id":"a","source":"s","notBefore":0,"failed":false,"createdAt":0})",
                            R"({"id":"a","source":"s","attempts":"2","notBefore":0,"failed":false,"createdAt":0})",
                            R"({"id":"a","source":"s","attempts":1.5,"notBefore":0,"failed":false,"createdAt":0})",
                            R"({"id":"a","source":"s","attempts":1,"notBefore":0,"failed":0,"createdAt":0})",
                            R"({"id":"a","source":"s","attempts":1,"notBefore":0,"failed":false,"createdAt":0,"alt":3})",
                            R"([1])", "not json"})
        EXPECT_FALSE(decoded(bad)) << bad;
}

TEST_F(RemoteImageQueue, QueuesReplacesListsAndForgets)
{
    get(store->resources().queueRemoteImages({}));
    store->resources().queueRemoteImagesSynchronously({});
    EXPECT_TRUE(get(store->resources().remoteImages()).empty());

    RemoteImageRequest later = request(1);
    later.alt = QStringLiteral("first");
    // Request 2 is created 198 seconds before `kNow` and request 1 only 99, so the list, oldest
    // first, must give 2 before 1 although they are queued the other way round.
    store->resources().queueRemoteImagesSynchronously({later, request(2, kNow.adding(-200))});
    later.alt = QStringLiteral("second");
    get(store->resources().queueRemoteImages({later}));
    // Carries the queue's key prefix but lacks required fields. The list passes over it, which is
    // why two entries are expected and not three.
    onDB([](Connection &db) {
        db.execute("INSERT INTO app_meta (key, value) VALUES ('remote-image/broken', '{\"id\":\"broken\"}')");
    });
    const auto listed = get(store->resources().remoteImages());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, idOf(2));
    EXPECT_EQ(listed[1].alt, QStringLiteral("second"));

    get(store->resources().forgetRemoteImage(idOf(2)));
    get(store->resources().forgetRemoteImage(QStringLiteral("never-queued")));
    // One of two is left: forgetting an ID that was never queued is no error and takes nothing
    // else away.
    EXPECT_EQ(get(store->resources().remoteImages()).size(), 1u);

    // The broken row is never run or deleted.
    pass();
    // Counted in the table itself, since the list wouldn't show the row whether it was there or
    // not.
    EXPECT_EQ(onDB([](Connection &db) {
                  return db.queryOne("SELECT count(*) FROM app_meta WHERE key = 'remote-image/broken'", {},
                                     [](const Row &r) { return r.integer(0); });
              }),
              1);
}

TEST_F(RemoteImageQueue, RunsNineAsFourFourOne)
{
    std::vector<RemoteImageRequest> requests;
    for (int i = 0; i < 9; ++i)
        requests.push_back(request(i));
    get(store->resources().queueRemoteImages(requests));
    fetcher->holdUntil = 4; // the first batch waits for all four of its own, then the rest run
    const auto outcomes = pass();
    ASSERT_EQ(outcomes.size(), 9u);
    for (const auto &o : outcomes)
        EXPECT_EQ(o.kind, RemoteImageOutcome::Kind::stored) << o.id.toStdString();
    EXPECT_EQ(fetcher->maxRunning, 4);
    // The fifth begins only when the first four are done.
    EXPECT_EQ(fetcher->runningAtStart[4], 1);
    EXPECT_EQ(fetcher->runningAtStart[8], 1);
    EXPECT_TRUE(get(store->resources().remoteImages()).empty());
    // The stored picture takes over the ID of its request.
    EXPECT_TRUE(store->resources().hasResourceSynchronously(idOf(3)));
}

// A pass waits on the servers from threads of its own: the pool's one thread takes other work.
TEST_F(RemoteImageQueue, ADownloadUnderWayHoldsNoPoolThread)
{
    test::OnePoolThread one;
    get(store->resources().queueRemoteImages({request(0)}));
    fetcher->holdUntil = 2; // the one download waits until the test lets it go
    QFuture<std::vector<RemoteImageOutcome>> running = store->resources().runRemoteImages(fetcher, kNow);
    {
        std::unique_lock lock(fetcher->mutex);
        // Makes sure the download has begun before the job is posted; otherwise the job might run
        // ahead of the pass and prove nothing.
        ASSERT_TRUE(fetcher->changed.wait_for(lock, std::chrono::minutes(1), [&] { return fetcher->started.size() == 1; }));
    }
    auto ran = std::make_shared<std::binary_semaphore>(0);
    SharedPool::post([ran] { ran->release(); });
    // Kept and checked only after the download is let go. Stopping the test here would leave the
    // pass waiting in the fetcher.
    const bool others = ran->try_acquire_for(std::chrono::minutes(1));
    {
        // Changed under the mutex, so the waiting download can't test the old value and then fall
        // asleep past the notification.
        const std::lock_guard lock(fetcher->mutex);
        fetcher->holdUntil = 0;
    }
    fetcher->changed.notify_all();
    EXPECT_TRUE(others) << "the pool's thread waited for the download";
    const std::vector<RemoteImageOutcome> outcomes = get(running);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, RemoteImageOutcome::Kind::stored);
}

TEST_F(RemoteImageQueue, UnreachableWaitsThenFailsOnTheEighth)
{
    get(store->resources().queueRemoteImages({request(1)}));
    // A request that has been tried before is dropped when no note refers to its picture, so
    // without this the second pass would end the retries.
    reference(idOf(1));
    fetcher->errors.emplace(QStringLiteral("https://example.com/1.png"), RemoteImageError(RemoteImageError::Kind::unreachable));
    // Seconds to wait after each of the first seven failures; the eighth attempt has no delay
    // because it is the last.
    const double delays[] = {60, 300, 900, 3600, 3600, 3600, 3600};
    Instant now = kNow;
    for (double delay : delays) {
        const auto outcomes = pass(now);
        ASSERT_EQ(outcomes, std::vector{RemoteImageOutcome::waiting(idOf(1))});
        EXPECT_EQ(get(store->resources().nextRemoteImageDue()), now.adding(delay));
        // The early pass must not use up an attempt either: seven of them run in this loop, and
        // the count still ends at 8.
        EXPECT_TRUE(pass(now.adding(delay - 0.001)).empty()); // a millisecond early: not due
        now = now.adding(delay);
    }
    const auto last = pass(now);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].kind, RemoteImageOutcome::Kind::failed);
    EXPECT_EQ(last[0].request->attempts, 8);
    EXPECT_TRUE(last[0].request->failed);
    // Failed requests stay, but nothing runs them or waits for them.
    EXPECT_EQ(get(store->resources().remoteImages()), std::vector{*last[0].request});
    EXPECT_EQ(get(store->resources().nextRemoteImageDue()), std::nullopt);
    EXPECT_TRUE(pass(now.adding(1e6)).empty());
}

TEST_F(RemoteImageQueue, SortsEachDueRequest)
{
    RemoteImageRequest fresh = request(1);
    // Tried once and referred to by no note, so it is dropped without a download. Request 1 has no
    // reference either but hasn't been tried yet, and is fetched.
    RemoteImageRequest tried = request(2);
    tried.attempts = 1;
    RemoteImageRequest referenced = request(3);
    referenced.attempts = 1;
    RemoteImageRequest present = request(4);
    RemoteImageRequest refusedSource = request(5);
    // An address in a private network is refused before the fetcher is asked.
    refusedSource.source = QStringLiteral("https://10.0.0.1/p.png");
    RemoteImageRequest notAPicture = request(6);
    RemoteImageRequest exactlyNow = request(7);
    // The bound is inclusive: a request due at exactly the time of the pass runs in it.
    exactlyNow.notBefore = kNow;
    get(store->resources().queueRemoteImages({fresh, tried, referenced, present, refusedSource, notAPicture, exactlyNow}));
    reference(idOf(3));
    get(store->resources().importResource(idOf(4), ResourceSource::fromData(pngPicture()),
                                          ResourceInspector::inspect(pngPicture(), QStringLiteral("p.png"), std::nullopt, false)));
    fetcher->errors.emplace(QStringLiteral("https://example.com/6.png"), RemoteImageError(RemoteImageError::Kind::notAnImage));

    auto outcomes = pass();
    ASSERT_GE(outcomes.size(), 2u);
    // Found without a download come first, in request order.
    EXPECT_EQ(outcomes[0], RemoteImageOutcome::dropped(idOf(2)));
    EXPECT_EQ(outcomes[1], RemoteImageOutcome::stored(idOf(4)));
    // Outcomes are looked up by ID from here on, so the test doesn't depend on the order in which
    // downloads finish.
    std::map<QString, RemoteImageOutcome> byID;
    for (const auto &o : outcomes)
        byID.emplace(o.id, o);
    EXPECT_EQ(byID.at(idOf(1)).kind, RemoteImageOutcome::Kind::stored);
    EXPECT_EQ(byID.at(idOf(3)).kind, RemoteImageOutcome::Kind::stored);
    EXPECT_EQ(byID.at(idOf(7)).kind, RemoteImageOutcome::Kind::stored);
    ASSERT_EQ(byID.at(idOf(5)).kind, RemoteImageOutcome::Kind::failed);
    // A refused address counts as an attempt and fails for good the first time, as does an answer
    // that isn't a picture. Only the unreachable error is shown to be retried.
    EXPECT_EQ(byID.at(idOf(5)).request->attempts, 1);
    EXPECT_EQ(byID.at(idOf(6)).kind, RemoteImageOutcome::Kind::failed);
    EXPECT_EQ(outcomes.size(), 7u);
    EXPECT_EQ(std::count(fetcher->started.begin(), fetcher->started.end(), QStringLiteral("https://10.0.0.1/p.png")), 0);
    // Requests 1, 3, 6 and 7. Number 2 was dropped, 4 was there already and 5 was refused.
    EXPECT_EQ(fetcher->started.size(), 4u);

    // The two failed ones, 5 and 6, stay; stored and dropped requests leave the queue.
    const auto left = get(store->resources().remoteImages());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].failed && left[1].failed);
}

// A stored picture is named after its address's last part, cut to 100 characters as seen:
// an emoji or an accented letter at the cut stays whole.
TEST_F(RemoteImageQueue, ADownloadedPictureIsNamedCutInCharacters)
{
    // Puts the interesting character in the hundredth place, the last one kept.
    const QString a99(99, u'a');
    struct Case {
        const char *name;
        QString path;
        QString filename;
    };
    // The emoji is two UTF-16 units and the accented letter two code points, so a cut by units
    // would split either at 100. The letters after them must go. The extension is added after the
    // cut and follows the PNG bytes, not the address's .jpg.
    const std::vector<Case> cases{
        {"an emoji at the cut", a99 + "%F0%9F%98%80b.jpg", a99 + QStringLiteral("\U0001F600.png")},
        {"a letter and its accent at the cut", a99 + "e%CC%81z.jpg", a99 + QStringLiteral("e\u0301.png")},
        {"plain letters", QString(150, u'x') + ".jpg", QString(100, u'x') + ".png"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString id = idOf(int(i));
        get(store->resources().queueRemoteImages(
            {RemoteImageRequest::make(id, "https://example.com/pictures/" + c.path, std::nullopt, std::nullopt, kNow)}));
        // One outcome exactly: the request of the row before was stored and has left the queue.
        ASSERT_EQ(pass(), std::vector{RemoteImageOutcome::stored(id)});
        const std::optional<ResourceRecord> stored = get(store->resources().resource(id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->filename, c.filename);
    }
}
