// Test entry point for modules with widgets, on the offscreen platform.
#include <QtWidgets/QApplication>

#include "TestFiles.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tovra::test::keepFilesAway();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
