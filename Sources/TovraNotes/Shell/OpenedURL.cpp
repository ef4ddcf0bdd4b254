#include "TovraNotes/Shell/OpenedURL.h"

#include "TovraFoundation/ID.h"

#include <QtCore/QFileInfo>

namespace tovra {

namespace {
// The scheme and host exactly as written; QUrl lowercases both.
struct RawParts {
    QString scheme;
    QString host;
};

RawParts rawParts(const QString &url)
{
    RawParts parts;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return parts;
    parts.scheme = url.left(colon);
    if (url.mid(colon + 1, 2) != QLatin1String("//"))
        return parts;
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') && url[end] != QLatin1Char('#'))
        ++end;
    parts.host = url.mid(start, end - start);
    return parts;
}
} // namespace

std::optional<QString> TaskLinks::taskID(const QString &text)
{
    const RawParts raw = rawParts(text);
    if (raw.scheme.toLower() != QLatin1String("tovranotes") || raw.host != QLatin1String("task"))
        return std::nullopt;
    const QUrl url(text);
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 1 || !ID::isCanonical(parts.front()))
        return std::nullopt;
    return parts.front();
}

OpenedURL OpenedURL::from(const QString &text)
{
    OpenedURL opened;
    const QUrl url(text);
    const RawParts raw = rawParts(text);
    if (url.scheme().compare(QLatin1String("tovranotes"), Qt::CaseInsensitive) == 0
        && url.host().compare(QLatin1String("account"), Qt::CaseInsensitive) == 0)
        return opened; // the sign-in callback has its own handler
    if (url.isLocalFile()) {
        if (QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String(sealedFileExtension)) {
            opened.route = Route::sealedFile;
            opened.filePath = url.toLocalFile();
        }
        return opened;
    }
    if (raw.scheme == QLatin1String("tovranotes") && raw.host == QLatin1String("clip")) {
        opened.route = Route::clip;
        return opened;
    }
    if (auto task = TaskLinks::taskID(text)) {
        opened.route = Route::task;
        opened.taskID = *task;
        return opened;
    }
    if (auto link = NoteLink::fromHref(text)) {
        opened.route = Route::note;
        opened.noteLink = *link;
    }
    return opened;
}

} // namespace tovra
