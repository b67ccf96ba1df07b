#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Waiting.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "preferences/Preferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"
#include "website_data/CampaignParameters.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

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
    // The sender the campaign went through, once the started core gave it: a failure before it (a
    // core that never started) is no request the client's stop could refuse.
    auto sentThrough = std::make_shared<std::atomic<tolvan::http::AuthenticatedRequestSender*>>(nullptr);
    m_genericExecutor.runProducer(
        "Send Campaign Message",
        [this, campaign, clock, sentThrough](const tolvan::fundamentals::AbortSignal& abort) {
            // The abort of the proxy's end stops the wait too: nothing is sent then.
            tolvan::fundamentals::waitUntil(
                [this, &abort] { return m_coreInitializedFlag.load() || static_cast<bool>(abort); }, *clock,
                campaignCoreCheckInterval, campaignCoreWaitLimit);
            if (!static_cast<bool>(abort)) {
                tolvan::http::AuthenticatedRequestSender& sender = m_core->httpRequestSender();
                sentThrough->store(&sender);
                tolvan::website_data::sendCampaign(sender, campaign, abort, campaignRequestTimeout);
            }
            return true;
        },
        [](bool&&) { Logger::Info("Successfully sent campaign message."); },
        [campaign, parameters, sentThrough](const std::exception& error) {
            const std::string failed = fmt::format("Failure during sending campaign message, {}", campaign);
            tolvan::http::AuthenticatedRequestSender* const sender = sentThrough->load();
            // A campaign the client's stop refused or cut is no fault to report: it is only kept.
            const bool stopped = sender != nullptr && tolvan::http::logFailureUnlessTheStop(
                                                          *sender, error, failed,
                                                          fmt::format("The campaign message {} is not sent", campaign));
            if (!stopped) {
                if (sender == nullptr) {
                    Logger::Error("{}: {}", failed, tolvan::error_handling::shortErrorMessage(error));
                }
                reportCampaignFailure("Failure during sending campaign message: " + campaign);
            }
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
        [campaign, &sender = m_requestSender](const std::exception& error) {
            // A campaign the client's stop refused or cut stays stored for the next log-in.
            tolvan::http::logFailureUnlessTheStop(
                sender, error, fmt::format("Failure during scheduled sending campaign message, {}", campaign),
                fmt::format("The campaign message {} is not sent", campaign));
        });
}

}  // namespace TolvanClient
