/*
 * Sets and removes app_meta values, either on the writer's own connection or, for AppValues, in an
 * in-memory copy of a database that is built from bytes and serialized again, so the caller's
 * bytes stay as they were.
 */
#include "TovraStore/AppValueWriter.h"
#include "TovraStore/AppValues.h"
#include "TovraStore/SQLiteConnection.h"

namespace tovra {

void AppValueWriter::setAppValue(const QString &key, const std::optional<QString> &value)
{
    if (value)
        m_db->execute("INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                      {key, *value});
    else
        m_db->execute("DELETE FROM app_meta WHERE key = ?", {key});
}

QByteArray AppValues::without(const QByteArray &database, const QStringList &keys)
{
    std::unique_ptr<Connection> db = Connection::deserialized(database);
    // Nothing of a removed value may stay behind in a freed page.
    db->executeScript("PRAGMA secure_delete = ON");
    // secure_delete has to be on by now, since SQLite overwrites content at the moment it deletes
    // it.
    for (const QString &key : keys)
        db->execute("DELETE FROM app_meta WHERE key = ?", {key});
    return db->serialize();
}

QByteArray AppValues::with(const QByteArray &database, const std::map<QString, QString> &values)
{
    std::unique_ptr<Connection> db = Connection::deserialized(database);
    // A key already present is overwritten; keys not named in `values` keep theirs.
    for (const auto &[key, value] : values)
        db->execute("INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                    {key, value});
    return db->serialize();
}

} // namespace tovra
