/*
 * Writes a repeat rule as a JSON object and reads it back. Writing does not check the rule,
 * whereas reading refuses anything incomplete or out of range, so an invalid rule can be written
 * but won't load. Reading takes the frequency with the keys its kind needs, then interval, mode
 * and end, and leaves the range limits to isValid. Keys that the frequency doesn't use are
 * ignored.
 */
#include "TovraTasks/Recurrence.h"

namespace tovra {

namespace {

// These names must stay equal to the ones fromJSON compares with. The return after the switch
// covers only a value outside the enumerators.
const char *frequencyName(RecurrenceRule::Frequency::Kind kind)
{
    using K = RecurrenceRule::Frequency::Kind;
    switch (kind) {
    case K::daily:
        return "daily";
    case K::weekdays:
        return "weekdays";
    case K::weekly:
        return "weekly";
    case K::monthly:
        return "monthly";
    case K::yearly:
        return "yearly";
    }
    return "daily";
}

// Lets an explicit null for "until" or "count" mean the same as a missing key: no such end.
bool isPresent(const JSONValue *v)
{
    return v && !v->isNull();
}

} // namespace

JSONValue RecurrenceRule::json() const
{
    using K = Frequency::Kind;
    JSONValue::Object o;
    o[QStringLiteral("frequency")] = JSONValue(frequencyName(frequency.kind));
    o[QStringLiteral("interval")] = JSONValue(static_cast<long long>(interval));
    o[QStringLiteral("mode")] = JSONValue(RecurrenceModes::rawValue(mode));
    if (frequency.kind == K::weekly) {
        JSONValue::Array days;
        for (Weekday d : frequency.days) // a std::set: ascending, Monday first
            days.emplace_back(Weekdays::raw(d));
        o[QStringLiteral("days")] = JSONValue(std::move(days));
    }
    // "day" is shared by monthly and yearly rules; "month" goes with yearly alone. A rule that
    // never ends gets neither "until" nor "count".
    if (frequency.kind == K::monthly || frequency.kind == K::yearly)
        o[QStringLiteral("day")] = JSONValue(static_cast<long long>(frequency.day));
    if (frequency.kind == K::yearly)
        o[QStringLiteral("month")] = JSONValue(static_cast<long long>(frequency.month));
    if (end.kind == End::Kind::until)
        o[QStringLiteral("until")] = JSONValue(end.untilDate.description());
    else if (end.kind == End::Kind::count)
        o[QStringLiteral("count")] = JSONValue(static_cast<long long>(end.count));
    return JSONValue(std::move(o));
}

std::optional<RecurrenceRule> RecurrenceRule::fromJSON(const JSONValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const JSONValue *freq = value.find(QStringLiteral("frequency"));
    const auto freqName = freq ? freq->stringValue() : std::nullopt;
    if (!freqName)
        return std::nullopt;

    Frequency frequency;
    // Empty both for a missing key and for a value that integerValue can't give as a whole number;
    // callers treat the two alike.
    auto whole = [&](const char *key) -> std::optional<std::int64_t> {
        const JSONValue *v = value.find(QString::fromLatin1(key));
        return v ? v->integerValue() : std::nullopt;
    };
    if (*freqName == QLatin1String("daily")) {
        frequency = Frequency::daily();
    } else if (*freqName == QLatin1String("weekdays")) {
        frequency = Frequency::weekdays();
    } else if (*freqName == QLatin1String("weekly")) {
        const JSONValue *days = value.find(QStringLiteral("days"));
        const JSONValue::Array *list = days ? days->arrayValue() : nullptr;
        if (!list)
            return std::nullopt;
        std::set<Weekday> set;
        // One bad element refuses the whole rule instead of being skipped. Repeated days merge in
        // the set, and an empty list gets through here but fails isValid at the end.
        for (const JSONValue &element : *list) {
            const auto raw = element.integerValue();
            const auto day = raw ? Weekdays::fromRaw(*raw) : std::nullopt;
            if (!day)
                return std::nullopt;
            set.insert(*day);
        }
        frequency = Frequency::weekly(std::move(set));
    } else if (*freqName == QLatin1String("monthly")) {
        const auto day = whole("day");
        if (!day)
            return std::nullopt;
        frequency = Frequency::monthly(*day);
    } else if (*freqName == QLatin1String("yearly")) {
        const auto month = whole("month");
        const auto day = whole("day");
        if (!month || !day)
            return std::nullopt;
        frequency = Frequency::yearly(*month, *day);
    } else {
        return std::nullopt;
    }

    const auto interval = whole("interval");
    // Must be tested here: the constructor would turn 0 into 1, and isValid would then accept a
    // rule whose text was wrong.
    if (!interval || *interval < 1)
        return std::nullopt;

    const JSONValue *modeValue = value.find(QStringLiteral("mode"));
    const auto modeText = modeValue ? modeValue->stringValue() : std::nullopt;
    const auto mode = modeText ? RecurrenceModes::fromRaw(*modeText) : std::nullopt;
    if (!mode)
        return std::nullopt;

    End end = End::never();
    const JSONValue *until = value.find(QStringLiteral("until"));
    const JSONValue *count = value.find(QStringLiteral("count"));
    if (isPresent(until)) {
        const auto text = until->stringValue();
        const auto day = text ? LocalDate::parse(*text) : std::nullopt;
        if (!day)
            return std::nullopt;
        end = End::until(*day);
    }
    // The two ends exclude each other, so a rule with both is refused rather than one of them
    // winning.
    if (isPresent(count)) {
        if (isPresent(until))
            return std::nullopt;
        const auto n = count->integerValue();
        if (!n)
            return std::nullopt;
        end = End::times(*n);
    }

    // The last gate, for what the steps above let through: an interval over 999, a weekly rule
    // without days, a day or month out of range, a count below 1.
    RecurrenceRule rule(std::move(frequency), *interval, *mode, end);
    if (!rule.isValid())
        return std::nullopt;
    return rule;
}

} // namespace tovra
