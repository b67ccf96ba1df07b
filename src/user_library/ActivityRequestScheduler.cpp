/*
 * Turns two kinds of page request into executor operations, each made of a producer that does the
 * database and network work, a callback for its result and a callback for an exception. The feed
 * path goes through ActivityFeedApi; the sessions path reads the cached row first and fetches and
 * stores a new one if that row is absent or stale. The callbacks capture copies of the action's
 * data and references to the sender and the clock, but not the scheduler itself, so an operation
 * can finish without it.
 */
#include "user_library/ActivityRequestScheduler.h"

#include "authentication/OnlineStateMonitor.h"
#include "backend_apis/ExternalUsersApi.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "user_library/ActivityFeedActions.h"
#include "user_library/ActivityFeedApi.h"
#include "user_library/internals/SynchronizerOperations.h"
#include "website_data/FriendsRecentPlaySessions.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

namespace tolvan::user_library {

using fundamentals::GameReleaseKey;
using service_library::Logger;
using website_data::FriendsRecentPlaySessions;
using Reason = ActivityFeedResponse::Reason;
using SystemClock = fundamentals::SimpleClock<std::chrono::system_clock>;

namespace {

void activityPublish(std::unique_ptr<communication::Action> action)
{
    // The publisher holds nothing: the answer does not depend on the scheduler still being there.
    communication::ActionPublisher().publishAction(std::move(action));
}

// Runs in the producer. Being offline is a returned reason and not an exception, so it reaches the
// result callback, and no database is opened for it.
ActivityFeedResponse activityFeedOf(const GameReleaseKey& key, const fundamentals::Optional<std::string>& lastPostId,
                                    http::AuthenticatedRequestSender& sender,
                                    const fundamentals::AbortSignal& abortSignal)
{
    Logger::Info("Starting to retrieve activity feed for '{}'.", key.str());
    if (authentication::OnlineStateMonitor::Instance().isOffline()) {
        return {Reason::Aborted, key};
    }
    product_storage::tolvan_db::TolvanDb database("RetrieveActivityFeedAction");
    ActivityFeedResponse response =
        ActivityFeedApi(abortSignal, sender, database.session()).retrieveActivityFeed(key, lastPostId);
    // Reached on the normal path only: if the retrieval throws, the database object is destroyed
    // without this call and the exception leaves the producer.
    database.release();
    return response;
}

// A cached answer counts while it is not older than the maximum age, however old with a maximum
// of 0. One created in the future (the clock was set back) has no age to trust: it is stale.
bool friendsSessionsFresh(const FriendsRecentPlaySessions& cached, const SystemClock& clock)
{
    const auto maxAge = preferences::ConfigurationProvider::instance().friendsRecentPlaySessionsCacheMaxAgeValue();
    // Tested before the age is computed, so with a maximum of 0 even an answer stamped in the
    // future counts.
    if (maxAge.count() == 0) {
        return true;
    }
    const auto age = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - cached.createdAt());
    // Both sides are compared in microseconds. With a maximum of 60 seconds, an age of 60,000,000
    // is still fresh, 60,000,001 is stale, and -1 is stale as well.
    return age.count() >= 0 && age <= std::chrono::duration_cast<std::chrono::microseconds>(maxAge);
}

FriendsRecentPlaySessions friendsSessionsOf(http::AuthenticatedRequestSender& sender, const SystemClock& clock,
                                            const fundamentals::AbortSignal& abortSignal)
{
    // Read once, so that the row looked up, the row stored and the result carry the same user even
    // if the sign-in changes during the request.
    const unsigned long long userId = sender.userId();
    if (userId == 0) {
        // Without a user neither the database nor the backend is asked; the result callback
        // recognises the 0 and publishes nothing.
        return FriendsRecentPlaySessions(0);
    }
    FriendsRecentPlaySessions cached(userId);
    bool fresh = false;
    {
        // The enclosing block ends this object's life before the backend request below, so it is
        // not held while waiting for the network.
        product_storage::tolvan_db::TolvanDb database("retrieveFriendsRecentPlaySessions");
        const auto [result, message] = cached.retrieve(database.session());
        if (result == sql_fundamentals::DatabaseOperationResult::Retrieved) {
            fresh = friendsSessionsFresh(cached, clock);
        } else if (result != sql_fundamentals::DatabaseOperationResult::MissingEntity) {
            // A missing row just leaves `fresh` false and leads to a fetch; other failures of the
            // read end the operation instead of being hidden by a fetch.
            throw error_handling::TracedError(message);
        }
        database.release();
    }
    if (fresh) {
        return cached;
    }
    // If this throws, the stored row stays as it was, and a stale one is not handed out in its
    // place: the page gets the error reply.
    std::string content = backend_apis::FriendsActivityApi(abortSignal, sender).friendsRecentPlaySessions();
    // The stamp is rounded down to whole seconds: an answer fetched at 12:00:00.9 is stamped
    // 12:00:00. Rounding up would put it in the future, where the age check takes it for stale.
    FriendsRecentPlaySessions fetched(userId, std::move(content),
                                      std::chrono::floor<std::chrono::seconds>(clock.now()));
    product_storage::tolvan_db::TolvanDb database("ActivityRequestScheduler::visit");
    // Stored before it is returned, so the next request within the maximum age needs no network. A
    // failure to store throws, and the fetched sessions are then not delivered.
    database.session() << fetched;
    database.release();
    return fetched;
}

}  // namespace

ActivityRequestScheduler::ActivityRequestScheduler(http::AuthenticatedRequestSender& sender,
                                                   scheduling::OperationExecutor& executor)
    : ActivityRequestScheduler(sender, executor, fundamentals::systemChronoClock)
{
}

ActivityRequestScheduler::ActivityRequestScheduler(http::AuthenticatedRequestSender& sender,
                                                   scheduling::OperationExecutor& executor, const SystemClock& clock)
    : m_sender(sender), m_executor(executor), m_clock(clock)
{
}

ActivityRequestScheduler::~ActivityRequestScheduler() = default;

void ActivityRequestScheduler::handleAction(const communication::Action& action)
{
    // Double dispatch: the action calls back the `visit` overload for its own type.
    action.execute(*this);
}

void ActivityRequestScheduler::visit(const RetrieveActivityFeedAction& action)
{
    internals::runVisitKeepingFailures("ActivityRequestScheduler::visit(RetrieveActivityFeedAction)", [&] {
        // The key and the post id are copied out because the action is only a reference for this
        // call, while the producer runs later on a worker.
        const GameReleaseKey key = action.key();
        const fundamentals::Optional<std::string> lastPostId = action.lastPostId();
        m_executor.runProducer(
            fmt::format("Trying to retrieve activity feed for {}.", key.str()),
            [key, lastPostId, &sender = m_sender](const fundamentals::AbortSignal& abortSignal) {
                return activityFeedOf(key, lastPostId, sender, abortSignal);
            },
            [](ActivityFeedResponse&& response) {
                // Coming here only means that nothing was thrown: offline, timed out and
                // unknown-key responses arrive too, and are published like a success after the
                // warning.
                if (response.reason == Reason::Success) {
                    Logger::Info("Retrieved activity feed for GRK '{}'.", response.gameReleaseKey.str());
                } else {
                    Logger::Warning("Failed to retrieve activity feed for GRK '{}', reason {}, backend response {}.",
                                    response.gameReleaseKey.str(), response.reason,
                                    response.content.hasValue() ? *response.content : std::string("\"no content\""));
                }
                // The move has to stay last, since the log calls above still read the response.
                activityPublish(std::make_unique<ActivityFeedRetrievedAction>(std::move(response)));
            },
            [key, &sender = m_sender](const std::exception& error) {
                http::logFailureUnlessTheStop(
                    sender, error, fmt::format("Failed to retrieve activity feed for GRK '{}', error", key.str()),
                    fmt::format("The activity feed of GRK '{}' is not retrieved", key.str()));
                // Published however the failure was logged, so a thrown error also gives the page
                // its one answer, with the reason Unknown.
                activityPublish(
                    std::make_unique<ActivityFeedRetrievedAction>(ActivityFeedResponse(Reason::Unknown, key)));
            });
    });
}

void ActivityRequestScheduler::visit(const communication::RetrieveFriendsRecentPlaySessionsAction& action)
{
    internals::runVisitKeepingFailures("ActivityRequestScheduler::visit(RetrieveFriendsRecentPlaySessionsAction)", [&] {
        // Serves the log texts only; the producer asks the sender again when it runs, and that id
        // decides whose sessions are read.
        const unsigned long long userId = m_sender.userId();
        // The command's name and arguments are kept for the error reply, which is built after the
        // action may be gone.
        const std::string command = action.frontendCommandName();
        const Poco::JSON::Object arguments = action.frontendCommandArguments();
        m_executor.runProducer(
            fmt::format("Trying to retrieve friends' recent play sessions for user {}.", userId),
            [&sender = m_sender, &clock = m_clock](const fundamentals::AbortSignal& abortSignal) {
                return friendsSessionsOf(sender, clock, abortSignal);
            },
            [&sender = m_sender](FriendsRecentPlaySessions&& sessions) {
                const unsigned long long currentUser = sender.userId();
                Logger::Info("Retrieved friends' recent play sessions for user {}.", currentUser);
                // Nobody was signed in when the sessions were asked for, or is now.
                if (currentUser == 0 || sessions.userId() == 0) {
                    return;
                }
                activityPublish(std::make_unique<FriendsRecentPlaySessionsRetrievedAction>(sessions.content()));
            },
            [userId, command, arguments, &sender = m_sender](const std::exception& error) {
                const std::string message = error_handling::shortErrorMessage(error);
                http::logFailureUnlessTheStop(
                    sender, error, fmt::format("Failed to retrieve friends' recent play sessions for user {}", userId),
                    fmt::format("The friends' recent play sessions of user {} are not retrieved", userId));
                // Unlike the feed, a failure here has no result action of its own: it goes back as
                // an error to the command that asked, with the short message as its text.
                activityPublish(std::make_unique<communication::SendCommandErrorMessageAction>(
                    command, arguments, message, fundamentals::nullOpt));
            });
    });
}

}  // namespace tolvan::user_library
