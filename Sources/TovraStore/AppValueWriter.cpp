#include "TovraStore/AppValueWriter.h"

namespace tovra {

void AppValueWriter::setAppValue(const QString &key, const std::optional<QString> &value)
{
    if (value)
        m_db->execute("INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                      {key, *value});
    else
        m_db->execute("DELETE FROM app_meta WHERE key = ?", {key});
}

} // namespace tovra
