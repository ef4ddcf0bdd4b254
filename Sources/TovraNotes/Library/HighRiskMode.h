// The high-risk mode's files in the data folder: where its folders and libraries live, its
// small configuration, the storage-configuration files set aside while it is on and brought
// back after, the rollback pins it forgets, the texts about leaving storage places, and the
// library location removed from the account settings. Plain file and settings work, no
// cryptography; synchronous, main thread.
#pragma once

#include "TovraNotes/Library/HighRiskRole.h"
#include "TovraSecurityMode/CredentialPolicy.h"
#include "TovraSync/StorageConfiguration.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <map>
#include <optional>
#include <vector>

class QSettings;

namespace tovra {

namespace HighRisk {

// "config.json" of the mode's folder.
struct Config {
    std::int64_t version = 1;
    CredentialKind credentialKind = CredentialKind::numeric;
    friend bool operator==(const Config &, const Config &) = default;
};

// The storage-configuration files kept sealed in the private library while the mode is on.
struct SealedStorage {
    std::map<QString, QByteArray> files; // by bare file name
    bool copyDeleted = false;            // the storage place's copy was deleted
    friend bool operator==(const SealedStorage &, const SealedStorage &) = default;

    QByteArray encoded() const;
    // None for anything but an object with both members of their types.
    static std::optional<SealedStorage> decode(const QByteArray &json);
};

// "hrsm" or "hrsm-setup" exists in the data folder.
bool hasFiles(const QString &dataDirectory);
// "hrsm/keys" exists.
bool isSetUp(const QString &dataDirectory);
QString folder(const QString &dataDirectory);
QString setupFolder(const QString &dataDirectory);
// Where the marker of a turn-off in progress lives; nothing is touched.
QString turningOff(const QString &dataDirectory);
// The marker again, now holding the storage files a turn-off brings back (encoded sealed
// storage: configuration, no secret), written aside and moved over it; false when it can't.
bool markTurningOff(const QString &dataDirectory, const QByteArray &storage);
// The storage files the marker holds; none for an empty or unreadable marker.
std::optional<SealedStorage> turningOffStorage(const QString &dataDirectory);
// Removes the marker and anything written aside for it.
void clearTurningOff(const QString &dataDirectory);
// The 32 lower-case hex digits of the workspace's bytes.
QString workspaceHex(const QUuid &workspace);
// The data folder's "vault" when its manifest names `workspace` and holds no key slots (the
// private library); otherwise "hrsm/<workspace hex>/vault". Nothing is created or tested.
VaultDirectory directory(const QUuid &workspace, const QString &dataDirectory);

// None for a missing or unreadable file and anything that doesn't decode.
std::optional<Config> readConfig(const QString &modeFolder);
// Compact JSON written aside and moved into place; throws VaultError::storage when it can't.
void writeConfig(const Config &config, const QString &modeFolder);

// Removes every key beginning "vault.pin.".
void forgetPins(QSettings &defaults);

// The readable files directly in the data folder named "storage…" ending ".json".
std::map<QString, QByteArray> storageFiles(const QString &dataDirectory);
// Deletes them; a failed deletion doesn't stop the others.
void removeStorageFiles(const QString &dataDirectory);
// Writes the files back, each atomically; "storage.json" last, as "storage.previous.json" when
// the copy was deleted. Only bare storage file names are written; failures are skipped.
void restoreStorage(const SealedStorage &storage, const QString &dataDirectory);
// True for a bare name of the form storage*.json.
bool isStorageFileName(const QString &name);

// The places' display names, each once in order of first appearance, joined by " and ".
QString names(const std::vector<ProviderConfiguration> &places);
// Why leaving the places (all holding a copy; not empty) leaves nothing that leads there.
QString leavingFooter(const std::vector<ProviderConfiguration> &places);
// Removes "settings"."library" from the JSON object stored under `key`; anything else is
// left as it is.
void hideLibraryLocation(QSettings &defaults, const QString &key);

} // namespace HighRisk
} // namespace tovra
