#include "backend_apis/AccessTokenRefreshedAction.h"
#include "backend_apis/ClientConventions.h"
#include "backend_apis/SendFrontEndProblemReportAction.h"

#include "client_base/ClientIdentity.h"
#include "communication/ActionVisitor.h"
#include "error_handling/TracedError.h"
#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Version.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "problem_reports/internals/ClientEnvironment.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::backend_apis {
namespace {

// Remembers what the actions it is shown carry.
class BackendActionsVisitor : public communication::ActionVisitor {
public:
    using communication::ActionVisitor::visit;
    void visit(const SendFrontEndProblemReportAction& action) override
    {
        seen = action.type() + "|" + action.context() + "|" + action.error();
    }
    void visit(const AccessTokenRefreshedAction& action) override { seen = action.result().accessToken(); }

    std::string seen;
};

TEST(BackendActionsTest, ClonesCarryTheSameValuesToTheirVisit)
{
    const SendFrontEndProblemReportAction report("Page-Crash", "store/home", "TypeError");
    BackendActionsVisitor visitor;
    report.clone()->execute(visitor);
    EXPECT_EQ(visitor.seen, "Page-Crash|store/home|TypeError");

    const AccessTokenRefreshedAction refreshed(http::AuthenticationTokens(
        "acc", "ref", 7, std::chrono::seconds(60), fundamentals::nullOpt, http::AuthenticationTokens::Status::Success));
    refreshed.clone()->execute(visitor);
    EXPECT_EQ(visitor.seen, "acc");
}

TEST(BackendActionsTest, ProblemReportSenderIsSetUpOnceWithTheClientHeaders)
{
    // A first start: the machine-wide configuration holds no instance id yet.
    std::filesystem::create_directories(
        std::filesystem::path(fundamentals::constants::globalConfigurationFilePath).parent_path());
    std::ofstream(fundamentals::constants::globalConfigurationFilePath, std::ios::trunc) << "{}";
    auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    auto& sender = problem_reports::ProblemReportSender::instance();
    sender.setTransport(transport);
    initialiseProblemReportSender(false, "preview");

    EXPECT_TRUE(sender.isInitialised());
    EXPECT_FALSE(sender.isEnabled());
    EXPECT_EQ(problem_reports::internals::ClientEnvironment::channel(), "preview");
    EXPECT_EQ(problem_reports::internals::ClientEnvironment::type(), "QOV Tolvan");
    EXPECT_EQ(problem_reports::internals::ClientEnvironment::version(), client_base::tolvanVersion());
    EXPECT_EQ(problem_reports::internals::ClientEnvironment::id().size(), 17u);
    const auto headers = sender.headerValues();
    EXPECT_EQ(headers.at("User-Agent"), qovUserAgent());
    EXPECT_EQ(headers.at("X-Instance").size(), 36u);
    EXPECT_EQ(sender.headerValues().at("X-Instance"), headers.at("X-Instance"));
    // The bundled certificates are loaded before the host is handed out.
    EXPECT_EQ(sender.host(), preferences::ConfigurationProvider::instance().insightsCollectorHost(true));
    EXPECT_FALSE(headers.contains("Authorization"));

    // Disabled: the page's report goes nowhere.
    problem_reporter::legacy::ProblemReporter::Instance().frontEndProblemReport("Page-Crash", "home", "boom");
    EXPECT_TRUE(transport->reports().empty());

    EXPECT_THROW(initialiseProblemReportSender(true, "master"), error_handling::TracedError);
    sender.initialise(
        fundamentals::stdChronoClock, true, [] { return std::string("https://events.invalid"); }, "master",
        "QOV Tolvan", fundamentals::Version(1, 0, 0, 0), "1");
    problem_reporter::legacy::ProblemReporter::Instance().frontEndProblemReport("Page-Crash", "home", "boom");
    ASSERT_EQ(transport->reports().size(), 1u);
    EXPECT_EQ(transport->reports()[0],
              problem_reports::LegacyProblemReport("Page-Crash", {{"context", "home"}, {"error", "boom"}}));
    sender.unregisterProviderForKey("X-Instance");
    EXPECT_THROW(sender.unregisterProviderForKey("X-Instance"), error_handling::TracedError);
    sender.setTransport(nullptr);
    sender.uninitialise();
    EXPECT_THROW((void)problem_reports::internals::ClientEnvironment::type(), fundamentals::BadOptionalAccess);
}

// The database reports look at the drive of the folder the databases are in, as it is when the
// report is due (a test, or a later start-up step, may point it elsewhere).
TEST(BackendActionsTest, TheDatabaseReportCheckLooksAtTheStorageFoldersDrive)
{
    const std::string previousStorage = preferences::StoragePath::storagePath();
    const test_support::TemporaryDirectory first;
    const test_support::TemporaryDirectory second;
    auto& reporter = problem_reporter::legacy::ProblemReporter::Instance();
    const bool wasEnabled = reporter.isEnabled();
    std::vector<std::string> asked;
    reporter.setAvailableSpaceForTesting([&asked](const std::string& path) -> std::uintmax_t {
        asked.push_back(path);
        return std::uintmax_t{8} << 30U;
    });
    preferences::StoragePath::setStoragePath(first.string());
    initialiseProblemReportSender(false, "master");
    EXPECT_EQ(reporter.storagePath(), first.string());
    EXPECT_TRUE(
        problem_reporter::legacy::shouldSendDbProblemReport("main", std::runtime_error("disk I/O error"), false));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), first.string());

    preferences::StoragePath::setStoragePath(second.string());
    asked.clear();
    EXPECT_TRUE(
        problem_reporter::legacy::shouldSendDbProblemReport("main", std::runtime_error("disk I/O error"), false));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), second.string());

    reporter.setAvailableSpaceForTesting({});
    reporter.setEnabled(wasEnabled);
    preferences::StoragePath::setStoragePath(previousStorage);
    problem_reports::ProblemReportSender::instance().uninitialise();
}

}  // namespace
}  // namespace tolvan::backend_apis
