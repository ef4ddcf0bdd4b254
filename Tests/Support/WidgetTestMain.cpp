// Test entry point for modules with widgets, on the offscreen platform.
#include <QtWidgets/QApplication>

#include "PoolAtExit.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tovra::test::keepFilesAway();
    tovra::test::printStackOnCrash();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Pool threads (ours, Qt's, the idle ones) end here, while the libraries whose per-thread
    // state they hold are still up.
    tovra::test::waitForThePools();
    return result;
}
