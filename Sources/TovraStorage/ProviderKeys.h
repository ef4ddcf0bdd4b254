// The build's app registrations for the storage places that sign in with OAuth, by key
// ("TovraNotesDropboxAppKey", "TovraNotesDropboxAppFolder", "TovraNotesOneDriveClientID",
// "TovraNotesBoxClientID", "TovraNotesBoxClientSecret"); a key without a value is absent.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

namespace tovra::ProviderKeys {

QHash<QString, QString> information();

} // namespace tovra::ProviderKeys
