#include "ApplicationQuit.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

namespace tovra::test {
namespace {

// What an event loop returns when it runs until a 20 ms timer ends it with 7.
int loopUntilTimer()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, [&loop] { loop.exit(7); });
    return loop.exec();
}

// An exit outside exec() (a relaunch's or a lock's quit in a test) makes every later wait return
// at once; the guard's repair brings the waiting back.
TEST(ApplicationQuit, AnExitOutsideTheLoopIsFoundAndUndone)
{
    ASSERT_FALSE(applicationQuitting());
    EXPECT_EQ(loopUntilTimer(), 7);

    QCoreApplication::exit(0);
    EXPECT_TRUE(applicationQuitting());
    EXPECT_EQ(loopUntilTimer(), -1) << "a loop of a quitting application doesn't run";

    endQuitting();
    EXPECT_FALSE(applicationQuitting());
    EXPECT_EQ(loopUntilTimer(), 7);
}

} // namespace
} // namespace tovra::test
