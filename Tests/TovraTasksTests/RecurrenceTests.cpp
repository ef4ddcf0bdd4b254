/*
 * Checks recurrence rules: which ones are valid, how they are written to and read from JSON, and
 * how they are put into English. A rule joins a frequency, an interval, a mode and an end, and the
 * short aliases keep the case tables readable. The constructor accepts rules that isValid then
 * refuses, while reading JSON gives nothing at all for a bad rule. The last test covers choosing a
 * frequency from a word and a day.
 */
#include "TaskTestSupport.h"

#include "TovraTasks/Recurrence.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::testing;
using Rule = RecurrenceRule;
using F = RecurrenceRule::Frequency;
using E = RecurrenceRule::End;
using M = RecurrenceRule::Mode;

namespace {

// Decodes first and then reads the rule, so the cases can also hold well-formed JSON that isn't an
// object, such as an array or a plain string.
std::optional<Rule> read(const char *json)
{
    return Rule::fromJSON(JSONValue::decode(QByteArray(json)));
}

} // namespace

TEST(RecurrenceRule, ValidityLimits)
{
    struct Case {
        const char *name;
        // Built directly, so out-of-range parts reach isValid. A yearly date needs to exist in
        // some year only: February 29 passes, February 30 and April 31 don't. An end date long
        // past is still valid, as the check doesn't look at the current day.
        Rule rule;
        bool valid;
    } cases[] = {
        {"interval 999", Rule(F::daily(), 999, M::schedule, E::never()), true},
        {"interval 1000", Rule(F::daily(), 1000, M::schedule, E::never()), false},
        {"weekly empty", Rule(F::weekly({}), 1, M::schedule, E::never()), false},
        {"monthly 31", Rule(F::monthly(31), 1, M::schedule, E::never()), true},
        {"monthly 32", Rule(F::monthly(32), 1, M::schedule, E::never()), false},
        {"monthly 0", Rule(F::monthly(0), 1, M::schedule, E::never()), false},
        {"yearly 2/29", Rule(F::yearly(2, 29), 1, M::schedule, E::never()), true},
        {"yearly 2/30", Rule(F::yearly(2, 30), 1, M::schedule, E::never()), false},
        {"yearly 4/31", Rule(F::yearly(4, 31), 1, M::schedule, E::never()), false},
        {"yearly 13/1", Rule(F::yearly(13, 1), 1, M::schedule, E::never()), false},
        {"count 0", Rule(F::daily(), 1, M::schedule, E::times(0)), false},
        {"count 1", Rule(F::daily(), 1, M::schedule, E::times(1)), true},
        {"until long ago", Rule(F::weekdays(), 1, M::afterCompletion, E::until(day(1, 1, 1))), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rule.isValid(), c.valid);
    }
    // An interval below 1 is raised to 1 by the constructor, so isValid can't see it and the table
    // has no such row. JSON is stricter: intervals of 0 and -1 are refused there.
    EXPECT_EQ(Rule(F::daily(), 0, M::schedule, E::never()).interval, 1);
    EXPECT_EQ(Rule(F::daily(), -3, M::schedule, E::never()).interval, 1);
}

TEST(RecurrenceRule, JSONRoundTripsEveryValidShape)
{
    // Covers each kind of frequency, end and mode. The checks on exact text below pick rules by
    // index, so new rules should go at the end.
    const Rule rules[] = {
        Rule(F::daily(), 3, M::schedule, E::never()),
        Rule(F::weekdays(), 1, M::afterCompletion, E::times(5)),
        Rule(F::weekly({Weekday::sunday, Weekday::monday, Weekday::thursday}), 2, M::schedule,
             E::until(day(2026, 12, 31))),
        Rule(F::monthly(31), 1, M::schedule, E::never()),
        Rule(F::yearly(2, 29), 4, M::afterCompletion, E::never()),
    };
    for (const Rule &r : rules) {
        SCOPED_TRACE(r.summary().toStdString());
        // Goes through the encoded bytes and not just the JSON value, so writing and parsing the
        // text are covered as well.
        EXPECT_EQ(Rule::fromJSON(JSONValue::decode(r.json().encoded())), r);
    }
    // The exact bytes fix the key order, which is alphabetical, and the weekday numbers, which run
    // from Monday as 1 to Sunday as 7. The days come out ascending although Sunday was given
    // first.
    EXPECT_EQ(rules[2].json().encoded(),
              QByteArray(R"({"days":[1,4,7],"frequency":"weekly","interval":2,"mode":"schedule","until":"2026-12-31"})"));
    EXPECT_EQ(rules[4].json().encoded(),
              QByteArray(R"({"day":29,"frequency":"yearly","interval":4,"mode":"afterCompletion","month":2})"));
}

TEST(RecurrenceRule, JSONReadingRules)
{
    struct Case {
        const char *json;
        // nullopt means the whole rule is refused; there is no partial result. 2.0 is a whole
        // number and passes while 2.5 doesn't, and names must match in case. Repeated weekdays
        // merge, so [1,4,4] is Monday and Thursday, but one bad weekday spoils the list. A null
        // end counts as absent, whereas giving both until and count is refused. Members the
        // frequency doesn't use are ignored, even a "day" of 99 on a daily rule.
        std::optional<Rule> expected;
    } cases[] = {
        {R"({"frequency":"daily","interval":2.0,"mode":"schedule"})", Rule(F::daily(), 2, M::schedule, E::never())},
        {R"({"frequency":"daily","interval":2.5,"mode":"schedule"})", std::nullopt},
        {R"({"frequency":"daily","interval":0,"mode":"schedule"})", std::nullopt},
        {R"({"frequency":"daily","interval":-1,"mode":"schedule"})", std::nullopt},
        {R"({"frequency":"daily","interval":"2","mode":"schedule"})", std::nullopt},
        {R"({"frequency":"daily","mode":"schedule"})", std::nullopt},
        {R"({"frequency":"daily","interval":1000,"mode":"schedule"})", std::nullopt},
        {R"({"frequency":"Daily","interval":1,"mode":"schedule"})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"Schedule"})", std::nullopt},
        {R"({"frequency":"daily","interval":1})", std::nullopt},
        {R"({"frequency":"weekly","interval":1,"mode":"schedule","days":[1,4,4]})",
         Rule(F::weekly({Weekday::monday, Weekday::thursday}), 1, M::schedule, E::never())},
        {R"({"frequency":"weekly","interval":1,"mode":"schedule","days":[1,8]})", std::nullopt},
        {R"({"frequency":"weekly","interval":1,"mode":"schedule","days":[1,"2"]})", std::nullopt},
        {R"({"frequency":"weekly","interval":1,"mode":"schedule","days":[]})", std::nullopt},
        {R"({"frequency":"weekly","interval":1,"mode":"schedule"})", std::nullopt},
        {R"({"frequency":"monthly","interval":1,"mode":"schedule","day":true})", std::nullopt},
        {R"({"frequency":"yearly","interval":1,"mode":"schedule","day":1})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","until":"2026-03-02","count":3})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","until":null,"count":3})",
         Rule(F::daily(), 1, M::schedule, E::times(3))},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","until":null,"count":null})",
         Rule(F::daily(), 1, M::schedule, E::never())},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","until":"2026-02-30"})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","until":"2026-3-2"})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","until":20260302})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","count":0})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","count":9e15})", std::nullopt},
        {R"({"frequency":"daily","interval":1,"mode":"schedule","day":99,"extra":[1]})",
         Rule(F::daily(), 1, M::schedule, E::never())},
        {R"([1,2])", std::nullopt},
        {R"("daily")", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // Comparing optionals covers both outcomes at once: a refused rule and a rule with wrong
        // parts each fail here.
        EXPECT_EQ(read(c.json), c.expected);
    }
}

TEST(RecurrenceRule, EnglishSummaries)
{
    // The locale is passed explicitly, so the expected text doesn't depend on the settings of the
    // machine running the test.
    const QLocale en(QStringLiteral("en_US"));
    struct Case {
        Rule rule;
        // The interval plays no part for weekdays, so 4 still reads "Every weekday", and weekday
        // names follow the order of the week rather than the order given. The note about a month's
        // last day starts at day 29, because every month has a day 28. The end is written before
        // the completion note.
        const char *expected;
    } cases[] = {
        {Rule(F::daily(), 1, M::schedule, E::never()), "Daily"},
        {Rule(F::daily(), 3, M::schedule, E::never()), "Every 3 days"},
        {Rule(F::weekdays(), 4, M::schedule, E::never()), "Every weekday"},
        {Rule(F::weekly({Weekday::friday, Weekday::monday}), 1, M::schedule, E::never()), "Weekly on Mon, Fri"},
        {Rule(F::weekly({Weekday::sunday}), 2, M::schedule, E::never()), "Every 2 weeks on Sun"},
        {Rule(F::monthly(28), 1, M::schedule, E::never()), "Monthly on day 28"},
        {Rule(F::monthly(29), 6, M::schedule, E::never()), "Every 6 months on day 29 (or the month's last day)"},
        {Rule(F::yearly(3, 15), 1, M::schedule, E::never()), "Yearly on March 15"},
        {Rule(F::yearly(2, 29), 1, M::schedule, E::never()), "Yearly on February 29 (February 28 in other years)"},
        {Rule(F::daily(), 1, M::schedule, E::times(1)), "Daily, 1 time"},
        {Rule(F::daily(), 1, M::schedule, E::times(2)), "Daily, 2 times"},
        {Rule(F::daily(), 1, M::afterCompletion, E::until(day(2026, 3, 2))),
         "Daily, until 2026-03-02, counted from completion"},
        {Rule(F::weekdays(), 1, M::afterCompletion, E::never()), "Every weekday, counted from completion"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.rule.summary(en), QString::fromUtf8(c.expected));
    }
    // Month names follow the locale; the rest stays English.
    EXPECT_EQ(Rule(F::yearly(3, 1), 2, M::schedule, E::never()).summary(QLocale(QStringLiteral("sv_SE"))),
              QStringLiteral("Every 2 years on mars 1"));
}

TEST(RecurrenceRule, DefaultFrequencyFromAChoiceAndADay)
{
    const LocalDate d = day(2026, 3, 5); // a Thursday
    EXPECT_EQ(Rule::defaultFrequency(QStringLiteral("weekdays"), d), F::weekdays());
    // The day supplies the missing parts: the weekday for weekly, the day of the month for
    // monthly, and month and day for yearly.
    EXPECT_EQ(Rule::defaultFrequency(QStringLiteral("weekly"), d), F::weekly({Weekday::thursday}));
    EXPECT_EQ(Rule::defaultFrequency(QStringLiteral("monthly"), d), F::monthly(5));
    EXPECT_EQ(Rule::defaultFrequency(QStringLiteral("yearly"), d), F::yearly(3, 5));
    // A word that isn't known falls back to daily instead of failing.
    EXPECT_EQ(Rule::defaultFrequency(QStringLiteral("hourly"), d), F::daily());
    // Raw weekdays run from 1 to 7, matching the numbers in the JSON, so 0 is not another name for
    // Sunday.
    EXPECT_EQ(Weekdays::fromRaw(0), std::nullopt);
    EXPECT_EQ(Weekdays::fromRaw(7), Weekday::sunday);
    EXPECT_TRUE(Weekdays::isWeekend(Weekday::saturday));
    EXPECT_FALSE(Weekdays::isWeekend(Weekday::friday));
}
