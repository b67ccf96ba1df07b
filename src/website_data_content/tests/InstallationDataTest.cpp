/*
 * Checks the value by itself: what a new one holds and when it expires, that copies and moves
 * carry its fields, and how results turn into text. Time comes from clocks set by hand, apart from
 * one check against the system clock, so no test has to wait.
 */
#include "website_data_content/InstallationData.h"

#include "test_support/LogicErrorOf.h"
#include "test_support/ManualClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace tolvan::website_data {
namespace {

using Result = InstallationData::Result;

TEST(InstallationDataTest, ANewValueIsUndefinedAndExpiresOneMicrosecondAfterAnHour)
{
    // This clock is never moved, so clock.now() gives the creation time again further down.
    const test_support::ManualSystemClock clock(std::chrono::system_clock::time_point(std::chrono::hours(500000)));
    const InstallationData data(fundamentals::ProductId("1207"), clock);
    EXPECT_EQ(data.result(), Result::Undefined);
    EXPECT_EQ(data.getId(), fundamentals::ProductId("1207"));
    EXPECT_EQ(data.title, "");
    EXPECT_EQ(data.versionName, "");
    EXPECT_TRUE(data.icon.empty());
    EXPECT_TRUE(data.sizesPerLanguage.empty());
    EXPECT_EQ(data.availableLanguages.baseId(), fundamentals::ProductId("1207"));
    EXPECT_TRUE(data.availableLanguages.empty());
    EXPECT_EQ(data.eulaLocations, content_system::eula::EulaLocations{});
    EXPECT_FALSE(data.inGameLanguages);
    EXPECT_FALSE(data.simplePath);

    // A second clock plays the later moment while the first keeps the creation time.
    test_support::ManualSystemClock later(clock.now());
    struct Case {
        std::chrono::microseconds after;
        bool expired;
    };
    // The border lies between the third and fourth case: 3,600,000,000 microseconds are not more
    // than the lifetime, 3,600,000,001 are.
    for (const Case& entry :
         {Case{std::chrono::microseconds(0), false}, Case{std::chrono::minutes(59), false},
          Case{std::chrono::hours(1), false}, Case{std::chrono::hours(1) + std::chrono::microseconds(1), true},
          Case{std::chrono::hours(30), true}}) {
        // Counted from the creation time and not from the previous case, so the offsets do not add
        // up.
        later.set(clock.now() + entry.after);
        EXPECT_EQ(data.isExpired(later), entry.expired) << entry.after.count();
    }
    // Constructor and check both read the system clock here; the value is only moments old.
    EXPECT_FALSE(InstallationData(fundamentals::ProductId("1")).isExpired());
    EXPECT_EQ(InstallationData().getId(), fundamentals::ProductId());
}

TEST(InstallationDataTest, CopiesAndMovesKeepEveryField)
{
    // A creation time one hour after the epoch cannot be mistaken for the current time, so the
    // last check of the loop would notice a copy or move that stamped itself anew.
    const test_support::ManualSystemClock clock(std::chrono::system_clock::time_point(std::chrono::hours(1)));
    InstallationData filled(fundamentals::ProductId("1207"), clock);
    filled.title = "Game";
    filled.versionName = "1.2";
    filled.icon = Poco::URI("https://images.example/icon.png");
    filled.sizesPerLanguage[fundamentals::language::Language("en-US")] = {100, 40};
    filled.eulaLocations.qovEula = "https://eula.example/en";
    filled.inGameLanguages = true;
    filled.simplePath = true;
    filled.setResult(Result::Success);

    const InstallationData copy(filled);
    // The copy has to be taken before this line, as the source is not to be read after the move.
    // The target of the later assignment starts with an empty product id and a current creation
    // time, so both must be overwritten.
    InstallationData moved(std::move(filled));
    InstallationData assigned;
    assigned = std::move(moved);
    // The cast gives both pointers one type, which the braced list needs for its element type to
    // be deduced.
    for (const InstallationData* data : {&copy, static_cast<const InstallationData*>(&assigned)}) {
        EXPECT_EQ(data->getId(), fundamentals::ProductId("1207"));
        EXPECT_EQ(data->title, "Game");
        EXPECT_EQ(data->versionName, "1.2");
        EXPECT_EQ(data->icon.toString(), "https://images.example/icon.png");
        EXPECT_EQ(data->sizesPerLanguage.at(fundamentals::language::Language("en-US")),
                  (InstallationData::Sizes{100, 40}));
        EXPECT_EQ(data->eulaLocations.qovEula, "https://eula.example/en");
        EXPECT_TRUE(data->inGameLanguages);
        EXPECT_TRUE(data->simplePath);
        EXPECT_EQ(data->result(), Result::Success);
        EXPECT_EQ(data->createdAt(), InstallationData::TimePoint(std::chrono::hours(1)));
    }
}

TEST(InstallationDataTest, ResultsHaveTheirNamesAndStrangeNumbersFail)
{
    const std::vector<std::pair<Result, std::string>> names = {{Result::Undefined, "Undefined"},
                                                               {Result::BuildSelectionError, "BuildSelectionError"},
                                                               {Result::ContentSystemError, "ContentSystemError"},
                                                               {Result::NoMatchingDepots, "NoMatchingDepots"},
                                                               {Result::Aborted, "Aborted"},
                                                               {Result::Success, "Success"}};
    for (const auto& [value, name] : names) {
        std::ostringstream text;
        text << value;
        EXPECT_EQ(text.str(), name);
        // The stream operator and fmt are two ways to text, and both have to give the same name.
        EXPECT_EQ(fmt::format("{}", value), name);
    }
    EXPECT_EQ(sizeof(Result), 1U);
    EXPECT_EQ(test_support::logicErrorOf([] {
                  std::ostringstream text;
                  // The names cover 0 to 5. The cast to 9 is valid because the underlying type can
                  // hold it, but writing it finds no name and raises the error with the number in
                  // its message.
                  text << static_cast<Result>(9);
              }),
              "Unrecognised conversion of the strong enumeration type InstallationData::Result(9) to its weak type "
              "mapping.");
}

}  // namespace
}  // namespace tolvan::website_data
