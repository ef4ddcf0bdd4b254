#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/PreparedProvider.h"

#include "TovraPlatform/AppError.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraTransport/StorageError.h"

#include <QtCore/QStringTokenizer>

namespace tovra {

namespace {

JSONValue parsed(const QByteArray &data, const QString &what)
{
    try {
        return JSONValue::decode(data, 192);
    } catch (const AppError &) { // not JSON, or nested too deeply
        throw StorageError::corrupt(what);
    }
}

std::optional<QString> stringMember(const JSONValue &object, const char *key)
{
    const JSONValue *v = object.find(QString::fromLatin1(key));
    return v ? v->stringValue() : std::nullopt;
}

std::optional<std::int64_t> integerMember(const JSONValue &object, const char *key)
{
    const JSONValue *v = object.find(QString::fromLatin1(key));
    return v ? v->integerValue() : std::nullopt;
}

Instant dateMember(const JSONValue &object, const char *key)
{
    if (const auto text = stringMember(object, key))
        if (const auto instant = ISODate::parse(*text))
            return *instant;
    return Instant::now();
}

bool isHex64(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

QString SyncError::description() const
{
    return m_kind == Kind::anotherLibrary ? QStringLiteral("anotherLibrary") : QStringLiteral("newerVersion");
}

const char *SyncError::what() const noexcept
{
    return m_kind == Kind::anotherLibrary ? "anotherLibrary" : "newerVersion";
}

QByteArray RepositoryDescriptor::encoded() const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("format"), format);
    o.insert_or_assign(QStringLiteral("version"), version);
    o.insert_or_assign(QStringLiteral("libraryId"), libraryID);
    o.insert_or_assign(QStringLiteral("createdAt"), ISODate::string(createdAt));
    o.insert_or_assign(QStringLiteral("documentSchema"), JSONValue(double(documentSchema)));
    return JSONValue(std::move(o)).encoded(true);
}

RepositoryDescriptor RepositoryDescriptor::decode(const QByteArray &data, std::int64_t understanding)
{
    const QString what = path;
    const JSONValue json = parsed(data, what);
    if (stringMember(json, "format") != format)
        throw StorageError::corrupt(what);
    const auto library = stringMember(json, "libraryId");
    if (!library)
        throw StorageError::corrupt(what);
    if (const auto v = integerMember(json, "version"); v && *v > version)
        throw SyncError(SyncError::Kind::newerVersion);
    const std::int64_t schema = integerMember(json, "documentSchema").value_or(0);
    if (understanding < schema)
        throw SyncError(SyncError::Kind::newerVersion);
    return {*library, dateMember(json, "createdAt"), schema};
}

ItemEnvelope ItemEnvelope::make(SyncItem item, QString device, QString deviceName, Instant writtenAt)
{
    std::optional<std::int64_t> schema;
    if (item.kind == SyncKind::note && item.payload)
        schema = currentDocumentSchema;
    return make(std::move(item), std::move(device), std::move(deviceName), writtenAt, schema);
}

ItemEnvelope ItemEnvelope::make(SyncItem item, QString device, QString deviceName, Instant writtenAt,
                                std::optional<std::int64_t> documentSchema)
{
    return {std::move(item), std::move(device), std::move(deviceName), writtenAt, documentSchema, {}};
}

QByteArray ItemEnvelope::encoded() const
{
    return encoded(item.hash());
}

QByteArray ItemEnvelope::encoded(const QString &itemHash) const
{
    JSONValue::Object o;
    o.insert_or_assign(QStringLiteral("format"), format);
    o.insert_or_assign(QStringLiteral("version"), 1);
    o.insert_or_assign(QStringLiteral("kind"), SyncKinds::rawValue(item.kind));
    o.insert_or_assign(QStringLiteral("id"), item.id);
    o.insert_or_assign(QStringLiteral("hash"), itemHash);
    o.insert_or_assign(QStringLiteral("device"), device);
    o.insert_or_assign(QStringLiteral("deviceName"), deviceName);
    o.insert_or_assign(QStringLiteral("writtenAt"), ISODate::string(writtenAt));
    o.insert_or_assign(QStringLiteral("deleted"), item.isDeleted());
    if (item.payload)
        o.insert_or_assign(QStringLiteral("payload"), *item.payload);
    if (!item.blobs.empty()) {
        JSONValue::Array blobs;
        for (const QString &b : item.blobs)
            blobs.emplace_back(b);
        o.insert_or_assign(QStringLiteral("blobs"), std::move(blobs));
    }
    if (documentSchema)
        o.insert_or_assign(QStringLiteral("documentSchema"), JSONValue(double(*documentSchema)));
    return JSONValue(std::move(o)).encoded(false);
}

ItemEnvelope ItemEnvelope::decode(const QByteArray &data, SyncKind kind, const QString &id)
{
    const QString what = QStringLiteral("item");
    const JSONValue json = parsed(data, what);
    if (stringMember(json, "format") != format || stringMember(json, "kind") != SyncKinds::rawValue(kind)
        || stringMember(json, "id") != id)
        throw StorageError::corrupt(what);
    std::optional<JSONValue> payload;
    const JSONValue *deleted = json.find(QStringLiteral("deleted"));
    if (!(deleted && deleted->boolValue() == true)) {
        const JSONValue *p = json.find(QStringLiteral("payload"));
        if (!p)
            throw StorageError::corrupt(what);
        payload = *p;
    }
    std::vector<QString> blobs;
    if (const JSONValue *list = json.find(QStringLiteral("blobs")); list && list->arrayValue()) {
        for (const JSONValue &b : *list->arrayValue())
            if (const auto text = b.stringValue(); text && isHex64(*text))
                blobs.push_back(text->toLower());
    }
    QString actual;
    if (const auto hash = stringMember(json, "hash")) {
        try {
            actual = SyncCodec::hash(payload);
        } catch (const AppError &) {
            throw StorageError::corrupt(QStringLiteral("item hash"));
        }
        if (*hash != actual)
            throw StorageError::corrupt(QStringLiteral("item hash"));
    }
    ItemEnvelope envelope;
    envelope.item = SyncItem{kind, id, std::move(payload), std::move(blobs)};
    envelope.device = stringMember(json, "device").value_or(QString());
    envelope.deviceName = stringMember(json, "deviceName").value_or(QString());
    envelope.writtenAt = dateMember(json, "writtenAt");
    envelope.documentSchema = integerMember(json, "documentSchema").value_or(0);
    envelope.checkedHash.value = actual;
    return envelope;
}

QString ItemEnvelope::path(SyncKind kind, const QString &id)
{
    return QStringLiteral("items/") + SyncKinds::rawValue(kind) + u'/' + id + QStringLiteral(".json");
}

bool ItemEnvelope::pathOfKey(QStringView key, QString &out)
{
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 0 || !SyncKinds::fromRawValue(key.left(slash)))
        return false;
    out.resize(0); // clear() would free the buffer
    out.append(QStringView(u"items/")).append(key).append(QStringView(u".json"));
    return true;
}

std::optional<std::pair<SyncKind, QString>> ItemEnvelope::key(const QString &path)
{
    // Cut without copies, empty parts skipped: a listing of a whole library parses every path.
    QStringView parts[3];
    int count = 0;
    for (QStringView part : QStringView(path).tokenize(u'/', Qt::SkipEmptyParts)) {
        if (count == 3)
            return std::nullopt;
        parts[count++] = part;
    }
    if (count != 3 || parts[0] != u"items" || !parts[2].endsWith(u".json"))
        return std::nullopt;
    const auto kind = SyncKinds::fromRawValue(parts[1]);
    if (!kind)
        return std::nullopt;
    const QString id = parts[2].chopped(5).toString();
    if (!ID::isValid(id))
        return std::nullopt;
    return std::pair{*kind, id};
}

const char *PlaceRefusal::what() const noexcept
{
    switch (m_kind) {
    case Kind::readable:
        return "readable";
    case Kind::anotherLibrary:
        return "anotherLibrary";
    case Kind::otherKeys:
        return "otherKeys";
    }
    return "PlaceRefusal";
}

} // namespace tovra
