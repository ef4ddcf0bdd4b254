// The calendar sync beside its floors, same work in the same run:
// - a complete refresh of one Google connection (4 calendars x 1,250 events, pages of 250) from the
//   service model on 127.0.0.1, beside the same pages (calendar list and events) fetched with raw
//   libcurl plus the store's writes of the same result (calendars, events, connection status);
// - the service's list of one day (40 events among 5,000) beside the store's range read alone;
// - the agenda's day switch (AgendaBenchmark.cpp);
// - the Calendar window's day switch, and 5,000 events over 50 (CalendarPageBenchmark.cpp).
// Lines: `name: ratio (figure ms, floor ms)` and the target.
#include "AgendaBenchmark.h"
#include "CalendarPageBenchmark.h"
#include "BenchSupport.h"

#include "SyncTestSupport/CalendarServiceModels.h"
#include "SyncTestSupport/LoopbackHttpServer.h"

#include "TovraAuth/Keychain/TokenVault.h"
#include "TovraCalendarModel/CalendarFormats.h"
#include "TovraCalendarModel/CalendarReconcile.h"
#include "TovraCalendarSync/CalendarSync.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreCalendar.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/CurlTransport.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QTemporaryDir>

#include <curl/curl.h>

#include <cstring>
#include <random>

using namespace tovra;

namespace {

// Serves as the clock of the stores, the sync and the adapter, and as the timestamp of the rows
// made here, so the refresh window and the listed day are the same on whatever date the benchmark
// runs.
const Instant benchNow{1714564800}; // 2024-05-01T12:00:00Z
constexpr int calendarCount = 4;
constexpr int eventsPerCalendar = 1250;

// Stands in for the sign-in: the adapter gets "tok" at once, so no token exchange enters the
// refresh's time. The floor's raw requests send the same word in their Authorization header.
struct FixedToken final : AccessTokenSource {
    QString accessToken() override { return QStringLiteral("tok"); }
    void invalidate() override {}
};

// Holds nothing and keeps nothing. CalendarSync needs a vault to be built, but the refresh gets
// its adapters from `adapterOverride`, which hands them a FixedToken instead.
struct NoVault final : TokenVault {
    std::optional<OAuthTokens> tokens(const QString &) override { return std::nullopt; }
    void store(const OAuthTokens &, const QString &) override {}
    bool replace(const OAuthTokens &, const QString &) override { return false; }
    void remove(const QString &) override {}
};

using bench::settle;

// Quotes and escapes a text as a JSON string. QJsonDocument takes an array or an object at its
// top, so the text goes in as a one-element array and the brackets are cut off: `a"b` becomes
// `["a\"b"]`, then `"a\"b"`, its own quotes kept.
QByteArray jsonText(const QString &text) { return QJsonDocument::fromVariant(QVariantList{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1); }

// The Z is a quoted literal in the format and converts nothing, so the date-time written here has
// to be in UTC already.
QString isoText(Instant at) { return at.toDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

// libcurl's write callback; `out` is the QByteArray set as CURLOPT_WRITEDATA. It can be called
// several times for one body, hence the append, and it must return the number of bytes it was
// given: any other count makes libcurl abort the transfer.
std::size_t collect(char *data, std::size_t size, std::size_t count, void *out)
{
    static_cast<QByteArray *>(out)->append(data, qsizetype(size * count));
    return size * count;
}

// A new, empty store in its own folder. The order of the members matters: `dir` is made first
// because the store opens a file in it, and is destroyed last, so the folder is removed after the
// store is gone.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3")), [] { return benchNow; });
};

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList corpus = bench::fortunes();
    // One seeded generator feeds the titles of all the parts in turn, so adding or removing a
    // title() call changes the titles of everything made after it.
    std::mt19937 rng(11);
    auto title = [&] {
        // Without this an empty corpus would ask for a number between 0 and -1, which the
        // distribution does not allow.
        if (corpus.isEmpty())
            return QStringLiteral("Meeting");
        return corpus[std::uniform_int_distribution<qsizetype>(0, corpus.size() - 1)(rng)].split(QLatin1Char('\n')).first().left(120);
    };

    // ---- refresh
    GoogleCalendarModel model;
    // 1,250 events at 250 a page make 5 pages for each calendar, 20 event pages in all.
    model.eventPageSize = 250;
    const DateInterval window = CalendarWindow::around(benchNow, QTimeZone::utc());
    for (int c = 0; c < calendarCount; ++c) {
        const QString id = QStringLiteral("cal%1").arg(c);
        model.addCalendar(id, "{\"id\":\"" + id.toUtf8() + "\",\"summary\":" + jsonText(title()) + ",\"selected\":true}");
        for (int i = 0; i < eventsPerCalendar; ++i) {
            // Within one calendar the starts lie two hours apart, and each calendar is shifted by
            // its number of hours. The last event of the last calendar starts 1249 * 2 + 3 = 2,501
            // hours, about 104 days, after the window's start. Each lasts half an hour.
            const Instant start = window.start.adding(3600.0 * (i * 2 + c));
            model.addEvent(id, "{\"id\":\"e" + QByteArray::number(i) + "\",\"summary\":" + jsonText(title())
                                   + ",\"etag\":\"\\\"1\\\"\",\"start\":{\"dateTime\":\"" + isoText(start).toUtf8()
                                   + "\"},\"end\":{\"dateTime\":\"" + isoText(start.adding(1800)).toUtf8() + "\"}}");
        }
    }
    // The handler keeps a reference to the model, which therefore has to be declared before the
    // server and outlive it.
    LoopbackHttpServer server([&model](const LoopbackHttpServer::Request &r) { return model.handle(r); });
    const QUrl api = CalendarHosts::at(server.url("")).googleAPI;
    CurlTransport transport;
    NoVault vault;
    const CalendarConnection connection{CalendarSync::connectionID(CalendarProviderKind::google, "bench"),
                                        CalendarProviderKind::google, "bench", ConnectionStatus::connected,
                                        std::nullopt, std::nullopt};

    // The floor's pages (the calendar list, then each calendar's events) and what it stores, made once.
    std::vector<QByteArray> targets;
    std::vector<CalendarReconcile::Result> results;
    std::vector<CalendarInfo> calendarRows;
    std::vector<std::optional<QString>> cursors;
    {
        // This untimed pass through the adapter prepares the floor's data: the rows it will store
        // and, from the server's log, the exact request targets. The log is read before the first
        // measured refresh, as later requests would otherwise be fetched by the floor too.
        GoogleCalendarAdapter adapter(connection.id, std::make_shared<FixedToken>(), transport, [] { return benchNow; }, api);
        calendarRows = adapter.calendars();
        for (int c = 0; c < calendarCount; ++c) {
            const QString id = QStringLiteral("cal%1").arg(c);
            std::vector<EventPage> pages;
            std::optional<QString> token;
            // The first request carries no page token; each later one carries the token of the
            // page before, until a page names no next one. The cursor is then taken from the last
            // page.
            do {
                pages.push_back(adapter.events(id, window, std::nullopt, token));
                token = pages.back().nextPage;
            } while (token);
            cursors.push_back(pages.back().nextCursor);
            results.push_back(CalendarReconcile::complete(pages, window, {}, connection.id, id, QTimeZone::utc()));
        }
        for (const LoopbackHttpServer::Request &r : server.requests())
            targets.push_back(r.target);
    }

    // Measures one complete refresh into an empty library. Opening the store, building the sync
    // and saving the connection happen outside the timed lambda. `sync` is declared after
    // `library`, so it is destroyed before the store it refers to.
    auto refreshFigure = [&] {
        Library library;
        CalendarSync::Seams seams;
        seams.clock = [] { return benchNow; };
        seams.zone = [] { return QTimeZone::utc(); };
        seams.adapterOverride = [&](const CalendarConnection &c) -> std::shared_ptr<CalendarAdapter> {
            return std::make_shared<GoogleCalendarAdapter>(c.id, std::make_shared<FixedToken>(), transport,
                                                           [] { return benchNow; }, api);
        };
        CalendarSync sync(*library.store, transport, vault, std::move(seams));
        library.store->calendar().saveCalendarConnection(connection).waitForFinished();
        return bench::medianMillis(1, [&] { settle(sync.refresh(connection)); });
    };
    // The floor's library holds the connection, as the refresh's does. It makes the refresh's three
    // kinds of store writes: the calendars, each calendar's events, the connection's status.
    CalendarConnection refreshed = connection;
    refreshed.lastSuccess = benchNow;
    auto refreshFloor = [&] {
        Library library;
        library.store->calendar().saveCalendarConnection(connection).waitForFinished();
        return bench::medianMillis(1, [&] {
            // One handle serves all the targets, so libcurl can keep its connection open between
            // pages instead of connecting anew for each.
            CURL *curl = curl_easy_init();
            for (const QByteArray &target : targets) {
                QByteArray body;
                // The target begins with its own slash, so the one at the end of the server's
                // address is stripped to avoid a double slash.
                const QByteArray url = server.url("").toEncoded(QUrl::StripTrailingSlash) + target;
                // libcurl does not copy the header list: it must stay alive until the transfer
                // ends, and is freed after each one.
                curl_slist *headers = curl_slist_append(nullptr, "Authorization: Bearer tok");
                curl_easy_setopt(curl, CURLOPT_URL, url.constData());
                curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
                curl_easy_perform(curl);
                curl_slist_free_all(headers);
            }
            curl_easy_cleanup(curl);
            // The fetched bodies are not parsed; what is stored was worked out beforehand, so the
            // floor contains transfer and writes but no JSON or reconciling. Each write is waited
            // for, which puts its full time inside the measurement.
            library.store->calendar().replaceCalendars(calendarRows, connection.id).waitForFinished();
            for (int c = 0; c < calendarCount; ++c)
                library.store->calendar()
                    .applyCalendarRefresh(results[std::size_t(c)], connection.id, QStringLiteral("cal%1").arg(c),
                                          cursors[std::size_t(c)], false, window.end)
                    .waitForFinished();
            library.store->calendar().updateCalendarConnectionStatus(refreshed).waitForFinished();
        });
    };
    // Seven runs each, taken in turns: on a shared machine the least is the run that other work
    // disturbed least, for the figure and the floor alike; the median shows the spread.
    std::vector<double> figures, floors;
    for (int run = 0; run < 7; ++run) {
        figures.push_back(refreshFigure());
        floors.push_back(refreshFloor());
    }
    // After sorting, the first entry is the least and entry 3 of the 7 the median. Figures and
    // floors are sorted apart, so a printed ratio need not come from two neighbouring runs.
    std::sort(figures.begin(), figures.end());
    std::sort(floors.begin(), floors.end());
    const double refresh = figures.front(), refreshBase = floors.front();
    const double refreshMedian = figures[figures.size() / 2], baseMedian = floors[floors.size() / 2];
    std::printf("calendar_refresh_vs_floor: %.3f (%.1f ms, %.1f ms) target <= 1.5; median %.3f (%.1f ms, %.1f ms)\n",
                refresh / refreshBase, refresh, refreshBase, refreshMedian / baseMedian, refreshMedian, baseMedian);
    // "bench-calendar refresh" stops here.
    if (argc > 1 && std::strcmp(argv[1], "refresh") == 0)
        return 0;

    // ---- one day's list
    Library library;
    CalendarSync::Seams seams;
    seams.clock = [] { return benchNow; };
    seams.zone = [] { return QTimeZone::utc(); };
    CalendarSync sync(*library.store, transport, vault, std::move(seams));
    library.store->calendar().saveCalendarConnection(connection).waitForFinished();
    library.store->calendar().replaceCalendars({CalendarInfo(connection.id, "day", "Day", std::nullopt, true)}, connection.id).waitForFinished();
    CalendarReconcile::Result many;
    const LocalDate first = LocalDate::in(benchNow, QTimeZone::utc());
    // 40 events a day fill 125 days. They start at 08:00 and then every ten minutes, the last at
    // 14:30, and last 15 minutes, so none reaches into the next day and a day's count stays
    // exactly 40.
    for (int i = 0; i < 5000; ++i) {
        const Instant start = first.addingDays(i / 40).instant(8, 0, QTimeZone::utc()).adding(600.0 * (i % 40));
        many.upserts.emplace_back(connection.id, QStringLiteral("day"), QStringLiteral("d%1").arg(i), std::nullopt,
                                  std::nullopt, title(), EventTime::timed(start, start.adding(900)), EventStatus::confirmed,
                                  std::nullopt, std::nullopt, std::nullopt, QStringList(), std::nullopt, std::nullopt,
                                  benchNow, std::nullopt);
    }
    library.store->calendar().applyCalendarRefresh(many, connection.id, QStringLiteral("day"), std::nullopt, false, std::nullopt).waitForFinished();
    // Day 60 of 0 to 124 holds events 2400 to 2439 and has thousands of others before and after
    // it, so the range read has to pick its rows out of the middle.
    const LocalDate day = first.addingDays(60);
    const Instant from = day.instant(0, 0, QTimeZone::utc()), to = day.addingDays(1).instant(0, 0, QTimeZone::utc());
    std::size_t listed = 0;
    // Both sides ask for the same day from midnight to midnight in UTC. The service's answer is
    // awaited with settle(), the store's by blocking on its result. `listed` keeps the count of
    // the latest run for the check below.
    const auto [dayFigure, dayFloor] = bench::interleavedMedians(
        31, [&] {
            QFuture<std::vector<CalendarEvent>> list = sync.events(day, QTimeZone::utc());
            settle(list);
            listed = list.result().size();
        },
        [&] { library.store->calendar().events(from, to, true, QTimeZone::utc()).result(); });
    std::printf("calendar_day_events_vs_read: %.3f (%.3f ms, %.3f ms) target <= 1.3\n", dayFigure / dayFloor, dayFigure,
                dayFloor);
    // Goes to stderr, so the figures on stdout keep their form. A different count would mean that
    // the ratio was measured on another amount of work than stated.
    if (listed != 40)
        std::fprintf(stderr, "warning: the day listed %zu events, not 40\n", listed);
    bench::agendaDaySwitch(title);
    bench::calendarPageDaySwitch(title);
    return 0;
}
