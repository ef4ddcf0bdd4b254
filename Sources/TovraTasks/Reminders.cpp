#include "TovraTasks/Reminders.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraTasks/DateStyles.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tovra {

bool operator==(const Reminder::Kind &a, const Reminder::Kind &b)
{
    if (a.type != b.type)
        return false;
    if (a.type == Reminder::Kind::Type::absolute)
        return a.at == b.at;
    if (a.type == Reminder::Kind::Type::dueOffset)
        return a.minutes == b.minutes;
    return true;
}

Instant Reminder::resolve(const When &when) const
{
    if (!when.isDateOnly())
        return when.instantValue();
    return when.dateValue().instant(dateOnlyHour, dateOnlyMinute, when.timeZone());
}

namespace {

// The moment a reminder fires, its When turned into an instant by `resolve`.
template <typename Resolve>
std::optional<Instant> baseFire(const Reminder &reminder, const TaskRecord &task, Resolve &&resolve)
{
    switch (reminder.kind.type) {
    case Reminder::Kind::Type::absolute:
        return reminder.kind.at;
    case Reminder::Kind::Type::dueOffset:
        if (!task.due)
            return std::nullopt;
        return resolve(*task.due).adding(double(reminder.kind.minutes) * 60.0);
    case Reminder::Kind::Type::nextCheck:
        if (!task.nextCheck)
            return std::nullopt;
        return resolve(*task.nextCheck);
    }
    return std::nullopt;
}

} // namespace

std::optional<Instant> Reminder::baseFireDate(const TaskRecord &task) const
{
    return baseFire(*this, task, [this](const When &when) { return resolve(when); });
}

std::optional<Instant> Reminder::fireDate(const TaskRecord &task) const
{
    if (snoozedUntil)
        return snoozedUntil;
    return baseFireDate(task);
}

bool Reminder::isActive(const TaskRecord &task) const
{
    if (!enabled || task.deletedAt || !TaskStatuses::isActive(task.status))
        return false;
    if (kind.type == Kind::Type::nextCheck && task.status != TaskStatus::waiting)
        return false;
    return true;
}

QString Reminder::makeKey(const QString &id, std::int64_t generation)
{
    // The digits are written in place: a pass makes thousands of keys, and a number's own
    // text would be a second allocation for each.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, generation);
    QString key;
    key.reserve(id.size() + 1 + (written.ptr - digits));
    key.append(id);
    key.append(QLatin1Char('#'));
    key.append(QLatin1StringView(digits, written.ptr - digits));
    return key;
}

QString Reminder::key() const
{
    return makeKey(id, generation);
}

std::optional<Reminder::ParsedKey> Reminder::parseKey(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    if (parts.size() != 2 || !ID::isValid(parts[0]))
        return std::nullopt;
    const QString &number = parts[1];
    qsizetype start = (number.startsWith(QLatin1Char('+')) || number.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (start >= number.size())
        return std::nullopt;
    for (qsizetype i = start; i < number.size(); ++i)
        if (number[i] < QLatin1Char('0') || number[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // toLongLong refuses a leading "+", so read the digits and apply the sign.
    const qint64 magnitude = QStringView(number).mid(start).toLongLong(&ok);
    if (!ok) {
        // The one value whose magnitude doesn't fit: the 64-bit minimum.
        if (number == QLatin1String("-9223372036854775808"))
            return ParsedKey{parts[0], std::numeric_limits<std::int64_t>::min()};
        return std::nullopt;
    }
    return ParsedKey{parts[0], number.startsWith(QLatin1Char('-')) ? -magnitude : magnitude};
}

QString Reminder::label(const TaskRecord *task, const QLocale &locale, const QTimeZone &zone) const
{
    switch (kind.type) {
    case Kind::Type::absolute: {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(kind.at.millis(), zone);
        return locale.toString(dt.date(), DateStyles::mediumFormat(locale)) + QStringLiteral(", ")
            + shortTime(locale, dt.time());
    }
    case Kind::Type::nextCheck:
        return QStringLiteral("At the next check");
    case Kind::Type::dueOffset:
        break;
    }
    QString suffix;
    if (task && task->due && task->due->isDateOnly())
        suffix = QString::asprintf(" (due day at %02lld:%02lld)", (long long)dateOnlyHour,
                                   (long long)dateOnlyMinute);
    const std::int64_t k = kind.minutes;
    if (k == 0)
        return QStringLiteral("At the due time") + suffix;
    const std::int64_t a = k < 0 ? -k : k;
    QString text;
    if (a % 1440 == 0)
        text = QString::number(a / 1440) + (a == 1440 ? QStringLiteral(" day") : QStringLiteral(" days"));
    else if (a % 60 != 0)
        text = QString::number(a) + (a == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    else
        text = QString::number(a / 60) + (a == 60 ? QStringLiteral(" hour") : QStringLiteral(" hours"));
    return text + (k < 0 ? QStringLiteral(" before") : QStringLiteral(" after")) + suffix;
}

QString DeliveryStates::rawValue(DeliveryState s)
{
    switch (s) {
    case DeliveryState::scheduled:
        return QStringLiteral("scheduled");
    case DeliveryState::delivered:
        return QStringLiteral("delivered");
    case DeliveryState::missed:
        return QStringLiteral("missed");
    case DeliveryState::canceled:
        return QStringLiteral("canceled");
    }
    return QString();
}

std::optional<DeliveryState> DeliveryStates::fromRaw(const QString &raw)
{
    for (DeliveryState s : {DeliveryState::scheduled, DeliveryState::delivered, DeliveryState::missed,
                            DeliveryState::canceled})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString SnoozePresets::rawValue(SnoozePreset p)
{
    return p == SnoozePreset::fifteenMinutes ? QStringLiteral("fifteenMinutes")
                                             : QStringLiteral("tomorrowMorning");
}

std::optional<SnoozePreset> SnoozePresets::fromRaw(const QString &raw)
{
    for (SnoozePreset p : allCases)
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

QString SnoozePresets::title(SnoozePreset p)
{
    return p == SnoozePreset::fifteenMinutes ? QStringLiteral("15 Minutes")
                                             : QStringLiteral("Tomorrow at 9:00");
}

namespace {

// Equal texts, found without a call when both share their characters, as copies of one
// text (a task's id in its reminders, a zone's name in its tasks) mostly do.
bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size()
        && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), std::size_t(a.size()) * 2) == 0);
}

// A pass meets the same few zones and days over and over: each zone is looked up once by
// name and each day's moment in it worked out once, instead of once per reminder.
class DayMoments {
public:
    Instant resolve(const Reminder &reminder, const When &when)
    {
        if (!when.isDateOnly())
            return when.instantValue();
        const std::int64_t hour = reminder.dateOnlyHour, minute = reminder.dateOnlyMinute;
        const int zone = zoneIndex(when.timeZoneID());
        if (zone < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
            return reminder.resolve(when);
        const std::int64_t key = (when.dateValue().daysSinceEpoch() * kZones + zone) * 1440 + hour * 60 + minute;
        auto it = m_moments.constFind(key);
        if (it == m_moments.constEnd())
            it = m_moments.insert(key, when.dateValue().instant(hour, minute, m_zones[std::size_t(zone)].zone));
        return *it;
    }

    // Reminder::fireDate, with the moments remembered.
    std::optional<Instant> fireDate(const Reminder &reminder, const TaskRecord &task)
    {
        if (reminder.snoozedUntil)
            return reminder.snoozedUntil;
        return baseFire(reminder, task, [&](const When &when) { return resolve(reminder, when); });
    }

private:
    static constexpr int kZones = 16;
    struct Zone {
        QString id;
        QTimeZone zone;
    };

    // The zone's place among those met, or -1 past the first kZones.
    int zoneIndex(const QString &id)
    {
        for (std::size_t i = 0; i < m_zones.size(); ++i)
            if (sameText(m_zones[i].id, id))
                return int(i);
        if (m_zones.size() >= std::size_t(kZones))
            return -1;
        m_zones.push_back({id, TimeZones::named(id)});
        return int(m_zones.size() - 1);
    }

    std::vector<Zone> m_zones;
    QHash<std::int64_t, Instant> m_moments;
};

// (id, generation) names exactly what the key text names: the generation follows the last "#".
// The id is viewed, not copied: the deliveries and reminders outlive the pass.
struct DeliverySlot {
    QStringView id;
    std::int64_t generation = 0;
    friend bool operator==(const DeliverySlot &, const DeliverySlot &) = default;
};

// Not a pair's hash: that hashes the text without the table's seed, which takes Qt's slow path
// for texts, several times the cost of the seeded one.
size_t qHash(const DeliverySlot &slot, size_t seed)
{
    return ::qHash(slot.id, seed) ^ ::qHash(slot.generation, seed);
}

} // namespace

ReminderPlanner::Plan ReminderPlanner::plan(const QHash<QString, TaskRecord> &tasks,
                                            const std::vector<Reminder> &reminders,
                                            const std::vector<ReminderDelivery> &deliveries,
                                            Instant now, double horizon)
{
    // Each distinct (id, generation) is a slot: the first delivery of it is the one looked up,
    // and a slot is kept once a reminder of it is scheduled or missed.
    QHash<DeliverySlot, int> slotOf;
    slotOf.reserve(qsizetype(deliveries.size()));
    std::vector<const ReminderDelivery *> firstOfSlot;
    std::vector<int> deliverySlot;
    deliverySlot.reserve(deliveries.size());
    for (const ReminderDelivery &d : deliveries) {
        DeliverySlot pair{d.reminderID, d.generation};
        auto it = slotOf.constFind(pair);
        if (it == slotOf.constEnd()) {
            it = slotOf.insert(std::move(pair), int(firstOfSlot.size()));
            firstOfSlot.push_back(&d);
        }
        deliverySlot.push_back(*it);
    }
    std::vector<char> kept(firstOfSlot.size(), 0);

    const Instant missedBefore = now.adding(-tolerance);
    const Instant latest = now.adding(horizon);
    // Alerts are sorted as light entries and copied out once, in their final order.
    struct Entry {
        Instant fireAt;
        const Reminder *reminder;
        const TaskRecord *task;
    };
    std::vector<Entry> toSchedule;
    std::vector<Entry> missed;
    DayMoments moments;
    // Every task is looked up first, in a loop of lookups alone: a task record is large and
    // mostly out of cache, and with nothing else in the loop the misses overlap. A task's
    // reminders mostly come one after another (made together): its lookup is kept.
    // The alerts point into this copy, which shares the caller's records until the caller
    // changes its own; it is only ever read.
    const auto held = std::make_shared<const QHash<QString, TaskRecord>>(tasks);
    constexpr std::size_t kAhead = 8;
    std::vector<const TaskRecord *> taskOf(reminders.size(), nullptr);
    for (std::size_t i = 0; i < reminders.size(); ++i) {
        if (i + kAhead < reminders.size())
            __builtin_prefetch(reminders[i + kAhead].taskID.constData());
        if (i > 0 && sameText(reminders[i].taskID, reminders[i - 1].taskID)) {
            taskOf[i] = taskOf[i - 1];
            continue;
        }
        const auto taskIt = held->constFind(reminders[i].taskID);
        taskOf[i] = taskIt == held->constEnd() ? nullptr : &*taskIt;
    }
    // The pass reads a task's first lines, the text of its due's zone and the reminder's id:
    // each is fetched ahead, the zone once the task's lines have come.
    for (std::size_t i = 0; i < reminders.size(); ++i) {
        if (i + 2 * kAhead < reminders.size()) {
            if (const TaskRecord *ahead = taskOf[i + 2 * kAhead]) {
                __builtin_prefetch(&ahead->status);
                __builtin_prefetch(&ahead->due);
                __builtin_prefetch(&ahead->nextCheck);
                __builtin_prefetch(reinterpret_cast<const char *>(&ahead->nextCheck + 1) - 1);
            }
            __builtin_prefetch(reminders[i + 2 * kAhead].id.constData());
        }
        if (i + kAhead < reminders.size())
            if (const TaskRecord *ahead = taskOf[i + kAhead]; ahead && ahead->due)
                __builtin_prefetch(ahead->due->timeZoneID().constData());
        const Reminder &reminder = reminders[i];
        if (!taskOf[i])
            continue;
        const TaskRecord &task = *taskOf[i];
        if (!reminder.isActive(task))
            continue;
        const auto fire = moments.fireDate(reminder, task);
        if (!fire)
            continue;
        const bool isPast = *fire < missedBefore;
        if (!isPast && *fire > latest)
            continue;
        const auto slot = slotOf.constFind(DeliverySlot{reminder.id, reminder.generation});
        if (slot != slotOf.constEnd()) {
            const ReminderDelivery *d = firstOfSlot[std::size_t(*slot)];
            if (d->state == DeliveryState::delivered || d->state == DeliveryState::missed)
                continue;
            if (d->state == DeliveryState::canceled && isPast)
                continue;
        }
        (isPast ? missed : toSchedule).push_back({*fire, &reminder, &task});
        if (slot != slotOf.constEnd())
            kept[std::size_t(*slot)] = 1;
    }

    Plan plan;
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        if (deliveries[i].state == DeliveryState::scheduled && !kept[std::size_t(deliverySlot[i])])
            plan.cancel.push_back(deliveries[i].key());
    }

    // Equal times go in the order of the key text. Different ids of one length first differ
    // inside the ids, so the ids decide without making the texts.
    auto byMoment = [](const Entry &a, const Entry &b) {
        if (a.fireAt != b.fireAt)
            return a.fireAt < b.fireAt;
        const QString &x = a.reminder->id, &y = b.reminder->id;
        if (x.size() == y.size()) {
            if (const int order = QString::compare(x, y); order != 0)
                return order < 0;
        }
        return a.reminder->key() < b.reminder->key();
    };
    // Sorted by moment alone first, and only reminders at one moment by their keys: most
    // moments are a reminder's own, and comparing the ids costs far more than the moments.
    auto output = [&](std::vector<Entry> &entries, std::vector<Alert> &out) {
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.fireAt < b.fireAt; });
        for (auto run = entries.begin(); run != entries.end();) {
            auto next = run + 1;
            while (next != entries.end() && next->fireAt == run->fireAt)
                ++next;
            if (next - run > 1)
                std::sort(run, next, byMoment);
            run = next;
        }
        // In time order the reminders are met out of their order: each, and the counts of its
        // texts just before their characters, is fetched ahead of its copy.
        out.reserve(entries.size());
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (j + 2 * kAhead < entries.size()) {
                const Reminder *ahead = entries[j + 2 * kAhead].reminder;
                __builtin_prefetch(ahead);
                __builtin_prefetch(reinterpret_cast<const char *>(ahead + 1) - 1);
            }
            if (j + kAhead < entries.size()) {
                const Reminder *ahead = entries[j + kAhead].reminder;
                __builtin_prefetch(reinterpret_cast<const char *>(ahead->id.constData()) - 16, 1);
                __builtin_prefetch(reinterpret_cast<const char *>(ahead->taskID.constData()) - 16, 1);
            }
            const Entry &e = entries[j];
            out.push_back({*e.reminder, std::shared_ptr<const TaskRecord>(held, e.task), e.fireAt});
        }
    };
    output(toSchedule, plan.schedule);
    output(missed, plan.missed);
    return plan;
}

Instant ReminderPlanner::snoozeTime(SnoozePreset preset, Instant now, const QTimeZone &zone)
{
    if (preset == SnoozePreset::fifteenMinutes)
        return now.adding(900);
    return LocalDate::in(now, zone).addingDays(1).instant(9, 0, zone);
}

} // namespace tovra
