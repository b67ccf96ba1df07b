#include "communication/ClientMonitorRegistry.h"
#include "http/PlatformSetup.h"
#include "test_support/IsolatedEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <exception>
#include <iostream>

namespace {

// The work of a case may post to the main thread (a task's refusal published there) or queue calls
// to the monitors until its very end. Both queues are the process's: what a case left is delivered
// before the next one makes its monitors, so that no case is handed what an earlier one published.
class EarlierCasesLeaveNothing final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // A handler that throws leaves the calls behind its own queued: the delivery goes on until
        // nothing is left, within a bound for a handler that throws every time.
        for (int pass = 0; pass < 100; ++pass) {
            try {
                QCoreApplication::sendPostedEvents();
                tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
                return;
            } catch (const std::exception& error) {
                std::cerr << "What an earlier case left failed as it was delivered: " << error.what() << "\n";
            } catch (...) {
                std::cerr << "What an earlier case left failed as it was delivered.\n";
            }
        }
    }
};

}  // namespace

// The product tasks write below the standard folders (support files, downloads) and talk to the
// local CDN through the client's Qt network stack: the folders point into a temporary folder and
// an application object exists.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_CLIENT_CORE_TEST_ROOT", [&argc, argv] {
        QCoreApplication application(argc, argv);
        tolvan::http::registerQtMetaTypes();
        ::testing::InitGoogleMock(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new EarlierCasesLeaveNothing);
        return RUN_ALL_TESTS();
    });
}
