// Reading reverse-geocoding answers, the web namer against a loopback server, the name cache
// and the locator's time limit.
#include "FakeLocationClock.h"
#include "TovraPlatform/Continuation.h"

#include "SyncTestSupport/LoopbackHttpServer.h"
#include "TovraLocation/NoteLocator.h"
#include "TovraLocation/PlaceNameCache.h"
#include "TovraLocation/PlaceNameReply.h"
#include "TovraLocation/WebPlaceNamer.h"
#include "TovraTransport/CurlTransport.h"

#include <QtCore/QLocale>
#include <QtCore/QThread>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>

using namespace tovra;
using namespace tovra::test;

namespace {

using Reply = LoopbackHttpServer::Reply;

std::optional<QString> named(const char *s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

TEST(PlaceNameReply, CityWithStateOrCountryElseCityElseState)
{
    struct Case {
        const char *body;
        const char *name;
    };
    const Case cases[] = {
        {R"({"address":{"city":"Lyon","state":"Auvergne-Rhône-Alpes","country":"France"}})", "Lyon, Auvergne-Rhône-Alpes"},
        {R"({"address":{"town":"Hay-on-Wye","country":"United Kingdom"}})", "Hay-on-Wye, United Kingdom"},
        {R"({"address":{"village":"Giethoorn"}})", "Giethoorn"},
        {R"({"address":{"municipality":"Moss","city":"","town":" "}})", "Moss"},
        {R"({"address":{"city":"Oslo","town":"Ignored","state":7}})", "Oslo"},
        {R"({"address":{"state":"Bavaria","country":"Germany"}})", "Bavaria"},
        {R"({"address":{"country":"Germany"}})", nullptr},
        {R"({"address":"Berlin"})", nullptr},
        {R"({"error":"Unable to geocode"})", nullptr},
        {R"([{"address":{"city":"Nowhere"}}])", nullptr},
        {"not json", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(PlaceNameReply::read(QByteArray(c.body)), named(c.name));
    }
    const QByteArray deep = QByteArray(192, '[') + QByteArray(192, ']');
    const QByteArray deeper = "{\"address\":{\"city\":\"A\"},\"x\":" + deep + "}";
    EXPECT_EQ(PlaceNameReply::read(deeper), std::nullopt) << "193 levels";
    QByteArray big = R"({"address":{"city":"Big"},"pad":")" + QByteArray(PlaceNameReply::maxBytes, 'x') + "\"}";
    EXPECT_EQ(PlaceNameReply::read(big), std::nullopt);
}

TEST(WebPlaceNamer, UsableServers)
{
    struct Case {
        const char *setting;
        const char *url; // null: refused
    };
    const Case cases[] = {
        {"https://nominatim.openstreetmap.org/", "https://nominatim.openstreetmap.org/"},
        {" https://geo.example.org/base ", "https://geo.example.org/base/"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"http://[::1]:8080/geo/", "http://[::1]:8080/geo/"},
        {"", nullptr},
        {"   ", nullptr},
        {"http://geo.example.org/", nullptr},
        {"http://localhost:8080/", nullptr},
        {"ftp://geo.example.org/", nullptr},
        {"https://user:secret@geo.example.org/", nullptr},
        {"https://geo.example.org/?key=1", nullptr},
        {"geo.example.org", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        const std::optional<QUrl> url = WebPlaceNamer::usableServer(QString::fromUtf8(c.setting));
        EXPECT_EQ(url.has_value(), c.url != nullptr);
        if (url && c.url) {
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.url));
        }
    }
    EXPECT_EQ(WebPlaceNamer::acceptLanguage(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("de-DE, de;q=0.9"));
}

// A loopback geocoder whose answer each test sets; it can hold an answer until released.
struct Geocoder {
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    Reply reply = Reply::json(200, R"({"address":{"city":"Berlin","state":"Berlin"}})");
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request &) {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return !holding; });
        return reply;
    }};
    ~Geocoder() { release(); }
    void answer(Reply r)
    {
        std::lock_guard lock(mutex);
        reply = std::move(r);
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    std::shared_ptr<WebPlaceNamer> namer()
    {
        return std::make_shared<WebPlaceNamer>(
            std::make_shared<CurlTransport>(),
            WebPlaceNamer::Options{*WebPlaceNamer::usableServer(server.url("/").toString()), QStringLiteral("fr-FR, fr;q=0.9"),
                                   std::chrono::milliseconds(0), 10});
    }
};

std::optional<QString> nameNow(PlaceNaming &namer, double lat, double lon)
{
    QFuture<std::optional<QString>> answer = namer.placeName(lat, lon);
    answer.waitForFinished();
    return resultOf(answer);
}

TEST(WebPlaceNamer, OneRequestOfTheReverseFormAndItsAnswers)
{
    Geocoder geocoder;
    const auto namer = geocoder.namer();
    EXPECT_EQ(nameNow(*namer, 52.52, 13.405), QStringLiteral("Berlin, Berlin"));
    ASSERT_EQ(geocoder.server.requestCount(), 1);
    const LoopbackHttpServer::Request sent = geocoder.server.requests()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path(), "/reverse");
    EXPECT_EQ(sent.query(), "format=jsonv2&lat=52.520&lon=13.405&zoom=10");
    EXPECT_EQ(sent.header("User-Agent"), QByteArray(WebPlaceNamer::userAgent));
    EXPECT_EQ(sent.header("Accept-Language"), QByteArray("fr-FR, fr;q=0.9"));
    EXPECT_EQ(nameNow(*namer, -33.8688, 151.2093), QStringLiteral("Berlin, Berlin"));
    EXPECT_EQ(geocoder.server.requests()[1].query(), "format=jsonv2&lat=-33.869&lon=151.209&zoom=10");

    struct Case {
        const char *what;
        Reply reply;
        const char *name;
    };
    const Case cases[] = {
        {"town only", Reply::json(200, R"({"address":{"town":"Hay-on-Wye"}})"), "Hay-on-Wye"},
        {"state only", Reply::json(200, R"({"address":{"state":"Bavaria"}})"), "Bavaria"},
        {"no address", Reply::json(200, R"({"place_id":1})"), nullptr},
        {"not JSON", Reply::text(200, "<html>busy</html>"), nullptr},
        {"status 500", Reply::json(500, R"({"address":{"city":"Berlin"}})"), nullptr},
        {"2 MiB body", Reply::json(200, R"({"address":{"city":"Big"},"pad":")" + QByteArray(2 << 20, 'x') + "\"}"),
         nullptr},
        {"cut connection", {200, {}, QByteArray(4000, 'x'), LoopbackHttpServer::Fault::reset}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        geocoder.answer(c.reply);
        EXPECT_EQ(nameNow(*namer, 1, 2), named(c.name));
    }
}

// A namer that answers what it is told, counting the questions.
struct ScriptedNamer : PlaceNaming {
    std::vector<std::optional<QString>> answers;
    int asked = 0;
    QFuture<std::optional<QString>> placeName(double, double) override
    {
        const std::optional<QString> answer = asked < int(answers.size()) ? answers[asked] : std::nullopt;
        ++asked;
        return QtFuture::makeReadyFuture(answer);
    }
};

TEST(PlaceNameCache, KeepsNamesByRoundedCoordinateAndAsksAgainAfterNothing)
{
    auto scripted = std::make_shared<ScriptedNamer>();
    scripted->answers = {std::nullopt, QStringLiteral("Berlin")};
    PlaceNameCache cache(scripted);
    const auto a = *NoteLocation::make(52.52004, 13.40496, 10, Instant(0), std::nullopt, QStringLiteral("mac"));
    const auto b = *NoteLocation::make(52.51996, 13.40504, 10, Instant(0), std::nullopt, QStringLiteral("mac"));
    EXPECT_EQ(nameNow(cache, a.latitude, a.longitude), std::nullopt);
    EXPECT_EQ(nameNow(cache, a.latitude, a.longitude), QStringLiteral("Berlin")) << "nothing is not kept";
    EXPECT_EQ(nameNow(cache, b.latitude, b.longitude), QStringLiteral("Berlin"));
    EXPECT_EQ(scripted->asked, 2) << "equal to three decimals: one entry";
    EXPECT_EQ(PlaceNameCache::key(-0.5, 13.405), QStringLiteral("-0.500,13.405"));
}

// Counts the answers of the namer it wraps, once they have passed through it.
struct Watched : PlaceNaming {
    explicit Watched(std::shared_ptr<PlaceNaming> inner) : inner(std::move(inner)) {}
    std::shared_ptr<PlaceNaming> inner;
    std::atomic<int> answered{0};
    QFuture<std::optional<QString>> placeName(double lat, double lon) override
    {
        return tovra::then(inner->placeName(lat, lon), [this](QFuture<std::optional<QString>> f) {
            const std::optional<QString> answer = resultOf(f);
            ++answered;
            return answer;
        });
    }
};

// Fixes on demand.
struct ScriptedFixer : LocationFixing {
    std::function<QFuture<LocationFix>()> next;
    QFuture<LocationFix> currentFix() override { return next(); }
};

TEST(NoteLocator, LateOrBlankNamesLeaveNoPlaceAndLateOnesStillFillTheCache)
{
    auto clock = std::make_shared<FakeLocationClock>();
    Geocoder geocoder;
    auto watched = std::make_shared<Watched>(std::make_shared<PlaceNameCache>(geocoder.namer()));
    auto fixer = std::make_shared<ScriptedFixer>();
    fixer->next = [&] { return QtFuture::makeReadyFuture(LocationFix{52.52, 13.405, 20, clock->at}); };
    const NoteLocator locator(fixer, watched, QStringLiteral("mac"), std::chrono::seconds(5), clock);

    // The geocoder takes longer than five seconds: no place.
    geocoder.hold();
    QFuture<NoteLocation> late = locator.locate();
    for (int i = 0; i < 3000 && geocoder.server.requestCount() == 0; ++i)
        QThread::msleep(10);
    clock->advance(4.9);
    EXPECT_FALSE(late.isFinished());
    clock->advance(0.1);
    ASSERT_TRUE(settle(late));
    EXPECT_EQ(resultOf(late).place, std::nullopt);
    EXPECT_EQ(resultOf(late).accuracy, 100);
    // Its answer arrives later and serves the next request without asking.
    geocoder.release();
    for (int i = 0; i < 3000 && watched->answered == 0; ++i)
        QThread::msleep(10);
    QFuture<std::optional<QString>> again = locator.name(resultOf(late));
    ASSERT_TRUE(again.isFinished()) << "answered from the cache";
    EXPECT_EQ(resultOf(again), QStringLiteral("Berlin, Berlin"));
    EXPECT_EQ(geocoder.server.requestCount(), 1);

    // A blank answer is no place.
    auto blank = std::make_shared<ScriptedNamer>();
    blank->answers = {QStringLiteral(" \n\t ")};
    const NoteLocator blankLocator(fixer, blank, QStringLiteral("mac"), std::chrono::seconds(5), clock);
    QFuture<NoteLocation> unnamed = blankLocator.locate();
    ASSERT_TRUE(settle(unnamed));
    EXPECT_EQ(resultOf(unnamed).place, std::nullopt);
}

TEST(NoteLocator, FixFailuresPassThroughAndRefusedValuesAreUnavailable)
{
    auto clock = std::make_shared<FakeLocationClock>();
    auto fixer = std::make_shared<ScriptedFixer>();
    const NoteLocator locator(fixer, std::make_shared<ScriptedNamer>(), QStringLiteral("mac"), std::chrono::seconds(5),
                              clock);
    struct Case {
        const char *what;
        std::function<QFuture<LocationFix>()> fix;
        LocationError::Kind kind;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto failing = [](LocationError::Kind kind) {
        return [kind] {
            QPromise<LocationFix> promise;
            promise.start();
            promise.setException(std::make_exception_ptr(LocationError(kind)));
            promise.finish();
            return promise.future();
        };
    };
    auto fixing = [&](LocationFix fix) { return [fix] { return QtFuture::makeReadyFuture(fix); }; };
    const Case cases[] = {
        {"denied", failing(LocationError::Kind::denied), LocationError::Kind::denied},
        {"restricted", failing(LocationError::Kind::restricted), LocationError::Kind::restricted},
        {"not a number", fixing({nan, 1, 10, clock->at}), LocationError::Kind::unavailable},
        {"out of range", fixing({91, 1, 10, clock->at}), LocationError::Kind::unavailable},
        {"too inaccurate", fixing({1, 1, 2e7, clock->at}), LocationError::Kind::unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fixer->next = c.fix;
        QFuture<NoteLocation> located = locator.locate();
        ASSERT_TRUE(settle(located));
        EXPECT_EQ(failure(located), c.kind);
    }
}

} // namespace
