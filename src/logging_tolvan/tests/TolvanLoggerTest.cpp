/*
 * Starts the client's log in a child process and checks that the file in the logs folder holds a
 * written line and the client's version. The child returns the file's text, and the expectations
 * run in the parent.
 */
#include "logging_tolvan/TolvanLogger.h"

#include "client_base/ClientIdentity.h"
#include "fundamentals/Version.h"
#include "logging/LoggerConfig.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvan::logging_tolvan {
namespace {

using service_library::testing_support::runInChild;
using service_library::testing_support::setEnvironment;

TEST(TolvanLoggerTest, StartsTheNamedLogInTheLogsFolderWithTheClientVersion)
{
    test_support::TemporaryDirectory folder;
    const std::string text = runInChild([&folder] {
        // Comes before the start, which asks for the logs path when it is called.
        setEnvironment("XDG_DATA_HOME", (folder / "data").c_str());
        logging::LoggerConfig config;
        config.consoleStream = logging::ConsoleChannelStream::None;
        startTolvanLogger("tolvan_client", "TolvanClient.log", config);
        service_library::Logger::Info("first line");
        // Uses the same path source as the code under test, so the folder layout is not repeated
        // here. If the log were elsewhere, the text would be empty and both expectations would
        // fail.
        std::ifstream file(ApplicationEnvironment::GetLogsPath() + "/TolvanClient.log");
        std::ostringstream contents;
        contents << file.rdbuf();
        return contents.str();
    });
    EXPECT_NE(text.find("first line"), std::string::npos) << text;
    EXPECT_NE(text.find(client_base::tolvanVersion().str(true)), std::string::npos) << text;
}

}  // namespace
}  // namespace tolvan::logging_tolvan
