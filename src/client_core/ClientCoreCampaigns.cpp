#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Waiting.h"
#include "preferences/Preferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"
#include "website_data/CampaignParameters.h"

#include <chrono>
#include <exception>

// Campaign parameters: the campaign stored for log-in is sent once the core is initialised, and a
// campaign arriving while a user is signed in is sent at once.
namespace TolvanClient {

using tolvan::service_library::Logger;

namespace {

constexpr std::chrono::seconds campaignRequestTimeout{10};
constexpr std::chrono::milliseconds campaignCoreCheckInterval{100};
constexpr std::chrono::hours campaignCoreWaitLimit{24};

void reportCampaignFailure(const std::string& text)
{
    tolvan::problem_reporter::legacy::ProblemReporter::Instance().campaignPayloadFailure(text);
    tolvan::problem_reports::ProblemReportSender::instance().send<tolvan::website_data::CampaignPayloadFailure>(text);
}

}  // namespace

void ClientCoreProxy::scheduleSendCampaignParameters()
{
    auto& preferences = tolvan::preferences::Preferences::Instance();
    const auto parameters = preferences.campaignParamsForLogIn();
    if (!parameters) {
        return;
    }
    std::string campaign;
    try {
        campaign = tolvan::website_data::extractCampaign(*parameters);
    } catch (const std::exception& error) {
        Logger::Error("Failure during extracting campaign message. Error: {}",
                      tolvan::error_handling::shortErrorMessage(error));
        reportCampaignFailure("Failure during extracting campaign message: " + *parameters);
        return;
    }
    const auto* clock = m_parts.waitClock != nullptr ? m_parts.waitClock : &m_clock;
    m_genericExecutor.runProducer(
        "Send Campaign Message",
        [this, campaign, clock](const tolvan::fundamentals::AbortSignal& abort) {
            // The abort of the proxy's end stops the wait too: nothing is sent then.
            tolvan::fundamentals::waitUntil(
                [this, &abort] { return m_coreInitializedFlag.load() || static_cast<bool>(abort); }, *clock,
                campaignCoreCheckInterval, campaignCoreWaitLimit);
            if (!static_cast<bool>(abort)) {
                tolvan::website_data::sendCampaign(m_core->httpRequestSender(), campaign, abort,
                                                   campaignRequestTimeout);
            }
            return true;
        },
        [](bool&&) { Logger::Info("Successfully sent campaign message."); },
        [campaign, parameters](const std::exception& error) {
            Logger::Error("Failure during sending campaign message, {}. {}", campaign,
                          tolvan::error_handling::shortErrorMessage(error));
            reportCampaignFailure("Failure during sending campaign message: " + campaign);
            tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(parameters);
        });
}

void ClientCore::scheduleSendCampaignMessage(const std::string& campaign)
{
    m_genericRunner.runProducer(
        "Send Campaign Message",
        [this, campaign](const tolvan::fundamentals::AbortSignal& abort) {
            tolvan::website_data::sendCampaign(m_requestSender, campaign, abort, campaignRequestTimeout);
            return true;
        },
        [](bool&&) {
            Logger::Info("Successfully sent campaign message.");
            tolvan::preferences::Preferences::Instance().setCampaignParamsForLogIn(tolvan::fundamentals::nullOpt);
        },
        [campaign](const std::exception& error) {
            Logger::Error("Failure during scheduled sending campaign message, {}. {}", campaign,
                          tolvan::error_handling::shortErrorMessage(error));
        });
}

}  // namespace TolvanClient
