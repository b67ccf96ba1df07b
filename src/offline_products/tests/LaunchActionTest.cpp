/*
 * Checks how JSON play tasks turn into LaunchAction values and how those, held by a
 * MiniManifestContents, turn into the play tasks of sql_fundamentals. Cases for a single task go
 * through readTask, which parses a text and builds the action with a fixed product name, working
 * directory and installation path, so the expected values can name these. The array case calls
 * loadPlayTasksArrayFromJson instead, which appends to a vector that the test keeps using across
 * calls. The MiniManifestContentsTest cases fill launchActions by hand, and there the position in
 * that vector matters, because the order of a play task is counted from it.
 */
#include "offline_products/LaunchAction.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/MiniManifestErrors.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LogicErrorOf.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::offline_products {
namespace {

// The root of the text has to be a JSON object: extract asks for exactly an Object pointer and
// throws for an array or a plain value.
Poco::JSON::Object::Ptr launchTestObject(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

// The fixed arguments come back in the expectations: "Game" as productName, "manifest-dir" as the
// working directory of URL tasks and "/games/G.app" in place of <?INSTALL?>.
LaunchAction readTask(const std::string& text)
{
    return LaunchAction("Game", *launchTestObject(text), "manifest-dir", "/games/G.app");
}

// Type and category are matched without regard to letter case, so "filetask" is File and "GAME" is
// Game. A category that is absent gives Undefined, while an unknown one such as "x" gives Other.
TEST(LaunchActionTest, ReadsPlayTaskObjects)
{
    struct Case {
        std::string json;
        LaunchType type;
        LaunchCategory category;
        std::string path;
        std::string workingDirectory;
        std::string link;
        bool isPrimary;
    };
    // An isPrimary of null or {} reads as false instead of failing. The URL rows lose what belongs
    // to files: path "p" becomes empty and workingDir "own" gives way to "manifest-dir". A file
    // task without workingDir stays at "", so the directory passed in serves URL tasks. In the
    // last row the empty link is passed over for the URL member.
    const std::vector<Case> cases = {
        {R"({"type": "filetask", "path": "bin/g", "name": "n"})", LaunchType::File, LaunchCategory::Undefined, "bin/g",
         "", "", false},
        {R"({"type": "FileTask", "category": "GAME", "path": "bin/g", "workingDir": "w", "name": "n"})",
         LaunchType::File, LaunchCategory::Game, "bin/g", "w", "", false},
        {R"({"type": "FileTask", "category": "x", "path": "bin/g", "name": "n", "isPrimary": null})", LaunchType::File,
         LaunchCategory::Other, "bin/g", "", "", false},
        {R"({"type": "FileTask", "category": "Tool", "path": "t", "name": "n", "isPrimary": {}})", LaunchType::File,
         LaunchCategory::Tool, "t", "", "", false},
        {R"({"type": "URLTask", "category": "document", "Link": "https://a/b", "path": "p", "arguments": "x",
             "workingDir": "own", "name": "n", "isPrimary": true})",
         LaunchType::URL, LaunchCategory::Document, "", "manifest-dir", "https://a/b", true},
        {R"({"type": "urltask", "link": "", "URL": "https://c", "name": "n"})", LaunchType::URL,
         LaunchCategory::Undefined, "", "manifest-dir", "https://c", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        const LaunchAction action = readTask(testCase.json);
        EXPECT_EQ(action.type, testCase.type);
        EXPECT_EQ(action.category, testCase.category);
        EXPECT_EQ(action.path, testCase.path);
        EXPECT_EQ(action.workingDirectory, testCase.workingDirectory);
        EXPECT_EQ(action.link, testCase.link);
        EXPECT_EQ(action.isPrimary, testCase.isPrimary);
        EXPECT_EQ(action.productName, "Game");
        // Checked for URL tasks alone, since the first URL row supplies "arguments": "x" and has
        // to lose it.
        if (action.type == LaunchType::URL) {
            EXPECT_TRUE(action.arguments.empty());
        }
    }
}

// An empty type and an absent one share a message. Quoted objects show their members in
// alphabetical order, because a Poco object sorts its keys unless told to keep their order. The
// type of an additional path is matched exactly: "Registry" is refused by its spelling before its
// absent valueName is looked at.
TEST(LaunchActionTest, RefusesBadTasksWithTheirMessages)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type": "", "path": "p"})", "Missing Type from play task."},
        {R"({"path": "p"})", "Missing Type from play task."},
        {R"({"type": "Shell", "path": "p"})", "Unknown type supplied to play task."},
        {R"({"type": "FileTask"})", "The play task has a File launch type without a path value."},
        {R"({"type": "URLTask", "path": "p"})", "The play task has a URL launch type without a link value."},
        {R"({"type": "FileTask", "path": "p", "additionalPaths": {"type": "registry"}})",
         R"(Additional paths aren't an array. Object: {"additionalPaths":{"type":"registry"},"path":"p","type":"FileTask"}.)"},
        {R"({"type": "FileTask", "path": "p", "additionalPaths": [{"type": "registry", "path": "HKLM"}]})",
         R"(Registry AdditionalPath has to have specified valueName, JSON: {"path":"HKLM","type":"registry"}.)"},
        {R"({"type": "FileTask", "path": "p", "additionalPaths": [{"type": "Registry", "path": "k"}]})",
         "Unrecognized AdditionalPathType value: Registry"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.first);
        const std::string& json = testCase.first;
        EXPECT_EQ(test_support::errorMessageOf([&json] { readTask(json); }), testCase.second);
    }
}

TEST(LaunchActionTest, NamesPrimaryTasksAndWarnsOfUnnamedOthers)
{
    // Made before the first read, so the check that a primary task brings no warning covers that
    // read too.
    service_library::LogCapture capture;
    EXPECT_EQ(readTask(R"({"type": "FileTask", "path": "bin/g", "isPrimary": true})").name, "Play");
    EXPECT_FALSE(capture.contains("Play task name is empty"));
    // An unnamed task that isn't primary keeps its empty name; the warning identifies it by its
    // path, bin/g.
    EXPECT_EQ(readTask(R"({"type": "FileTask", "path": "bin/g"})").name, "");
    EXPECT_EQ(capture.count("Play task name is empty for bin/g."), 1U);
    EXPECT_EQ(LaunchAction().name, "Default");
    EXPECT_EQ(LaunchAction().type, LaunchType::Undefined);
}

// Name, isPrimary and additionalPaths are left out of the comparison, so an action changed in all
// three still equals its source. A change of arguments from "-a" to "-b" makes it different.
TEST(LaunchActionTest, EqualityLooksAtWhatIsStartedOnly)
{
    const LaunchAction action = readTask(R"({"type": "FileTask", "path": "bin/g", "arguments": "-a", "name": "one"})");
    LaunchAction renamed = action;
    renamed.name = "two";
    renamed.isPrimary = true;
    renamed.additionalPaths.emplace_back(AdditionalPathType::FilesystemPath, "/x", fundamentals::nullOpt);
    EXPECT_EQ(action, renamed);
    LaunchAction otherArguments = action;
    otherArguments.arguments = "-b";
    EXPECT_NE(action, otherArguments);
}

TEST(LaunchActionTest, ReadsAdditionalPaths)
{
    // The raw string hands JSON both backslashes of HKCU\\Game, which JSON reads as one, just as
    // the ordinary literal in the check below does. The <?INSTALL?> mark expands to the
    // installation path, giving "/games/G.app/saves", and a null valueName counts as no value.
    const LaunchAction action = readTask(
        R"({"type": "FileTask", "path": "p", "name": "n", "additionalPaths": [
            {"type": "filesystemPath", "path": "<?INSTALL?>/saves"},
            {"type": "registry", "path": "HKCU\\Game", "valueName": "Dir"},
            {"type": "filesystemPath", "path": "/abs", "valueName": null}]})");
    ASSERT_EQ(action.additionalPaths.size(), 3U);
    EXPECT_EQ(action.additionalPaths[0],
              AdditionalPath(AdditionalPathType::FilesystemPath, "/games/G.app/saves", fundamentals::nullOpt));
    EXPECT_EQ(action.additionalPaths[1],
              AdditionalPath(AdditionalPathType::Registry, "HKCU\\Game", std::string("Dir")));
    EXPECT_FALSE(action.additionalPaths[2].valueName.hasValue());
    // The value name takes part in equality, so one registry key with a name and without one are
    // two different paths.
    EXPECT_FALSE(AdditionalPath(AdditionalPathType::Registry, "k", std::string("a")) ==
                 AdditionalPath(AdditionalPathType::Registry, "k", fundamentals::nullOpt));
    // The accepted spelling is "filesystemPath"; a capital F is enough to be refused.
    EXPECT_EQ(test_support::logicErrorOf([] { toAdditionalPathType("FilesystemPath"); }),
              "Unrecognized AdditionalPathType value: FilesystemPath");
}

// A space is put in whenever the text already holds something, even if nothing follows: "-a" with
// "" gives "-a ". An empty text takes the extra as it is.
TEST(LaunchActionTest, ConcatenatesLaunchParameters)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"", "-x", "-x"}, {"-a", "-x", "-a -x"}, {"-a", "", "-a "}, {"", "", ""}};
    for (const auto& [parameters, extra, expected] : cases) {
        // A copy, because the function changes its first argument in place and the bound case is
        // const.
        std::string text = parameters;
        concatenateLaunchParameters(text, extra);
        EXPECT_EQ(text, expected) << "'" << parameters << "' + '" << extra << "'";
    }
}

TEST(LaunchActionTest, ReadsAPlayTaskArrayDroppingSupportLinks)
{
    // Built from the configured host, so the link counts as a support link whatever host the
    // configuration names.
    const std::string supportLink = preferences::ConfigurationProvider::instance().qovWwwHost(true) + "/en/support/g";
    const auto manifest = launchTestObject(
        R"({"playTasks": [{"type": "FileTask", "path": "bin/g", "name": "a"},
                          {"type": "URLTask", "link": ")" +
        supportLink + R"(", "name": "help"},
                          {"type": "URLTask", "link": "https://forum.example/game", "name": "forum"}],
            "supportTasks": "none", "broken": [{"type": "FileTask", "path": "p", "name": "ok"}, 7]})");
    std::vector<LaunchAction> actions;
    // Three tasks go in and two come out: the help link is dropped, which moves the forum task to
    // index 1.
    loadPlayTasksArrayFromJson("playTasks", *manifest, actions, "G", "w", "/games/G.app");
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[1].link, "https://forum.example/game");
    // An absent member adds nothing and raises no error, and the two actions already in the vector
    // stay.
    loadPlayTasksArrayFromJson("absent", *manifest, actions, "G", "w", "/games/G.app");
    EXPECT_EQ(actions.size(), 2U);
    // A member that is present but is a text, not an array, lets a Poco exception out.
    EXPECT_THROW(loadPlayTasksArrayFromJson("supportTasks", *manifest, actions, "G", "w", "/games/G.app"),
                 Poco::Exception);
    // The first element is a good task; the 7 after it is no object and fails the call.
    EXPECT_EQ(test_support::errorMessageOf(
                  [&] { loadPlayTasksArrayFromJson("broken", *manifest, actions, "G", "w", "/games/G.app"); }),
              "The play task element object failed to be extracted.");
    // An element that is an object but makes no valid action is reported with the product name "G"
    // and its own JSON.
    const auto invalid = launchTestObject(R"({"playTasks": [{"type": "FileTask", "name": "nopath"}]})");
    EXPECT_EQ(test_support::errorMessageOf(
                  [&] { loadPlayTasksArrayFromJson("playTasks", *invalid, actions, "G", "w", "/games/G.app"); }),
              R"(G MiniManifest play task invalid: {"name":"nopath","type":"FileTask"})");
}

// Hidden actions are left out but still use up their number: Play is 1, Hidden would be 2, so
// Forum gets 3.
TEST(MiniManifestContentsTest, ConvertsVisibleActionsToPlayTasks)
{
    MiniManifestContents contents("/games/G.app");
    contents.productId = fundamentals::ProductId("1");
    contents.launchActions = {
        readTask(R"({"type": "FileTask", "path": "bin/g", "name": "Play", "isPrimary": true, "arguments": "-a"})"),
        readTask(R"({"type": "FileTask", "path": "bin/hidden", "name": "Hidden", "isHidden": true})"),
        readTask(R"({"type": "URLTask", "link": "https://forum.example", "name": "Forum"})")};
    const auto tasks = covertMiniManifestToUserPlayTasks(contents).playTasks();
    ASSERT_EQ(tasks.size(), 2U);
    // Sorted here so that the indexes below don't depend on the order in which the container
    // yields its tasks.
    std::vector<sql_fundamentals::PlayTask> ordered(tasks.begin(), tasks.end());
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.order() < b.order(); });
    EXPECT_EQ(ordered[0].order(), 1U);
    EXPECT_EQ(ordered[0].executablePath().value(), "/games/G.app/bin/g");
    EXPECT_EQ(ordered[0].type(), sql_fundamentals::PlayTaskType::BuiltInPrimary);
    EXPECT_TRUE(ordered[0].isPrimary());
    EXPECT_EQ(ordered[0].gameReleaseKey().str(), "qov_1");
    EXPECT_EQ(ordered[1].order(), 3U);
    // A URL task has an empty path, so joining it to the installation path leaves the folder with
    // its closing slash.
    EXPECT_EQ(ordered[1].executablePath().value(), "/games/G.app/");
    EXPECT_EQ(ordered[1].type(), sql_fundamentals::PlayTaskType::BuiltIn);

    // Addresses are compared to show that the lookup returns the element of launchActions itself,
    // not an equal copy. Order 3 leads to index 2.
    EXPECT_EQ(&contents.launchAction(ordered[0]), &contents.launchActions[0]);
    EXPECT_EQ(&contents.launchAction(ordered[1]), &contents.launchActions[2]);
    // The name takes part in the match: an action still stands at order 1, but under another name
    // the task no longer finds it.
    contents.launchActions[0].name = "Renamed";
    EXPECT_EQ(test_support::errorMessageOf([&] { (void)contents.launchAction(ordered[0]); }),
              "Failed to find matching launch action for qov_1 play task order 1.");
}

TEST(MiniManifestContentsTest, QueriesAndAdjustsCategories)
{
    // Contents without actions give empty answers instead of errors, and without a product id the
    // key is the default one.
    MiniManifestContents contents;
    EXPECT_TRUE(contents.gamePlayTasks().empty());
    EXPECT_FALSE(contents.primaryPlayTask().hasValue());
    EXPECT_FALSE(contents.arePlayTaskCategoriesDefined());
    EXPECT_TRUE(convertMiniManifestToPlayTasks(contents, fundamentals::GameReleaseKey()).empty());
    EXPECT_EQ(covertMiniManifestToUserPlayTasks(contents).key(), fundamentals::GameReleaseKey());

    contents.launchActions = {readTask(R"({"type": "FileTask", "path": "t", "name": "t", "category": "tool"})"),
                              readTask(R"({"type": "FileTask", "path": "u", "name": "u"})")};
    // With no game action present the adjustment leaves Undefined alone; once one is there,
    // Undefined becomes Other and Tool stays Tool.
    contents.adjustPlayTaskCategories();
    EXPECT_EQ(contents.launchActions[1].category, LaunchCategory::Undefined) << "no game action";
    contents.launchActions.push_back(
        readTask(R"({"type": "FileTask", "path": "g", "name": "g", "category": "game", "isPrimary": true})"));
    contents.launchActions.push_back(
        readTask(R"({"type": "FileTask", "path": "g2", "name": "g2", "category": "game", "isPrimary": true})"));
    contents.adjustPlayTaskCategories();
    EXPECT_EQ(contents.launchActions[0].category, LaunchCategory::Tool);
    EXPECT_EQ(contents.launchActions[1].category, LaunchCategory::Other);
    EXPECT_EQ(contents.gamePlayTasks().size(), 2U);
    // Two game actions are primary here, and the one that comes first in launchActions wins.
    EXPECT_EQ(contents.primaryPlayTask()->path, "g");
    EXPECT_TRUE(contents.arePlayTaskCategoriesDefined());
}

}  // namespace
}  // namespace tolvan::offline_products
