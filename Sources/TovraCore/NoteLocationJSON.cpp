/*
 * Converts a note location to JSON and back. Text passes a depth check and the decoder before
 * fromJSON picks out the fields, and make then has the last word on whether the values form a
 * location. In the other direction json builds the object and jsonText encodes it.
 */
#include "TovraFoundation/ISODate.h"
#include "TovraCore/NoteLocation.h"

namespace tovra {

std::optional<NoteLocation> NoteLocation::fromJSON(const JSONValue *json)
{
    if (!json || !json->isObject())
        return std::nullopt;
    // A key that is missing and one whose value is not a number give the same empty result, so
    // both refuse the location below.
    auto number = [&](const char *key) -> std::optional<double> {
        const JSONValue *v = json->find(QString::fromLatin1(key));
        return v ? v->numberValue() : std::nullopt;
    };
    const auto latitude = number("latitude");
    const auto longitude = number("longitude");
    const auto accuracy = number("accuracy");
    if (!latitude || !longitude || !accuracy)
        return std::nullopt;
    const JSONValue *captured = json->find(QStringLiteral("capturedAt"));
    const auto capturedText = captured ? captured->stringValue() : std::nullopt;
    if (!capturedText)
        return std::nullopt;
    const auto capturedAt = ISODate::parse(*capturedText);
    if (!capturedAt)
        return std::nullopt;
    // Unlike the fields above, place and source don't end the parse here: a value that is not a
    // string counts as no place, or as an empty source for make to normalise.
    const JSONValue *placeValue = json->find(QStringLiteral("place"));
    const std::optional<QString> place = placeValue ? placeValue->stringValue() : std::nullopt;
    const JSONValue *sourceValue = json->find(QStringLiteral("source"));
    const QString source = (sourceValue ? sourceValue->stringValue() : std::nullopt).value_or(QString());
    return make(*latitude, *longitude, *accuracy, *capturedAt, place, source);
}

std::optional<NoteLocation> NoteLocation::fromJSONText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    if (JSONValue::nestingDepth(bytes) > 192)
        return std::nullopt;
    try {
        const JSONValue value = JSONValue::decode(bytes);
        return fromJSON(&value);
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

JSONValue NoteLocation::json() const
{
    JSONValue::Object object{
        {QStringLiteral("latitude"), latitude},
        {QStringLiteral("longitude"), longitude},
        {QStringLiteral("accuracy"), accuracy},
        {QStringLiteral("capturedAt"), ISODate::string(capturedAt)},
        {QStringLiteral("source"), source},
    };
    if (place)
        object.emplace(QStringLiteral("place"), *place);
    return JSONValue(std::move(object));
}

QString NoteLocation::jsonText() const
{
    try {
        return QString::fromUtf8(json().encoded());
    } catch (const JSONError &) {
        // Reading this text back gives no location, since fromJSON refuses a value that is not an
        // object.
        return QStringLiteral("null");
    }
}

} // namespace tovra
