// Small builders shared by the task and calendar tests.
#pragma once

#include "TovraFoundation/ISODate.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QTimeZone>

namespace tovra::testing {

inline LocalDate day(std::int64_t y, std::int64_t m, std::int64_t d)
{
    return *LocalDate::make(y, m, d);
}

inline Instant at(const char *iso)
{
    return *ISODate::parse(QString::fromLatin1(iso));
}

inline QString iso(Instant t)
{
    return ISODate::string(t);
}

inline QTimeZone zone(const char *id)
{
    return TimeZones::named(QString::fromLatin1(id));
}

inline When onDay(LocalDate d, const char *z = "UTC")
{
    return When::date(d, QString::fromLatin1(z));
}

inline When atInstant(const char *isoText, const char *z = "UTC")
{
    return When::instant(at(isoText), QString::fromLatin1(z));
}

// An open live task with the given id and title; tests set the rest.
inline TaskRecord task(const char *id, const char *title = "Task")
{
    TaskRecord t;
    t.id = QString::fromLatin1(id);
    t.noteID = QStringLiteral("note-1");
    t.blockID = QStringLiteral("block-") + t.id;
    t.title = QString::fromUtf8(title);
    t.createdAt = at("2026-01-01T00:00:00Z");
    t.updatedAt = t.createdAt;
    return t;
}

} // namespace tovra::testing
