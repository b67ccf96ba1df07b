/*
 * Checks how an error of the owned games import changes a plug-in's state, and which fields the
 * crash and operation failure reports carry. For the state, an error goes to the handler, which
 * looks the platform up in the registry and then either sets the plug-in offline in the details
 * cache, logs the platform out or leaves it as it was. For the reports, the cases read the form in
 * which they are sent, and the legacy crash report is caught by a recording transport.
 */
#include "external_platforms/internals/ExternalPlatformReports.h"
#include "external_platforms/internals/PlatformSynchronizationErrorHandler.h"

#include "communication/ActionPublisherInterface.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "external_platforms/tests/TestPlatform.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason;
using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;

// The cache and the handler need a publisher, but these cases judge by the plug-in state, the
// login flag and the log, so the actions are thrown away.
class DroppingPublisher : public communication::ActionPublisherInterface {
public:
    void publishAction(std::unique_ptr<communication::Action>) override {}
};

class PlatformSynchronizationErrorsTest : public testing::Test {
protected:
    // Steam is the only platform registered, which lets the cases use epic as the platform without
    // a plug-in.
    PlatformSynchronizationErrorsTest() { m_platforms.addPlatform(m_steamId, m_steam); }

    // Passes one error to a new handler and returns the state the plug-in ends in. The cache is
    // new for each call too, so an Offline from one reason cannot leak into the check of the next.
    PluginState afterOwnedGamesError(PluginState before, PlatformOwnedGamesImportErrorReason reason)
    {
        PluginDetailsCache cache(m_publisher);
        // Reach the state by a legal road: every state can be entered from stopped or from starting.
        cache.setPluginState(m_steamId, PluginState::Starting);
        cache.setPluginState(m_steamId, PluginState::Connecting);
        // The cases pass Connected or Synchronizing, both of which are entered from Connecting
        // here.
        cache.setPluginState(m_steamId, before);
        PlatformSynchronizationErrorHandler handler(m_platforms, cache, m_publisher);
        handler.onOwnedGamesImportError(SupportedPlatform("steam"), reason);
        return cache.currentPluginState(m_steamId);
    }

    DroppingPublisher m_publisher;
    Platforms m_platforms;
    const PluginId m_steamId{SupportedPlatform("steam"), "g"};
    // The registry holds a weak reference only, so this member is what keeps the platform alive
    // for the length of a case.
    std::shared_ptr<testing_support::TestPlatform> m_steam = std::make_shared<testing_support::TestPlatform>("steam");
};

TEST_F(PlatformSynchronizationErrorsTest, NetworkAndBackendErrorsOfTheOwnedGamesImportPutAConnectedPluginOffline)
{
    using Reason = PlatformOwnedGamesImportErrorReason;
    // These four reasons take the plug-in offline whether the import fails while it is connected
    // or while it is still synchronizing.
    for (const Reason reason :
         {Reason::NetworkError, Reason::BackendError, Reason::BackendTooManyRequests, Reason::BackendUnknownResponse}) {
        // The assertions are the same for each reason, so the trace adds the reason's number to a
        // failure message.
        SCOPED_TRACE(static_cast<int>(reason));
        EXPECT_EQ(afterOwnedGamesError(PluginState::Connected, reason), PluginState::Offline);
        EXPECT_EQ(afterOwnedGamesError(PluginState::Synchronizing, reason), PluginState::Offline);
    }
    // An unknown error, a timeout or an aborted import says nothing certain about the connection,
    // and the state stays as it was.
    for (const Reason reason : {Reason::UnknownError, Reason::Timeout, Reason::Aborted}) {
        SCOPED_TRACE(static_cast<int>(reason));
        EXPECT_EQ(afterOwnedGamesError(PluginState::Connected, reason), PluginState::Connected);
    }
    // Set to true first, since otherwise the false expected at the end would prove nothing. A
    // login error does not take the plug-in offline: the state stays Connected and the platform is
    // logged out instead.
    m_steam->testAuthentication.authenticated = true;
    EXPECT_EQ(afterOwnedGamesError(PluginState::Connected, Reason::AuthenticationRequiredError),
              PluginState::Connected);
    EXPECT_FALSE(m_steam->testAuthentication.authenticated);
}

TEST_F(PlatformSynchronizationErrorsTest, APlatformWithoutARunningPluginIsOnlyLogged)
{
    // Created before the cache and the handler so that it also catches what they log while being
    // constructed.
    const service_library::LogCapture log;
    PluginDetailsCache cache(m_publisher);
    PlatformSynchronizationErrorHandler handler(m_platforms, cache, m_publisher);
    // Two errors but one expected line: only the network error tries to set a plug-in offline. The
    // login error takes the other path and must pass quietly when the platform is not registered.
    handler.onOwnedGamesImportError(SupportedPlatform("epic"), PlatformOwnedGamesImportErrorReason::NetworkError);
    handler.onOwnedGamesImportError(SupportedPlatform("epic"),
                                    PlatformOwnedGamesImportErrorReason::AuthenticationRequiredError);
    EXPECT_EQ(log.count("Running plugin for platform 'epic' not found, plugin won't be set to offline state."), 1U);
}

TEST_F(PlatformSynchronizationErrorsTest, TheReportsCarryThePluginAndTheOperation)
{
    const problem_reports::TestClientEnvironment environment;
    const auto crashed =
        problem_reports::sentForm(PlugInCrashedReport(m_steamId, fundamentals::Version(1, 2, 3, 4))).properties();
    // Platform and plugin_id both come from the one PluginId: steam with the uid "g" is written as
    // "pluginID/steam_g".
    EXPECT_EQ(crashed.at("platform"), "steam");
    EXPECT_EQ(crashed.at("plugin_id"), "pluginID/steam_g");
    EXPECT_EQ(problem_reports::sentForm(PlugInCrashedReport(m_steamId, fundamentals::nullOpt)).subtype(),
              "plug-in_crashed_report");
    // Without a plug-in id the platform key is still sent, with the value "unknown", while
    // plugin_id is left out.
    const auto unknown =
        problem_reports::sentForm(PlugInCrashedReport(fundamentals::nullOpt, fundamentals::nullOpt)).properties();
    EXPECT_EQ(unknown.at("platform"), "unknown");
    EXPECT_FALSE(unknown.contains("plugin_id"));

    // The operation ends up under cpp_error_message, and the last two arguments under
    // plugin_error_type and plugin_error_message.
    const auto failed = problem_reports::sentForm(PlatformOperationFailed(SupportedPlatform("epic"), "launch game",
                                                                          fundamentals::nullOpt, fundamentals::nullOpt,
                                                                          std::string("rpc"), std::string("boom")));
    EXPECT_EQ(failed.subtype(), "external_platform_operation_failed");
    const auto properties = failed.properties();
    EXPECT_EQ(properties.at("platform"), "epic");
    EXPECT_EQ(properties.at("cpp_error_message"), "launch game");
    EXPECT_EQ(properties.at("plugin_error_type"), "rpc");
    EXPECT_EQ(properties.at("plugin_error_message"), "boom");

    // The sender is shared by the process, so the transport is set for this single call and
    // removed at once. The local shared_ptr keeps the recorded reports readable afterwards.
    const auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    problem_reporter::legacy::ProblemReporter::Instance().plugInCrashed("pluginID/steam_g");
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    ASSERT_EQ(transport->reports().size(), 1U);
    EXPECT_EQ(transport->reports()[0].type(), "Plug-In-Crashed-Error");
    // The legacy report spells its key pluginId, unlike the plugin_id of the report above.
    EXPECT_EQ(transport->reports()[0].properties().at("pluginId"), "pluginID/steam_g");
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
