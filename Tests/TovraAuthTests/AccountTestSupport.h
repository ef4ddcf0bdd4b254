// A signed-in account client over the fake account service, with a clock the test moves, and
// ways to wait for the client's futures.
#pragma once

#include "../Support/EventWait.h"
#include "SyncTestSupport/FakeAccountService.h"
#include "SyncTestSupport/ModelTransport.h"

#include "TovraAuth/Account/AccountClient.h"
#include "TovraAuth/Account/AccountVault.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace tovra::test {

template <typename T>
T take(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return resultOf(future);
}

// The AccountError a future failed with; fails the test when it didn't.
template <typename T>
AccountError failure(QFuture<T> future)
{
    try {
        take(std::move(future));
    } catch (const AccountError &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "failed with " << other.what();
        return AccountError::cancelled();
    }
    ADD_FAILURE() << "the future did not fail";
    return AccountError::cancelled();
}

inline QUrl modelBase()
{
    return QUrl(QStringLiteral("http://127.0.0.1:1/tovranotes/"));
}

struct AccountWorld {
    static constexpr double start = 1'700'000'000;

    FakeAccountService service;
    // The model answers in the caller's thread; `gate` may hold a request back.
    std::function<void(const LoopbackHttpServer::Request &)> gate;
    std::shared_ptr<ModelTransport> transport = std::make_shared<ModelTransport>([this](const LoopbackHttpServer::Request &r) {
        if (gate)
            gate(r);
        return service.model()(r);
    });
    std::shared_ptr<MemoryAccountVault> vault = std::make_shared<MemoryAccountVault>();
    std::atomic<double> now{start};
    std::atomic<int> clockReads{0};
    AccountClient client{AccountApp::mac, AccountServer(modelBase()), vault, transport, [this] {
                             ++clockReads;
                             return Instant(now.load());
                         }};

    int requests(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : service.log())
            n += r.path == path;
        return n;
    }

    // Opens the authorise address as a browser would and takes the Location it answers.
    QUrl browse(const QUrl &url)
    {
        HTTPAnswer answer = transport->send(HTTPRequest("GET", url));
        EXPECT_EQ(answer.response.status, 302) << answer.body.toStdString();
        return QUrl::fromEncoded(answer.response.header("Location").value_or(QByteArray()));
    }

    AccountProfile signIn(bool createAccount = false)
    {
        const AccountClient::SignIn s = client.beginSignIn(createAccount);
        return take(client.finishSignIn(s, browse(s.url)));
    }
};

// Runs the main thread's events until the future is done.
template <typename T>
void settle(const QFuture<T> &future, std::source_location where = std::source_location::current())
{
    tovra::test::awaitFinished(future, 60000, where);
    QCoreApplication::processEvents();
}

// A core application for the tests that run main-thread continuations.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "TovraAuthTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace tovra::test
