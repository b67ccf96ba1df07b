/*
 * Sends one set of options through parsing, conversion to process arguments, a real child and a
 * second parse, and checks that the values survive. The child is a shell script that records what
 * it received, so the test compares what arrived and not only what was built.
 */
#include "commandline/CmdlineOptions.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessLauncher.h"

#include "ChildProcesses.h"
#include "LaunchTestSupport.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvan::process_launching {
namespace {

std::vector<std::string> cmdlineRecordedLines(const std::filesystem::path& path)
{
    std::ifstream stream(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(CmdlineProcessArgumentsTest, ChildReceivesExactlyTheOptionsOfTheSet)
{
    const commandline::CmdlineOptions parsed(
        {"/usr/bin/client", "--updateStrategy", "Prefetch now", "--clientUpdatePath=/a b/$(touch X)", "--silent"});
    const std::vector<ProcessArgument> arguments = toProcessArguments(parsed);
    // The program's path is dropped, and an option given as two words comes out joined:
    // "--updateStrategy", "Prefetch now" becomes "--updateStrategy=Prefetch now".
    EXPECT_EQ(toStringVector(arguments), (std::vector<std::string>{"--clientUpdatePath=/a b/$(touch X)", "--silent",
                                                                   "--updateStrategy=Prefetch now"}));

    test_support::TemporaryDirectory folder;
    testing_support::writeScript(folder / "record.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> recorded; done\n");
    ProcessLauncher launcher;
    StartInfo info = testing_support::startOf((folder / "record.sh").string());
    // The script appends to the relative name "recorded", so it must start in this folder.
    info.initialDirectory = folder.string();
    info.arguments = arguments;
    launcher.launchProcess(info);

    const auto received = cmdlineRecordedLines(folder / "recorded");
    EXPECT_EQ(received, toStringVector(arguments));
    // A shell expanding the argument would have run touch and left X here.
    EXPECT_FALSE(std::filesystem::exists(folder / "X"));
    const commandline::CmdlineOptions reparsed(received);
    EXPECT_EQ(reparsed.parsedOptions(), parsed.parsedOptions());
    EXPECT_EQ(reparsed.clientComponentPath().value(), "/a b/$(touch X)");
}

}  // namespace
}  // namespace tolvan::process_launching
