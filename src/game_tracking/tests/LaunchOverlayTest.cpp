#include "game_tracking/internals/LaunchOverlay.h"

#include "fundamentals/Language.h"
#include "fundamentals/TimeoutError.h"
#include "game_tracking/tests/LaunchTestPrograms.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tolvan::game_tracking::internals::LaunchOverlay;
using tolvan::process_launching::Pid;
using tolvan::process_launching::ProcessArgument;
using tolvan::product_management::OverlayFlag;
using tolvan::product_management::OverlayInjectionMethod;
namespace programs = tolvan::game_tracking::testing_support;

// A steady clock that moves one second on every reading, so that a wait with a time-out ends
// after a fixed number of polls however slow the machine is.
class SecondPerReadingClock : public tolvan::fundamentals::SimpleClock<std::chrono::steady_clock> {
public:
    std::chrono::steady_clock::time_point now() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(m_readings++));
    }

private:
    mutable std::atomic<long long> m_readings{0};
};

std::vector<std::string> texts(const std::vector<ProcessArgument>& arguments)
{
    std::vector<std::string> result;
    for (const auto& argument : arguments) {
        result.push_back(argument.text);
        EXPECT_FALSE(argument.obfuscated) << argument.text;
    }
    return result;
}

std::string cacheArgument(const std::string& productId)
{
    return "--cache-path=\"" + ApplicationEnvironment::GetWebcachePath() + "/" + productId + "-overlay\"";
}

LaunchOverlay overlayFor(
    const std::string& program, bool production, const std::string& method, std::set<OverlayFlag> flags = {},
    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>& clock = tolvan::fundamentals::stdChronoClock)
{
    return LaunchOverlay(tolvan::fundamentals::ProductId("12"), program, production,
                         {ProcessArgument("--base"), ProcessArgument("two words")}, OverlayInjectionMethod{method},
                         std::move(flags), std::chrono::seconds(15), clock);
}

TEST(LaunchOverlayTest, PreparesTheOverlaysExactCommandLine)
{
    const tolvan::fundamentals::language::Language german("de-DE");
    const std::vector<std::string> base{"--base", "two words", "--product-id=12", "--client-language-code=de-DE",
                                        "--attached-pid=4321"};
    const auto with = [&base](std::vector<std::string> rest) {
        auto all = base;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    struct Row {
        bool production;
        std::string method;
        std::set<OverlayFlag> flags;
        std::string screenshots;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {true, "default", {}, "/s", with({cacheArgument("12"), "--screenshot-path=\"/s\""})},
        {false, "default", {}, "/s", with({"--test-environment", cacheArgument("12"), "--screenshot-path=\"/s\""})},
        {true, "eac_compatible", {}, "/s", with({cacheArgument("12"), "--screenshot-path=\"/s\"", "--swhx_injection"})},
        {true, "EAC_COMPATIBLE", {}, "/s", with({cacheArgument("12"), "--screenshot-path=\"/s\""})},
        {true, "default", {}, "", with({cacheArgument("12"), "--screenshot-path=\"\""})},
        {true,
         "eac_compatible",
         {OverlayFlag{"disableCreateSwapChainForHwndHook"}, OverlayFlag{"aaUnknown"}},
         "/s",
         with({cacheArgument("12"), "--screenshot-path=\"/s\"", "--swhx_injection",
               "--disable-create-swap-chain-for-hwnd-hook"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method + (row.production ? " production" : " test") + " '" + row.screenshots + "'");
        const auto overlay = overlayFor("/overlay/TolvanOverlay", row.production, row.method, row.flags);
        EXPECT_EQ(texts(overlay.prepareArguments(Pid(4321), german, row.screenshots)), row.expected);
    }
}

TEST(LaunchOverlayTest, LogsUnknownInjectionMethodsAndFlags)
{
    const tolvan::service_library::LogCapture log;
    const auto overlay = overlayFor("/overlay/TolvanOverlay", true, "EAC_COMPATIBLE", {OverlayFlag{"aaUnknown"}});
    overlay.prepareArguments(Pid(1), tolvan::fundamentals::language::Language("en-US"), "");
    EXPECT_TRUE(log.contains("Unknown overlay injection method 'EAC_COMPATIBLE'. Falling back to default."));
    EXPECT_EQ(log.count("Unrecognized overlay flag: 'aaUnknown'. Ignoring."), 1U);
}

TEST(LaunchOverlayTest, DescribesItselfForTheLog)
{
    const auto overlay = overlayFor("/overlay/TolvanOverlay", false, "default");
    EXPECT_EQ(overlay.toText(), "product ID=12, overlay filepath='/overlay/TolvanOverlay', started=0, running=0, "
                                "closed=0, connect to test environment=1, additional arguments=(--base two words), "
                                "timeout=15s, process ID=0, injection method=default");
}

class LaunchOverlayProcessTest : public ::testing::Test {
protected:
    ~LaunchOverlayProcessTest() override { programs::killProgram(static_cast<int>(overlayPid)); }

    // Attaches the test overlay and returns the arguments it received, the working folder first.
    std::vector<std::string> attach(const std::string& screenshots)
    {
        auto overlay = overlayFor(program.string(), true, "default");
        overlayPid =
            overlay.attachOverlay(Pid(4321), false, screenshots, tolvan::fundamentals::language::Language("de-DE"));
        EXPECT_NE(overlayPid, 0U);
        EXPECT_EQ(overlay.toText().find("running=1") != std::string::npos, true) << overlay.toText();
        return programs::awaitLines(program.string() + ".args");
    }

    tolvan::test_support::TemporaryDirectory root;
    std::filesystem::path program = programs::installTestOverlay(root / "overlay" / "TolvanOverlay");
    std::uint32_t overlayPid = 0;
};

TEST_F(LaunchOverlayProcessTest, StartsTheOverlayInItsFolderWithTheCommandLine)
{
    const tolvan::service_library::LogCapture log;
    const auto screenshots = (root / "shots").string();
    std::filesystem::create_directories(screenshots);
    const auto lines = attach(screenshots);
    EXPECT_EQ(lines, (std::vector<std::string>{"cwd=" + std::filesystem::canonical(root / "overlay").string(), "--base",
                                               "two words", "--product-id=12", "--client-language-code=de-DE",
                                               "--attached-pid=4321", cacheArgument("12"),
                                               "--screenshot-path=\"" + screenshots + "\""}));
    EXPECT_TRUE(std::filesystem::is_directory(screenshots));
    EXPECT_TRUE(log.contains("The overlay for the product 12 has started with PID " + std::to_string(overlayPid) +
                             " and was not elevated."));
    EXPECT_FALSE(log.contains("Deleted file"));
}

TEST_F(LaunchOverlayProcessTest, AFileAtTheScreenshotPathIsDeleted)
{
    const tolvan::service_library::LogCapture log;
    const auto screenshots = root / "shots";
    tolvan::test_support::writeFileContents(screenshots, "in the way");
    attach(screenshots.string());
    EXPECT_FALSE(std::filesystem::exists(screenshots));
    EXPECT_TRUE(
        log.contains("Deleted file '" + screenshots.string() + "' as its name clashed with the screenshot directory."));
}

TEST_F(LaunchOverlayProcessTest, ALinkAtTheScreenshotPathGoesButNotItsTarget)
{
    const auto target = root / "precious.txt";
    tolvan::test_support::writeFileContents(target, "keep me");
    const auto linkedFolder = root / "folder";
    std::filesystem::create_directories(linkedFolder);
    const auto fileLink = root / "shots";
    const auto folderLink = root / "shots-folder";
    std::filesystem::create_symlink(target, fileLink);
    std::filesystem::create_directory_symlink(linkedFolder, folderLink);

    attach(fileLink.string());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fileLink)));
    EXPECT_EQ(tolvan::test_support::readFileContents(target), "keep me");

    programs::killProgram(static_cast<int>(overlayPid));
    std::filesystem::remove(program.string() + ".args");
    attach(folderLink.string());
    EXPECT_TRUE(std::filesystem::is_symlink(folderLink));
    EXPECT_TRUE(std::filesystem::is_directory(linkedFolder));
}

TEST(LaunchOverlayTimeoutTest, AnOverlayThatNeverStartsEndsInTheTimeout)
{
    const tolvan::test_support::TemporaryDirectory root;
    const SecondPerReadingClock clock;
    auto overlay = overlayFor((root / "missing" / "TolvanOverlay").string(), true, "default", {}, clock);
    EXPECT_THROW(
        {
            try {
                overlay.attachOverlay(Pid(4321), false, "", tolvan::fundamentals::language::Language("en-US"));
            } catch (const tolvan::fundamentals::TimeoutError& error) {
                EXPECT_EQ(error.message(), "The waiting timeout was triggered.");
                throw;
            }
        },
        tolvan::fundamentals::TimeoutError);
    EXPECT_NE(overlay.toText().find("started=1"), std::string::npos);
}

}  // namespace
