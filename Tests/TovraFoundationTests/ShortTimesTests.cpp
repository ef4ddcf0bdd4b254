/*
 * Checks that short times and date-times leave out seconds in three locales, and that
 * withoutSeconds() edits a format pattern directly.
 */
#include "TovraFoundation/ShortTimes.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

namespace tovra {
namespace {

// The C locale is what a session without LANG gets; its short forms carry seconds.
TEST(ShortTimes, NoLocaleShowsSeconds)
{
    // The second is 9 because "09" appears in neither the hour nor the minute, so finding it in
    // the output can only mean that seconds were shown.
    const QTime time(14, 5, 9);
    const QDateTime moment(QDate(2026, 3, 4), time, Qt::UTC);
    struct Case {
        QLocale locale;
        const char *time;
        const char *dateTime;
    };
    const Case cases[] = {
        {QLocale::c(), "14:05", "4 Mar 2026 14:05"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2:05 PM", "3/4/26 2:05 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "14:05", "04.03.26 14:05"},
    };
    for (const Case &c : cases) {
        const QString name = c.locale.name();
        EXPECT_EQ(shortTime(c.locale, time), QString::fromUtf8(c.time)) << name.toStdString();
        EXPECT_EQ(shortDateTime(c.locale, moment), QString::fromUtf8(c.dateTime)) << name.toStdString();
        EXPECT_FALSE(shortTime(c.locale, time).contains(QStringLiteral("09"))) << name.toStdString();
    }
    // Only ":ss" goes; the literal text around it, including ".zzz", stays.
    EXPECT_EQ(withoutSeconds(QStringLiteral("HH:mm:ss.zzz")), QStringLiteral("HH:mm.zzz"));
}

} // namespace
} // namespace tovra
