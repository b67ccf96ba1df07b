#include "test_support/IsolatedEnvironment.h"

#include <QGuiApplication>

#include <cstdlib>
#include <gmock/gmock.h>

// The browser's settings come from "config.json" and "environment.json" in folders the client
// computes once per process: the tests run with them in a fresh temporary folder.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_BROWSER_TEST_ROOT", [&argc, argv] {
        // Work posted to the main thread runs in this application's loop; window icons need its
        // (offscreen) display.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QGuiApplication application(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
