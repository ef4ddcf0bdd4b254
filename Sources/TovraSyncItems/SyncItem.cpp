/*
 * Gives sync kinds their wire names and sync items their content hash. Names are read back by
 * searching the same table that writes them, and a hash covers the compact encoding of the
 * payload, with a fixed word standing for a deleted record.
 */
#include "TovraSyncItems/SyncItem.h"

#include "TovraCrypto/Primitives.h"

namespace tovra {

namespace SyncKinds {

QString rawValue(SyncKind kind)
{
    switch (kind) {
    case SyncKind::stack: return QStringLiteral("stack");
    case SyncKind::notebook: return QStringLiteral("notebook");
    case SyncKind::tag: return QStringLiteral("tag");
    case SyncKind::resource: return QStringLiteral("resource");
    case SyncKind::signature: return QStringLiteral("signature");
    case SyncKind::series: return QStringLiteral("series");
    case SyncKind::task: return QStringLiteral("task");
    case SyncKind::reminder: return QStringLiteral("reminder");
    case SyncKind::localEvent: return QStringLiteral("localEvent");
    case SyncKind::note: return QStringLiteral("note");
    case SyncKind::eventLink: return QStringLiteral("eventLink");
    }
    // Reached only by a value outside the enumeration, which gets an empty name.
    return {};
}

std::optional<SyncKind> fromRawValue(QStringView raw)
{
    // The search walks allCases, so a new kind must be added there as well as to the switch, or
    // its name is written but not read back.
    for (SyncKind kind : allCases)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

} // namespace SyncKinds

QString SHA256Hex::digest(const QByteArray &data)
{
    // OpenSSL's digest: several times Qt's, and every item of a sync is hashed.
    return QString::fromLatin1(CryptoProvider::sha256(data).toHex());
}

QString SyncCodec::hash(const std::optional<JSONValue> &payload)
{
    // This word can't collide with a digest, which has 64 hexadecimal characters.
    if (!payload)
        return QStringLiteral("deleted");
    return SHA256Hex::digest(payload->encoded(false));
}

void PrintTo(const SyncItem &item, std::ostream *os)
{
    *os << SyncKinds::rawValue(item.kind).toStdString() << ' ' << item.id.toStdString() << ' ';
    if (item.payload)
        PrintTo(*item.payload, os);
    else
        *os << "(deleted)";
}

} // namespace tovra
