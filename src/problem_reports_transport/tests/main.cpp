#include "test_support/IsolatedEnvironment.h"

#include "fundamentals/QtMetaTypes.h"
#include "http/PlatformSetup.h"
#include "problem_reports/ProblemReport.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The poster needs a Qt application for its network manager and the queued hand-over.
int main(int argc, char** argv)
{
    return tolvan::test_support::runWithIsolatedEnvironment(argv, "TOLVAN_PROBLEM_REPORTS_TRANSPORT_TEST_ROOT",
                                                            [&argc, argv] {
                                                                QCoreApplication application(argc, argv);
                                                                tolvan::fundamentals::registerQtMetaTypes();
                                                                tolvan::http::registerQtMetaTypes();
                                                                tolvan::problem_reports::registerQtMetaTypes();
                                                                testing::InitGoogleMock(&argc, argv);
                                                                return RUN_ALL_TESTS();
                                                            });
}
