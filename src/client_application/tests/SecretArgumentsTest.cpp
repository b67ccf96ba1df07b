#include "client_application/SingleInstance.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Join.h"
#include "fundamentals/StringAlgorithms.h"
#include "preferences/Preferences.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/internals/ArgumentMasking.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using SecretTexts = std::vector<std::string>;

// The first window of 5 consecutive characters of the secret that occurs in the text; empty when
// none does.
std::string secretWindowIn(const std::string& text, const std::string& secret)
{
    for (std::size_t start = 0; start + 5 <= secret.size(); ++start) {
        if (text.find(secret.substr(start, 5)) != std::string::npos) {
            return secret.substr(start, 5);
        }
    }
    return {};
}

struct SecretSpelling {
    SecretTexts arguments;
    bool accepted = false;
    // The parser takes it for another option, whose value is no secret ("--branch=...").
    bool anotherOption = false;
};

// Every spelling of the option: each prefix of its name, as registered, in lower and in upper case,
// with its value after "=", after ":" and as the next argument; `accepted` where the client's
// parser takes it for this option with this value.
std::vector<SecretSpelling> spellingsOf(const std::string& name, const std::string& value)
{
    namespace string_algorithms = fundamentals::string_algorithms;
    std::vector<SecretSpelling> spellings;
    for (std::size_t length = 1; length <= name.size(); ++length) {
        const std::string prefix = name.substr(0, length);
        for (const std::string& written :
             {prefix, string_algorithms::toLower(prefix), string_algorithms::toUpper(prefix)}) {
            for (const SecretTexts& arguments :
                 {SecretTexts{"--" + written + "=" + value}, SecretTexts{"--" + written + ":" + value},
                  SecretTexts{"--" + written, value}, SecretTexts{"-" + written + "=" + value}}) {
                const commandline_tolvan::CmdlineOptionsTolvan parsed(arguments);
                const auto& options = parsed.parsedOptions();
                const bool accepted = options.size() == 1 && options.count(name) == 1 && options.at(name) == value;
                spellings.push_back({arguments, accepted, !options.empty() && options.count(name) == 0});
            }
        }
    }
    return spellings;
}

std::string storedSettingsText()
{
    std::ifstream file(fundamentals::constants::userConfigurationFilePath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each secret option in every spelling the parser accepts (and in those it refuses, which are
// masked all the same) reaches no log text, no masked list and no stored relaunch list, while the
// plain options around it are kept as they were.
TEST(SecretArgumentsTest, EverySpellingOfASecretIsMaskedInLogsAndNeverStored)
{
    struct SecretOption {
        std::string name;
        std::string value;
    };
    namespace names = commandline_tolvan::option_names;
    const std::vector<SecretOption> secrets = {
        {std::string(names::loginUser), "Zq7vQx3Wm9Kp2Jt8Yr5Ld4Hn"},
        {std::string(names::branchPassword), "Hs2Gf6Dw8Vc1Xb4Nm7Tz0Py"},
        {std::string(names::mailRuAuthCode), "Jk3Lp9Oi5Uy2Tr6Ew1Qa8Sd"},
    };
    auto preferences = preferences::Preferences::createForTesting();
    int acceptedCount = 0;
    for (const auto& secret : secrets) {
        for (const SecretSpelling& spelling : spellingsOf(secret.name, secret.value)) {
            if (spelling.anotherOption) {
                continue;
            }
            SecretTexts arguments = {"--command=launch"};
            arguments.insert(arguments.end(), spelling.arguments.begin(), spelling.arguments.end());
            arguments.push_back("--gameId=7");
            const std::string row = fundamentals::string_algorithms::join(spelling.arguments, " ");
            acceptedCount += spelling.accepted ? 1 : 0;

            // The log texts: the hand-off lines of both processes, a process's command line, the
            // option set's own logging and problem-report forms, and its parse problems (a second
            // time the same option is refused as a duplicate).
            std::ostringstream processText;
            processText << process_launching::toProcessArguments(arguments);
            SecretTexts twice = arguments;
            twice.insert(twice.end(), spelling.arguments.begin(), spelling.arguments.end());
            const commandline_tolvan::CmdlineOptionsTolvan parsed(twice);
            const SecretTexts shown = {
                maskedArgumentsText(arguments),
                processText.str(),
                process_launching::internals::maskSensitiveOptions(
                    fundamentals::string_algorithms::join(arguments, " ")),
                parsed.createArgumentsStringForLogging(),
                parsed.createArgumentsStringForProblemReporter(),
                parsed.parseProblems(),
            };
            for (const std::string& text : shown) {
                EXPECT_EQ(secretWindowIn(text, secret.value), "") << row << " shown as: " << text;
            }

            // The relaunch list: the secret and the value that follows it are left out of what is
            // stored, the rest reads back unchanged.
            preferences->setLaunchParams(arguments);
            EXPECT_EQ(secretWindowIn(storedSettingsText(), secret.value), "") << row;
            const SecretTexts stored = preferences->launchParams();
            if (spelling.accepted) {
                EXPECT_EQ(stored, (SecretTexts{"--command=launch", "--gameId=7"})) << row;
            }
            for (const std::string& argument : stored) {
                EXPECT_EQ(secretWindowIn(argument, secret.value), "") << row;
            }
        }
    }
    // Case, abbreviation, both separators and the value as the next argument are all taken.
    EXPECT_GT(acceptedCount, 100);
    preferences->setLaunchParams({});
}

}  // namespace
}  // namespace tolvan::client_application
