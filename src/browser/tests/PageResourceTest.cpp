#include "browser/PageResource.h"

#include "browser/SidebarState.h"
#include "browser/SidebarType.h"
#include "browser/internals/RendererId.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tolvan::browser {
namespace {

// A web folder of the test with the named pages.
std::string webFolderWith(const std::string& name, const std::vector<std::string>& pages)
{
    const std::string folder = std::string(std::getenv("HOME")) + "/" + name + "/web";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const std::string& page : pages) {
        std::ofstream(folder + "/" + page) << "<html></html>";
    }
    return folder;
}

TEST(PageResourceTest, TheClientsPagesAreFilesOfItsWebFolder)
{
    const std::string folder =
        webFolderWith("complete", {"main.html", "login.html", "overlay.html", "notifications.html"});
    const std::string result = service_library::testing_support::runInChild([&folder] {
        page_resource::setWebResDirectoryForTesting(folder);
        const std::string& main = page_resource::mainPageUrl();
        return fmt::format("{}|{}|{}|{}{}{}{}{}", main, fmt::join(page_resource::pageResources(), ","),
                           page_resource::pathToWebResDirectory(), page_resource::isPageResource(main),
                           page_resource::isPageResource(main + "?"), page_resource::isPageResource(main + "/"),
                           page_resource::isPageResource(""), page_resource::isPageResource("FILE" + main.substr(4)));
    });
    const std::string url = "file://" + folder;
    EXPECT_EQ(result, fmt::format("{0}/main.html|{0}/notifications.html,{0}/login.html,{0}/main.html,{0}/overlay.html|"
                                  "{1}|truefalsefalsefalsetrue",
                                  url, folder));
}

TEST(PageResourceTest, AddressesAreComparedAsParsedUrlsNotAsTexts)
{
    const std::string folder = webFolderWith("Anna M\xC3\xBCller/Games client",
                                             {"main.html", "login.html", "overlay.html", "notifications.html"});
    const std::string result = service_library::testing_support::runInChild([&folder] {
        page_resource::setWebResDirectoryForTesting(folder);
        const std::string& stored = page_resource::mainPageUrl();
        const std::string decoded = "file://" + folder + "/main.html";
        struct Row {
            std::string url;
            bool resource;
            bool document;
        };
        std::string text = stored + "|";
        for (const Row& row : std::vector<Row>{
                 {stored, true, true},
                 {decoded, true, true},
                 {"FILE://" + folder + "/main.html", true, true},
                 {"file://" + folder + "/./x/../main.html", true, true},
                 {decoded + "#library", false, true},
                 {decoded + "?view=1", false, true},
                 {decoded + "?", false, true},
                 {"file://" + folder + "/MAIN.html", false, false},
                 {decoded + "/", false, false},
                 {"file://" + folder + "/main.htm", false, false},
                 {"https://" + folder.substr(1) + "/main.html", false, false},
                 {"", false, false},
                 {"file://", false, false},
             }) {
            if (page_resource::isPageResource(row.url) != row.resource ||
                page_resource::isPageDocument(row.url) != row.document) {
                text += "wrong for " + row.url + ";";
            }
        }
        text += fmt::format("{}{}", page_resource::sameDocumentAddress(stored + "#a", decoded + "?b"),
                            page_resource::sameDocumentAddress("", ""));
        return text;
    });
    EXPECT_EQ(result, "file://" + std::string(std::getenv("HOME")) +
                          "/Anna%20M%C3%BCller/Games%20client/web/main.html|truefalse");
}

TEST(PageResourceTest, AMissingPageIsFatalForItsCallersOnly)
{
    const std::string folder = webFolderWith("incomplete", {"main.html", "login.html", "notifications.html"});
    const std::string result = service_library::testing_support::runInChild([&folder] {
        service_library::LogCapture log;
        page_resource::setWebResDirectoryForTesting(folder);
        std::string text;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                page_resource::overlayUrl();
            } catch (const error_handling::NonRecoverableErrorNotification& error) {
                text += error.message() + "|";
            }
        }
        try {
            page_resource::isPageResource("x");
        } catch (const error_handling::NonRecoverableErrorNotification&) {
            text += "isPageResource throws|";
        }
        text += page_resource::mainPageUrl() + "|";
        text += std::to_string(log.count(fmt::format("Page resource '{}/overlay.html' does not exist.", folder)));
        return text;
    });
    EXPECT_EQ(result, fmt::format("Missing web resource file: '{0}/overlay.html'.|Missing web resource file: "
                                  "'{0}/overlay.html'.|isPageResource throws|file://{0}/main.html|3",
                                  folder));
}

TEST(PageResourceTest, AnotherWebFolderReplacesTheAddressesComputedBefore)
{
    const std::vector<std::string> pages{"main.html", "login.html", "overlay.html", "notifications.html"};
    const std::string first = webFolderWith("first", pages);
    const std::string second = webFolderWith("second", pages);
    const std::string result = service_library::testing_support::runInChild([&] {
        page_resource::setWebResDirectoryForTesting(first);
        const std::string& held = page_resource::mainPageUrl();
        const std::string earlier = held;
        const bool earlierKnown = page_resource::isPageResource(earlier);
        page_resource::setWebResDirectoryForTesting(second);
        return fmt::format("{}|{}|{}{}{}|{}", earlier, page_resource::mainPageUrl(), earlierKnown,
                           page_resource::isPageResource(earlier),
                           page_resource::isPageResource(page_resource::mainPageUrl()), held);
    });
    EXPECT_EQ(result, fmt::format("file://{0}/main.html|file://{1}/main.html|truefalsetrue|file://{1}/main.html", first,
                                  second));
}

TEST(PageResourceTest, TheBuildTreeShipsThePages)
{
    for (const char* page : {"main.html", "login.html", "overlay.html", "notifications.html"}) {
        EXPECT_TRUE(file_system::fileExists(file_system::Path(page_resource::pathToWebResDirectory() + "/" + page)))
            << page;
    }
}

TEST(PageKindsTest, SidebarTextsAndRendererKinds)
{
    EXPECT_EQ(toSidebarState("hidden"), SidebarState::Hidden);
    EXPECT_EQ(toSidebarType("right"), SidebarType::Right);
    try {
        toSidebarState("Visible");
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unrecognized SidebarState value: Visible");
    }
    EXPECT_THROW(toSidebarType(""), std::logic_error);
    struct Row {
        const char* url;
        internals::RendererId expected;
    };
    for (const Row& row : std::vector<Row>{{"file:///x/login.html", internals::RendererId::Authentication},
                                           {"file:///x/main.html", internals::RendererId::MainWindow},
                                           {"file:///x/main.html?q=1", internals::RendererId::Unknown},
                                           {"file:///x/notifications.html", internals::RendererId::Notifications},
                                           {"https://store/", internals::RendererId::Unknown}}) {
        EXPECT_EQ(internals::toRendererId(row.url), row.expected) << row.url;
    }
}

}  // namespace
}  // namespace tolvan::browser
