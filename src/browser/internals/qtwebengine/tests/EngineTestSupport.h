#pragma once

#include "browser/internals/qtwebengine/QtEngine.h"
#include "test_support/EventLoopTurns.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tolvan::browser::internals::qtwebengine::testing_support {

// Turns the Qt loop (where the engine delivers everything) until the state holds, or a minute.
inline bool pumpUntil(const std::function<bool()>& predicate)
{
    return test_support::processEventsUntil(predicate);
}

// Every case of the real engine: without the engine's helper program it fails, naming the package.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QtEngine::engineProcessAvailable()) << QtEngine::missingEngineMessage; }
};

// The web-cache root of this test process (below its isolated home).
std::string engineTestCacheRoot();

}  // namespace tolvan::browser::internals::qtwebengine::testing_support

namespace tolvan::browser::internals::qtwebengine {
class QtProfile;
}

#include "browser/internals/qtwebengine/QtBrowser.h"

namespace tolvan::browser::internals::qtwebengine::testing_support {
using QtBrowserOptionsForTests = QtBrowser::Options;
}

namespace tolvan::browser::internals::qtwebengine::testing_support {

// The profile "common" of every case, made before the first case and gone after the last (while
// the application object still exists).
QtProfile& engineTestProfile();

// Browser options under which every page of the tests may talk to the client.
QtBrowserOptionsForTests openBridgeOptions();

// A page file of the test below its isolated home, as a file URL.
std::string engineTestPageUrl(const std::string& name, const std::string& html);

}  // namespace tolvan::browser::internals::qtwebengine::testing_support
