#include "test_support/IsolatedEnvironment.h"

// The main of every test executable that has none of its own: its tests never meet the user's
// own folders.
int main(int argc, char** argv)
{
    return tolvan::test_support::runIsolatedTests(argc, argv);
}
