#include "../TovraTasksTests/TaskTestSupport.h"

#include "TovraCalendarModel/CalendarReconcile.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;

namespace {

const QString kConn = QStringLiteral("g1");
const QString kCal = QStringLiteral("work");

CalendarEvent reconcileEvent(const char *id, EventTime time = EventTime::timed(at("2026-03-02T10:00:00Z"), at("2026-03-02T11:00:00Z")),
                    const char *title = "Meeting")
{
    return CalendarEvent(kConn, kCal, QString::fromLatin1(id), std::nullopt, std::nullopt, QString::fromLatin1(title),
                         time, EventStatus::confirmed, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
                         std::nullopt, at("2026-03-01T00:00:00Z"), std::nullopt);
}

QString key(const char *id)
{
    return CalendarEvent::makeKey(kConn, kCal, QString::fromLatin1(id));
}

EventPage page(std::vector<CalendarEvent> events, QStringList removed = {}, QStringList cancelled = {},
               QStringList skipped = {})
{
    EventPage p(std::move(events), std::move(removed));
    p.cancelled = std::move(cancelled);
    p.skipped = std::move(skipped);
    return p;
}

QStringList keysOf(const std::vector<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out << e.key;
    return out;
}

} // namespace

TEST(CalendarReconcile, IncrementalFolding)
{
    EXPECT_EQ(CalendarReconcile::incremental({}, kConn, kCal), CalendarReconcile::Result());

    // The same event twice: one upsert, the later copy, at the first position.
    auto r = CalendarReconcile::incremental({page({reconcileEvent("a", {}, "old"), reconcileEvent("b")}), page({reconcileEvent("a", {}, "new")})}, kConn, kCal);
    EXPECT_EQ(keysOf(r.upserts), (QStringList{key("a"), key("b")}));
    EXPECT_EQ(r.upserts[0].title, QStringLiteral("new"));

    // Events and removals on one page: removals win and name the series.
    r = CalendarReconcile::incremental({page({reconcileEvent("a")}, {"a"})}, kConn, kCal);
    EXPECT_TRUE(r.upserts.empty());
    EXPECT_EQ(r.removedKeys, QStringList{key("a")});
    EXPECT_EQ(r.removedSeries, QStringList{"a"});

    // Removed on page 1, back on page 2: an upsert and no series removal.
    r = CalendarReconcile::incremental({page({}, {"a"}), page({reconcileEvent("a")})}, kConn, kCal);
    EXPECT_EQ(keysOf(r.upserts), QStringList{key("a")});
    EXPECT_TRUE(r.removedKeys.isEmpty());
    EXPECT_TRUE(r.removedSeries.isEmpty());

    // Removed and cancelled on one page: cancelled only.
    r = CalendarReconcile::incremental({page({}, {"a"}, {"a"})}, kConn, kCal);
    EXPECT_EQ(r.cancelledKeys, QStringList{key("a")});
    EXPECT_TRUE(r.removedKeys.isEmpty());
    EXPECT_TRUE(r.removedSeries.isEmpty());

    // Cancelled after its event: the data stays with the status changed.
    r = CalendarReconcile::incremental({page({reconcileEvent("a")}), page({}, {}, {"a"})}, kConn, kCal);
    ASSERT_EQ(r.upserts.size(), 1u);
    EXPECT_TRUE(r.upserts[0].isCancelled());
    EXPECT_TRUE(r.cancelledKeys.isEmpty());
    // Cancelled before its event: the later event replaces the state and keeps its status.
    r = CalendarReconcile::incremental({page({}, {}, {"a"}), page({reconcileEvent("a")})}, kConn, kCal);
    ASSERT_EQ(r.upserts.size(), 1u);
    EXPECT_FALSE(r.upserts[0].isCancelled());

    // A removal repeated on two pages names the series twice; skipped IDs report nothing.
    r = CalendarReconcile::incremental({page({}, {"s"}), page({}, {"s"}, {}, {"x"})}, kConn, kCal);
    EXPECT_EQ(r.removedSeries, (QStringList{"s", "s"}));
    EXPECT_EQ(r.removedKeys, QStringList{key("s")});
}

TEST(CalendarReconcile, CompleteFetchRemovesWhatTheWindowNoLongerHas)
{
    const QTimeZone ny = zone("America/New_York");
    const DateInterval window = CalendarWindow::around(at("2026-03-02T17:00:00Z"), ny);
    const LocalDate firstDay = LocalDate::in(window.start, ny);
    CalendarEvent alreadyRemoved = reconcileEvent("removedBefore");
    alreadyRemoved.removedAt = at("2026-02-01T00:00:00Z");
    const std::vector<CalendarEvent> cached = {
        reconcileEvent("kept"),
        reconcileEvent("gone"),
        reconcileEvent("firstDay", EventTime::allDay(firstDay, firstDay.addingDays(1))),
        reconcileEvent("startedBefore", EventTime::timed(window.start.adding(-1), window.start.adding(3600))),
        reconcileEvent("beyond", EventTime::timed(window.end, window.end.adding(3600))),
        reconcileEvent("cancelledNoData"),
        reconcileEvent("skipped"),
        alreadyRemoved,
    };
    const auto r = CalendarReconcile::complete({page({reconcileEvent("kept")}, {}, {"cancelledNoData"}, {"skipped"})}, window,
                                               cached, kConn, kCal, ny);
    EXPECT_EQ(keysOf(r.upserts), QStringList{key("kept")});
    EXPECT_EQ(r.cancelledKeys, QStringList{key("cancelledNoData")});
    EXPECT_EQ(r.removedKeys, (QStringList{key("gone"), key("firstDay")}));
    EXPECT_TRUE(r.removedSeries.isEmpty());

    // No pages at all: every live cached event that starts in the window goes.
    const auto empty = CalendarReconcile::complete({}, window, cached, kConn, kCal, ny);
    EXPECT_EQ(empty.removedKeys, (QStringList{key("kept"), key("gone"), key("firstDay"), key("cancelledNoData"), key("skipped")}));
}
