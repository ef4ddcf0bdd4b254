/*
 * Owns the read-write connection, the clock and the serial queue that changes run on, and gives
 * the aggregate writers what they share. Times pass through stamp, so the stored text and the
 * returned instant agree to the millisecond. The sequence map lets a save be checked with isNewer
 * beforehand and noted with recordSequence once committed; it lives in memory and starts empty
 * with each writer.
 */
#include "TovraStore/StoreWriter.h"

#include "TovraFoundation/ID.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraFoundation/ISODate.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tovra {

StoreWriter::StoreWriter(std::unique_ptr<Connection> db, Clock clock)
    : m_db(std::move(db)), m_clock(std::move(clock)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("tovranotes.store.writer")))
{
}

StoreWriter::~StoreWriter()
{
    // The queue goes first because its remaining work still uses the connection.
    m_queue.reset();
    m_db.reset();
}

StoreWriter::Stamp StoreWriter::stamp(Instant instant)
{
    // For example, 0.0625 s is 62.5 ms and becomes 63, and -0.0625 s becomes -63.
    const double ms = std::round(instant.secondsSince1970 * 1000.0); // halves away from zero
    // Written as a negated range so that NaN fails too. The upper bound is 2^63 and is excluded,
    // because converting it to a 64-bit integer would be undefined.
    if (!(ms >= double(std::numeric_limits<std::int64_t>::min()) && ms < 9.2233720368547758e18))
        std::abort(); // a clock outside the 64-bit millisecond range is a broken clock
    const auto millis = static_cast<std::int64_t>(ms);
    return {Instant::fromMillis(millis), ISODate::string(Instant::fromMillis(millis))};
}

StoreWriter::Stamp StoreWriter::now() const
{
    return stamp(m_clock());
}

bool StoreWriter::isNewer(const QString &noteID, std::optional<std::uint64_t> sequence) const
{
    if (!sequence)
        return true;
    const auto it = m_writtenSequences.find(noteID);
    const std::uint64_t last = it == m_writtenSequences.end() ? 0 : it->second;
    // After 7 was written, 8 passes while 7 and 6 don't. An unknown note counts as 0, so sequence
    // 0 is never newer.
    return *sequence > last;
}

void StoreWriter::recordSequence(const QString &noteID, std::optional<std::uint64_t> sequence)
{
    // The check keeps a late, lower sequence from moving the mark back.
    if (sequence && isNewer(noteID, sequence))
        m_writtenSequences[noteID] = *sequence;
}

void StoreWriter::ensureDefaultNotebook(Connection &db, Instant now)
{
    db.execute("INSERT INTO notebooks (id, name, is_default, created_at, updated_at)\n"
               "SELECT ?1, ?2, 1, ?3, ?3 WHERE NOT EXISTS (SELECT 1 FROM notebooks WHERE is_default = 1)",
               {ID::make(), QStringLiteral("My Notebook"), stamp(now).text});
}

void StoreWriter::recoverJobs(Connection &db, Instant now, const std::set<std::int64_t> &running)
{
    QStringList ids;
    for (std::int64_t id : running)
        ids.push_back(QString::number(id));
    const QString array = QStringLiteral("[") + ids.join(QLatin1Char(',')) + QStringLiteral("]");
    // Jobs listed in running are left alone; an empty set recovers every running job. With 2
    // attempts a job is queued again and keeps its last_error, with 3 it fails as interrupted.
    db.execute("UPDATE jobs SET state = CASE WHEN attempts >= ?1 THEN 'failed' ELSE 'queued' END,\n"
               "  last_error = CASE WHEN attempts >= ?1 THEN 'interrupted' ELSE last_error END, updated_at = ?2\n"
               "WHERE state = 'running' AND id NOT IN (SELECT value FROM json_each(?3))",
               {3, stamp(now).text, array});
}

QString StoreWriter::validName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw StoreError(StoreError::Kind::emptyName);
    return trimmed;
}

QString StoreWriter::jsonArray(const std::vector<QString> &values)
{
    JSONValue::Array array;
    array.reserve(values.size());
    for (const QString &v : values)
        array.emplace_back(v);
    return QString::fromUtf8(JSONValue(std::move(array)).encoded());
}

std::vector<QString> StoreWriter::sorted(const QSet<QString> &ids)
{
    std::vector<QString> out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace tovra
