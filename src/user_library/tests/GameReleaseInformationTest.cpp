/*
 * Checks how GameReleaseInformation tells a change from no change. A field pairs an optional value
 * with an action, and hasAnyInformation goes by the actions: a value whose action is still
 * NoChange does not count, while Unset counts without a value. The tests then follow both halves
 * of a field through a copy and a move, and write the enumerations to a stream, where a number
 * without a name must throw.
 */
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/GameInformationSource.h"

#include <gmock/gmock.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using Action = GameReleaseInformation::Action;

// The list of fields is kept by hand, so a field added to the class is checked only once it has a
// line here.
TEST(GameReleaseInformationTest, AnyFieldThatIsClearedOrSetCountsWhateverItsValue)
{
    const GameReleaseInformation fresh(GameReleaseKey("steam_4"));
    EXPECT_EQ(fresh.grk(), GameReleaseKey("steam_4"));
    EXPECT_FALSE(fresh.hasAnyInformation());

    // Each of the fifteen fields alone, cleared without a value.
    const std::pair<const char*, std::function<void(GameReleaseInformation&)>> fields[] = {
        {"title", [](GameReleaseInformation& info) { info.title.action = Action::Unset; }},
        {"sortingTitle", [](GameReleaseInformation& info) { info.sortingTitle.action = Action::Unset; }},
        {"tags", [](GameReleaseInformation& info) { info.tags.action = Action::Unset; }},
        {"myRating", [](GameReleaseInformation& info) { info.myRating.action = Action::Unset; }},
        {"comment", [](GameReleaseInformation& info) { info.comment.action = Action::Unset; }},
        {"hidden", [](GameReleaseInformation& info) { info.hidden.action = Action::Unset; }},
        {"summary", [](GameReleaseInformation& info) { info.summary.action = Action::Unset; }},
        {"developers", [](GameReleaseInformation& info) { info.developers.action = Action::Unset; }},
        {"publishers", [](GameReleaseInformation& info) { info.publishers.action = Action::Unset; }},
        {"genres", [](GameReleaseInformation& info) { info.genres.action = Action::Unset; }},
        {"themes", [](GameReleaseInformation& info) { info.themes.action = Action::Unset; }},
        {"releaseDate", [](GameReleaseInformation& info) { info.releaseDate.action = Action::Unset; }},
        {"spareText", [](GameReleaseInformation& info) { info.spareText.action = Action::Unset; }},
        {"owned", [](GameReleaseInformation& info) { info.owned.action = Action::Unset; }},
        {"subscriptions", [](GameReleaseInformation& info) { info.subscriptions.action = Action::Unset; }},
    };
    for (const auto& [name, clear] : fields) {
        // A fresh object for each field, so that a field the check overlooks cannot pass on the
        // strength of one cleared before it.
        GameReleaseInformation information(GameReleaseKey("steam_4"));
        clear(information);
        EXPECT_TRUE(information.hasAnyInformation()) << name;
    }
    // A value alone, left unchanged, does not count.
    GameReleaseInformation valueOnly(GameReleaseKey("steam_4"));
    // The action stays at NoChange, as in a fresh object.
    valueOnly.title.value = std::string("Four");
    EXPECT_FALSE(valueOnly.hasAnyInformation());
}

TEST(GameReleaseInformationTest, CopiesKeepValuesAndActionsAndMovesEmptyTheSource)
{
    // Covers the combinations that a copy could mix up: a value with Set, no value with Unset, and
    // a value with NoChange, whose action must not turn into Set on the way.
    GameReleaseInformation original(GameReleaseKey("steam_4"));
    original.owned = {true, Action::Set};
    original.tags.action = Action::Unset;
    original.title.value = std::string("kept but unchanged");
    original.subscriptions = {std::vector{external_platforms_fundamentals::SubscriptionName("Pass")}, Action::Set};

    const GameReleaseInformation copy(original);
    EXPECT_EQ(copy.grk(), original.grk());
    EXPECT_EQ(copy.owned.value, fundamentals::Optional<bool>(true));
    EXPECT_EQ(copy.owned.action, Action::Set);
    EXPECT_EQ(copy.tags.action, Action::Unset);
    EXPECT_FALSE(copy.tags.value.hasValue());
    EXPECT_EQ(copy.title.value, fundamentals::Optional<std::string>("kept but unchanged"));
    EXPECT_EQ(copy.title.action, Action::NoChange);
    EXPECT_EQ(copy.subscriptions.value->front().str(), "Pass");

    GameReleaseInformation moved(std::move(original));
    EXPECT_EQ(moved.owned.value, fundamentals::Optional<bool>(true));
    EXPECT_EQ(moved.grk(), GameReleaseKey("steam_4"));
    // A moved-from std::optional would still hold a value, and moving a bool merely copies it.
    // Here the source's fields must end up without one.
    EXPECT_FALSE(original.owned.value.hasValue());  // NOLINT: the moved-from state is what is tested
    EXPECT_FALSE(original.subscriptions.value.hasValue());
}

TEST(GameReleaseInformationTest, SourcesAndActionsWriteTheirNames)
{
    // Generic, so that one helper serves both enumerations through their own stream operators.
    const auto text = [](const auto& value) {
        std::ostringstream stream;
        stream << value;
        return stream.str();
    };
    EXPECT_EQ(text(GameInformationSource::Manual), "manual");
    EXPECT_EQ(text(GameInformationSource::Imported), "imported");
    EXPECT_EQ(text(Action::Unset), "Unset");
    // No name is mapped to 2. The operator must throw instead of writing a number or nothing, and
    // the message gives the type and the number.
    EXPECT_THAT([&text] { text(static_cast<GameInformationSource>(2)); },
                testing::ThrowsMessage<std::logic_error>(testing::HasSubstr(
                    "Unrecognised conversion of the strong enumeration type GameInformationSource(2) "
                    "to its weak type mapping.")));
}

}  // namespace
}  // namespace tolvan::user_library::internals
