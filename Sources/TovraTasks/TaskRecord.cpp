/*
 * Gives task statuses and priorities their text names, builds and copies records, cleans titles
 * and writes the one-line export form. Name lookups run through rawValue over the list of all
 * cases, so a value missing from that list can't be read back. Cleaning is a separate step:
 * neither the constructor nor duplicate calls normalizeTitle, so whoever supplies a title must do
 * it first.
 */
#include "TovraTasks/TaskRecord.h"

#include "TovraFoundation/ISODate.h"
#include "TovraTasks/TextLimits.h"

#include <algorithm>
#include <cmath>

namespace tovra {

QString TaskStatuses::rawValue(TaskStatus s)
{
    switch (s) {
    case TaskStatus::open:
        return QStringLiteral("open");
    case TaskStatus::waiting:
        return QStringLiteral("waiting");
    case TaskStatus::completed:
        return QStringLiteral("completed");
    case TaskStatus::canceled:
        return QStringLiteral("canceled");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return QString();
}

std::optional<TaskStatus> TaskStatuses::fromRaw(const QString &raw)
{
    for (TaskStatus s : allCases)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString TaskPriorities::rawValue(TaskPriority p)
{
    switch (p) {
    case TaskPriority::low:
        return QStringLiteral("low");
    case TaskPriority::medium:
        return QStringLiteral("medium");
    case TaskPriority::high:
        return QStringLiteral("high");
    }
    return QString();
}

std::optional<TaskPriority> TaskPriorities::fromRaw(const QString &raw)
{
    for (TaskPriority p : allCases)
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

QString TaskPriorities::label(TaskPriority p)
{
    switch (p) {
    case TaskPriority::low:
        return QStringLiteral("Low");
    case TaskPriority::medium:
        return QStringLiteral("Medium");
    case TaskPriority::high:
        return QStringLiteral("High");
    }
    return QString();
}

// Inside the initializers the names mean the parameters, so updatedAt falls back on the createdAt
// argument. Members are initialized in the order the struct declares them, which differs from the
// parameter order.
TaskRecord::TaskRecord(QString id, QString noteID, QString blockID, QString title,
                       std::optional<DocNode> details, TaskStatus status, std::optional<When> due,
                       bool flagged, std::optional<TaskPriority> priority,
                       std::optional<QString> assignee, std::optional<QString> waitingOn,
                       std::optional<When> nextCheck, std::optional<QString> followUpOf,
                       std::optional<QString> seriesID, std::optional<QString> occurrenceKey,
                       std::optional<Instant> completedAt, std::optional<Instant> deletedAt,
                       Instant createdAt, std::optional<Instant> updatedAt, std::int64_t revision,
                       std::int64_t position)
    : id(std::move(id)), status(status), deletedAt(deletedAt), due(std::move(due)),
      nextCheck(std::move(nextCheck)), noteID(std::move(noteID)), blockID(std::move(blockID)),
      title(std::move(title)), details(std::move(details)), flagged(flagged), priority(priority),
      assignee(std::move(assignee)), waitingOn(std::move(waitingOn)),
      followUpOf(std::move(followUpOf)), seriesID(std::move(seriesID)),
      occurrenceKey(std::move(occurrenceKey)), completedAt(completedAt), createdAt(createdAt), updatedAt(updatedAt.value_or(createdAt)), revision(revision),
      position(position)
{
}

QString TaskRecord::normalizeTitle(const QString &text)
{
    // U+0085 also lies in the dropped range below, so this test has to come first wherever both
    // apply; otherwise that line break would vanish and join two words.
    auto isBreak = [](char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; };
    auto isDropped = [](char16_t c) { return c <= 0x08 || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); };
    QString out = text;
    // Text with nothing to replace or drop skips the rebuild and keeps sharing the original
    // string's buffer.
    const bool clean = std::none_of(text.cbegin(), text.cend(), [&](QChar ch) {
        return isBreak(ch.unicode()) || isDropped(ch.unicode());
    });
    if (!clean) {
        // Each source unit writes at most one unit, so the source length is enough room; truncate
        // then removes the uninitialized tail. Breaks are replaced one by one: "a\r\nb" becomes
        // "a", two spaces and "b".
        out = QString(text.size(), Qt::Uninitialized);
        QChar *dst = out.data();
        qsizetype n = 0;
        for (QChar ch : text) {
            const char16_t c = ch.unicode();
            if (isBreak(c))
                dst[n++] = QLatin1Char(' ');
            else if (!isDropped(c))
                dst[n++] = ch;
        }
        out.truncate(n);
    }
    auto isTrimmed = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    // Trimming follows the replacement so that a leading or trailing line break, by now a space,
    // goes too. It precedes the length cut so that blanks at the start don't use up the limit.
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && isTrimmed(out[begin]))
        ++begin;
    while (end > begin && isTrimmed(out[end - 1]))
        --end;
    if (begin != 0 || end != out.size())
        out = out.mid(begin, end - begin);
    return TextLimits::firstCharacters(out, maxTitleLength);
}

QString TaskRecord::exportText() const
{
    QString out = title.isEmpty() ? QStringLiteral("Untitled task") : title;
    if (!due)
        return out;
    if (due->isDateOnly())
        return out + QStringLiteral(" (due ") + due->dateValue().description() + QLatin1Char(')');
    const double t = due->instantValue().secondsSince1970;
    // Shifts the instant by its zone's offset to get local seconds. A time that isn't finite
    // counts as 0, since converting it to an integer would be undefined.
    const double local = (std::isfinite(t) ? t : 0) + TimeZones::offsetAt(due->timeZone(), t);
    const auto minutes = std::int64_t(std::floor(local / 60.0));
    // Rounds the day down for times before 1970, where plain division would round toward zero. For
    // minutes = -1 the day is -(1440 / 1440) = -1 and ofDay is 1439, which prints as 23:59 of the
    // day before.
    const std::int64_t day = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const std::int64_t ofDay = minutes - day * 1440;
    const LocalDate date = LocalDate::fromDaysSinceEpoch(day);
    const QString stamp = date.description()
        + QString::asprintf(" %02lld:%02lld", (long long)(ofDay / 60), (long long)(ofDay % 60));
    return out + QStringLiteral(" (due ") + stamp + QLatin1Char(' ') + due->timeZoneID()
        + QLatin1Char(')');
}

TaskRecord TaskRecord::duplicate(const QString &newID, const QString &newNoteID,
                                 const QString &newBlockID, Instant now) const
{
    // Starts from a default record and copies only chosen fields. Waiting details, next check,
    // follow-up link, series, occurrence key, completion and deletion stay unset, so the copy
    // belongs to no series. A new field isn't carried over unless it is added here.
    TaskRecord copy;
    copy.id = newID;
    copy.noteID = newNoteID;
    copy.blockID = newBlockID;
    copy.title = title;
    copy.details = details;
    copy.due = due;
    copy.flagged = flagged;
    copy.priority = priority;
    copy.assignee = assignee;
    copy.status = TaskStatus::open;
    copy.createdAt = now;
    copy.updatedAt = now;
    copy.revision = 1;
    copy.position = 0;
    return copy;
}

// GoogleTest finds a function with this name and signature to print values in failure messages.
void PrintTo(const TaskRecord &task, std::ostream *os)
{
    *os << "TaskRecord(" << task.id.toStdString() << ", \"" << task.title.toStdString() << "\", "
        << TaskStatuses::rawValue(task.status).toStdString() << ", rev " << task.revision << ")";
}

} // namespace tovra
