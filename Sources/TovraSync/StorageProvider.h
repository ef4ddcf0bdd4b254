// The one interface of every storage place that can hold a repository (StorageProvider) and
// its value types. Calls block the calling thread, so they are made from executor threads
// (a sync engine's queue), never from the GUI thread. Every implementation serialises its
// own calls and may be shared between threads. Failures are StorageError; a cancelled call
// throws Cancelled.
#pragma once

#include "TovraTransport/StorageError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

// The precondition of a write.
struct WriteCondition {
    enum class Kind { absent, revision, any };
    Kind kind = Kind::any;
    RemoteRevision revision; // only for Kind::revision

    static WriteCondition absent() { return {Kind::absent, {}}; }
    static WriteCondition any() { return {Kind::any, {}}; }
    static WriteCondition matching(RemoteRevision r) { return {Kind::revision, std::move(r)}; }
    friend bool operator==(const WriteCondition &a, const WriteCondition &b)
    {
        return a.kind == b.kind && (a.kind != Kind::revision || a.revision == b.revision);
    }
};

struct RemoteFile {
    QString path;
    QByteArray data;
    RemoteRevision revision;
    friend bool operator==(const RemoteFile &, const RemoteFile &) = default;
};

struct RemoteEntry {
    QString path;
    RemoteRevision revision;
    std::int64_t size = 0;
    friend bool operator==(const RemoteEntry &, const RemoteEntry &) = default;
};

struct RemoteChanges {
    std::vector<RemoteEntry> changed;
    std::vector<QString> removed;
    QString cursor;
    bool complete = false; // `changed` lists every file
    friend bool operator==(const RemoteChanges &, const RemoteChanges &) = default;
};

struct ProviderAccount {
    QString name;
    std::optional<QString> id;
    friend bool operator==(const ProviderAccount &, const ProviderAccount &) = default;
};

enum class StorageProviderKind { local, dropbox, oneDrive, box, iCloud, quandelCloud, folder };

// An option set; the raw values are the stored ones.
struct ProviderCapabilities {
    enum : std::uint32_t {
        authentication = 1,
        remoteSync = 2,
        backgroundSync = 4,
        revisionMetadata = 8,
        serverSideChangeTracking = 16,
        attachments = 32,
        redundancy = 64,
    };
    std::uint32_t rawValue = 0;
    bool contains(std::uint32_t option) const { return (rawValue & option) == option; }
    friend bool operator==(const ProviderCapabilities &, const ProviderCapabilities &) = default;
};

namespace StorageProviderKinds {
inline constexpr std::array<StorageProviderKind, 7> allCases{
    StorageProviderKind::local, StorageProviderKind::dropbox, StorageProviderKind::oneDrive,
    StorageProviderKind::box,   StorageProviderKind::iCloud,  StorageProviderKind::quandelCloud,
    StorageProviderKind::folder};
QString rawValue(StorageProviderKind kind);
// Exactly the seven raw values; absent for any other text.
std::optional<StorageProviderKind> fromRawValue(const QString &raw);
QString title(StorageProviderKind kind);
QString summary(StorageProviderKind kind);
ProviderCapabilities capabilities(StorageProviderKind kind);
bool isAvailable(StorageProviderKind kind);
// The first-run choice. iCloud is left out: there is no CloudKit on this platform.
std::vector<StorageProviderKind> offered();
// The build's OneDrive client identifier (TovraNotesOneDriveClientID of Config/ProviderKeys.env).
std::optional<QString> oneDriveClientID();
// No iCloud container exists on this platform: always absent.
std::optional<QString> iCloudContainer();
// The rule for such a setting: absent when missing, blank or an unfilled "$(...)".
std::optional<QString> informationValue(const std::optional<QString> &raw);
} // namespace StorageProviderKinds

namespace RepositoryPath {
// Not empty, no leading "/", at most 512 UTF-8 bytes, no empty, ".", ".." or backslashed part.
bool isValid(const QString &path);
} // namespace RepositoryPath

// A write's bytes as the place keeps them, made ahead of the write (StorageProvider::prepareWrite).
struct PreparedWrite {
    QByteArray stored;
    std::uint64_t stamp = 0; // the provider's own: what the bytes depend on besides the data
};

class StorageProvider {
public:
    virtual ~StorageProvider() = default;

    virtual StorageProviderKind kind() const = 0;
    virtual ProviderAccount validate() = 0;
    // Absent (not an error) when no file is there.
    virtual std::optional<RemoteFile> read(const QString &path) = 0;
    // Replaces or creates the whole file when `condition` holds, else conflict(current).
    virtual RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) = 0;
    // The work of a later write(path, data) that needs no I/O (sealing, say), done now on any
    // thread; nothing when there is none. Never blocks on the place or a store.
    virtual std::optional<PreparedWrite> prepareWrite(const QString &path, const QByteArray &data) const;
    // write() with what prepareWrite made for the same path and data; the provider makes the
    // bytes again when they no longer hold.
    virtual RemoteRevision writePrepared(const QString &path, const QByteArray &data, const WriteCondition &condition,
                                         PreparedWrite prepared);
    // Every file below `prefix` (the whole repository for ""), full paths, any order.
    virtual std::vector<RemoteEntry> list(const QString &prefix) = 0;
    // Without a cursor a full listing, marked complete.
    virtual RemoteChanges changes(const std::optional<QString> &cursor) = 0;
    // Whether reads from several threads at once go side by side rather than one after another
    // (a folder on this computer): a pull then reads ahead on the shared pool. Else it reads
    // from the engine's queue alone.
    virtual bool readsSideBySide() const { return false; }
    // The changes limited to paths below `folder` + "/"; cursor and completeness unchanged.
    virtual RemoteChanges changes(const std::optional<QString> &cursor, const QString &folder);
    // The sync run's cancellation flag (not owned; null for none): a call that waits between
    // attempts ends with Cancelled once it is raised. Wrappers pass it on.
    virtual void watchCancellation(const std::atomic<bool> *flag) { (void)flag; }

    ProviderCapabilities capabilities() const { return StorageProviderKinds::capabilities(kind()); }
    // Reads the whole file.
    bool exists(const QString &path) { return read(path).has_value(); }
};

} // namespace tovra
