// A strict model of the Box API 2.0 calls the Box place makes, on two bases (API and upload
// hosts): folders and files with ids and etags (names compared without case, case kept),
// multipart uploads checked byte for byte, upload sessions with parts and digests, content
// that may still be in preparation (202), and an events stream whose positions pass 2^53.
// A bearer token and the request log come from ServiceModel. Thread-safe.
#pragma once

#include "ServiceModel.h"

#include <QtCore/QUrl>

#include <map>

namespace tovra {

class FakeBox final : public ServiceModel {
public:
    FakeBox(QUrl api, QUrl upload);

    // Direct edits below the top folder, as another device or the user would make them.
    void put(const QString &path, const QByteArray &data);
    void trash(const QString &path);
    std::optional<QByteArray> content(const QString &path) const;
    std::vector<QString> paths() const; // files below the top folder, sorted
    // The stream forgets positions before now: older cursors answer 400.
    void forgetEvents();

    int pageSize = 1000;
    qint64 partSize = 8 << 20;
    int preparing = 0;      // downloads answered 202 before the content
    int assembling = 0;     // commits answered 202 before the file
    bool duplicateEvents = false;
    static constexpr qint64 firstPosition = 1152921504606846976; // 2^60

private:
    struct Node {
        QString id, name, parent;
        bool folder = false;
        bool trashed = false;
        QByteArray data;
        int etag = 0;
    };
    struct Event {
        qint64 position;
        QString type;
        QString id;
        QByteArray source; // the file as it was then
    };
    struct Session {
        QString parent, name, target;
        qint64 size = 0;
        QByteArray data;
    };
    Reply serve(const Request &request) override;
    Reply apiCall(const Request &request, const QString &rest);
    Reply uploadCall(const Request &request, const QString &rest);
    Reply stored(const QString &parent, const QString &name, const QString &target, const QByteArray &data,
                 const std::optional<QByteArray> &ifMatch);
    QString child(const QString &parent, const QString &name) const;
    void add(const Node &node);
    QString ensure(const QStringList &folders);
    QString mint(bool folder);
    void record(const QString &type, const Node &node);
    QByteArray json(const Node &node, bool full) const;
    bool live(const QString &id) const;

    QUrl m_api, m_upload;
    std::map<QString, Node> m_nodes;
    std::map<QString, QString> m_names; // parent id "/" lower-cased name -> newest id
    std::map<QString, Session> m_sessions;
    std::vector<Event> m_events;
    qint64 m_position = firstPosition;
    qint64 m_oldest = firstPosition;
    int m_ids = 1000;
};

} // namespace tovra
