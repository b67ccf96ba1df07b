#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include "json/Object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Settings files a person edited by hand, met by a real client.
namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// Adds the members (name, JSON text) to the settings file, keeping what it holds.
void settingsAddMembers(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string text = fs::exists(file) ? readFileContents(file) : std::string("{}");
    auto object = json::Object::parse(text.empty() ? std::string("{}") : text);
    ASSERT_TRUE(object.hasValue()) << file << ": " << text;
    for (const auto& [name, value] : members) {
        object->remove(name);
    }
    std::string content = object->stringify();
    content.pop_back();
    for (const auto& [name, value] : members) {
        content += (content.size() > 1 ? ", \"" : "\"") + name + "\": " + value;
    }
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << content << "}";
}

// A value of the wrong kind in each settings file: the client starts, each value it reads is named
// in a Warning, and the default is used (the window's frame, the overlay and the service socket
// are not read by a client without windows, and their values do not hold it either).
TEST(SettingsAcceptanceTest, AHandEditedValueOfTheWrongKindIsSetAsideAndTheClientStarts)
{
    RunRoot root;
    ASSERT_TRUE(root.startServices());
    ASSERT_EQ(root.signIn(), 0);
    const fs::path userFile = root.home() / ".local" / "share" / "Qovcorp" / "Tolvan" / "Configuration" / "config.json";
    settingsAddMembers(userFile, {{"bandwidthLimitValue", R"("fast")"},
                                  {"language", "42"},
                                  {"window.width", "[1]"},
                                  {"featureOverlay", "null"}});
    settingsAddMembers(root.clientRoot() / "config.json", {{"lastUpdateCheckTimestamp", R"("yesterday")"}});
    settingsAddMembers(root.clientRoot() / "environment.json", {{"clientServiceSocketTimeout", "-5"}});
    ASSERT_EQ(root.startInteractiveClient(), "");
    const std::string log = root.logText();
    for (const std::string& named : {
             "The setting 'bandwidthLimitValue' in '" + userFile.string() +
                 "' holds \"fast\", which is not a whole "
                 "number from 0 to 4294967295",
             "The setting 'language' in '" + userFile.string() + "' holds 42, which is not a text",
             "The setting 'lastUpdateCheckTimestamp' in '" + (root.clientRoot() / "config.json").string() +
                 "' holds \"yesterday\"",
         }) {
        EXPECT_NE(log.find(named), std::string::npos) << named;
    }
    EXPECT_EQ(log.find("Tolvan stops"), std::string::npos);
    EXPECT_EQ(log.find("encountered a fatal error"), std::string::npos);
    ASSERT_NE(root.interactiveClient(), nullptr);
    EXPECT_TRUE(root.interactiveClient()->running());
    // The values stay in their files as they were, for the user to see and a new value to replace.
    EXPECT_NE(readFileContents(userFile).find(R"("bandwidthLimitValue": "fast")"), std::string::npos);
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
