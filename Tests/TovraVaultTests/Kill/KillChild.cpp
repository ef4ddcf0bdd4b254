// Runs one library-wide change and stops itself at a chosen durable step (KillHarness.h).
#include "KillHarness.h"
#include "PoolAtExit.h"

int main(int argc, char **argv)
{
    tovra::test::printStackOnCrash();
    tovra::test::setUpOpenSslBeforeThePools();
    const int result = tovra::kill::childMain(argc, argv);
    tovra::test::waitForThePools();
    return result;
}
