// The storage place in a Box account (API 2.0): the repository in one folder of the account's
// top folder, "<file id>.<etag>" as the revision, multipart uploads and upload sessions, and
// the events stream as the change feed. Calls may come from several executor threads at once;
// the folder and file caches sit behind a mutex that is never held across a request, and
// they are read again after each one. Each call blocks.
#pragma once

#include "TovraSync/RepositoryRemoval.h"
#include "TovraSync/StorageProvider.h"
#include "TovraTransport/HTTPTransport.h"

#include <QtCore/QUrl>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tovra {

class AccessTokenSource;
class JSONValue;

// The service's hosts; tests point them at a model.
struct BoxEndpoints {
    QUrl api = QUrl(QStringLiteral("https://api.box.com/2.0/"));
    QUrl upload = QUrl(QStringLiteral("https://upload.box.com/api/2.0/"));
};

class BoxStorageProvider final : public StorageProvider, public RepositoryRemoval {
public:
    using Endpoints = BoxEndpoints;
    static constexpr qint64 singleUploadLimit = 52428800;

    // One Box file as the provider knows it.
    struct Item {
        QString id;
        QString etag;
        std::int64_t size = 0;
        friend bool operator==(const Item &, const Item &) = default;
    };
    // Seams for tests: the wait while Box prepares content or assembles an upload (seconds,
    // already within 0...10), and the multipart boundary's UUID text.
    struct Seams {
        std::function<void(double)> sleep;
        std::function<QString()> uuid;
    };

    // `root` is trimmed of "/" and spaces at both ends; empty becomes "TovraNotes".
    BoxStorageProvider(std::shared_ptr<AccessTokenSource> tokens, std::shared_ptr<HTTPTransport> transport,
                       const QString &root, qint64 partsAbove = singleUploadLimit, Endpoints endpoints = {},
                       Seams seams = {});

    StorageProviderKind kind() const override { return StorageProviderKind::box; }
    const QString &root() const { return m_root; }

    ProviderAccount validate() override;
    std::optional<RemoteFile> read(const QString &path) override;
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &condition) override;
    void watchCancellation(const std::atomic<bool> *flag) override { m_cancel = flag; }
    std::vector<RemoteEntry> list(const QString &prefix) override;
    // The item files only: changes(cursor, "items").
    RemoteChanges changes(const std::optional<QString> &cursor) override;
    // From the events stream; a full listing of `folder` without a usable cursor.
    RemoteChanges changes(const std::optional<QString> &cursor, const QString &folder) override;

    void removeRepository() override;
    bool revokeAccess() override { return false; }

    // Throws the StorageError of a status outside 200...299.
    static void check(const HTTPResponse &response, const std::optional<JSONValue> &body);
    // The id of the first conflicting item of `type` an error answer names.
    static std::optional<QString> conflicting(const std::optional<JSONValue> &body, const QString &type);
    // The stored file of an upload answer; corrupt("upload result") without id and etag.
    static Item uploaded(const std::optional<JSONValue> &body, std::int64_t size);
    // A stream position from an answer: a string as it is, a number from the raw text with
    // all its digits.
    static std::optional<QString> position(const JSONValue *value, const QByteArray &raw);
    QUrl page(const QString &folderID, const std::optional<QString> &marker) const;

private:
    struct Gone;
    struct Answer;
    struct Refreshed;
    Answer get(const QUrl &url);
    Answer post(const QUrl &url, const JSONValue &json, const HTTPHeaders &headers);
    template <typename F>
    auto again(F &&operation) -> decltype(operation());
    static void gone(const HTTPResponse &response, const std::optional<JSONValue> &body,
                     const std::optional<QString> &version);
    std::optional<QString> folderID(const QString &path, bool create);
    std::optional<QString> child(const QString &name, const QString &parentID, bool create);
    Refreshed refresh(const QString &folderID, const QString &path);
    std::optional<Item> file(const QString &name, const QString &folderID, const QString &folder);
    std::optional<RemoteFile> readOnce(const QString &path, const QString &folder, const QString &name);
    std::optional<QByteArray> download(const QString &fileID, const std::optional<QString> &version);
    RemoteRevision writeOnce(const QString &folder, const QString &name, const QByteArray &data,
                             const WriteCondition &condition);
    Item writeItem(const QByteArray &data, const QString &name, const QString &folderID, const QString &folder,
                   const WriteCondition &condition);
    Item upload(const QByteArray &data, const QString &name, const QString &folderID,
                const std::optional<QString> &version, const std::optional<QString> &ifMatch);
    Item uploadInParts(const QByteArray &data, const QString &name, const QString &folderID,
                       const std::optional<QString> &version, const std::optional<QString> &ifMatch);
    std::vector<RemoteEntry> walk(const QString &path);
    QString streamPosition();
    std::optional<RemoteChanges> events(const QString &position, const QString &prefix);
    void wait(const HTTPResponse &response);
    void forget(const QString &folderID, const QString &name);
    void remember(const QString &folderID, const QString &name, const Item &item);
    QUrl api(const QString &path) const;
    QUrl uploadURL(const QString &path) const;

    std::shared_ptr<AccessTokenSource> m_tokens;
    std::shared_ptr<HTTPTransport> m_transport;
    QString m_root;
    qint64 m_partsAbove;
    Endpoints m_endpoints;
    Seams m_seams;
    const std::atomic<bool> *m_cancel = nullptr;

    std::mutex m_mutex; // guards the two caches only; never held across a request
    std::map<QString, QString> m_folders;                       // repository folder path -> folder id
    std::map<QString, std::map<QString, Item>> m_listed;        // folder id -> file name -> file
};

} // namespace tovra
