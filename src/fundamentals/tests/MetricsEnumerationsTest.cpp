/*
 * Fixes the texts and numbers of the metrics enumerations, both of which are visible in formatted
 * output. The tests cast plain numbers to each type and format them, so a renamed, moved or
 * removed value shows up as a changed list. They also cover the format letters and what happens to
 * a number that has no name.
 */
#include "fundamentals/MetricsEnumerations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using namespace tolvan::fundamentals::metrics;

// Formats the values 0 to count - 1 in numeric order. The caller gives the count, so a value added
// at the end of an enumeration is not noticed until the count is raised; a number without a name
// throws.
template <typename E>
std::vector<std::string> allNames(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(fmt::format("{}", static_cast<E>(i)));
    }
    return names;
}

TEST(MetricsEnumerations, ValueNamesAreTheWireTexts)
{
    EXPECT_EQ(allNames<MetricsEventType>(12),
              (std::vector<std::string>{"client_authorized", "client_blurred", "client_zero_setup_completed",
                                        "client_focused", "client_launched", "game_installed", "game_launched",
                                        "platform_connected", "product_download_finished", "executable_file_linked",
                                        "settings_changed", "user_presence_changed"}));
    EXPECT_EQ(allNames<AuthorizationType>(2), (std::vector<std::string>{"auto-authorized", "manual"}));
    EXPECT_EQ(allNames<ClientLaunchType>(7),
              (std::vector<std::string>{"autostart", "client_installer", "game_installed", "game_launched",
                                        "cloud_streaming_gfn", "cloud_streaming_luna", "manual"}));
    EXPECT_EQ(allNames<ClientFocusTriggerType>(3), (std::vector<std::string>{"manual", "notification", "tray"}));
    EXPECT_EQ(allNames<UserActionType>(4),
              (std::vector<std::string>{"app_closed", "minimized", "switch", "window_closed"}));
}

TEST(MetricsEnumerations, FormatsOfTheNamesOnlyKind)
{
    EXPECT_EQ(fmt::format("{}", ClientLaunchType::CloudStreamingGfn), "cloud_streaming_gfn");
    // The letter r prints the number, n the name, and f both. CloudStreamingGfn is fifth in the
    // list above, hence 4.
    EXPECT_EQ(fmt::format("{:r}", ClientLaunchType::CloudStreamingGfn), "4");
    EXPECT_EQ(fmt::format("{:n}", MetricsEventType::GameLaunched), "game_launched");
    EXPECT_EQ(fmt::format("{:f}", AuthorizationType::AutoAuthorized), "0 (auto-authorized)");
    EXPECT_EQ(fmt::format("{:f}", MetricsEventType::GameLaunched), "6 (game_launched)");
    std::ostringstream stream;
    stream << UserActionType::Switch;
    EXPECT_EQ(stream.str(), "switch");
}

TEST(MetricsEnumerations, DescriptionLetterIsNotTaken)
{
    // These enumerations have no description, so the letter d is refused; the runtime wrapper lets
    // the text reach the parser when the test runs.
    try {
        (void)fmt::format(fmt::runtime("{:d}"), UserActionType::Minimized);
        FAIL() << "no error";
    } catch (const fmt::format_error& error) {
        EXPECT_EQ(std::string(error.what()), "unknown format specifier");
    }
}

TEST(MetricsEnumerations, NumberOutsideTheTableNamesTheType)
{
    // The type has three names, numbered 0 to 2, so 3 is the first number past the end.
    try {
        (void)fmt::format("{}", static_cast<ClientFocusTriggerType>(3));
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unrecognised conversion of the strong enumeration type ClientFocusTriggerType(3) to its weak type "
                  "mapping.");
    }
    // Printing the raw number needs no name, so it works even for a value outside the table.
    EXPECT_EQ(fmt::format("{:r}", static_cast<ClientFocusTriggerType>(3)), "3");
}

}  // namespace
