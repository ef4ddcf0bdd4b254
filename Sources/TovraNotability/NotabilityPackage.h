// A Notability `.note` file: a ZIP archive holding Session.plist, metadata.plist, pictures and
// attachments, at the root or inside one top folder. Opening reads the central directory only,
// within `Limits`; every member is reached by its path relative to the package folder, refused
// when the path could leave it, and read one at a time within a limit checked against its
// declared size before anything is inflated. Keeps no open file (each read opens the archive
// anew), so a value may be kept and read later and from several threads at once.
#pragma once

#include "TovraNotability/NotabilityFormat.h"
#include "TovraCore/ZipArchive.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

class NotabilityPackage {
public:
    struct Limits {
        int maxEntries = 10'000;
        std::int64_t maxSessionBytes = 268'435'456; // uncompressed Session.plist
        std::int64_t maxPlistBytes = 16'777'216;    // uncompressed metadata.plist
        std::int64_t maxFileBytes = 262'144'000;    // each other member the importer reads
    };
    // The ZIP-level bounds the archive is listed with, beside `maxEntries`.
    static constexpr std::int64_t maxTotalBytes = std::int64_t(4) << 30;
    static constexpr std::int64_t maxEntryBytes = std::int64_t(1) << 30;

    // Lists the archive and finds the session. Throws NotabilityFormat::Failure: "not a zip this
    // importer can read: <the ZIP reader's error>" or "no Session.plist".
    explicit NotabilityPackage(const QString &path) : NotabilityPackage(path, Limits()) {}
    NotabilityPackage(const QString &path, const Limits &limits);

    // True when `path` opens as a package with the default limits; false on any failure.
    static bool isNote(const QString &path);

    // The member at `relative` (below the folder; "\" read as "/", doubled separators ignored);
    // nil for a folder entry, a missing member, an empty path, a leading "/" or a "." or ".." part.
    std::optional<ZipArchive::Entry> entry(const QString &relative) const;
    // The member's bytes, nil when there is none. Throws NotabilityFormat::Failure "<relative> is
    // too large" when its declared size passes `limit` (equal is read); the ZIP reader's own
    // errors (ZipArchive::ZipError, std::system_error) pass through.
    std::optional<QByteArray> read(const QString &relative, std::int64_t limit) const;
    // The decoded session within `limits`. Throws NotabilityFormat::Failure: "Session.plist is too
    // large", "Session.plist is damaged: <the ZIP reader's error>", "no Session.plist", or the
    // session reader's reasons.
    NotabilityFormat::Session session(const NotabilityFormat::Limits &limits = {}) const;
    // The decoded metadata; nil when it is missing, too large or unreadable. Never throws.
    std::optional<NotabilityFormat::Metadata> metadata() const;
    // The attachments beside the session, relative to the folder and in directory order: files
    // under "PDFs/", and under "Recordings/" except property lists; hidden files left out.
    QStringList otherFiles() const;

    const QString &path() const { return m_path; }
    const std::vector<ZipArchive::Entry> &entries() const { return m_entries; }
    // Empty when the session lies at the root, else the folder's name and a trailing "/".
    const QString &folder() const { return m_folder; }
    const Limits &limits() const { return m_limits; }

private:
    QString m_path;
    std::vector<ZipArchive::Entry> m_entries;
    QString m_folder;
    Limits m_limits;
};

} // namespace tovra
