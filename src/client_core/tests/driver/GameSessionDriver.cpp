// A program that uploads the pending play sessions of the test user from a main database, so that
// tests can kill it between two uploads; or plays two sessions of the game qov_1207 and ends as
// the client does, so that tests can end it in every way the client ends.
//
//   tolvan_game_session_driver --storage DIR --port N --ca FILE [--log LOG]
//   tolvan_game_session_driver --storage DIR --port N --ca FILE --plays M:E:S,M:E:S --end HOW
//
// Every request goes to the local server on port N, trusted through the authority in FILE. Prints
// "DONE" when the upload task has returned; exits 2 for a wrong command line. With --log, every
// line the program logged is written to LOG before "DONE", one a line.
// With --plays, each play is M minutes ending at E (seconds) begun at S (milliseconds): the first is
// recorded as running and ends (stored and uploaded, as a game's end does); the second is recorded as
// running with its minutes until E, then HOW ends the program: "quit" ends the play as the first
// and exits; "term" prints "RUNNING" and, on SIGTERM, stores the play as the client's stop does and
// exits; "kill" prints "RUNNING" and waits for the test's SIGKILL; "crash" stores the play's row
// and aborts before any upload of it.

#include "client_core/tasks/PendingGameSessionTask.h"
#include "client_core/tests/GameSessionTestSupport.h"
#include "file_system/Path.h"
#include "fundamentals/AbortReason.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "http/PlatformSetup.h"
#include "preferences/StoragePath.h"
#include "security/CryptoLibraryLifetime.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"

#include <Poco/AutoPtr.h>
#include <QCoreApplication>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DriverPlay {
    std::chrono::minutes minutes{0};
    tolvan::game_tracking::SessionEnd end;
    tolvan::game_tracking::SessionStart start;
};

std::vector<DriverPlay> playsOf(const std::string& text)
{
    std::vector<DriverPlay> plays;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        long long minutes = 0;
        long long end = 0;
        long long start = 0;
        char colon = 0;
        std::istringstream fields(item);
        fields >> minutes >> colon >> end >> colon >> start;
        plays.push_back({std::chrono::minutes(minutes), tolvan::game_tracking::SessionEnd(std::chrono::seconds(end)),
                         tolvan::game_tracking::SessionStart(std::chrono::milliseconds(start))});
    }
    return plays;
}

// Plays the two sessions and ends as `how` says; the exit status.
int playAndEnd(tolvan::http::AuthenticatedRequestSender& sender, const std::vector<DriverPlay>& plays,
               const std::string& how)
{
    namespace kept_sessions = tolvan::game_tracking::internals;
    const tolvan::fundamentals::GameReleaseKey game("qov_1207");
    const auto user = TolvanClient::session_test::sessionTestUserId;
    if (plays.size() != 2) {
        return 2;
    }
    const auto endNormally = [&](const DriverPlay& play) {
        Poco::AutoPtr<TolvanClient::PendingGameSessionTask> task(
            new TolvanClient::StoreGameSessionLocallyAndRemotelyTask(sender, game, play.minutes, play.end, user,
                                                                     play.start));
        task->doWork();
    };
    const DriverPlay& first = plays[0];
    const DriverPlay& second = plays[1];
    (void)kept_sessions::recordRunningGameSession({user, {game, first.minutes, first.end}, first.start});
    endNormally(first);
    (void)kept_sessions::recordRunningGameSession({user, {game, second.minutes, second.end}, second.start});
    if (how == "quit") {
        endNormally(second);
    } else if (how == "crash") {
        Poco::AutoPtr<TolvanClient::PendingGameSessionTask> task(
            new TolvanClient::StoreGameSessionLocallyTask(game, second.minutes, second.end, user, second.start));
        task->doWork();
        std::abort();
    } else if (how == "term" || how == "kill") {
        // Blocked in every thread since the program's start (main): taken here alone.
        sigset_t termination;
        sigemptyset(&termination);
        sigaddset(&termination, SIGTERM);
        std::cout << "RUNNING" << std::endl;
        int taken = 0;
        sigwait(&termination, &taken);
        // The stop: the store of the running game's play, aborted first, on the stopping thread.
        Poco::AutoPtr<TolvanClient::PendingGameSessionTask> task(
            new TolvanClient::StoreGameSessionLocallyTask(game, second.minutes, second.end, user, second.start));
        task->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
        task->doWork();
    } else {
        return 2;
    }
    std::cout << "DONE" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives Qt's network threads.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    std::map<std::string, std::string> options;
    for (int index = 1; index + 1 < argc; index += 2) {
        options[argv[index]] = argv[index + 1];
    }
    if (options.count("--storage") == 0 || options.count("--port") == 0 || options.count("--ca") == 0) {
        std::cerr << "usage: tolvan_game_session_driver --storage DIR --port N --ca FILE\n";
        return 2;
    }
    if (options.count("--plays") != 0) {
        // Before any thread starts, so that every one inherits it: the termination signal waits for
        // the stop's code (playAndEnd) instead of ending the program.
        sigset_t termination;
        sigemptyset(&termination);
        sigaddset(&termination, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    }
    QCoreApplication application(argc, argv);
    tolvan::http::registerQtMetaTypes();
    tolvan::preferences::StoragePath::setStoragePath(options["--storage"]);
    tolvan::sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(
        options["--storage"] + "/credentials.key");
    tolvan::http::loadSslCertificates(tolvan::file_system::Path(options["--ca"]));
    const tolvan::service_library::LogCapture capture;
    TolvanClient::session_test::SignedInStandInSender sender(static_cast<std::uint16_t>(std::stoi(options["--port"])));
    if (options.count("--plays") != 0) {
        return playAndEnd(sender, playsOf(options["--plays"]), options["--end"]);
    }
    Poco::AutoPtr<TolvanClient::UploadPendingGameSessionsTask> task(
        new TolvanClient::UploadPendingGameSessionsTask(sender, TolvanClient::session_test::sessionTestUserId));
    task->doWork();
    if (options.count("--log") != 0) {
        std::ofstream log(options["--log"]);
        for (const std::string& line : capture.lines()) {
            log << line << '\n';
        }
    }
    std::cout << "DONE" << std::endl;
    return 0;
}
