// The account service for tests, on a LoopbackHttpServer under "/tovranotes/": the authorise
// endpoint redirects at once to the app's callback for its one user (recording "prompt"), the
// token endpoint exchanges codes (checking the PKCE verifier) and rotates refresh tokens, and
// the API serves the profile, the settings document with versions and 409s, account deletion,
// signing out everywhere, the sign-out notice and the Box token relay (over the Box profile of
// FakeAuthServer, or 404 when switched off). Strict: a request off the expected shape gets 400
// "fake: <why>". Every request is logged with its time-out. Thread-safe.
#pragma once

#include "FakeAuthServer.h"
#include "FakeSealingDirectory.h"
#include "LoopbackHttpServer.h"

#include "TovraAuth/AccountSettings/AccountSettings.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tovra {

class FakeAccountService {
public:
    struct Logged {
        QByteArray method;
        QByteArray path; // below the base, e.g. "api/me"
        QByteArray query;
        LoopbackHttpServer::Headers headers;
        QByteArray body;
        double timeout = 0;
        std::optional<QByteArray> header(const QByteArray &name) const;
    };

    // `port` 0 lets the system choose.
    explicit FakeAccountService(int port = 0);
    ~FakeAccountService();

    // "http://127.0.0.1:<port>/tovranotes/".
    QUrl base() const;
    LoopbackHttpServer &server() { return *m_server; }
    // The model itself, for ModelTransport (base "http://127.0.0.1:1/tovranotes/" or any).
    LoopbackHttpServer::Handler model();

    // The user's profile object as the service sends it.
    void setProfile(const JSONValue &profile);
    void setExpiresIn(int seconds);
    // Every access token given out stops working (as if they expired on the service's side).
    void expireAccessTokens();
    // The next answers of a path below the base, in order, before the model answers it.
    void queueReply(const QByteArray &path, LoopbackHttpServer::Reply reply);
    // Every settings upload answers 409 with a document that never holds what was sent.
    void setAlwaysConflict(bool on);
    void setBoxRelay(bool on);
    void setSettings(const SettingsDocument &document, std::int64_t version);

    std::vector<Logged> log() const;
    void clearLog();
    QString lastPrompt() const; // "" when the last authorise request had none
    // The tokens given out last.
    QString latestAccessToken() const;
    QString latestRefreshToken() const;
    StoredSettings settings() const;
    bool deleted() const;
    FakeAuthServer &box() { return *m_box; }
    // The sealing keys and device lists, under the profile's e-mail address; accounts that
    // share one directory can look each other up.
    FakeSealingDirectory &sealing() { return *m_sealing; }
    void shareSealing(std::shared_ptr<FakeSealingDirectory> directory);

    static constexpr char userID[] = "user-1";

private:
    using Reply = LoopbackHttpServer::Reply;
    Reply handle(const LoopbackHttpServer::Request &request);
    Reply route(const QByteArray &path, const LoopbackHttpServer::Request &request);
    Reply authorize(const LoopbackHttpServer::Request &request);
    Reply token(const LoopbackHttpServer::Request &request);
    Reply issue(bool withAccount);
    Reply api(const QByteArray &path, const LoopbackHttpServer::Request &request);
    Reply putSettings(const LoopbackHttpServer::Request &request);
    Reply relay(const LoopbackHttpServer::Request &request);
    Reply sealingAPI(const QByteArray &path, const LoopbackHttpServer::Request &request);

    mutable std::mutex m_mutex;
    JSONValue m_profile;
    int m_expiresIn = 3600;
    int m_issued = 0;
    // Every device signed in holds its own pair.
    std::set<QString> m_access;
    std::set<QString> m_refresh;
    QString m_latestAccess;
    QString m_latestRefresh;
    QString m_prompt;
    struct Grant {
        QString challenge;
        QString client;
    };
    std::map<QString, Grant> m_codes;
    std::map<QByteArray, std::deque<Reply>> m_queued;
    bool m_alwaysConflict = false;
    bool m_boxRelay = true;
    bool m_deleted = false;
    SettingsDocument m_settings;
    std::int64_t m_version = 0;
    std::vector<Logged> m_log;
    std::unique_ptr<FakeAuthServer> m_box;
    std::shared_ptr<FakeSealingDirectory> m_sealing = std::make_shared<FakeSealingDirectory>();
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace tovra
