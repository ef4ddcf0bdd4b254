// What the editor asks of the application about attachments: display information, bounded
// images, taking in dropped files and pasted bytes, readable file copies, retries, copying
// recognised text and the remote pictures of a paste. The application's attachment service
// implements it. Main thread only.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraCore/RemoteImagePolicy.h"
#include "TovraEditor/ResourceDisplayInfo.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

// A file dropped or chosen, or bytes pasted with their type (a type identifier or a MIME type).
struct IncomingResource {
    enum class Kind { file, data };
    Kind kind = Kind::file;
    QString path;                        // Kind::file
    QByteArray data;                     // Kind::data
    QString typeIdentifier;              // Kind::data
    std::optional<QString> suggestedName; // Kind::data

    static IncomingResource file(QString path) { return {Kind::file, std::move(path), {}, {}, {}}; }
    static IncomingResource bytes(QByteArray data, QString typeIdentifier, std::optional<QString> name = std::nullopt)
    {
        return {Kind::data, {}, std::move(data), std::move(typeIdentifier), std::move(name)};
    }
};

struct ResourceIngestResult {
    struct Rejection {
        QString name;
        QString reason;
        friend bool operator==(const Rejection &, const Rejection &) = default;
    };
    std::vector<BlockKind> blocks;    // of the accepted items, in their order
    std::vector<Rejection> rejected; // in the items' order
};

class ResourceProvider {
public:
    virtual ~ResourceProvider() = default;

    // None while it loads; "TovraResourcesDidChange" follows.
    virtual std::optional<ResourceDisplayInfo> info(const QString &id) = 0;
    // At most `maxPixelSize` on the long side; none for kind file and anything unreadable.
    virtual QFuture<std::optional<QImage>> image(const QString &id, int maxPixelSize) = 0;
    virtual ResourceIngestResult ingest(const std::vector<IncomingResource> &items) = 0;
    // A local file path of a readable copy; none when there is none to give, or none yet while
    // the copy is still being made off the window thread.
    virtual std::optional<QString> fileURL(const QString &id) = 0;
    // The same once the copy is made, for a command that can wait for it (Open, Save As).
    virtual QFuture<std::optional<QString>> readableFile(const QString &id)
    {
        return QtFuture::makeReadyFuture(fileURL(id));
    }
    virtual void retry(const QString &id) = 0;
    virtual void copyText(const QString &) { QApplication::beep(); }
    virtual bool acceptsRemoteImage(const QString &) { return false; }
    virtual void ingestRemote(const std::vector<std::pair<QString, PastedImage>> &, const std::optional<QString> &) {}
    virtual std::map<QString, PastedImage> failedRemoteImages() const { return {}; }
    virtual void remoteImagesReplaced(const QSet<QString> &) {}
};

} // namespace tovra
