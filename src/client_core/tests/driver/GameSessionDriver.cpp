// A program that uploads the pending play sessions of the test user from a main database, so that
// tests can kill it between two uploads.
//
//   tolvan_game_session_driver --storage DIR --port N --ca FILE [--log LOG]
//
// Every request goes to the local server on port N, trusted through the authority in FILE. Prints
// "DONE" when the upload task has returned; exits 2 for a wrong command line. With --log, every
// line the program logged is written to LOG before "DONE", one a line.

#include "client_core/tasks/PendingGameSessionTask.h"
#include "client_core/tests/GameSessionTestSupport.h"
#include "file_system/Path.h"
#include "http/PlatformSetup.h"
#include "preferences/StoragePath.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"

#include <Poco/AutoPtr.h>
#include <QCoreApplication>

#include <fstream>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int index = 1; index + 1 < argc; index += 2) {
        options[argv[index]] = argv[index + 1];
    }
    if (options.count("--storage") == 0 || options.count("--port") == 0 || options.count("--ca") == 0) {
        std::cerr << "usage: tolvan_game_session_driver --storage DIR --port N --ca FILE\n";
        return 2;
    }
    QCoreApplication application(argc, argv);
    tolvan::http::registerQtMetaTypes();
    tolvan::preferences::StoragePath::setStoragePath(options["--storage"]);
    tolvan::sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(
        options["--storage"] + "/credentials.key");
    tolvan::http::loadSslCertificates(tolvan::file_system::Path(options["--ca"]));
    const tolvan::service_library::LogCapture capture;
    TolvanClient::session_test::SignedInStandInSender sender(static_cast<std::uint16_t>(std::stoi(options["--port"])));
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
