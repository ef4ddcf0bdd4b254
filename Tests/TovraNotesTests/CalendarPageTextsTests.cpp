// The Calendar window's texts: day and month titles whatever the zone, and the status line's
// precedence.
#include "TestSupport.h"

#include "TovraNotes/Views/CalendarPage/CalendarPageTexts.h"
#include "TovraNotes/Views/CalendarPage/MiniMonthView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <ctime>

namespace tovra::test::calendar_page_texts_tests {

// Every title and status line here is compared as literal text, so the locale is passed in rather
// than taken from the machine.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// A calendar day has no zone. A title built by way of an instant would slip to a neighbouring day
// in some zones.
TEST(CalendarPageTexts, DayTitlesAreTheSameOnBothSidesOfGMT)
{
    const LocalDate day = *LocalDate::make(2024, 3, 1);
    std::vector<QString> fulls;
    // These zones lie fourteen hours ahead of UTC and about ten behind it, so a shift in either
    // direction would change the day or the weekday.
    for (const char *zone : {"Pacific/Kiritimati", "America/Adak", "UTC"}) {
        ScopedEnv tz("TZ", QByteArray(zone));
        // The C library keeps the zone it last read, so a new TZ value takes effect for its local
        // time functions once tzset has run.
        tzset();
        fulls.push_back(CalendarDayText::full(day, english));
    }
    // The last ScopedEnv has left its scope here, so this makes the C library read TZ afresh and
    // the loop's last zone doesn't linger into later tests.
    tzset();
    EXPECT_EQ(fulls[0], QStringLiteral("Friday, March 1, 2024"));
    EXPECT_EQ(fulls[1], fulls[0]);
    EXPECT_EQ(fulls[2], fulls[0]);
    EXPECT_EQ(CalendarDayText::month(day, english), QStringLiteral("March 2024"));
    // The last day of the month gives the same title as the first, so a slip of one day would show
    // as April.
    EXPECT_EQ(CalendarDayText::month(*LocalDate::make(2024, 3, 31), english), QStringLiteral("March 2024"));
}

TEST(CalendarPageTexts, MonthTitlesFollowTheLocalesOrder)
{
    const LocalDate day = *LocalDate::make(2024, 3, 15);
    // One day is formatted under each locale. Chinese, Japanese, Korean and Hungarian put the year
    // before the month. In the Thai row a Buddhist year would read 2567 instead of 2024.
    const struct {
        QLocale locale;
        const char *title;
    } rows[] = {{english, "March 2024"},
                {QLocale(QLocale::German, QLocale::Germany), "M\u00E4rz 2024"},
                {QLocale(QLocale::Japanese, QLocale::Japan), "2024\u5E743\u6708"},
                {QLocale(QLocale::Chinese, QLocale::China), "2024\u5E743\u6708"},
                {QLocale(QLocale::Korean, QLocale::SouthKorea), "2024\uB144 3\uC6D4"},
                {QLocale(QLocale::Hungarian, QLocale::Hungary), "2024. m\u00E1rcius"},
                // The grid beside it is Gregorian: so is the title's year.
                {QLocale(QLocale::Thai, QLocale::Thailand), "\u0E21\u0E35\u0E19\u0E32\u0E04\u0E21 2024"}};
    // The titles are narrow literals read back as UTF-8. The locale's name is printed on a
    // mismatch, since the failing row is otherwise hard to tell.
    for (const auto &row : rows)
        EXPECT_EQ(CalendarDayText::month(day, row.locale), QString::fromUtf8(row.title)) << qPrintable(row.locale.name());
}

TEST(CalendarPageTexts, StatusPrecedence)
{
    const Instant now(1.7e9);
    // The account string fills both the id and the account, so a connection can be recognised by
    // its address in the expected texts.
    auto connection = [](const QString &account, ConnectionStatus status, std::optional<Instant> success = {}) {
        return CalendarConnection{account, CalendarProviderKind::google, account, status, success, std::nullopt};
    };
    const auto ok = connection(QStringLiteral("ok@x"), ConnectionStatus::connected, now.adding(-60));
    const auto expiredA = connection(QStringLiteral("a@x"), ConnectionStatus::needsReconnect);
    const auto expiredB = connection(QStringLiteral("b@x"), ConnectionStatus::needsReconnect);
    const auto failingNew = connection(QStringLiteral("f@x"), ConnectionStatus::failing);
    // Its last success lies 300 seconds before now, which the status line words as "from 5 minutes
    // ago".
    const auto failingOld = connection(QStringLiteral("g@x"), ConnectionStatus::failing, now.adding(-300));
    using Kind = CalendarStatus::Kind;
    struct Case {
        const char *name;
        std::vector<CalendarConnection> connections;
        bool refreshing;
        std::optional<Instant> last;
        CalendarStatus expected;
    };
    // The rows step down the precedence: sign-in, failing, refreshing, updated. Each of the upper
    // rows also meets the conditions of a lower one. The sign-in row, for example, holds a failing
    // connection ahead of the expired ones and is refreshing too, yet a@x is named. Among equals
    // the first in the list is named, as f@x is before g@x.
    const std::vector<Case> cases{
        {"nothing", {}, false, std::nullopt, {}},
        {"sign-in wins, first named", {ok, failingNew, expiredA, expiredB}, true, now,
         {Kind::signIn, QStringLiteral("a@x needs you to sign in again. Showing its saved events."), QStringLiteral("a@x")}},
        {"failing, never succeeded", {ok, failingNew, failingOld}, true, now,
         {Kind::failing, QStringLiteral("Couldn't refresh f@x; showing saved events."), {}}},
        {"failing since", {failingOld}, false, now,
         {Kind::failing, QStringLiteral("Couldn't refresh g@x; showing saved events from 5 minutes ago."), {}}},
        {"refreshing", {ok}, true, now.adding(-60), {Kind::refreshing, QStringLiteral("Refreshing calendars\u2026"), {}}},
        {"updated", {ok}, false, now.adding(-60), {Kind::updated, QStringLiteral("Calendars updated 1 minute ago"), {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CalendarStatus::of(c.connections, c.refreshing, c.last, now, english), c.expected);
    }
}

TEST(MiniMonth, SixWeeksPagingAndPicking)
{
    // April 2024 starts on a Monday.
    const LocalDate today = *LocalDate::make(2024, 4, 10);
    // The same day is passed as the selected day and as today, so one cell carries both marks.
    MiniMonthView month(MonthGrid(today, Weekday::monday), today, today, nullptr, english);
    EXPECT_EQ(month.title()->text(), QStringLiteral("April 2024"));
    EXPECT_EQ(month.cell(0)->text(), QStringLiteral("1"));
    // Six weeks of seven days give cells 0 to 41. April fills 0 to 29, so cell 30 is 1 May and
    // cell 41 is 12 May.
    EXPECT_EQ(month.cell(41)->text(), QStringLiteral("12")); // 12 May
    QStringList names;
    for (int column = 0; column < 7; ++column)
        names << month.weekdayLabel(column)->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                  QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                  QStringLiteral("Sun")}));
    EXPECT_EQ(month.weekdayLabel(6)->accessibleName(), QStringLiteral("Sunday"));
    // Selected and today: one label with ", today" at its end.
    EXPECT_EQ(month.cell(9)->accessibleName(), QStringLiteral("Wednesday, April 10, 2024, today"));
    // With the 1st in cell 0, the 10th is in cell 9.
    EXPECT_TRUE(month.cell(9)->isChecked());

    // A click on May's day picks it; the month shown is the page's business.
    std::vector<LocalDate> picked;
    QObject::connect(&month, &MiniMonthView::daySelected, [&](LocalDate day) { picked.push_back(day); });
    // Cell 40 is ten cells after 1 May in cell 30, so it is 11 May.
    month.cell(40)->click();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], *LocalDate::make(2024, 5, 11));
    // A grid made from any day of a month reports the month's first day, and picking a day of May
    // leaves April on show.
    EXPECT_EQ(month.grid().month(), *LocalDate::make(2024, 4, 1));

    // Paging keeps the selection and the first weekday; January goes back to December.
    month.setGrid(MonthGrid(*LocalDate::make(2024, 1, 15), Weekday::monday));
    month.previousButton()->click();
    EXPECT_EQ(month.grid().month(), *LocalDate::make(2023, 12, 1));
    EXPECT_EQ(month.grid().firstWeekday(), Weekday::monday);
    EXPECT_EQ(month.title()->text(), QStringLiteral("December 2023"));
    // The click on 11 May set this selection. Neither the new grid nor the paging has moved it,
    // although that day is outside the month shown.
    EXPECT_EQ(month.selected(), *LocalDate::make(2024, 5, 11));
    month.nextButton()->click();
    EXPECT_EQ(month.grid().month(), *LocalDate::make(2024, 1, 1));
}

} // namespace tovra::test::calendar_page_texts_tests
