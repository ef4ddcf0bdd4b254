// Runs one library-wide change and stops itself at a chosen durable step (KillHarness.h).
#include "KillHarness.h"

int main(int argc, char **argv)
{
    return tovra::kill::childMain(argc, argv);
}
