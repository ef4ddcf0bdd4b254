// Reminders of tasks, what became of each generation of them, snooze presets and
// the pure planning pass that decides which alerts to schedule, withdraw or report
// as missed. Values and pure functions; `now` is always passed in. Any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

struct Reminder {
    struct Kind {
        enum class Type : std::uint8_t { absolute, dueOffset, nextCheck };
        Type type = Type::nextCheck;
        Instant at;               // absolute
        std::int64_t minutes = 0; // dueOffset: negative is before the due

        static Kind absolute(Instant at) { return {Type::absolute, at, 0}; }
        static Kind dueOffset(std::int64_t minutes) { return {Type::dueOffset, {}, minutes}; }
        static Kind nextCheck() { return {}; }
        friend bool operator==(const Kind &a, const Kind &b);
    };

    static constexpr int defaultHour = 9;

    QString id;
    QString taskID;
    Kind kind;
    std::int64_t dateOnlyHour = defaultHour;
    std::int64_t dateOnlyMinute = 0;
    std::optional<Instant> snoozedUntil;
    std::int64_t generation = 0;
    bool enabled = true;
    Instant createdAt;

    bool isRelative() const { return kind.type == Kind::Type::dueOffset; }
    // An instant as it is; a day at dateOnlyHour:dateOnlyMinute in the When's zone.
    Instant resolve(const When &when) const;
    // Ignores any snooze; absent when the task lacks the due or next check it needs.
    std::optional<Instant> baseFireDate(const TaskRecord &task) const;
    std::optional<Instant> fireDate(const TaskRecord &task) const;
    // Enabled, the task live and open or waiting, and waiting for a next-check reminder.
    bool isActive(const TaskRecord &task) const;
    // id "#" generation: names one firing everywhere.
    QString key() const;
    static QString makeKey(const QString &id, std::int64_t generation);
    struct ParsedKey {
        QString id;
        std::int64_t generation = 0;
        friend bool operator==(const ParsedKey &, const ParsedKey &) = default;
    };
    static std::optional<ParsedKey> parseKey(const QString &key);
    // The text shown for the reminder; absolute moments use `locale` and `zone`.
    QString label(const TaskRecord *task, const QLocale &locale = QLocale(),
                  const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

    friend bool operator==(const Reminder &, const Reminder &) = default;
};

enum class DeliveryState : std::uint8_t { scheduled, delivered, missed, canceled };

namespace DeliveryStates {
QString rawValue(DeliveryState s);
std::optional<DeliveryState> fromRaw(const QString &raw);
} // namespace DeliveryStates

struct ReminderDelivery {
    QString reminderID;
    std::int64_t generation = 0;
    Instant fireAt;
    DeliveryState state = DeliveryState::scheduled;

    QString key() const { return Reminder::makeKey(reminderID, generation); }
    friend bool operator==(const ReminderDelivery &, const ReminderDelivery &) = default;
};

enum class SnoozePreset : std::uint8_t { fifteenMinutes, tomorrowMorning };

namespace SnoozePresets {
QString rawValue(SnoozePreset p);
std::optional<SnoozePreset> fromRaw(const QString &raw);
// "15 Minutes", "Tomorrow at 9:00".
QString title(SnoozePreset p);
constexpr std::array<SnoozePreset, 2> allCases{SnoozePreset::fifteenMinutes,
                                               SnoozePreset::tomorrowMorning};
} // namespace SnoozePresets

struct ReminderPlanner {
    // A moment up to this far in the past still counts as due now, not as missed.
    static constexpr double tolerance = 60;

    struct Alert {
        Reminder reminder;
        // The task as it was when planned. A plan's alerts share one copy of the tasks instead of
        // each copying its record: a pass plans thousands of them.
        std::shared_ptr<const TaskRecord> task;
        Instant fireAt;
        QString key() const { return reminder.key(); }
        friend bool operator==(const Alert &a, const Alert &b)
        {
            return a.reminder == b.reminder && a.fireAt == b.fireAt
                && (a.task == b.task || (a.task && b.task && *a.task == *b.task));
        }
    };

    struct Plan {
        std::vector<Alert> schedule;
        std::vector<QString> cancel;
        std::vector<Alert> missed;
        friend bool operator==(const Plan &, const Plan &) = default;
    };

    static Plan plan(const QHash<QString, TaskRecord> &tasks, const std::vector<Reminder> &reminders,
                     const std::vector<ReminderDelivery> &deliveries, Instant now, double horizon);

    static Instant snoozeTime(SnoozePreset preset, Instant now, const QTimeZone &zone);
};

} // namespace tovra
