#include "problem_reports/ProblemReport.h"

#include "error_handling/TracedError.h"
#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/StringAlgorithms.h"
#include "problem_reports/ClientApplicationFailedType.h"
#include "problem_reports/ClientSelfUpdateFailedType.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/GamesPlayingFailedType.h"
#include "problem_reports/InitializationFailedType.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "problem_reports/internals/ClientEnvironment.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/JSON/Stringifier.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::problem_reports {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;

// The body's parts as compact JSON text (keys in the writer's order).
std::string jsonText(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(object, text);
    return text.str();
}

std::string dataText(const ProblemReport& report)
{
    return jsonText(*report.generateData().getObject("data"));
}

class ProblemReportTest : public testing::Test {
protected:
    TestClientEnvironment m_environment;
};

TEST_F(ProblemReportTest, TypeAndSubtypeAreTrimmedAndNameTheKind)
{
    const InitializationFailedType report(" start_up_failed\t", nullOpt, nullOpt, nullOpt);
    EXPECT_EQ(report.type(), "client_initialization_failed");
    EXPECT_EQ(report.subtype(), "start_up_failed");
    EXPECT_EQ(fmt::format("{}", report.id()), "start_up_failed (type client_initialization_failed)");
}

// The base checks, through a report type whose type text the row chooses.
class TestTypeReport : public ProblemReport {
public:
    TestTypeReport(std::string type, std::string subtype) : ProblemReport(std::move(type), std::move(subtype)) {}
    void fillReportData(Poco::JSON::Object&) const override {}
};

struct CheckRow {
    const char* name;
    std::string type;
    std::string subtype;
    std::string error;  // empty: accepted
};

class ProblemReportChecks : public ProblemReportTest, public testing::WithParamInterface<CheckRow> {};

TEST_P(ProblemReportChecks, RefuseEmptyOrEqualNames)
{
    const auto& row = GetParam();
    if (row.error.empty()) {
        const TestTypeReport report(row.type, row.subtype);
        EXPECT_EQ(report.type(), fundamentals::string_algorithms::trim(row.type));
        return;
    }
    try {
        const TestTypeReport report(row.type, row.subtype);
        ADD_FAILURE() << "accepted";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error_handling::shortErrorMessage(error), row.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProblemReportChecks,
    testing::Values(CheckRow{"EmptyType", "", "s", "The type cannot be empty."},
                    CheckRow{"BlankType", " \t", "s", "The type cannot be empty."},
                    CheckRow{"BlankSubtype", "t", "   ", "The subtype cannot be empty."},
                    CheckRow{"BothEmptyNamesTheType", "", "", "The type cannot be empty."},
                    CheckRow{"SameIgnoringCase", "abc", "ABC", "The type and subtype cannot be the same, abc."},
                    CheckRow{"SameAfterTrimming", " abc", "abc ", "The type and subtype cannot be the same, abc."},
                    CheckRow{"Different", " client_initialization_failed ", "start_up_failed", ""}),
    [](const testing::TestParamInfo<CheckRow>& info) { return std::string(info.param.name); });

TEST_F(ProblemReportTest, BodyHasItsFiveKeysInOrderAndTheMetaOfTheClient)
{
    const InitializationFailedType report("start_up_failed", std::string("3"), nullOpt, nullOpt);
    const auto body = report.generateData();
    std::vector<std::string> keys;
    for (const auto& [key, value] : body) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "date", "meta", "type", "uuid"}));
    EXPECT_EQ(body.getValue<std::string>("type"), "client_initialization_failed");
    EXPECT_EQ(body.getValue<std::string>("date"), report.createdAt());
    EXPECT_EQ(body.getValue<std::string>("uuid"), report.uniqueId());
    EXPECT_EQ(report.uniqueId().size(), 36U);
    EXPECT_EQ(report.uniqueId()[14], '1') << "a time-based UUID";
    EXPECT_EQ(jsonText(*body.getObject("data")), R"({"problem_sub_type":"start_up_failed","process_return_code":"3"})");
    const auto meta = body.getObject("meta");
    EXPECT_EQ(meta->getValue<std::string>("application_type"), "Tolvan");
    EXPECT_EQ(meta->getValue<std::string>("component_version"), "1.0.0.0");
    EXPECT_EQ(meta->getValue<std::string>("update_channel"), "master");
    EXPECT_EQ(meta->getValue<std::string>("environment"), report.environment());
    const auto os = meta->getObject("operating_system");
    EXPECT_EQ(os->getValue<std::string>("name"), "osx");
    EXPECT_EQ(os->getValue<std::string>("version"), report.detectedOsVersion());
    EXPECT_EQ(os->getValue<std::string>("build"), report.reportedVersion());
    EXPECT_FALSE(report.reportedVersion().empty());

    const InitializationFailedType second("start_up_failed", nullOpt, nullOpt, nullOpt);
    EXPECT_NE(second.uniqueId(), report.uniqueId());
}

constexpr const char* metaKeysOutput = "TOLVAN_PROBLEM_REPORT_META_KEYS";

// The "meta" keys of a report built in a fresh run of this program whose environment file names
// the environment (no file: production). The environment settings and the standard folders are
// read once per process, so a forked child of a process that built reports would not see the file.
std::string metaKeysIn(const std::string& environmentFile)
{
    const test_support::TemporaryDirectory directory;
    const auto folder = directory / "Qovcorp/Tolvan/Shared";
    std::filesystem::create_directories(folder);
    if (!environmentFile.empty()) {
        std::ofstream(folder / "environment.json") << environmentFile;
    }
    const auto output = directory / "keys.txt";
    const std::string filter = "--gtest_filter=ProblemReportFreshProcess.WritesTheMetaKeys";
    std::vector<char*> arguments{const_cast<char*>("tolvan_problem_reports_tests"), const_cast<char*>(filter.c_str()),
                                 nullptr};
    const std::string data = "XDG_DATA_HOME=" + directory.string();
    const std::string out = std::string(metaKeysOutput) + "=" + output.string();
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("XDG_DATA_HOME=")) {
            environment.push_back(*variable);
        }
    }
    environment.push_back(const_cast<char*>(data.c_str()));
    environment.push_back(const_cast<char*>(out.c_str()));
    environment.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments.data(), environment.data()) != 0) {
        return "<spawn failed>";
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The child of metaKeysIn; in a run of its own it does nothing.
TEST(ProblemReportFreshProcess, WritesTheMetaKeys)
{
    const char* output = std::getenv(metaKeysOutput);
    if (output == nullptr) {
        return;
    }
    const TestClientEnvironment environment;
    const InitializationFailedType report("start_up_failed", nullOpt, nullOpt, nullOpt);
    const auto meta = report.generateData().getObject("meta");
    std::string keys = report.environment();
    for (const auto& [key, value] : *meta) {
        keys += " " + key;
    }
    if (report.hostname().hasValue() && meta->getValue<std::string>("hostname") != *report.hostname()) {
        keys += " <hostname differs>";
    }
    std::ofstream(output) << keys;
}

TEST_F(ProblemReportTest, OnlyOutsideProductionTheHostIsNamed)
{
    EXPECT_EQ(metaKeysIn(""), "prod application_type component_version environment operating_system update_channel");
    EXPECT_EQ(metaKeysIn(R"({"environmentType": "production"})"),
              "prod application_type component_version environment operating_system update_channel");
    EXPECT_EQ(metaKeysIn(R"({"environmentType": "development"})"),
              "dev application_type component_version environment ethernet_address hostname operating_system "
              "update_channel");
}

TEST_F(ProblemReportTest, GamesPlayingWritesTheGameAlwaysAndTheFlagOnlyWhenKnown)
{
    const GameIssue game(GameReleaseKey("steam_1"), nullOpt, nullOpt, nullOpt, nullOpt);
    EXPECT_EQ(dataText(GamesPlayingFailedType("s", game, nullOpt, nullOpt, nullOpt, nullOpt)),
              R"({"game":{"release_key":"steam_1"},"problem_sub_type":"s"})");
    EXPECT_EQ(dataText(GamesPlayingFailedType("s", game, nullOpt, nullOpt, false, nullOpt)),
              R"({"elevated":false,"game":{"release_key":"steam_1"},"problem_sub_type":"s"})");
    EXPECT_EQ(dataText(GamesPlayingFailedType("s", game, std::string(""), std::string("/g"), true,
                                              PlaytaskIssue("game", "/g/run"))),
              R"({"cpp_error_message":"","elevated":true,"game":{"release_key":"steam_1"},)"
              R"("launched_playtask":{"path":"/g/run","type":"game"},"problem_sub_type":"s","problematic_path":"/g"})");
}

struct GameIssueRow {
    Optional<unsigned long long> installed;
    Optional<unsigned long long> target;
    std::string expected;
};

TEST_F(ProblemReportTest, GameIssueWritesBuildIdsAsDecimalTexts)
{
    const std::vector<GameIssueRow> rows{
        {nullOpt, nullOpt, R"({"release_key":"qov_3"})"},
        {std::numeric_limits<unsigned long long>::max(), nullOpt,
         R"({"installed_build_id":"18446744073709551615","release_key":"qov_3"})"},
        {0, 0, R"({"installed_build_id":"0","release_key":"qov_3","target_build_id":"0"})"},
    };
    for (const auto& row : rows) {
        const GameIssue issue(GameReleaseKey("qov_3"), nullOpt, row.installed, row.target, nullOpt);
        Poco::JSON::Object object;
        issue.fillReportData(object);
        EXPECT_EQ(jsonText(object), row.expected);
    }
    const GameIssue full(GameReleaseKey("qov_3"), std::string("installed"), 5, 6, std::string("en-US"));
    Poco::JSON::Object object;
    full.fillReportData(object);
    EXPECT_EQ(jsonText(object), R"({"installed_build_id":"5","language":"en-US","product_state":"installed",)"
                                R"("release_key":"qov_3","target_build_id":"6"})");
    EXPECT_EQ(fmt::format("{}", full),
              "GRK (qov_3), product state (installed), installed build ID (5), target build ID (6), language (en-US)");
    EXPECT_EQ(fmt::format("{}", GameIssue(GameReleaseKey("qov_3"), nullOpt, nullOpt, nullOpt, nullOpt)),
              "GRK (qov_3), product state (<NULL>), installed build ID (<NULL>), target build ID (<NULL>), language "
              "(<NULL>)");
}

TEST_F(ProblemReportTest, OtherRecordsWriteTheirKeysAndTexts)
{
    Poco::JSON::Object session;
    DatabaseSessionIssue("main", nullOpt).fillReportData(session);
    EXPECT_EQ(jsonText(session), R"({"name":"main"})");
    EXPECT_EQ(fmt::format("{}", DatabaseSessionIssue("main", nullOpt)),
              "Database session name (main), operation (<NULL>)");
    Poco::JSON::Object push;
    PusherNotificationIssue("", "{}").fillReportData(push);
    EXPECT_EQ(jsonText(push), R"({"raw_content":"{}","raw_type":""})");
    EXPECT_EQ(fmt::format("{}", PusherNotificationIssue("t", "c")),
              "Pusher notification raw type (t), raw content (c)");
    EXPECT_EQ(fmt::format("{}", PlaytaskIssue("game", "/p")), "Type (game), path (/p)");
}

TEST_F(ProblemReportTest, ClientApplicationFailedWritesPresentValuesAndRecords)
{
    EXPECT_EQ(dataText(ClientApplicationFailedType("s", {})), R"({"problem_sub_type":"s"})");
    ClientApplicationFailedType::Values values;
    values.releaseKey = GameReleaseKey("qov_2");
    values.databaseSession = DatabaseSessionIssue("main", std::string("store"));
    values.pusherNotification = PusherNotificationIssue("chat", "x");
    values.trayState = std::string("");
    const ClientApplicationFailedType report("s", std::move(values));
    EXPECT_EQ(dataText(report), R"({"database_session":{"name":"main","operation":"store"},"problem_sub_type":"s",)"
                                R"("pusher_notification":{"raw_content":"x","raw_type":"chat"},)"
                                R"("release_key":"qov_2","tray_state":""})");
    const std::string text = fmt::format("{}", report);
    EXPECT_TRUE(text.starts_with("Problem report (type (client_application_failed), unique identifier (")) << text;
    EXPECT_TRUE(
        text.ends_with("game (qov_2), problematic path (<NULL>), error message (<NULL>), thread name (<NULL>), "
                       "working directory (<NULL>), exception message (<NULL>), pusher notification (Pusher "
                       "notification raw type (chat), raw content (x)), context (<NULL>), iFrame name (<NULL>), "
                       "process arguments (<NULL>), process return code (<NULL>), database session (Database "
                       "session name (main), operation (store)), task id (<NULL>), tray state ()"))
        << text;
}

TEST_F(ProblemReportTest, ExternalIntegrationsWritesTheKeyAsReleaseKeyAndTheVersionAsText)
{
    const ExternalIntegrationsFailedType report("s", fundamentals::SupportedPlatform("steam"), nullOpt,
                                                std::string("pluginID/steam_1"), fundamentals::Version(1, 2, 0, 0),
                                                nullOpt, nullOpt, GameReleaseKey("steam_5"));
    EXPECT_EQ(dataText(report), R"({"platform":"steam","plugin_id":"pluginID/steam_1","plugin_version":"1.2.0.0",)"
                                R"("problem_sub_type":"s","release_key":"steam_5"})");
    std::ostringstream text;
    text << report;
    EXPECT_TRUE(text.str().ends_with("platform (steam), error message (<NULL>), plugin ID (pluginID/steam_1), plugin "
                                     "version (1.2.0.0), plugin error type (<NULL>), plugin error message (<NULL>), "
                                     "key (steam_5)"))
        << text.str();
}

TEST_F(ProblemReportTest, SelfUpdateTextShowsEveryAbsentValue)
{
    const ClientSelfUpdateFailedType report("s", nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt,
                                            nullOpt, nullOpt);
    EXPECT_EQ(dataText(report), R"({"problem_sub_type":"s"})");
    std::ostringstream text;
    text << report;
    EXPECT_TRUE(text.str().starts_with("Problem report (type (client_self_update_failed), unique identifier ("));
    EXPECT_TRUE(text.str().ends_with(
        "subtype (s), should be sent (true)), problematic path (<NULL>), destination path (<NULL>), context (<NULL>), "
        "component name (<NULL>), cpp exception (<NULL>), response code (<NULL>), cpp error message (<NULL>), migrated "
        "from (<NULL>), failure reason (<NULL>), process arguments (<NULL>)"))
        << text.str();

    std::ostringstream initialization;
    initialization << InitializationFailedType("s", std::string("2"), nullOpt, nullOpt);
    EXPECT_TRUE(initialization.str().starts_with("problem report (type (client_initialization_failed)"));
    EXPECT_TRUE(
        initialization.str().ends_with("), return code (2), error message (<NULL>), process arguments (<NULL>)"));
}

TEST(ProblemReportIds, OrderByTypeThenSubtype)
{
    EXPECT_LT((ReportId{"a", "z"}), (ReportId{"b", "a"}));
    EXPECT_LT((ReportId{"a", "b"}), (ReportId{"a", "bc"}));
    EXPECT_FALSE((ReportId{"a", "b"}) < (ReportId{"a", "b"}));
}

TEST(ProblemReportEnvironment, AReportNeedsTheEnvironmentOfAnInitialisedSender)
{
    try {
        const InitializationFailedType report("s", nullOpt, nullOpt, nullOpt);
        ADD_FAILURE() << "built without an environment";
    } catch (const fundamentals::BadOptionalAccess& error) {
        EXPECT_EQ(error_handling::shortErrorMessage(error), "Optional has no value.");
    }
    EXPECT_THROW((void)internals::ClientEnvironment::version(), fundamentals::BadOptionalAccess);
    EXPECT_THROW((void)internals::ClientEnvironment::id(), fundamentals::BadOptionalAccess);

    static const std::string clientId = "client-1";
    internals::ClientEnvironment::setEnvironment("QOV Tolvan", fundamentals::Version(2, 1, 3, 44), clientId, "beta");
    const InitializationFailedType report("s", nullOpt, nullOpt, nullOpt);
    EXPECT_EQ(report.applicationType(), "QOV Tolvan");
    EXPECT_EQ(report.componentVersion(), "2.1.3.44");
    EXPECT_EQ(report.channel(), "beta");
    EXPECT_EQ(internals::ClientEnvironment::id(), "client-1");
    internals::ClientEnvironment::reset();
    EXPECT_THROW((void)internals::ClientEnvironment::channel(), fundamentals::BadOptionalAccess);
}

// A report class whose subtype is its type's text in capitals.
class ShoutingReport : public InitializationFailedType {
public:
    ShoutingReport() : InitializationFailedType("CLIENT_INITIALIZATION_FAILED", nullOpt, nullOpt, nullOpt) {}
};

TEST(ProblemReportSending, ARefusedReportNeverReachesTheSender)
{
    const auto recorder = std::make_shared<RecordingProblemReportTransport>();
    ProblemReportSender::instance().setTransportForTesting(recorder);
    EXPECT_THROW(ProblemReportSender::instance().send<ShoutingReport>(), error_handling::TracedError);
    EXPECT_TRUE(recorder->typedReports().empty());
    EXPECT_TRUE(ProblemReportSender::instance().send<InitializationFailedType>("start_up_failed", nullOpt,
                                                                               std::string("e"), nullOpt));
    ASSERT_EQ(recorder->typedReports().size(), 1U);
    EXPECT_EQ(recorder->typedReports()[0].id, (ReportId{"client_initialization_failed", "start_up_failed"}));
    EXPECT_EQ(recorder->typedReports()[0].properties().at("cpp_error_message"), "e");
    ProblemReportSender::instance().setTransportForTesting(nullptr);
}

}  // namespace
}  // namespace tolvan::problem_reports
