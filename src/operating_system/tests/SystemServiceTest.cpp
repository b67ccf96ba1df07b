/*
 * Calls each listed service function through a table of lambdas and expects a std::logic_error
 * reading "Not Implemented".
 */
#include "operating_system/SystemService.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tolvan::operating_system::system_service {
namespace {

TEST(SystemServiceTest, EveryServiceManagerFunctionIsNotImplementedHere)
{
    const std::function<void()> calls[] = {
        [] { startServiceAsync("s"); },  [] { stopServiceAsync("s"); },
        [] { isServiceRunning("s"); },   [] { installService("s", "/p"); },
        [] { isServiceInstalled("s"); }, [] { deleteServiceNamed("s"); },
        [] { serviceInstallPath("s"); }, [] { stopService("s", std::chrono::seconds(20)); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // Reached only when the call returned. An exception of another type leaves the loop,
            // and GoogleTest by default reports it as a failure.
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Not Implemented");
        }
    }
}

}  // namespace
}  // namespace tolvan::operating_system::system_service
