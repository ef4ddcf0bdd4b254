// The storage place on a Dropbox account (API v2): the repository as plain files in one
// folder, Dropbox's `rev` as the revision, upload modes carrying the write conditions. Holds
// no mutable state, so any executor thread may call it at once; each call blocks.
#pragma once

#include "TovraSync/RepositoryRemoval.h"
#include "TovraSync/StorageProvider.h"

#include <QtCore/QUrl>

#include <map>
#include <memory>

namespace tovra {

class AccessTokenSource;
class HTTPTransport;
struct HTTPResponse;
class JSONValue;

// The service's hosts; tests point them at a model.
struct DropboxEndpoints {
    QUrl api = QUrl(QStringLiteral("https://api.dropboxapi.com/2/"));         // remote calls
    QUrl content = QUrl(QStringLiteral("https://content.dropboxapi.com/2/")); // up- and downloads
};

class DropboxStorageProvider final : public StorageProvider, public RepositoryRemoval {
public:
    using Endpoints = DropboxEndpoints;
    // One page of a folder listing.
    struct Page {
        std::vector<RemoteEntry> changed;
        std::vector<QString> removed;
        QString cursor;
        bool more = false;
    };

    // `tokens` and `transport` are shared with the caller. `root` loses every leading and
    // trailing "/".
    DropboxStorageProvider(std::shared_ptr<AccessTokenSource> tokens, std::shared_ptr<HTTPTransport> transport,
                           const QString &root, Endpoints endpoints = {});

    StorageProviderKind kind() const override { return StorageProviderKind::dropbox; }
    const QString &root() const { return m_root; }

    ProviderAccount validate() override;
    std::optional<RemoteFile> read(const QString &path) override;
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    std::vector<RemoteEntry> list(const QString &prefix) override;
    RemoteChanges changes(const std::optional<QString> &cursor) override;
    using StorageProvider::changes;

    void removeRepository() override;
    // Sends "auth/token/revoke"; true.
    bool revokeAccess() override;

    // "/" + the non-empty of root and path joined by "/", or "" for both empty.
    // corrupt("path") for a non-empty path that is not a repository path.
    QString remotePath(const QString &path) const;
    // The "Dropbox-API-Arg" value: sorted compact JSON, every UTF-16 unit above 127 as \uXXXX.
    static QByteArray argument(const std::map<QString, JSONValue> &fields);
    // Throws the StorageError of a non-2xx status.
    static void check(const HTTPResponse &response);
    // One listing answer; an absent JSON is an empty last page.
    Page page(const std::optional<JSONValue> &json) const;

private:
    struct Answer;
    Answer rpc(const QString &endpoint, const std::optional<JSONValue> &body);
    Page listFolder(const QString &path);
    Page proceed(const QString &cursor);
    RemoteChanges fullListing();
    void remove(const QString &dropboxPath);

    std::shared_ptr<AccessTokenSource> m_tokens;
    std::shared_ptr<HTTPTransport> m_transport;
    QString m_root;
    Endpoints m_endpoints;
};

} // namespace tovra
