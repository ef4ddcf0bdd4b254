/*
 * Turns note and tag ids into compact JSON for a drag and reads them back: notes as an object with
 * a string array "ids", a tag as an object with a string "id". droppedNotes checks a drop for the
 * note type, then reads it through decodeNoteDrag.
 */
#include "TovraNotes/Views/List/NoteDrag.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeData>

namespace tovra {

QByteArray encodeNoteDrag(const std::vector<QString> &ids)
{
    QJsonArray array;
    for (const QString &id : ids)
        array.append(id);
    return QJsonDocument(QJsonObject{{QStringLiteral("ids"), array}}).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<QString>> decodeNoteDrag(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue ids = document.object().value(QStringLiteral("ids"));
    if (!ids.isArray())
        return std::nullopt;
    std::vector<QString> out;
    for (const QJsonValue &id : ids.toArray()) {
        // One entry that isn't a string refuses the whole drop: ["a", 3] gives nothing rather than
        // "a" alone. An empty array is well formed and gives an empty list, which callers can tell
        // from nothing.
        if (!id.isString())
            return std::nullopt;
        out.push_back(id.toString());
    }
    return out;
}

QByteArray encodeTagDrag(const QString &id)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), id}}).toJson(QJsonDocument::Compact);
}

std::optional<QString> decodeTagDrag(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    return id.toString();
}

std::optional<std::vector<QString>> droppedNotes(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(noteReferenceType)))
        return std::nullopt;
    return decodeNoteDrag(data->data(QLatin1String(noteReferenceType)));
}

} // namespace tovra
