// A strict model of the Microsoft Graph drive calls the OneDrive place makes: a drive with
// the application's folder, items with eTags (names compared without case, case kept), a
// version per change behind delta links, upload sessions and downloads on pre-signed
// addresses of a second base, a bearer token and the request log. Thread-safe.
#pragma once

#include "ServiceModel.h"

#include <QtCore/QUrl>

#include <map>

namespace tovra {

class FakeGraph final : public ServiceModel {
public:
    // `graph` is the service root the provider is given ("/v1.0/" path); pre-signed
    // addresses are made below `presigned`.
    FakeGraph(QUrl graph, QUrl presigned);

    // Delta links handed out so far answer 410.
    void expireDeltaLinks();
    // Direct edits below the app folder, as another device would make them.
    void put(const QString &path, const QByteArray &data);
    void erase(const QString &path);
    void addFolder(const QString &path);
    std::optional<QByteArray> content(const QString &path) const;
    std::vector<QString> paths() const; // files below the app folder, sorted
    // Drive path of the app folder's parent; delta items carry no paths, only parent ids.
    static inline const QString appParent = QStringLiteral("/drive/root:/Apps");

    int pageSize = 100;

private:
    struct Item {
        QString id, name, parent;
        bool folder = false;
        bool deleted = false;
        QByteArray data;
        int version = 0; // the change that last touched it
        int edits = 0;   // content versions, in the eTag
    };
    struct Session {
        QString parent, name, target; // target: existing file id, or empty
        bool fail = false;
        QByteArray data;
    };
    bool needsToken(const Request &request) const override;
    Reply serve(const Request &request) override;
    Reply addressed(const Request &request, const QString &rest);
    Reply children(const Item &folder, int offset);
    Reply delta(const Item &folder, const QString &token);
    Reply upload(const Request &request);
    QString child(const QString &parent, const QString &name) const; // live child id or ""
    void add(const Item &item);
    QString ensureFolders(const QStringList &parts); // from the app folder
    QString store(const QString &parent, const QString &name, const QString &existing, const QByteArray &data);
    void drop(const QString &id);
    QString drivePath(const QString &id) const;
    QString etag(const Item &item) const;
    QByteArray json(const Item &item, bool withPath) const;
    bool within(const QString &id, const QString &folder) const;
    std::optional<QString> resolve(const QStringList &parts) const; // from the app folder

    QUrl m_graph, m_presigned;
    std::map<QString, Item> m_items;
    std::map<QString, QString> m_names; // parent id "/" lower-cased name -> newest id
    std::map<QString, Session> m_sessions;
    int m_version = 0;
    int m_ids = 0;
    int m_epoch = 0;
};

} // namespace tovra
