// Where the user's library lives, as the account keeps it (the shared setting "library"), and
// the pure decisions between what the account says and what this computer has. Plain values;
// any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>

#include <array>
#include <optional>
#include <ostream>

namespace tovra {

struct LibraryLocation {
    enum class Provider { iCloud, dropbox, oneDrive, box };
    static constexpr std::array<Provider, 4> allProviders{Provider::iCloud, Provider::dropbox, Provider::oneDrive,
                                                          Provider::box};
    // "iCloud", "dropbox", "oneDrive", "box": also the storage provider kinds' raw values.
    static QString rawValue(Provider provider);
    static std::optional<Provider> providerFromRaw(const QString &raw);
    // The provider of a storage provider kind given by its raw value; none for the places that
    // aren't shared through the account ("local", "quandelCloud", "folder") and anything else.
    static std::optional<Provider> providerForKind(const QString &kindRawValue);

    Provider provider = Provider::iCloud;
    std::optional<QString> path;         // without leading or trailing "/", never empty
    std::optional<QString> repositoryID; // never empty
    bool encrypted = false;

    LibraryLocation() = default;
    // Normalises: slashes trimmed from the path, an empty path or identifier becomes none.
    LibraryLocation(Provider provider, std::optional<QString> path, std::optional<QString> repositoryID,
                    bool encrypted);

    // None for anything malformed or unsafe: provider one of the four, "encrypted" a boolean,
    // "path" absent, null or a safe path, "repositoryId" absent, null or a repository id.
    static std::optional<LibraryLocation> fromJSON(const JSONValue &json);
    // {"provider", "path" (or null), "repositoryId" (or null), "encrypted"}.
    JSONValue json() const;

    // At most 512 characters after trimming slashes, no backslash, no empty, "." or ".." part,
    // no control or format character.
    static bool isSafePath(const QString &path);
    // 1 to 128 ASCII letters, digits, "_", "." and "-".
    static bool isRepositoryID(const QString &text);

    // Same provider and path, and repository ids equal unless either is missing. Symmetric.
    bool isSameLibrary(const LibraryLocation &other) const;
    // This provider and path; this id and encryption when this has an id, else the other's.
    LibraryLocation updated(const LibraryLocation &other) const;

    friend bool operator==(const LibraryLocation &, const LibraryLocation &) = default;
};

void PrintTo(const LibraryLocation &location, std::ostream *os);

// What the account's shared setting says.
struct AccountLibrary {
    enum class Kind { known, none, unreadable };
    Kind kind = Kind::none;
    LibraryLocation location; // known

    static AccountLibrary known(LibraryLocation l) { return {Kind::known, std::move(l)}; }
    static AccountLibrary none() { return {}; }
    static AccountLibrary unreadable() { return {Kind::unreadable, {}}; }
    // Absent or null: none; a value fromJSON rejects: unreadable.
    static AccountLibrary from(const std::optional<JSONValue> &value);
    friend bool operator==(const AccountLibrary &, const AccountLibrary &) = default;
};

// What this computer remembers.
struct DeviceLibrary {
    enum class Kind { stored, notChosen, thisDeviceOnly };
    Kind kind = Kind::notChosen;
    LibraryLocation location; // stored

    static DeviceLibrary stored(LibraryLocation l) { return {Kind::stored, std::move(l)}; }
    static DeviceLibrary notChosen() { return {}; }
    static DeviceLibrary thisDeviceOnly() { return {Kind::thisDeviceOnly, {}}; }
    friend bool operator==(const DeviceLibrary &, const DeviceLibrary &) = default;
};

struct LibraryDecision {
    enum class Kind { tellAccount, openAccounts, ask, offerAccounts, nothing };
    Kind kind = Kind::nothing;
    LibraryLocation location; // tellAccount, openAccounts, offerAccounts; the device's for ask
    LibraryLocation account;  // ask

    static LibraryDecision tellAccount(LibraryLocation l) { return {Kind::tellAccount, std::move(l), {}}; }
    static LibraryDecision openAccounts(LibraryLocation l) { return {Kind::openAccounts, std::move(l), {}}; }
    static LibraryDecision ask(LibraryLocation device, LibraryLocation account)
    {
        return {Kind::ask, std::move(device), std::move(account)};
    }
    static LibraryDecision offerAccounts(LibraryLocation l) { return {Kind::offerAccounts, std::move(l), {}}; }
    static LibraryDecision nothing() { return {}; }

    // Once at launch; `declined` is the account location the user turned down before.
    static LibraryDecision atLaunch(const DeviceLibrary &device, const AccountLibrary &account,
                                    const std::optional<LibraryLocation> &declined);
    // On every change while running: this computer's choice is written to the account.
    static LibraryDecision afterChange(const DeviceLibrary &device, const AccountLibrary &account);

    friend bool operator==(const LibraryDecision &, const LibraryDecision &) = default;
};

void PrintTo(const LibraryDecision &decision, std::ostream *os);

} // namespace tovra
