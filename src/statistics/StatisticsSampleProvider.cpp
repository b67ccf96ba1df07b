/*
 * Gathers the samples for a histogram request in the background and publishes them, or an error
 * message, as an action. provide picks one of three methods by unit; each gives the executor a
 * producer, which does the slow backend and database work, and two callbacks, one for the result
 * and one for an exception. Producers look at the abort signal between steps and give an empty
 * result once it is set. The producers and callbacks hold a bare this, so the provider must
 * outlive the work it has scheduled.
 */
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
#include "games_db_data/internals/ReleasePropertyRows.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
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

// What the achievement and game time producers hand to their success callbacks. overallCount is a
// total from the backend, not the number of samples: unlocked achievements in one case, played
// minutes in the other.
struct ProducedSamples {
    Samples samples;
    std::uint32_t overallCount = 0;
};

// The separator goes in front of an entry only when text already holds something, so two platforms
// a and b give "a, b" and an empty list gives an empty text.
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

// One row per purchase of the user, with the release properties of its key when there are any: the
// key is unique in "ReleaseProperties", so the join finds at most the one row a search would.
constexpr const char* ownedGamesSql =
    "SELECT p.gameReleaseKey, CAST(STRFTIME('%s', p.purchaseDate) AS INTEGER), CAST(STRFTIME('%s', p.addedDate) AS "
    "INTEGER), r.isDlc, r.isVisibleInLibrary FROM ProductPurchaseDates p LEFT JOIN ReleaseProperties r ON "
    "r.releaseKey = p.gameReleaseKey WHERE p.userId = ? ORDER BY p.rowid;";

// A purchase as the owned-games count needs it; the flags are empty without a properties row or
// a stored value.
struct OwnedGameRow {
    fundamentals::GameReleaseKey key;
    // Seconds since the epoch, from the purchase date or else the added date; empty when neither
    // can be read as a date.
    fundamentals::Optional<std::int64_t> date;
    fundamentals::Optional<fundamentals::Tribool> isDlc;
    fundamentals::Optional<fundamentals::Tribool> isVisible;
};

// Columns count from 0 here, while bind counts its parameters from 1. NULL, which the LEFT JOIN
// also yields for a key without a properties row, becomes an empty value and so stays distinct
// from a stored 0.
fundamentals::Optional<std::int64_t> ownedGameNumber(const sql_fundamentals::internals::PreparedQuery& query,
                                                     int column)
{
    const sql_fundamentals::internals::PreparedQuery::Column at{column};
    if (query.isNull(at)) {
        return {};
    }
    return query.readInt64(at);
}

// An empty result means that nothing is stored locally, which makes provideOwnedGames ask the
// remote source. A stored value that is neither yes nor no is still a value and does not cause
// that request.
fundamentals::Optional<fundamentals::Tribool> ownedGameFlag(const sql_fundamentals::internals::PreparedQuery& query,
                                                            int column)
{
    const auto number = ownedGameNumber(query, column);
    if (!number.hasValue()) {
        return {};
    }
    return games_db_data::internals::storedTribool(Poco::Dynamic::Var(static_cast<Poco::Int64>(*number)));
}

std::vector<OwnedGameRow> ownedGameRows(sql_fundamentals::DatabaseSession& session, std::uint64_t userId)
{
    auto& query = session.preparedQuery(ownedGamesSql);
    // The query is held by reference and outlives this call, so the guard is set up before the
    // first bind; its cleanup then runs on a normal return and on an exception alike.
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, userId);
    std::vector<OwnedGameRow> rows;
    // Only a capacity hint taken from the previous run. A wrong number costs a reallocation or
    // some spare memory, not correctness; noteRowsOfRun below records the count for the next run.
    rows.reserve(query.rowsOfLastRun());
    while (query.step()) {
        // STRFTIME gives NULL for a missing or unparsable date and the CAST keeps it NULL. A
        // purchase date of NULL with an added date at second 1000 therefore yields 1000.
        const auto purchased = ownedGameNumber(query, 1);
        rows.push_back(
            {fundamentals::GameReleaseKey(query.readText(sql_fundamentals::internals::PreparedQuery::Column{0})),
             purchased.hasValue() ? purchased : ownedGameNumber(query, 2), ownedGameFlag(query, 3),
             ownedGameFlag(query, 4)});
    }
    query.noteRowsOfRun(rows.size());
    return rows;
}

}  // namespace

// Repeats the request's own unit and start, so that the error message from publishFailure shows
// which request failed.
Poco::JSON::Object frontendCommandArguments(UnitType unit, SampleTime since)
{
    Poco::JSON::Object arguments;
    arguments.set("histogramDataSince", static_cast<Poco::Int64>(since.time_since_epoch().count()));
    arguments.set("unitType", toString(unit));
    return arguments;
}

// Asks for the account of each valid external platform in turn. The answer is complete or empty:
// an abort or a failure other than a 404 discards the platforms already found, and the caller gets
// an empty list rather than an exception.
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
                // A 404 is taken to mean that there is no account for this platform, and the loop
                // goes on. Another status, or an error without one, is rethrown to the outer
                // catch. With answers 200, 404, 200 two platforms are returned; with 200, 500
                // none.
                if (!error.status().hasValue() || static_cast<int>(*error.status()) != 404) {
                    throw;
                }
            }
            if (abort) {
                return {};
            }
        }
    } catch (const std::exception& error) {
        http::logFailureUnlessTheStop(sender, error, "Fetching External Accounts failed. Error",
                                      "The external accounts are not fetched");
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
    // Tests the members, because the parameters have already been moved from. Failing at
    // construction keeps an empty function from being called later inside a producer, far from the
    // mistake.
    if (!m_publisher || !m_connectedPlatforms || !m_clientLanguage) {
        throw std::logic_error("The statistics sample provider needs a publisher and both of its functions.");
    }
}

StatisticsSampleProvider::~StatisticsSampleProvider() = default;

// There is no default branch, so a value outside the three units schedules nothing and gets no
// answer.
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

// The counterpart of publishFetched: a producer's failure is answered with an error for the
// command instead of a histogram.
void StatisticsSampleProvider::publishFailure(UnitType unit, SampleTime since, const std::exception& error)
{
    m_publisher->publishAction(std::make_unique<communication::SendCommandErrorMessageAction>(
        "GetStatistics", frontendCommandArguments(unit, since), error_handling::shortErrorMessage(error),
        fundamentals::nullOpt));
}

// Fetches the unlocked achievements platform by platform, then the counts. A platform that fails
// is logged and left out while the others go on, so the histogram may be partial; a failure of the
// counts fails the whole request.
void StatisticsSampleProvider::provideUnlockedAchievements(UnitType unit, SampleTime since)
{
    service_library::Logger::Info("Scheduling providing '{} 'statistics.", toString(unit));
    auto producer = [this, since](const AbortSignal& abort) {
        ProducedSamples produced;
        // Without a user there is nothing to ask for; the result is empty, with a count of 0, and
        // not an error.
        if (m_sender.userId() == 0) {
            return produced;
        }
        std::vector<SupportedPlatform> platforms = m_connectedPlatforms(abort);
        // Added whatever the function returned, so even an empty list, as after a failed account
        // fetch, leaves this platform to be asked.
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
                        // Returns a fresh empty result, so an interrupted run does not pass off
                        // the achievements gathered so far as complete.
                        return ProducedSamples{};
                    }
                    // The achievements of a platform's games are merged into one list; the game's
                    // key is not needed, since a sample carries only the platform, the apiKey and
                    // the date.
                    auto& list = achievements[platform];
                    list.insert(list.end(), unlocked.begin(), unlocked.end());
                }
            } catch (const std::exception& error) {
                http::logFailureUnlessTheStop(
                    m_sender, error,
                    fmt::format("Fetching Achievements statistics for platform '{}' failed. Error", platform.str()),
                    fmt::format("The achievements of platform '{}' are not fetched", platform.str()));
            }
        }
        // Outside the try of the loop above, so an exception here leaves the producer and the
        // achievements collected so far go with it.
        const auto counts = api.allAchievementCounts();
        for (const auto& [platform, list] : achievements) {
            for (const auto& achievement : list) {
                // Without an unlock time there is no day to sort by, so no sample is made. The
                // overall count is unaffected, as it does not come from this list.
                if (achievement.unlockTime.hasValue()) {
                    produced.samples.push_back(std::make_unique<AchievementSample>(platform, achievement.apiKey.value(),
                                                                                   *achievement.unlockTime));
                }
            }
        }
        for (const auto& [key, count] : counts) {
            // Sums over the games without regard to since: two games with 3 and 5 unlocked give 8,
            // even if only 2 of those samples fall into the histogram.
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
            http::logFailureUnlessTheStop(m_sender, error,
                                          "Failed fetching achievements while providing statistics samples. Error",
                                          "The achievements' statistics samples are not fetched");
            publishFailure(unit, since, error);
        });
}

void StatisticsSampleProvider::provideGameTimes(UnitType unit, SampleTime since)
{
    service_library::Logger::Info("Scheduling providing '{}' statistics.", toString(unit));
    // since is not captured: the day sums are turned into samples as they come, and
    // Histogram::addSample later drops those before its first day.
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
            // A game without a total is still passed on to be stored, with an empty time, but adds
            // nothing to the count. Totals of 90 and 30 minutes give an overall count of 120.
            times.emplace(key, entry.totalTime);
            if (entry.totalTime.hasValue()) {
                produced.overallCount += static_cast<std::uint32_t>(entry.totalTime->count());
            }
        }
        product_storage::tolvan_db::TolvanDb database(
            "LocalDB session in statistics composer for serializing GameTime");
        // An exception here leaves the producer before it returns, so the samples built above are
        // not published either.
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
            http::logFailureUnlessTheStop(m_sender, error,
                                          "Failed game times while providing statistics samples. Error",
                                          "The game times' statistics samples are not fetched");
            publishFailure(unit, since, error);
        });
}

// Reads the user's purchases from the database and drops DLCs and hidden games, by the local flags
// when both are present and by the remote release data otherwise. The producer ignores since, so
// the published count covers older games too, although the histogram leaves their samples out.
void StatisticsSampleProvider::provideOwnedGames(UnitType unit, SampleTime since)
{
    service_library::Logger::Info("Scheduling providing '{}' statistics.", toString(unit));
    auto producer = [this](const AbortSignal& abort) {
        Samples samples;
        if (abort) {
            return samples;
        }
        // The inner block ends the database session before the loop, which may send one request
        // per game; rows is declared outside it to survive.
        std::vector<OwnedGameRow> rows;
        {
            product_storage::tolvan_db::TolvanDb database(
                "LocalDB session in statistics composer for serializing purchase dates");
            rows = ownedGameRows(database.session(), m_sender.userId());
        }
        const user_library::GamesDbApi gamesDb(m_sender);
        using fundamentals::Tribool;
        samples.reserve(rows.size());
        for (const auto& row : rows) {
            if (abort) {
                return Samples{};
            }
            // Counted unless proven otherwise: when the remote fetch below fails, the value stays
            // true and the game is kept.
            bool counted = true;
            // Both flags must be present. With just one of them the local data is set aside and
            // the remote data decides alone.
            if (row.isDlc.hasValue() && row.isVisible.hasValue()) {
                const Tribool isDlc = *row.isDlc;
                const Tribool isVisible = *row.isVisible;
                // Only a definite No for visibility or a definite Yes for DLC excludes the game.
                // If visibility is neither Yes nor No and isDlc is No, the game counts.
                counted = !triboolIs(isVisible, Tribool::No) && !triboolIs(isDlc, Tribool::Yes);
                if (!counted && service_library::Logger::IsDebugEnabled()) {
                    service_library::Logger::Debug(
                        "Game '{}' skipped from the statistics. Local info: isVisible={}, isDlc={}", row.key.str(),
                        isVisible, isDlc);
                }
            } else {
                try {
                    const auto release =
                        gamesDb.fetchReleaseData(row.key, abort, fundamentals::PauseSignal::nonPauseable_,
                                                 backend_apis::CachedItemsPolicy::UseCache);
                    const auto dlc = games_db::isDlc(release);
                    const auto& visible = release.isVisibleInLibrary();
                    const bool isDlc = dlc.hasValue() && *dlc;
                    // A missing value counts as visible, just as a missing DLC value above counts
                    // as not a DLC, in line with the local rule.
                    const bool isVisible = !(visible.hasValue() && !*visible);
                    counted = isVisible && !isDlc;
                    if (!counted && service_library::Logger::IsDebugEnabled()) {
                        service_library::Logger::Debug(
                            "Game '{}' skipped from the statistics. Remote info: isVisible {}, isDlc {}", row.key.str(),
                            isVisible, isDlc);
                    }
                } catch (const std::exception& error) {
                    http::logFailureUnlessTheStop(
                        m_sender, error, fmt::format("Failed fetching GRK {} from ZidavAV. Error", row.key.str()),
                        fmt::format("The game {} is not fetched", row.key.str()));
                }
            }
            // Checked again because a stop during the fetch ends in the catch above with counted
            // still true; without this the undecided game would be added.
            if (abort) {
                return Samples{};
            }
            if (counted) {
                // A purchase with no usable date is given the current time, so it lands among the
                // newest samples instead of being dropped.
                const SampleTime date = row.date.hasValue() ? SampleTime(std::chrono::seconds(*row.date))
                                                            : fundamentals::chrono_algorithms::epochNow();
                samples.push_back(std::make_unique<OwnedGameSample>(row.key, date));
            }
        }
        // The explicit move is required: a local inside a conditional expression is not moved
        // implicitly, and a vector of unique_ptr cannot be copied.
        return abort ? Samples{} : std::move(samples);
    };
    m_executor.runProducer(
        fmt::format("Fetching sum of owned games for user '{}'", m_sender.userId()),
        std::function<Samples(const AbortSignal&)>(std::move(producer)),
        [this, unit, since](Samples&& samples) {
            service_library::Logger::Info("'{}' statistics successfully gathered.", toString(unit));
            // Taken before the call below, where the size could otherwise be read after the
            // samples were moved out. Here the overall count is the number of samples, unlike for
            // the other two units.
            const auto count = static_cast<std::uint32_t>(samples.size());
            publishFetched(unit, since, std::move(samples), count);
        },
        [this, unit, since](const std::exception& error) {
            http::logFailureUnlessTheStop(m_sender, error, "Failed while gathering ownership statistics samples. Error",
                                          "The ownership statistics samples are not gathered");
            publishFailure(unit, since, error);
        });
}

}  // namespace tolvan::statistics
