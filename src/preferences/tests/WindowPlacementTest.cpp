#include "error_handling/TracedError.h"
#include "preferences/Preferences.h"
#include "preferences/tests/SettingsTestSupport.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::preferences {
namespace {

// The main window's frame as the window layer reads it: whatever a member of the per-user file
// holds, the frame is given (the member's unreadable part counting as not stored), nothing is
// thrown, the fault is one line however often the frame is read, and no other setting changes.
struct PlacementCase {
    const char* key;
    const char* value;  // nullptr: the member is absent
    std::string frame;  // "x y width height maximised positionSet"
    const char* logged = nullptr;
};

std::ostream& operator<<(std::ostream& stream, const PlacementCase& row)
{
    return stream << row.key << "=" << (row.value != nullptr ? row.value : "<absent>");
}

constexpr const char* positionLine = "There was a problem while reading position of window from user config";
constexpr const char* sizeLine = "The stored size of the main window cannot be used";
constexpr const char* maximisedLine = "The stored maximised state of the main window cannot be read";

std::string fileWith(const PlacementCase& row)
{
    std::vector<std::pair<std::string, std::string>> members = {{"window.x", "10"},
                                                                {"window.y", "20"},
                                                                {"window.width", "1000"},
                                                                {"window.height", "700"},
                                                                {"window.maximized", "false"}};
    std::string text = R"({"limitBandwidth": true, "skinId": "dark")";
    for (const auto& [key, value] : members) {
        if (key != row.key) {
            text += fmt::format(R"(, "{}": {})", key, value);
        } else if (row.value != nullptr) {
            text += fmt::format(R"(, "{}": {})", key, row.value);
        }
    }
    return text + "}";
}

class WindowPlacementTest : public testing_support::SettingsFilesTest,
                            public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(WindowPlacementTest, EveryStoredValueGivesAFrame)
{
    const PlacementCase& row = GetParam();
    writeText(userFile(), fileWith(row));
    std::string first;
    std::string second;
    std::string again;
    try {
        auto preferences = Preferences::createForTesting();
        first = testing_support::windowPlacementText(*preferences);
        second = testing_support::windowPlacementText(*preferences);
        // A new start reads what the first left in the file.
        again = testing_support::windowPlacementText(*Preferences::createForTesting());
    } catch (const error_handling::TracedError& error) {
        FAIL() << "error: " << error.message();
    }
    EXPECT_EQ(first, row.frame);
    EXPECT_EQ(second, row.frame);
    EXPECT_EQ(again, row.frame);
    for (const char* line : {positionLine, sizeLine, maximisedLine}) {
        const std::size_t expected = row.logged != nullptr && std::string(line) == row.logged ? 1U : 0U;
        EXPECT_EQ(m_log.count(line), expected) << line;
    }
    const auto stored = json::Object::parse(readText(userFile()));
    ASSERT_TRUE(stored.hasValue());
    EXPECT_TRUE(stored->get<bool>("limitBandwidth", "test"));
    EXPECT_EQ(stored->get<std::string>("skinId", "test"), "dark");
}

// The stored frame besides the member of the row: 10, 20, 1000 x 700, not maximised. Without a
// position the window layer centres the window; an unusable size is no frame at all (the default
// size, centred); sizes the screen cannot hold are shrunk by the window layer. Texts and objects
// read as the JSON layer converts them (any text but "false", "0" and "" is true, which maximises a
// window on the screen).
INSTANTIATE_TEST_SUITE_P(
    Members, WindowPlacementTest,
    ::testing::Values(
        PlacementCase{"window.x", nullptr, "-2147483648 20 1000 700 false false"},
        PlacementCase{"window.x", "-1", "-1 20 1000 700 false true"},
        PlacementCase{"window.x", R"("abc")", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.x", "true", "1 20 1000 700 false true"},
        PlacementCase{"window.x", "null", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.x", "10.5", "10 20 1000 700 false true"},
        PlacementCase{"window.x", "0", "0 20 1000 700 false true"},
        PlacementCase{"window.x", "99999", "99999 20 1000 700 false true"},
        PlacementCase{"window.x", "4294967295", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.x", R"({"a": 1})", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.y", nullptr, "10 -2147483648 1000 700 false false"},
        PlacementCase{"window.y", "-1", "10 -1 1000 700 false true"},
        PlacementCase{"window.y", R"("abc")", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.y", "null", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.y", "4294967295", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.y", "[1]", "-2147483648 -2147483648 1000 700 false false", positionLine},
        PlacementCase{"window.width", nullptr, "10 20 800 700 false true"},
        PlacementCase{"window.width", "-1", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.width", R"("abc")", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.width", "true", "10 20 1 700 false true"},
        PlacementCase{"window.width", "null", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.width", "1000.5", "10 20 1000 700 false true"},
        PlacementCase{"window.width", "0", "10 20 0 700 false true"},
        PlacementCase{"window.width", "99999", "10 20 99999 700 false true"},
        PlacementCase{"window.width", "4294967295", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.width", "1e12", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.width", R"({"a": 1})", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.height", nullptr, "10 20 1000 1740 false true"},
        PlacementCase{"window.height", "-1", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.height", R"("abc")", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.height", "null", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.height", "0", "10 20 1000 0 false true"},
        PlacementCase{"window.height", "4294967295", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.height", "[]", "-2147483648 -2147483648 800 1740 false false", sizeLine},
        PlacementCase{"window.maximized", nullptr, "10 20 1000 700 false true"},
        PlacementCase{"window.maximized", "true", "10 20 1000 700 true true"},
        PlacementCase{"window.maximized", "1", "10 20 1000 700 true true"},
        PlacementCase{"window.maximized", "0", "10 20 1000 700 false true"},
        PlacementCase{"window.maximized", R"("abc")", "10 20 1000 700 true true"},
        PlacementCase{"window.maximized", "null", "10 20 1000 700 false true", maximisedLine},
        PlacementCase{"window.maximized", R"({"a": 1})", "10 20 1000 700 true true"}));

TEST_F(WindowPlacementTest, ARecoveredFrameIsStoredAgainWhenTheWindowMoves)
{
    writeText(userFile(), R"({"window.x": "abc", "window.width": -1, "window.height": 700})");
    auto preferences = Preferences::createForTesting();
    EXPECT_EQ(testing_support::windowPlacementText(*preferences), "-2147483648 -2147483648 800 1740 false false");
    preferences->setWindowPos(30, 40);
    preferences->setWindowSize(900, 600);
    EXPECT_EQ(testing_support::windowPlacementText(*preferences), "30 40 900 600 false true");
    EXPECT_EQ(testing_support::windowPlacementText(*Preferences::createForTesting()), "30 40 900 600 false true");
}

}  // namespace
}  // namespace tolvan::preferences
