#include "TovraExport/ExportFiles.h"

#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreResources.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(logExportFiles, "tovranotes.export")

namespace tovra {

namespace {

bool exportNameBreaks(QChar c)
{
    static const QString forbidden = QStringLiteral("/\\:?%*|\"<>");
    if (forbidden.contains(c))
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph || c == QChar(0x85);
}

bool exportNameTrims(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Whether something (a file, a folder or a link) stands at `path`.
bool exportPathTaken(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// `name` with " n" before its extension, the stem shortened until the whole stays below 256
// UTF-8 bytes.
QString numberedExportName(const QString &name, int n)
{
    const QFileInfo info(name);
    const QString extension = info.suffix();
    QString stem = extension.isEmpty() || info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    const QString suffix = QLatin1Char(' ') + QString::number(n)
                         + (stem == name ? QString() : QLatin1Char('.') + extension);
    while (!stem.isEmpty() && (stem + suffix).toUtf8().size() >= 256) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + suffix;
}

} // namespace

ExportFileError::ExportFileError(const QString &action, const QString &path)
    : AppError("export: couldn't " + action.toStdString()), m_path(path)
{
}

QString ExportFiles::fileName(const QString &title)
{
    QString name;
    name.reserve(title.size());
    for (QChar c : title)
        name.append(exportNameBreaks(c) ? QLatin1Char('-') : c);
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && exportNameTrims(name.at(from)))
        ++from;
    while (to > from && exportNameTrims(name.at(to - 1)))
        --to;
    name = name.mid(from, to - from);
    if (name.isEmpty())
        return QStringLiteral("Untitled");
    // The first 120 user-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    qsizetype end = name.size();
    while (finder.toNextBoundary() != -1) {
        if (++count == 120) {
            end = finder.position();
            break;
        }
    }
    return name.left(end);
}

QString ExportFiles::encodeComponent(const QString &component)
{
    const QByteArray encoded = QUrl::toPercentEncoding(component, "!$&'()*+,;=:@-._~");
    return encoded.isEmpty() && !component.isEmpty() ? component : QString::fromLatin1(encoded);
}

QHash<QString, QString> ExportFiles::copyResources(const std::vector<ResourceRecord> &records, NoteStore &store,
                                                   const QString &folder, const QString &prefix)
{
    if (!QDir().mkpath(folder))
        throw ExportFileError(QStringLiteral("make the folder"), folder);
    std::vector<ResourceRecord> ordered = records;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ResourceRecord &a, const ResourceRecord &b) { return a.createdAt < b.createdAt; });
    const int mode = store.isEncrypted() ? 0600 : 0644;
    QSet<QString> used;
    QHash<QString, QString> links;
    const QDir target(folder);
    for (const ResourceRecord &record : ordered) {
        const QString base = ResourceInspector::sanitizeFilename(record.filename, QStringLiteral("Attachment"));
        QString candidate = base;
        for (int n = 2; used.contains(candidate.toLower()) || exportPathTaken(target.filePath(candidate)); ++n)
            candidate = numberedExportName(base, n);
        used.insert(candidate.toLower());
        const QString path = target.filePath(candidate);
        try {
            store.resources().copyResource(record, path, mode);
        } catch (const AppError &) {
            qCCritical(logExportFiles, "Exporting resource %s failed", qUtf8Printable(record.id));
            continue;
        }
        links.insert(record.id, encodeComponent(prefix) + QLatin1Char('/') + encodeComponent(candidate));
    }
    return links;
}

void ExportFiles::writeAtomically(const QString &path, const QByteArray &bytes, int mode)
{
    writeAtomically(
        path,
        [&](QIODevice &file) {
            if (file.write(bytes) != bytes.size())
                throw ExportFileError(QStringLiteral("write the file"), path);
        },
        mode);
}

void ExportFiles::writeAtomically(const QString &path, const std::function<void(QIODevice &)> &write, int mode)
{
    const QFileInfo info(path);
    const QString temporary = info.absoluteDir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".")
                                                          + QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QByteArray name = QFile::encodeName(temporary);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw ExportFileError(QStringLiteral("write the file"), path);
    bool ok = false;
    try {
        QFile file;
        ok = file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        if (ok)
            write(file);
        ok = ok && file.flush() && file.error() == QFileDevice::NoError;
    } catch (...) {
        ::close(fd);
        ::unlink(name.constData());
        throw;
    }
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // rename(2) replaces whatever stands at `path`, a link included, and never writes through it.
    if (!ok || std::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(name.constData());
        throw ExportFileError(QStringLiteral("write the file"), path);
    }
}

QString ExportFiles::makeWorkFolder(const QString &scratch, const QString &kind)
{
    const QString path = QDir(scratch).filePath(QStringLiteral("TovraNotes-") + kind + QLatin1Char('-')
                                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The folder holds a readable copy of the note: its owner's only.
    if (!QDir().mkpath(scratch)
        || !QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw ExportFileError(QStringLiteral("make the work folder"), path);
    return path;
}

void ExportFiles::removeTree(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

} // namespace tovra
