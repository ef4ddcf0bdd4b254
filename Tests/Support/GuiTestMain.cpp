// Test entry point for modules that need a QGuiApplication (fonts, colours, widgets),
// always on the offscreen platform so tests run without a display.
#include <QtGui/QGuiApplication>

#include "TestFiles.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tovra::test::keepFilesAway();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
