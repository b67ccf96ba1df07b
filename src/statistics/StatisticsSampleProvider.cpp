#include "statistics/StatisticsSampleProvider.h"

#include "backend_apis/AchievementsTrackingApi.h"
#include "backend_apis/ExternalAccountsApi.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "communication/ActionPublisherInterface.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "fundamentals/PauseSignal.h"
#include "game_tracking/GameTime.h"
#include "games_db/GamesDbRelease.h"
#include "games_db_data/ReleaseProperties.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "statistics/StatisticsActions.h"
#include "user_library/GamesDbApi.h"

#include <fmt/format.h>

#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace tolvan::statistics {

namespace {

using fundamentals::AbortSignal;
using fundamentals::SupportedPlatform;
using Samples = std::vector<std::unique_ptr<StatisticSample>>;

struct ProducedSamples {
    Samples samples;
    std::uint32_t overallCount = 0;
};

std::string joinedPlatforms(const std::vector<SupportedPlatform>& platforms)
{
    std::string text;
    for (const auto& platform : platforms) {
        text += (text.empty() ? "" : ", ") + platform.str();
    }
    return text;
}

bool triboolIs(const fundamentals::Tribool value, const fundamentals::Tribool expected)
{
    return value == expected;
}

// The release properties rows (in the columns of the entity's own read) of the user's purchases.
std::string ownedGamesPropertiesSql(std::uint64_t userId)
{
    return fmt::format(
        "SELECT releaseKey, isDlc, isVisibleInLibrary, gameId FROM ReleaseProperties WHERE releaseKey IN "
        "(SELECT gameReleaseKey FROM ProductPurchaseDates WHERE userId = {}) ORDER BY rowid;",
        userId);
}

}  // namespace

Poco::JSON::Object frontendCommandArguments(UnitType unit, SampleTime since)
{
    Poco::JSON::Object arguments;
    arguments.set("histogramDataSince", static_cast<Poco::Int64>(since.time_since_epoch().count()));
    arguments.set("unitType", toString(unit));
    return arguments;
}

std::vector<SupportedPlatform> connectedPlatforms(http::AuthenticatedRequestSender& sender, const AbortSignal& abort)
{
    if (abort) {
        return {};
    }
    std::vector<SupportedPlatform> platforms;
    try {
        backend_apis::ExternalAccountsApi api(sender, abort);
        for (const auto& platform : fundamentals::allSupportedPlatforms()) {
            if (!fundamentals::isValidExternalPlatform(platform)) {
                continue;
            }
            try {
                platforms.push_back(api.getExternalAccount(platform).platform);
            } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
                if (!error.status().hasValue() || static_cast<int>(*error.status()) != 404) {
                    throw;
                }
            }
            if (abort) {
                return {};
            }
        }
    } catch (const std::exception& error) {
        service_library::Logger::Error("Fetching External Accounts failed. Error: {}",
                                       error_handling::shortErrorMessage(error));
        return {};
    }
    return platforms;
}

StatisticsSampleProvider::StatisticsSampleProvider(http::AuthenticatedRequestSender& sender,
                                                   scheduling::OperationExecutor& executor,
                                                   std::unique_ptr<communication::ActionPublisherInterface> publisher,
                                                   ConnectedPlatforms connectedPlatforms, ClientLanguage clientLanguage)
    : m_sender(sender), m_executor(executor), m_publisher(std::move(publisher)),
      m_connectedPlatforms(std::move(connectedPlatforms)), m_clientLanguage(std::move(clientLanguage))
{
    if (!m_publisher || !m_connectedPlatforms || !m_clientLanguage) {
        throw std::logic_error("The statistics sample provider needs a publisher and both of its functions.");
    }
}

StatisticsSampleProvider::~StatisticsSampleProvider() = default;

void StatisticsSampleProvider::provide(UnitType unit, SampleTime since)
{
    switch (unit) {
    case UnitType::Achievements:
        provideUnlockedAchievements(unit, since);
        break;
    case UnitType::GameTimes:
        provideGameTimes(unit, since);
        break;
    case UnitType::Games:
        provideOwnedGames(unit, since);
        break;
    }
}

void StatisticsSampleProvider::publishFetched(UnitType unit, SampleTime since, Samples samples,
                                              std::uint32_t overallCount)
{
    m_publisher->publishAction(
        std::make_unique<HistogramStatisticsFetchedAction>(unit, since, std::move(samples), overallCount));
}

void StatisticsSampleProvider::publishFailure(UnitType unit, SampleTime since, const std::exception& error)
{
    m_publisher->publishAction(std::make_unique<communication::SendCommandErrorMessageAction>(
        "GetStatistics", frontendCommandArguments(unit, since), error_handling::shortErrorMessage(error),
        fundamentals::nullOpt));
}

void StatisticsSampleProvider::provideUnlockedAchievements(UnitType unit, SampleTime since)
{
    service_library::Logger::Info("Scheduling providing '{} 'statistics.", toString(unit));
    auto producer = [this, since](const AbortSignal& abort) {
        ProducedSamples produced;
        if (m_sender.userId() == 0) {
            return produced;
        }
        std::vector<SupportedPlatform> platforms = m_connectedPlatforms(abort);
        platforms.push_back(fundamentals::known_platform::Qov);
        service_library::Logger::Info("Fetching Achievements statistics for {} connected platform(s): {}.",
                                      platforms.size(), joinedPlatforms(platforms));
        backend_apis::AchievementsTrackingApi api(abort, m_sender);
        const auto language = m_clientLanguage();
        std::map<SupportedPlatform, std::vector<client_base::Achievement>> achievements;
        for (const auto& platform : platforms) {
            if (abort) {
                return ProducedSamples{};
            }
            try {
                const auto games = api.allUnlockedAchievements(platform, since, language);
                for (const auto& [key, unlocked] : games) {
                    if (abort) {
                        return ProducedSamples{};
                    }
                    auto& list = achievements[platform];
                    list.insert(list.end(), unlocked.begin(), unlocked.end());
                }
            } catch (const std::exception&) {
                service_library::Logger::Error("Fetching Achievements statistics for platform '{}' failed.",
                                               platform.str());
            }
        }
        const auto counts = api.allAchievementCounts();
        for (const auto& [platform, list] : achievements) {
            for (const auto& achievement : list) {
                if (achievement.unlockTime.hasValue()) {
                    produced.samples.push_back(std::make_unique<AchievementSample>(platform, achievement.apiKey.value(),
                                                                                   *achievement.unlockTime));
                }
            }
        }
        for (const auto& [key, count] : counts) {
            produced.overallCount += count.unlocked;
        }
        return produced;
    };
    m_executor.runProducer(
        fmt::format("Fetching achievements from Gameplay API for user '{}'", m_sender.userId()),
        std::function<ProducedSamples(const AbortSignal&)>(std::move(producer)),
        [this, unit, since](ProducedSamples&& produced) {
            publishFetched(unit, since, std::move(produced.samples), produced.overallCount);
        },
        [this, unit, since](const std::exception& error) {
            service_library::Logger::Error(
                "Failed fetching achievements while providing statistics samples. Error: {}.",
                error_handling::shortErrorMessage(error));
            publishFailure(unit, since, error);
        });
}

void StatisticsSampleProvider::provideGameTimes(UnitType unit, SampleTime since)
{
    service_library::Logger::Info("Scheduling providing '{}' statistics.", toString(unit));
    auto producer = [this](const AbortSignal& abort) {
        ProducedSamples produced;
        if (m_sender.userId() == 0 || abort) {
            return produced;
        }
        backend_apis::GameTimeTrackingApi api(abort, m_sender);
        for (const auto& entry : api.allExternalGameTimeSumsPerPlatform(backend_apis::GameTimeBucketSize::Day)) {
            produced.samples.push_back(
                std::make_unique<GameTimeSample>(entry.platform, static_cast<std::int64_t>(entry.timeSum),
                                                 SampleTime(std::chrono::seconds(entry.bucket))));
        }
        // The backend is asked first; only then is the main database opened, briefly, to store.
        std::unordered_map<fundamentals::GameReleaseKey, fundamentals::Optional<std::chrono::minutes>> times;
        for (const auto& [key, entry] : api.totalPlayTimes(backend_apis::CachedItemsPolicy::ForceRefresh)) {
            times.emplace(key, entry.totalTime);
            if (entry.totalTime.hasValue()) {
                produced.overallCount += static_cast<std::uint32_t>(entry.totalTime->count());
            }
        }
        product_storage::tolvan_db::TolvanDb database(
            "LocalDB session in statistics composer for serializing GameTime");
        game_tracking::game_time::storeGameTimes(database.session(), m_sender.userId(), times);
        database.release();
        return produced;
    };
    m_executor.runProducer(
        fmt::format("Fetching game time sums from Gameplay API for user '{}'", m_sender.userId()),
        std::function<ProducedSamples(const AbortSignal&)>(std::move(producer)),
        [this, unit, since](ProducedSamples&& produced) {
            publishFetched(unit, since, std::move(produced.samples), produced.overallCount);
        },
        [this, unit, since](const std::exception& error) {
            service_library::Logger::Error("Failed game times while providing statistics samples. Error: {}.",
                                           error_handling::shortErrorMessage(error));
            publishFailure(unit, since, error);
        });
}

void StatisticsSampleProvider::provideOwnedGames(UnitType unit, SampleTime since)
{
    service_library::Logger::Info("Scheduling providing '{}' statistics.", toString(unit));
    auto producer = [this](const AbortSignal& abort) {
        Samples samples;
        if (abort) {
            return samples;
        }
        const std::uint64_t userId = m_sender.userId();
        std::vector<sql_fundamentals::ProductPurchaseDate> dates;
        std::unordered_map<fundamentals::GameReleaseKey, games_db_data::ReleaseProperties> properties;
        {
            product_storage::tolvan_db::TolvanDb database(
                "LocalDB session in statistics composer for serializing purchase dates");
            dates = sql_fundamentals::allProductPurchaseDatesFor(database.session(), userId);
            // One index per request, of the properties of the user's purchases only; in row order, so
            // the first row of a key wins, as a search from the start would find.
            sql_fundamentals::internals::forEachEntryRow(
                database.session(), "ReleaseProperties", ownedGamesPropertiesSql(userId),
                [&properties, &database](Poco::Data::Row& row) {
                    auto entry = sql_fundamentals::EntityTrait<games_db_data::ReleaseProperties>::toEntity(
                        row, database.session());
                    properties.try_emplace(entry.game(), std::move(entry));
                });
        }
        const user_library::GamesDbApi gamesDb(m_sender);
        using fundamentals::Tribool;
        for (const auto& row : dates) {
            if (abort) {
                return Samples{};
            }
            const auto found = properties.find(row.key());
            bool counted = true;
            if (found != properties.end() && found->second.isDlc().hasValue() &&
                found->second.isVisibleInLibrary().hasValue()) {
                const Tribool isDlc = found->second.isDlc()->value;
                const Tribool isVisible = found->second.isVisibleInLibrary()->value;
                counted = !triboolIs(isVisible, Tribool::No) && !triboolIs(isDlc, Tribool::Yes);
                if (!counted && service_library::Logger::IsDebugEnabled()) {
                    service_library::Logger::Debug(
                        "Game '{}' skipped from the statistics. Local info: isVisible={}, isDlc={}", row.key().str(),
                        isVisible, isDlc);
                }
            } else {
                try {
                    const auto release =
                        gamesDb.fetchReleaseData(row.key(), abort, fundamentals::PauseSignal::nonPauseable_,
                                                 backend_apis::CachedItemsPolicy::UseCache);
                    const auto dlc = games_db::isDlc(release);
                    const auto& visible = release.isVisibleInLibrary();
                    const bool isDlc = dlc.hasValue() && *dlc;
                    const bool isVisible = !(visible.hasValue() && !*visible);
                    counted = isVisible && !isDlc;
                    if (!counted && service_library::Logger::IsDebugEnabled()) {
                        service_library::Logger::Debug(
                            "Game '{}' skipped from the statistics. Remote info: isVisible {}, isDlc {}",
                            row.key().str(), isVisible, isDlc);
                    }
                } catch (const std::exception& error) {
                    service_library::Logger::Error("Failed fetching GRK {} from ZidavAV. Error: {}.", row.key().str(),
                                                   error_handling::shortErrorMessage(error));
                }
            }
            if (abort) {
                return Samples{};
            }
            if (counted) {
                const auto date = row.purchaseDate().hasValue() ? *row.purchaseDate()
                                  : row.addedDate().hasValue()  ? *row.addedDate()
                                                                : fundamentals::chrono_algorithms::epochNow();
                samples.push_back(std::make_unique<OwnedGameSample>(row.key(), SampleTime(date.time_since_epoch())));
            }
        }
        return abort ? Samples{} : std::move(samples);
    };
    m_executor.runProducer(
        fmt::format("Fetching sum of owned games for user '{}'", m_sender.userId()),
        std::function<Samples(const AbortSignal&)>(std::move(producer)),
        [this, unit, since](Samples&& samples) {
            service_library::Logger::Info("'{}' statistics successfully gathered.", toString(unit));
            const auto count = static_cast<std::uint32_t>(samples.size());
            publishFetched(unit, since, std::move(samples), count);
        },
        [this, unit, since](const std::exception& error) {
            service_library::Logger::Error("Failed while gathering ownership statistics samples. Error: {}.",
                                           error_handling::shortErrorMessage(error));
            publishFailure(unit, since, error);
        });
}

}  // namespace tolvan::statistics
