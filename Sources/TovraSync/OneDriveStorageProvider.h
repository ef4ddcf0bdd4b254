// The storage place in the application's folder of a OneDrive (Microsoft Graph v1.0): the
// repository below an optional root inside the app folder, the item's eTag as the revision,
// upload sessions for large files and a delta feed whose cursor carries the folder map.
// Holds no mutable state: any executor thread may call it at once; each call blocks.
#pragma once

#include "TovraSync/RepositoryRemoval.h"
#include "TovraSync/StorageProvider.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QUrl>

#include <map>
#include <memory>

namespace tovra {

class AccessTokenSource;
class JSONValue;

// The Graph service root; tests point it at a model.
struct GraphEndpoints {
    QUrl graph = QUrl(QStringLiteral("https://graph.microsoft.com/v1.0/"));
};

class OneDriveStorageProvider final : public StorageProvider, public RepositoryRemoval {
public:
    using Endpoints = GraphEndpoints;

    static constexpr qint64 singleUploadLimit = 4194304; // larger files go through a session
    static constexpr qint64 chunkSize = 10485760;
    static constexpr int maxRestarts = 3;      // expired delta links within one call
    static constexpr int maxPages = 10000;     // pages within one listing or delta read

    // Where the change feed stands: the last delta link and the folders learned (item id to
    // path relative to the app folder; the app folder itself is "").
    struct DeltaCursor {
        QString link;
        std::map<QString, QString> folders;
        // Sorted compact JSON, "/" written as "\/".
        QByteArray encoded() const;
        // Absent for no or empty text; text that isn't such JSON is a bare link.
        static std::optional<DeltaCursor> decode(const std::optional<QString> &text);
        friend bool operator==(const DeltaCursor &, const DeltaCursor &) = default;
    };
    struct AppFolder {
        QString id;
        QString path; // its drive path: parent path, "/", name
    };

    // `root` loses every leading and trailing "/"; empty means the app folder itself.
    OneDriveStorageProvider(std::shared_ptr<AccessTokenSource> tokens, std::shared_ptr<HTTPTransport> transport,
                            const QString &root, Endpoints endpoints = {});

    StorageProviderKind kind() const override { return StorageProviderKind::oneDrive; }
    const QString &root() const { return m_root; }

    ProviderAccount validate() override;
    std::optional<RemoteFile> read(const QString &path) override;
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    std::vector<RemoteEntry> list(const QString &prefix) override;
    RemoteChanges changes(const std::optional<QString> &cursor) override;
    using StorageProvider::changes;

    void removeRepository() override;
    bool revokeAccess() override { return false; }

    // The Graph address of a repository path ("" is the root folder) plus `suffix`.
    // corrupt("path") for a path that is not a repository path.
    QUrl itemURL(const QString &path, const QString &suffix) const;
    // The app folder itself, whatever the root.
    AppFolder appFolder();
    // Throws the StorageError of a status outside 200...299.
    static void check(const HTTPResponse &response, const QByteArray &body);
    // "OneDrive <status>" and the Graph error code, filtered and cut to 48 characters.
    static QString described(const HTTPResponse &response, const QByteArray &body);

private:
    struct Answer;
    Answer request(const QByteArray &method, const QUrl &url, const HTTPHeaders &headers = {},
                   const QByteArray &body = {});
    QByteArray fetchPresigned(const QUrl &url, bool *missing);
    RemoteRevision uploadInChunks(const QString &path, const QByteArray &data, const WriteCondition &condition);
    std::vector<RemoteEntry> walk(const QString &prefix, int *pages);
    std::optional<QString> parentPath(const JSONValue &item, std::map<QString, QString> &folders, const AppFolder &app);
    RemoteChanges delta(const std::optional<QString> &cursor, int restarts);
    bool onGraph(const QUrl &url) const;
    bool presignable(const QUrl &url) const;
    void deleteItem(const QUrl &url);

    std::shared_ptr<AccessTokenSource> m_tokens;
    std::shared_ptr<HTTPTransport> m_transport;
    QString m_root;
    Endpoints m_endpoints;
};

} // namespace tovra
