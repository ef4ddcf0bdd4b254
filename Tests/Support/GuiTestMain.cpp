// Test entry point for modules that need a QGuiApplication (fonts, colours, widgets),
// always on the offscreen platform so tests run without a display.
#include <QtGui/QGuiApplication>

#include "PoolAtExit.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tovra::test::keepFilesAway();
    tovra::test::printStackOnCrash();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Pool threads (ours, Qt's, the idle ones) end here, while the libraries whose per-thread
    // state they hold are still up.
    tovra::test::waitForThePools();
    return result;
}
