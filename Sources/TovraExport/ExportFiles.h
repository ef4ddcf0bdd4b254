// What every export shares: the file name proposed for a note, attachment files copied under
// unique names with relative links to them, files written atomically without following a link
// planted at the destination, and the short-lived work folders. Any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <vector>

class QIODevice;

namespace tovra {

class NoteStore;
struct ResourceRecord;

// A file or folder that an export couldn't make or write.
class ExportFileError : public AppError {
public:
    ExportFileError(const QString &action, const QString &path);
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

struct ExportFiles {
    // A safe file name from a note title: / \ : ? % * | < > " control characters and line breaks
    // become "-", spaces and full stops trimmed at both ends, at most 120 characters;
    // "Untitled" when nothing is left.
    static QString fileName(const QString &title);

    // Copies the records' files into `folder` (made when missing), oldest first, each under its
    // sanitised name made unique ("photo 2.png"); never overwrites. Returns id → link
    // ("files/my%20photo.png"); a record whose file can't be copied is logged and left out.
    // The copies are 0644, or 0600 when the library is encrypted. Blocks the caller.
    static QHash<QString, QString> copyResources(const std::vector<ResourceRecord> &records, NoteStore &store,
                                                 const QString &folder, const QString &prefix);

    // Percent-encodes a path component with the characters a URL path allows.
    static QString encodeComponent(const QString &component);

    // Writes `bytes` to a hidden temporary file beside `path` and renames it over `path`: the
    // destination is whole or untouched, and a link standing there is replaced, not followed.
    // `mode` is the new file's permission bits. Throws ExportFileError.
    static void writeAtomically(const QString &path, const QByteArray &bytes, int mode = 0644);
    // The same, the file's bytes written by `write` to the open temporary file; whatever `write`
    // throws leaves the destination untouched and is thrown on.
    static void writeAtomically(const QString &path, const std::function<void(QIODevice &)> &write,
                                int mode = 0644);

    // A new folder "TovraNotes-<kind>-<UUID>" (0700) inside `scratch` (made when missing). Throws
    // ExportFileError.
    static QString makeWorkFolder(const QString &scratch, const QString &kind);
    // Removes a folder tree without following links; failures are ignored.
    static void removeTree(const QString &path);
};

// Removes a work folder when it goes out of scope, however the export ends.
class WorkFolder {
public:
    WorkFolder(const QString &scratch, const QString &kind) : m_path(ExportFiles::makeWorkFolder(scratch, kind)) {}
    ~WorkFolder() { ExportFiles::removeTree(m_path); }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};

} // namespace tovra
