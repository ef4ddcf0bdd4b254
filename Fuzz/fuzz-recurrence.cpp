// Repeat rules: a rule read from JSON writes back to the same rule, and a series anchored
// on a few days answers its occurrence questions within their bounds.
#include "FuzzSupport.h"

#include "TovraTasks/Recurrence.h"
#include "TovraTasks/TaskSeries.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    JSONValue value;
    try {
        value = JSONValue::decode(fuzz::bytes(data, size));
    } catch (const std::exception &) {
        return 0;
    }
    const std::optional<RecurrenceRule> rule = RecurrenceRule::fromJSON(value);
    if (!rule)
        return 0;
    FUZZ_CHECK(rule->isValid());
    const std::optional<RecurrenceRule> again = RecurrenceRule::fromJSON(rule->json());
    FUZZ_CHECK(again && *again == *rule);
    (void)rule->summary(QLocale::c());

    const LocalDate anchors[] = {*LocalDate::make(2024, 1, 31), *LocalDate::make(2023, 2, 28),
                                 *LocalDate::make(9999, 12, 1), *LocalDate::make(1, 1, 1)};
    for (const LocalDate &day : anchors) {
        TaskSeries series;
        series.rule = *rule;
        series.anchor = When::date(day, QStringLiteral("UTC"));
        for (const std::int64_t n : {std::int64_t(0), std::int64_t(1), std::int64_t(7), std::int64_t(400),
                                     std::int64_t(1) << 40})
            (void)series.scheduledDate(n);
        (void)series.firstFutureIndex(0, Instant(1.7e9));
        (void)series.successor(0, Instant(1.7e9), Instant(1.7e9));
    }
    return 0;
}
