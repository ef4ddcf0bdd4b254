#include "TovraLocation/PlaceNameReply.h"

#include "TovraFoundation/JSONValue.h"

namespace tovra::PlaceNameReply {

namespace {

std::optional<QString> text(const JSONValue &address, const char *key)
{
    const JSONValue *member = address.find(QString::fromLatin1(key));
    if (!member)
        return std::nullopt;
    std::optional<QString> value = member->stringValue();
    if (value)
        *value = value->trimmed();
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> read(const QByteArray &body)
{
    if (body.size() > maxBytes)
        return std::nullopt;
    JSONValue reply;
    try {
        reply = JSONValue::decode(body, maxDepth);
    } catch (const AppError &) {
        return std::nullopt;
    }
    const JSONValue *address = reply.find(QStringLiteral("address"));
    if (!address || !address->isObject())
        return std::nullopt;
    std::optional<QString> city;
    for (const char *key : {"city", "town", "village", "municipality"}) {
        if ((city = text(*address, key)))
            break;
    }
    const std::optional<QString> state = text(*address, "state");
    const std::optional<QString> region = state ? state : text(*address, "country");
    if (city && region)
        return *city + QStringLiteral(", ") + *region;
    if (city)
        return city;
    return state;
}

} // namespace tovra::PlaceNameReply
