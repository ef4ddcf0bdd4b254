/*
 * Turns a repository's descriptor and its item envelopes into JSON bytes and back, and maps an
 * item's kind and id to its file path and back. Decoding parses through one wrapper that reports
 * bad JSON as corrupt, then reads members with helpers that treat a wrong type like an absence, so
 * each decoder decides which absences are fatal. An envelope is written with a hash that decoding
 * recomputes from the payload. A cheaper byte comparison can confirm that stored data already
 * holds an expected item; when it can't, full decoding has to settle the matter.
 */
#include "TovraSync/RepositoryFormat.h"
#include "TovraSync/PreparedProvider.h"

#include "TovraPlatform/AppError.h"
#include "TovraFoundation/ID.h"
#include "TovraFoundation/ISODate.h"
#include "TovraFoundation/JSONTape.h"
#include "TovraTransport/StorageError.h"

#include <QtCore/QStringTokenizer>

namespace tovra {

namespace {

JSONValue parsed(const QByteArray &data, const QString &what)
{
    try {
        // The item comparison in carries parses with the same 192; a larger value there would let
        // it accept text that decoding refuses.
        return JSONValue::decode(data, 192);
    } catch (const AppError &) { // not JSON, or nested too deeply
        throw StorageError::corrupt(what);
    }
}

// Absent both for a missing member and for one that isn't a string, so callers can't tell the two
// apart.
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

// A missing or unreadable date is not an error: the current time stands in, so decoding the same
// bytes twice can give different instants.
Instant dateMember(const JSONValue &object, const char *key)
{
    if (const auto text = stringMember(object, key))
        if (const auto instant = ISODate::parse(*text))
            return *instant;
    return Instant::now();
}

// Accepts both letter cases and changes neither, so two spellings of one digest stay different
// strings.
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

// Returns string literals, so nothing is allocated and the pointer stays valid after the exception
// is gone.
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
    // JSON numbers are held as doubles here, which keep integers exact up to 2^53.
    o.insert_or_assign(QStringLiteral("documentSchema"), JSONValue(double(documentSchema)));
    return JSONValue(std::move(o)).encoded(true);
}

// The order of the checks picks the error: a wrong format or a missing library id is corrupt even
// if the version is also too new. Only a descriptor that passes both can raise newerVersion.
RepositoryDescriptor RepositoryDescriptor::decode(const QByteArray &data, std::int64_t understanding)
{
    const QString what = path;
    const JSONValue json = parsed(data, what);
    if (stringMember(json, "format") != format)
        throw StorageError::corrupt(what);
    const auto library = stringMember(json, "libraryId");
    if (!library)
        throw StorageError::corrupt(what);
    // A missing version passes, as does any version up to the one this code writes.
    if (const auto v = integerMember(json, "version"); v && *v > version)
        throw SyncError(SyncError::Kind::newerVersion);
    // A descriptor without a schema counts as 0. With an understanding of 3, schema 3 is accepted
    // and schema 4 throws newerVersion.
    const std::int64_t schema = integerMember(json, "documentSchema").value_or(0);
    if (understanding < schema)
        throw SyncError(SyncError::Kind::newerVersion);
    return {*library, dateMember(json, "createdAt"), schema};
}

ItemEnvelope ItemEnvelope::make(SyncItem item, QString device, QString deviceName, Instant writtenAt)
{
    // Must be worked out before the item is moved from below. Only a note that still has a payload
    // gets a schema; a deleted note or another kind gets none.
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

// Takes the hash from a caller that already has it, which saves hashing the payload again. It is
// written unchecked, so a hash that doesn't match the payload yields a file that decode refuses as
// corrupt.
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
    // An item without a payload leaves the member out instead of writing null; decode accepts that
    // absence only when "deleted" is true.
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

// The kind and id come from the caller and must match those inside the text, so a file stored
// under another item's path is refused as corrupt.
ItemEnvelope ItemEnvelope::decode(const QByteArray &data, SyncKind kind, const QString &id)
{
    const QString what = QStringLiteral("item");
    const JSONValue json = parsed(data, what);
    if (stringMember(json, "format") != format || stringMember(json, "kind") != SyncKinds::rawValue(kind)
        || stringMember(json, "id") != id)
        throw StorageError::corrupt(what);
    std::optional<JSONValue> payload;
    const JSONValue *deleted = json.find(QStringLiteral("deleted"));
    // Only a literal true marks a deletion, and any payload beside it is then ignored. Otherwise a
    // payload is required.
    if (!(deleted && deleted->boolValue() == true)) {
        const JSONValue *p = json.find(QStringLiteral("payload"));
        if (!p)
            throw StorageError::corrupt(what);
        payload = *p;
    }
    std::vector<QString> blobs;
    if (const JSONValue *list = json.find(QStringLiteral("blobs")); list && list->arrayValue()) {
        // Entries that aren't 64 hex digits are skipped without failing the item.
        for (const JSONValue &b : *list->arrayValue())
            if (const auto text = b.stringValue(); text && isHex64(*text))
                blobs.push_back(*text);
    }
    // Stays empty when the text carries no hash, which is accepted; checkedHash then records that
    // nothing was compared.
    QString actual;
    if (const auto hash = stringMember(json, "hash")) {
        try {
            // Covers the payload alone, or its absence for a deleted item, and must run before the
            // payload is moved into the envelope.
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
    // A decoded envelope always holds a schema, 0 for text without one, whereas a newly made one
    // may hold none.
    envelope.documentSchema = integerMember(json, "documentSchema").value_or(0);
    envelope.checkedHash.value = actual;
    return envelope;
}

// Answers true only if the text surely holds this kind, id, hash and payload, byte for byte. False
// also covers doubt: the same payload with other spacing gives false. The given hash is compared
// with the stored one, not recomputed, and other members such as device, date and blobs don't
// affect the result.
bool ItemEnvelope::carries(const QByteArray &data, SyncKind kind, const QString &id, const QByteArray &payload,
                           const QString &hash)
{
    using json_internal::JSONTape;
    // Narrows text to one byte per character for comparing with the raw JSON. Characters from 0x80
    // up take several bytes in UTF-8, so such text gives up and leaves the answer to decoding.
    const auto ascii = [](const QString &text, std::string &out) {
        out.resize(size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].unicode() >= 0x80)
                return false;
            out[size_t(i)] = char(text[i].unicode());
        }
        return true;
    };
    std::string kindText, idText, hashText;
    if (!ascii(SyncKinds::rawValue(kind), kindText) || !ascii(id, idText) || !ascii(hash, hashText))
        return false;
    std::optional<JSONTape> parsedTape;
    try {
        parsedTape.emplace(JSONTape::parse(data, 192));
    } catch (const AppError &) {
        return false;
    }
    const JSONTape &tape = *parsedTape;
    if (tape[0].kind != JSONValue::Kind::Object)
        return false;
    const char *bytes = data.constData();
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    bool format = false, kindSame = false, idSame = false, hashSame = false, payloadSame = false;
    std::string_view previous;
    // Entry 0 is the whole object and its first key is entry 1, each value following its key.
    // Moving on by the value's next entry steps over everything nested in it.
    for (std::uint32_t m = 0, key = 1; m < tape[0].count; ++m) {
        const std::uint32_t value = key + 1;
        const std::string_view name = tape.raw(key);
        if (tape[key].flag || (m > 0 && name <= previous))
            return false; // an escaped, repeated or unordered key: decoding settles it
        previous = name;
        const bool text = tape[value].kind == JSONValue::Kind::String;
        if (name == "format") {
            format = text && tape.equals(value, "tovranotes-item");
        } else if (name == "kind") {
            kindSame = text && tape.equals(value, kindText);
        } else if (name == "id") {
            idSame = text && tape.equals(value, idText);
        } else if (name == "hash") {
            hashSame = text && tape.equals(value, hashText);
        } else if (name == "deleted") {
            if (tape[value].kind == JSONValue::Kind::Bool && tape[value].flag)
                return false;
        } else if (name == "payload") {
            // The value's bytes: from after the key's colon to before the next member's comma,
            // or the closing brace of the whole.
            const bool last = m + 1 == tape[0].count;
            // In {"payload":{"a":1}} the key text starts at 2 and is 7 long, so from starts at 10,
            // the colon, and moves to 11. The end starts at 19, the size, and steps back over the
            // closing brace to 18, leaving the 7 bytes of {"a":1}.
            qsizetype from = qsizetype(tape[key].text.offset + tape[key].text.length) + 1;
            // For a middle member the end starts at the next key's opening quote, one before its
            // text.
            qsizetype to = last ? data.size() : qsizetype(tape[tape[value].next].text.offset) - 1;
            // Moves a position over white space, exactly one expected mark and more white space.
            // Going backwards the position is an exclusive end, so the byte examined is the one
            // before it.
            const auto past = [&](qsizetype &at, int step, char mark) {
                while (space(bytes[step > 0 ? at : at - 1]))
                    at += step;
                if (bytes[step > 0 ? at : at - 1] != mark)
                    return false;
                at += step;
                while (space(bytes[step > 0 ? at : at - 1]))
                    at += step;
                return true;
            };
            if (!past(from, 1, ':') || !past(to, -1, last ? '}' : ','))
                return false;
            payloadSame = std::string_view(bytes + from, size_t(to - from))
                          == std::string_view(payload.constData(), size_t(payload.size()));
        }
        key = tape[value].next;
    }
    return format && kindSame && idSame && hashSame && payloadSame;
}

QString ItemEnvelope::path(SyncKind kind, const QString &id)
{
    return QStringLiteral("items/") + SyncKinds::rawValue(kind) + u'/' + id + QStringLiteral(".json");
}

// Builds the path from a "kind/id" key in the caller's buffer, so a loop can reuse one allocation.
// Only the kind is checked, not what follows the first slash; on false the buffer is untouched.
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
        // Tested before storing, so a fourth part ends the parse instead of writing past the
        // array.
        if (count == 3)
            return std::nullopt;
        parts[count++] = part;
    }
    if (count != 3 || parts[0] != u"items" || !parts[2].endsWith(u".json"))
        return std::nullopt;
    const auto kind = SyncKinds::fromRawValue(parts[1]);
    if (!kind)
        return std::nullopt;
    // Cuts the 5 characters of ".json" and copies, since the views point into the caller's path
    // and the result may outlive it.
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
    case Kind::damagedFile:
        return "damagedFile";
    }
    // Reached only for a value outside the enumerators; with no default label, compilers can warn
    // when a new kind lacks its case.
    return "PlaceRefusal";
}

} // namespace tovra
