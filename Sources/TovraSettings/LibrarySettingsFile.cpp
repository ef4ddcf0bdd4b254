/*
 * Converts between the library's settings file and a value object. Decoding checks the envelope
 * strictly, format first and then version, before it reads the settings; encoding writes the same
 * three members back.
 */
#include "TovraSettings/LibrarySettingsFile.h"

#include "TovraSettings/SettingsLimits.h"
#include "TovraSettings/SettingsScope.h"

namespace tovra {

// Both decoding and direct construction pass through this filter, so an instance never holds an
// entry the scope refuses.
LibrarySettingsFile::LibrarySettingsFile(const SettingsDocument &settings, bool isNewer)
    : m_settings(SettingsScope::shared(settings)), m_isNewer(isNewer)
{
}

LibrarySettingsFile LibrarySettingsFile::decode(const QByteArray &bytes)
{
    JSONValue json;
    try {
        json = JSONValue::decode(bytes, maxDepth);
    } catch (const std::exception &) {
        throw Damaged();
    }
    const JSONValue *formatMember = json.find(QStringLiteral("format"));
    if (!formatMember || formatMember->stringValue().value_or(QString()) != QLatin1String(format) || !formatMember->isString())
        throw Damaged();
    const JSONValue *versionMember = json.find(QStringLiteral("version"));
    const std::optional<std::int64_t> fileVersion = versionMember ? versionMember->integerValue() : std::nullopt;
    // A version of 0, a missing one or one that is not a whole number counts as damage.
    if (!fileVersion || *fileVersion < 1)
        throw Damaged();
    const JSONValue *settings = json.find(QStringLiteral("settings"));
    // Versions below 1 are already refused, so a difference means a higher one: 2 is still read,
    // but flagged as newer.
    return LibrarySettingsFile(SettingsLimits::document(settings ? *settings : JSONValue(JSONValue::Object{})),
                               *fileVersion != version);
}

QByteArray LibrarySettingsFile::encoded() const
{
    return JSONValue(JSONValue::Object{
                         {QStringLiteral("format"), JSONValue(QLatin1String(format))},
                         {QStringLiteral("settings"), SettingsLimits::json(m_settings)},
                         {QStringLiteral("version"), JSONValue(version)},
                     })
        .encoded(true);
}

} // namespace tovra
