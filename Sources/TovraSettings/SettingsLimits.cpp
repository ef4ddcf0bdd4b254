#include "TovraSettings/SettingsLimits.h"

#include "TovraSettings/SettingKey.h"

#include <vector>

namespace tovra {

namespace {

bool isASCIILetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool SettingsLimits::isKey(const QString &key)
{
    // Every allowed character is ASCII, so code units count scalars here.
    if (key.isEmpty() || key.size() > 64 || !isASCIILetter(key.front()))
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return isASCIILetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' || c == u'-';
    });
}

QByteArray SettingsLimits::compactBytes(const JSONValue &value)
{
    try {
        return value.encoded(false);
    } catch (const JSONError &) {
        return {};
    }
}

SettingsDocument SettingsLimits::entries(const JSONValue &json)
{
    SettingsDocument out;
    const JSONValue::Object *members = json.objectValue();
    if (!members)
        return out;
    for (const auto &[key, member] : *members) {
        if (!isKey(key))
            continue;
        const JSONValue *value = member.find(QStringLiteral("value"));
        const JSONValue *updated = member.find(QStringLiteral("updated"));
        if (!value || !updated)
            continue;
        const std::optional<std::int64_t> stamp = updated->integerValue();
        if (!stamp || *stamp < 0)
            continue;
        out.emplace(key, SettingEntry{*value, *stamp});
    }
    return out;
}

SettingsDocument SettingsLimits::document(const JSONValue &json)
{
    SettingsDocument out = entries(json);
    std::erase_if(out, [](const auto &item) { return compactBytes(item.second.value).size() > maxValueBytes; });
    return capped(out);
}

SettingsDocument SettingsLimits::capped(const SettingsDocument &document)
{
    if (document.size() <= std::size_t(maxKeys))
        return document;
    SettingsDocument out;
    std::vector<const SettingsDocument::value_type *> others;
    for (const auto &item : document) {
        if (settingKeyFromRaw(item.first))
            out.insert(item);
        else
            others.push_back(&item);
    }
    // The map is sorted, so `others` already is.
    for (const auto *item : others) {
        if (out.size() >= std::size_t(maxKeys))
            break;
        out.insert(*item);
    }
    return out;
}

JSONValue SettingsLimits::json(const SettingsDocument &document)
{
    JSONValue::Object object;
    for (const auto &[key, entry] : document) {
        object.insert_or_assign(key, JSONValue(JSONValue::Object{
                                         {QStringLiteral("updated"), JSONValue(double(entry.updated))},
                                         {QStringLiteral("value"), entry.value},
                                     }));
    }
    return JSONValue(std::move(object));
}

} // namespace tovra
