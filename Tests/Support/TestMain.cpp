// Test entry point for modules without a Qt application.
#include "TestFiles.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tovra::test::keepFilesAway();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
