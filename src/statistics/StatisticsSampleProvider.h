#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/SupportedPlatform.h"
#include "statistics/StatisticSample.h"
#include "statistics/UnitType.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tolvan::communication {
class ActionPublisherInterface;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::statistics {

// Produces the samples and the overall count of one statistics request on a worker of the
// executor: the user's unlocked achievements on every linked platform and the store's own, the
// daily play time per platform, and the games the user acquired. The result is published as a
// HistogramStatisticsFetchedAction, a failure as the page's failed "GetStatistics" request. No
// main-database transaction is held while the backend is asked.
class StatisticsSampleProvider {
public:
    using ConnectedPlatforms =
        std::function<std::vector<fundamentals::SupportedPlatform>(const fundamentals::AbortSignal&)>;
    using ClientLanguage = std::function<fundamentals::language::Language()>;

    // Neither function may be empty.
    StatisticsSampleProvider(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                             std::unique_ptr<communication::ActionPublisherInterface> publisher,
                             ConnectedPlatforms connectedPlatforms, ClientLanguage clientLanguage);
    ~StatisticsSampleProvider();
    StatisticsSampleProvider(const StatisticsSampleProvider&) = delete;
    StatisticsSampleProvider& operator=(const StatisticsSampleProvider&) = delete;

    void provide(UnitType unit, SampleTime since);
    void provideUnlockedAchievements(UnitType unit, SampleTime since);
    void provideGameTimes(UnitType unit, SampleTime since);
    void provideOwnedGames(UnitType unit, SampleTime since);

private:
    void publishFetched(UnitType unit, SampleTime since, std::vector<std::unique_ptr<StatisticSample>> samples,
                        std::uint32_t overallCount);
    void publishFailure(UnitType unit, SampleTime since, const std::exception& error);

    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    std::unique_ptr<communication::ActionPublisherInterface> m_publisher;
    ConnectedPlatforms m_connectedPlatforms;
    ClientLanguage m_clientLanguage;
};

// {"histogramDataSince", "unitType"}: the request as the page's failure message repeats it.
Poco::JSON::Object frontendCommandArguments(UnitType unit, SampleTime since);

// The platforms on which the sender's user linked an account, asked of the external accounts
// service one platform at a time; an account that is not linked is not listed, and any other
// failure is an Error line and gives no platform at all.
std::vector<fundamentals::SupportedPlatform> connectedPlatforms(http::AuthenticatedRequestSender& sender,
                                                                const fundamentals::AbortSignal& abort);

}  // namespace tolvan::statistics
