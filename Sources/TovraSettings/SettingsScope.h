// Sorts any key text of a settings document into shared, kept per device or never synced,
// so that documents sent away only carry shared keys. Pure; any thread.
#pragma once

#include "TovraSettings/SettingEntry.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tovra {

enum class SettingScope { shared, perDevice, neverSynced };

namespace SettingsScope {

const QSet<QString> &neverSynced();
const QStringList &neverSyncedPrefixes();
const QSet<QString> &perDevice();
const QStringList &perDevicePrefixes();

// By the text alone, never-synced rules first; a key no rule names is shared.
SettingScope scope(const QString &key);
// A well-formed key (SettingsLimits::isKey) whose scope is shared.
bool isShared(const QString &key);
// The document's entries under shared keys.
SettingsDocument shared(const SettingsDocument &document);

} // namespace SettingsScope

} // namespace tovra
