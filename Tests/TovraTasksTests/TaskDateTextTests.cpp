/*
 * Checks the short wording of a due date against a fixed "now", a time zone and a locale. Near
 * days get a relative word or a weekday name, and days further off get a date in the locale's
 * style.
 */
#include "TovraFoundation/ISODate.h"
#include "TovraTasks/TaskDateText.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

TEST(TaskDateText, ShortTextRelativeToNow)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone zone("Europe/Berlin");
    const Instant now = *ISODate::parse(QStringLiteral("2026-03-10T22:30:00Z")); // Tuesday 10 March, 23:30 in Berlin
    // Takes month, day and then an optional year. The result of make is dereferenced unchecked, so
    // pass real calendar dates only.
    const auto day = [](int m, int d, int y = 2026) { return When::date(*LocalDate::make(y, m, d), QStringLiteral("Europe/Berlin")); };
    struct Case {
        When when;
        const char *text;
    };
    // Distance is counted in calendar days: the 11th is "Tomorrow" though it starts half an hour
    // after now. Weekday names run to the 16th, six days ahead; the 17th is a Tuesday like today,
    // so it gets a date. The instant 13:05 UTC reads as 2:05 PM because Berlin is an hour ahead.
    const std::vector<Case> cases{
        {day(3, 9), "Yesterday"},
        {day(3, 10), "Today"},
        {day(3, 11), "Tomorrow"},
        {day(3, 12), "Thursday"},
        {day(3, 16), "Monday"},
        {day(3, 17), "Mar 17"},
        {day(1, 2, 2027), "Jan 2, 2027"},
        {When::instant(*ISODate::parse(QStringLiteral("2026-03-10T13:05:00Z")), QStringLiteral("Europe/Berlin")),
         "Today 2:05\u202fPM"},
    };
    for (const Case &c : cases) {
        const QString text = TaskDateText::shortText(c.when, now, zone, english);
        // Locale data may put a narrow no-break space or a plain one before PM, so either is
        // accepted.
        EXPECT_TRUE(text == QString::fromUtf8(c.text) || text == QString::fromUtf8(c.text).replace(QChar(0x202F), QLatin1Char(' ')))
            << qPrintable(text) << " for " << c.text;
    }

    // A day further off is written in the locale's order and words, this year's without the year.
    struct Localized {
        QLocale locale;
        When when;
        const char *text;
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale french(QLocale::French, QLocale::France);
    // The last row pins that relative words stay English even under a German locale.
    const std::vector<Localized> localized{
        {german, day(3, 17), "17. März"},
        {french, day(3, 17), "17 mars"},
        {german, day(1, 2, 2027), "2. Jan. 2027"},
        {french, day(1, 2, 2027), "2 janv. 2027"},
        {german, day(3, 9), "Yesterday"},
    };
    for (const Localized &c : localized)
        EXPECT_EQ(TaskDateText::shortText(c.when, now, zone, c.locale), QString::fromUtf8(c.text))
            << qPrintable(c.locale.name());
}

} // namespace
