// Shared by the sync tests: a fresh library with short ways to read items, apply them and
// look at single values.
#pragma once

#include "TovraPlatform/Continuation.h"
#include "TovraStore/SyncItem.h"
#include "TovraStore/SyncWriter.h"

#include "StoreTestSupport.h"

#include <QtCore/QDir>

namespace tovra::test {

inline JSONValue json(const char *text) { return JSONValue::decode(QByteArray(text)); }

// The compact bytes of Data/sync/<name>.json.
inline QByteArray goldenBytes(const QString &name)
{
    QFile file(QStringLiteral(TOVRA_TEST_DATA_DIR "/sync/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing golden payload " << name.toStdString();
    return file.readAll();
}

class SyncLibrary : public LibraryFixture {
protected:
    SyncItem item(SyncKind kind, const QString &id)
    {
        return onWriter([&](StoreWriter &w) { return SyncSerializer(w.db()).item(kind, id); });
    }
    SyncItem golden(SyncKind kind, const char *name)
    {
        const JSONValue payload = JSONValue::decode(goldenBytes(QString::fromUtf8(name)));
        return SyncItem{kind, payload.find(QStringLiteral("id"))->stringValue().value_or(QString()), payload, {}};
    }
    bool apply(const SyncItem &item) { return resultOf(store->sync().applySyncItem(item)); }
    // The item with one member replaced, or removed when `value` is absent.
    static SyncItem with(SyncItem item, const char *key, std::optional<JSONValue> value)
    {
        JSONValue::Object object = *item.payload->objectValue();
        if (value)
            object.insert_or_assign(QString::fromUtf8(key), std::move(*value));
        else
            object.erase(QString::fromUtf8(key));
        item.payload = JSONValue(std::move(object));
        return item;
    }
    std::int64_t count(const char *sql, const SQLValues &values = {})
    {
        return onDB([&](Connection &db) {
            return db.queryOne(sql, values, [](const Row &r) { return r.integer(0); }).value_or(-1);
        });
    }
    std::optional<QString> text(const char *sql, const SQLValues &values = {})
    {
        return onDB([&](Connection &db) {
            return db.queryOne(sql, values, [](const Row &r) { return r.optionalText(0); }).value_or(std::nullopt);
        });
    }
    void exec(const char *sql, const SQLValues &values = {})
    {
        onDB([&](Connection &db) { return db.execute(sql, values); });
    }
};

} // namespace tovra::test
