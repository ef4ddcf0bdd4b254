// Test entry point for modules without a Qt application.
#include "TestFiles.h"

#include <QtCore/QThreadPool>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tovra::test::keepFilesAway();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Pool threads end here, while the libraries whose per-thread state they hold are still up;
    // key stretching under the sanitizers can take tens of seconds.
    QThreadPool::globalInstance()->waitForDone(60000);
    return result;
}
