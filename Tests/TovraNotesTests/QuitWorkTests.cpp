// What quitting waits for before the event loop ends.
#include "../Support/EventWait.h"
#include "TestSupport.h"

#include "TovraNotes/Support/QuitWork.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <source_location>
#include <stdexcept>

namespace tovra {
namespace {

void until(const bool &flag, std::source_location where = std::source_location::current())
{
    tovra::test::awaitUntil([&] { return flag; }, 60000, where);
}

TEST(QuitWork, TheQuitWaitsForWhatIsHeldThenGoesOn)
{
    // Nothing held: on the next turn, never inside the call.
    bool ended = false;
    QuitWork::whenDone(std::chrono::hours(1), [&] { ended = true; });
    EXPECT_FALSE(ended);
    until(ended);

    // Work handed on in the same turn (a window's children go after its end is announced) is
    // waited for, and so is work held before.
    QPromise<void> before;
    before.start();
    QuitWork::hold(QStringLiteral("a paper note's close"), before.future());
    QPromise<int> during;
    during.start();
    ended = false;
    QuitWork::whenDone(std::chrono::hours(1), [&] { ended = true; });
    QuitWork::hold(QStringLiteral("an export"), during.future());
    EXPECT_EQ(QuitWork::running(), (QStringList{QStringLiteral("a paper note's close"), QStringLiteral("an export")}));
    before.finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(QuitWork::running(), QStringList{QStringLiteral("an export")});
    EXPECT_FALSE(ended);
    during.addResult(1);
    during.finish();
    until(ended);
    EXPECT_TRUE(QuitWork::running().isEmpty());

    // A finished future is nothing to wait for.
    QuitWork::hold(QStringLiteral("done"), QtFuture::makeReadyFuture());
    EXPECT_TRUE(QuitWork::running().isEmpty());
}

// However the work ends, the quit goes on then: a failed or cancelled future is finished too.
TEST(QuitWork, WorkThatFailsOrIsCancelledLetsTheQuitGoOn)
{
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<QPromise<int>> &)> end;
    };
    const Case cases[] = {
        {"failed",
         [](auto &p) {
             p->setException(std::make_exception_ptr(std::runtime_error("the disk is full")));
             p->finish();
         }},
        {"cancelled, then finished", [](auto &p) {
             p->future().cancel();
             p->finish();
         }},
        {"dropped unfinished", [](auto &p) { p.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto work = std::make_unique<QPromise<int>>();
        work->start();
        QuitWork::hold(QStringLiteral("an export"), work->future());
        bool ended = false;
        QuitWork::whenDone(std::chrono::hours(1), [&] { ended = true; });
        QCoreApplication::processEvents();
        EXPECT_EQ(QuitWork::running(), QStringList{QStringLiteral("an export")});
        c.end(work);
        until(ended);
        EXPECT_TRUE(QuitWork::running().isEmpty());
    }
}

TEST(QuitWork, AtTheLimitTheQuitGoesOnWithoutIt)
{
    QPromise<void> stuck;
    stuck.start();
    QuitWork::hold(QStringLiteral("an import"), stuck.future());
    bool ended = false;
    QuitWork::whenDone(std::chrono::milliseconds(0), [&] { ended = true; });
    until(ended);
    EXPECT_EQ(QuitWork::running(), QStringList{QStringLiteral("an import")});
    stuck.finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QuitWork::running().isEmpty());
}

} // namespace
} // namespace tovra
