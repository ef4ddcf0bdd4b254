// The account service over the fake account service in process (ModelTransport), with a clock
// the test moves, preferences in a temporary INI file and a browser that follows the fake's
// authorise redirect, or waits for the test, or can't open. Requests can be held back.
#pragma once

#include "../Support/EventWait.h"
#include "TestSupport.h"

#include "SyncTestSupport/FakeAccountService.h"
#include "SyncTestSupport/ModelTransport.h"
#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountVault.h"
#include "TovraAuth/AccountSettings/AccountSettingsSync.h"
#include "TovraNotes/Library/AccountHost.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Services/AccountWebSignIn.h"
#include "TovraNotes/Support/Settings.h"

#include <QtCore/QSettings>

#include <atomic>
#include <memory>

namespace tovra::test {

inline QUrl accountModelBase()
{
    return QUrl(QStringLiteral("http://127.0.0.1:1/tovranotes/"));
}

// The browser: `follow` visits the authorise address and hands back where it redirects;
// otherwise the run waits for offer(), cancel() or finishNow().
class TestBrowser final : public AccountBrowser {
public:
    explicit TestBrowser(std::shared_ptr<ModelTransport> transport) : m_transport(std::move(transport)) {}

    bool follow = true;
    bool opens = true;
    // When set, a run fails with it at once.
    std::exception_ptr failure;
    int runs = 0;
    QUrl lastURL;

    QFuture<QUrl> run(const QUrl &url) override
    {
        ++runs;
        lastURL = url;
        if (failure)
            return QtFuture::makeExceptionalFuture<QUrl>(failure);
        if (follow && opens) {
            const HTTPAnswer answer = m_transport->send(HTTPRequest("GET", url));
            return m_web.run(QUrl::fromEncoded(answer.response.header("Location").value_or(QByteArray())));
        }
        return m_web.run(url);
    }
    void cancel() override { m_web.cancel(); }
    bool offer(const QUrl &url) override { return m_web.offer(url); }
    // Where the fake's authorise page sends the browser for the last run.
    QUrl callback()
    {
        const HTTPAnswer answer = m_transport->send(HTTPRequest("GET", lastURL));
        return QUrl::fromEncoded(answer.response.header("Location").value_or(QByteArray()));
    }

private:
    std::shared_ptr<ModelTransport> m_transport;
    // The real one-shot, its opener handing the address back at once when following.
    AccountWebSignIn m_web{[this](const QUrl &url) {
        if (!opens)
            return false;
        if (follow)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this, url] { m_web.offer(url); }, Qt::QueuedConnection);
        return true;
    }};
};

class AccountWorld {
public:
    static constexpr double start = 1'700'000'000;

    // `email` and `name`: the account's, in place of the fake's own user.
    // The fake service below goes last, but answers still queued for the main thread may keep the
    // client, and with it a request on its workers, alive past it: those are let go first.
    ~AccountWorld()
    {
        account.reset();
        // A destructor can't end the test: the failure is only recorded.
        if (!tovra::test::runEventsUntil([&] { return !client || client.use_count() <= 1; }, 30000))
            ADD_FAILURE() << "the account's client was still held 30 s after the account went";
        client.reset();
    }
    AccountWorld(const AccountWorld &) = delete;
    AccountWorld &operator=(const AccountWorld &) = delete;

    explicit AccountWorld(const QString &folder, bool signedIn = false, bool selfTest = false, const QString &email = {},
                          const QString &name = QStringLiteral("Test User"))
        : defaults(std::make_unique<QSettings>(folder + QStringLiteral("/prefs.ini"), QSettings::IniFormat))
    {
        if (!email.isEmpty())
            service.setProfile(JSONValue::Object{{QStringLiteral("id"), email},
                                                 {QStringLiteral("displayName"), name},
                                                 {QStringLiteral("email"), email}});
        if (signedIn) {
            AccountClient other(AccountApp::mac, AccountServer(accountModelBase()), vault, transport);
            const AccountClient::SignIn s = other.beginSignIn(false);
            const HTTPAnswer visit = transport->send(HTTPRequest("GET", s.url));
            other.finishSignIn(s, QUrl::fromEncoded(*visit.response.header("Location"))).waitForFinished();
        }
        make(selfTest);
    }

    void make(bool selfTest = false)
    {
        account.reset();
        client = std::make_shared<AccountClient>(AccountApp::mac, AccountServer(base), vault, transport,
                                                 [this] { return Instant(now.load()); });
        AccountService::Parts parts;
        parts.client = client;
        parts.defaults = &defaults;
        parts.settingsCopy = copy;
        parts.browser = browser;
        parts.selfTest = selfTest;
        parts.clock = [this] { return Instant(now.load()); };
        parts.sealing = sealing;
        parts.leaveWait = leaveWait;
        account = std::make_unique<AccountService>(std::move(parts));
    }

    int requests(const QByteArray &path, const QByteArray &method = "GET") const
    {
        int n = 0;
        for (const auto &r : service.log())
            n += r.path == path && r.method == method;
        return n;
    }
    // Every request fails as a broken connection while `offline` is set.
    std::atomic<bool> offline{false};
    // Requests wait (on the client's threads) while `held` is set; only those of sealing keys
    // and device lists while `sealingHeld` is.
    std::atomic<bool> held{false};
    std::atomic<bool> sealingHeld{false};
    std::atomic<int> sealingRequestsHeld{0}; // how many came while `sealingHeld` was set
    // The sign-out notice to the service waits while `signOutHeld` is set.
    std::atomic<bool> signOutHeld{false};
    // The server for the next make(); empty: a build without an account service.
    QUrl base = accountModelBase();
    // This computer's sealing setup for the next make(); none: sealed notes are unavailable.
    std::shared_ptr<const SealingDevice> sealing;
    std::chrono::milliseconds leaveWait{5000};

    FakeAccountService service;
    std::shared_ptr<ModelTransport> transport = std::make_shared<ModelTransport>([this](const LoopbackHttpServer::Request &r) {
        if (sealingHeld && r.path().contains("sealing"))
            ++sealingRequestsHeld;
        while (held || (sealingHeld && r.path().contains("sealing"))
               || (signOutHeld && r.path().endsWith("native/signout")))
            QThread::msleep(1);
        if (offline) {
            LoopbackHttpServer::Reply reply;
            reply.fault = LoopbackHttpServer::Fault::reset;
            return reply;
        }
        return service.model()(r);
    });
    std::shared_ptr<MemoryAccountVault> vault = std::make_shared<MemoryAccountVault>();
    std::shared_ptr<MemorySettingsCopyStore> copy = std::make_shared<MemorySettingsCopyStore>();
    std::shared_ptr<TestBrowser> browser = std::make_shared<TestBrowser>(transport);
    std::atomic<double> now{start};
    Settings defaults;
    std::shared_ptr<AccountClient> client;
    std::unique_ptr<AccountService> account;
};

} // namespace tovra::test
