// A strict model of the Dropbox API v2 calls the Dropbox place makes, for ModelTransport or
// LoopbackHttpServer: files with revisions (paths compared without case, display case kept),
// a change log behind list cursors, a bearer token, a request log and switches for habits of
// the live service. A request the service would refuse for its form gets a 400. Thread-safe.
#pragma once

#include "ServiceModel.h"

#include <QtCore/QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tovra {

class FakeDropbox final : public ServiceModel {
public:
    FakeDropbox() { m_token = QStringLiteral("dropbox-token"); }
    // Cursors handed out so far answer "reset" on continue.
    void resetCursors();
    // Direct edits, as another device would make them.
    void put(const QString &path, const QByteArray &data);
    void erase(const QString &path);

    std::optional<QByteArray> content(const QString &path) const;
    std::vector<QString> paths() const; // display paths, sorted

    int pageSize = 100;

private:
    struct File {
        QString display;
        QByteArray data;
        QString rev;
    };
    struct Change {
        int seq;
        QString display;
        bool deleted;
    };
    Reply serve(const Request &request) override;
    QString store(const QString &display, const QByteArray &data);
    void drop(const QString &lower);

    std::map<QString, File> m_files; // by lower-cased path
    std::vector<Change> m_log;
    int m_seq = 0;
    int m_revs = 0;
    int m_epoch = 0; // cursors of an earlier epoch answer reset
};

} // namespace tovra
