// The vault folder and its named files, and the one durable way every vault file is
// written: a temporary file in the root's "tmp", flushed, renamed over the target, the
// folder flushed. Files get 0600, folders 0700. Writes and moves go through FileCalls, so
// that a test can fail or stop any single step. A small value; any thread (two writes
// never share a temporary file).
#pragma once

#include "TovraCrypto/VaultManifest.h"
#include "TovraStore/FileCalls.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class VaultDirectory {
public:
    explicit VaultDirectory(QString root, std::shared_ptr<const FileCalls> files = nullptr);
    // The "vault" folder of a data folder.
    static VaultDirectory inside(const QString &dataDirectory, std::shared_ptr<const FileCalls> files = nullptr);

    const QString &root() const { return m_root; }
    QString manifest() const { return file(QStringLiteral("vault.json")); }
    QString journal() const { return file(QStringLiteral("journal")); }
    QString backups() const { return file(QStringLiteral("backups")); }
    QString damaged() const { return file(QStringLiteral("damaged")); }
    QString blobs() const { return file(QStringLiteral("blobs")); }
    QString file(const QString &name) const { return m_root + QLatin1Char('/') + name; }
    QString journalURL(std::uint64_t sequence) const { return journal() + QLatin1Char('/') + journalName(sequence); }
    QString snapshotURL(std::uint64_t sequence) const { return file(snapshotName(sequence)); }
    static QString journalName(std::uint64_t sequence);
    static QString snapshotName(std::uint64_t sequence);

    // A manifest file exists; a folder without one is no vault.
    bool exists() const;
    // Throws VaultError::noVault without a manifest, else the read or decoding error.
    VaultManifest readManifest() const;

    // Sequence numbers of the files "<prefix><16 ASCII digits>.tnv" in a folder, ascending;
    // empty for a folder that can't be listed.
    static std::vector<std::uint64_t> numbered(const QString &folder, const QString &prefix);
    // The sequence number of one such name; none for any other name.
    static std::optional<std::uint64_t> sequence(const QString &name, const QString &prefix);

    // Atomic and durable; the target's folder is made (0700) when missing, and may lie outside
    // the root on the same volume. Throws VaultError (notEnoughSpace for ENOSPC and EDQUOT).
    // A failure leaves the target as it was and no temporary file.
    void write(const QByteArray &data, const QString &target) const;

    const std::shared_ptr<const FileCalls> &files() const { return m_files; }

private:
    QString m_root;
    std::shared_ptr<const FileCalls> m_files;
};

// The file-system steps of the vault's library-wide changes. Throwing ones throw VaultError.
namespace VaultFiles {

// Every missing folder of the path, 0700.
void makeFolder(const QString &path);
// Anything (also a dangling link) at the path.
bool existsAt(const QString &path);
enum class Removal { absent, removed, failed };
// Removes the item and everything inside, folder by folder through descriptors, opening each
// folder up to 0700 first (unless `keepModes`); a link is removed, never followed.
Removal remove(const QString &path, bool keepModes = false);
// rename(2) through `files`, then flushes the folders on both sides. Throws on failure.
void move(const FileCalls &files, const QString &from, const QString &to);
// fsync of a folder; failures are ignored (the step before it has succeeded).
void syncFolder(const FileCalls &files, const QString &folder);
// The whole file; throws VaultError::storage with the system's reason.
QByteArray read(const QString &path);
// Size of a regular file; -1 when it can't be read.
std::int64_t size(const QString &path);
// Copies a regular file through the durable write of `directory`.
void copy(const VaultDirectory &directory, const QString &from, const QString &to);

} // namespace VaultFiles

} // namespace tovra
