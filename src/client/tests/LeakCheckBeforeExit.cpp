#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TOLVAN_CLIENT_TESTS_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVAN_CLIENT_TESTS_LEAK_CHECK 1
#endif

#ifdef TOLVAN_CLIENT_TESTS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace tolvan::client::app {
namespace {

// The desktop-integration tests start the message bus's connection thread, which ends only while
// the process's static objects are destroyed. The leak check at exit may then run while that thread
// is still ending, and report the thread's own data, no longer referenced by anything it can see, as
// a leak. The check runs once every test has ended instead, while that thread still runs; the check
// at exit is then skipped.
class ClientTestsLeakCheckBeforeExit final : public ::testing::Environment {
public:
    void TearDown() override
    {
#ifdef TOLVAN_CLIENT_TESTS_LEAK_CHECK
        __lsan_do_leak_check();
#endif
    }
};

[[maybe_unused]] ::testing::Environment* const clientTestsLeakCheck =
    ::testing::AddGlobalTestEnvironment(new ClientTestsLeakCheckBeforeExit);

}  // namespace
}  // namespace tolvan::client::app
