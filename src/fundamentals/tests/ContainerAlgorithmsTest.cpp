#include "fundamentals/ContainerAlgorithms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvan::fundamentals::container_algorithms {
namespace {

// Ordered without regard to ASCII case, as the query parameters of a request are.
struct AsciiCaseInsensitiveLess {
    bool operator()(const std::string& left, const std::string& right) const
    {
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) < std::tolower(static_cast<unsigned char>(b));
        });
    }
};

TEST(ContainerAlgorithmsTest, TryRetrieveFindsPresentKeysOnly)
{
    const std::map<std::string, std::string> ordered{{"mode", "silent"}};
    const std::unordered_map<std::string, std::string> hashed{{"event", "start"}};

    ASSERT_NE(tryRetrieve(ordered, "mode"), nullptr);
    EXPECT_EQ(*tryRetrieve(ordered, "mode"), "silent");
    EXPECT_EQ(tryRetrieve(ordered, "Mode"), nullptr);
    EXPECT_EQ(tryRetrieve(ordered, "missing"), nullptr);

    const char* key = "event";
    ASSERT_NE(tryRetrieve(hashed, key), nullptr);
    EXPECT_EQ(tryRetrieve(hashed, key), &hashed.at("event"));
}

TEST(ContainerAlgorithmsTest, TryRetrieveUsesTheContainersOwnOrdering)
{
    const std::multimap<std::string, std::string, AsciiCaseInsensitiveLess> parameters{{"Build", "1"}, {"build", "2"}};
    const std::string* found = tryRetrieve(parameters, "BUILD");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, "1");
}

TEST(ContainerAlgorithmsTest, ContainsTestsKeysOfAssociativeAndElementsOfSequences)
{
    const std::map<std::string, std::string> map{{"a", "x"}};
    const std::unordered_set<std::string> set{"b"};
    const std::vector<int> vector{4, 5, 6};

    EXPECT_TRUE(contains(map, "a"));
    EXPECT_FALSE(contains(map, "x"));
    EXPECT_TRUE(contains(set, "b"));
    EXPECT_FALSE(contains(std::unordered_set<std::string>{}, "b"));
    EXPECT_TRUE(contains(vector, 4));
    EXPECT_TRUE(contains(vector, 6));
    EXPECT_FALSE(contains(vector, 7));
    EXPECT_FALSE(contains(std::vector<int>{}, 4));
}

TEST(ContainerAlgorithmsTest, ToContainerTransformsInSourceOrder)
{
    const std::vector<int> numbers{3, 1, 3, 2};
    EXPECT_EQ((toContainer<std::set<int>>(numbers)), (std::set<int>{1, 2, 3}));
    EXPECT_EQ((toContainer<std::vector<std::string>>(numbers, [](int n) { return std::to_string(n * 10); })),
              (std::vector<std::string>{"30", "10", "30", "20"}));
    EXPECT_TRUE((toContainer<std::set<int>>(std::vector<int>{})).empty());
}

TEST(ContainerAlgorithmsTest, ToContainerPassesTheTransformsFailureOn)
{
    const std::vector<std::string> names{"one", "bad"};
    const auto strict = [](const std::string& name) {
        if (name == "bad") {
            throw std::invalid_argument(name);
        }
        return 1;
    };
    EXPECT_THROW((toContainer<std::set<int>>(names, strict)), std::invalid_argument);
}

TEST(ContainerAlgorithmsTest, MapKeysKeepsTheMapsOrder)
{
    const std::map<std::string, int> map{{"b", 2}, {"a", 1}, {"c", 3}};
    EXPECT_EQ(mapKeys<std::vector<std::string>>(map), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(mapKeys<std::set<std::string>>(map), (std::set<std::string>{"a", "b", "c"}));
}

TEST(ContainerAlgorithmsTest, MapDifferenceHoldsAddedRemovedAndChangedKeysWithTheirNewValues)
{
    using Map = std::map<std::string, int>;
    EXPECT_EQ(mapDifference(Map{{"a", 1}, {"b", 2}}, Map{{"b", 3}, {"c", 4}}, 0), (Map{{"a", 0}, {"b", 3}, {"c", 4}}));
    EXPECT_TRUE(mapDifference(Map{{"a", 1}}, Map{{"a", 1}}, 0).empty());
    EXPECT_EQ(mapDifference(Map{}, Map{{"a", 5}}, 0), (Map{{"a", 5}}));

    using Nested = std::map<std::string, std::map<std::string, std::string>>;
    const Nested before{{"steam", {{"sync", "on"}}}, {"epic", {{"sync", "on"}}}};
    const Nested after{{"steam", {{"sync", "off"}}}, {"epic", {{"sync", "on"}}}};
    EXPECT_EQ(mapDifference(before, after, {}), (Nested{{"steam", {{"sync", "off"}}}}));
}

TEST(ContainerAlgorithmsTest, SetDifferenceKeepsElementsTheSecondLacks)
{
    const std::unordered_set<std::string> first{"x", "y"};
    const std::unordered_set<std::string> second{"y", "z"};
    EXPECT_EQ(setDifference(first, second), (std::unordered_set<std::string>{"x"}));
    EXPECT_TRUE(setDifference(first, first).empty());
}

TEST(ContainerAlgorithmsTest, MergeMapNeverOverwrites)
{
    std::map<std::string, std::string> target{{"a", "1"}};
    const std::map<std::string, std::string> source{{"a", "2"}, {"b", "3"}};
    mergeMap(target, source);
    EXPECT_EQ(target, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
}

TEST(ContainerAlgorithmsTest, EraseElementErasesOneMatchingPair)
{
    std::multimap<std::string, std::string> sessions{{"k", "v"}, {"k", "w"}, {"k", "v"}};
    EXPECT_TRUE(eraseElement(sessions, {"k", "v"}));
    EXPECT_EQ(sessions.count("k"), 2u);
    EXPECT_FALSE(eraseElement(sessions, {"k", "x"}));
    EXPECT_FALSE(eraseElement(sessions, {"other", "v"}));
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(eraseElement(sessions, {"k", "v"}));
    EXPECT_EQ(sessions, (std::multimap<std::string, std::string>{{"k", "w"}}));
}

TEST(ContainerAlgorithmsTest, EraseMatchingElementsErasesEveryMatchInOnePass)
{
    std::map<int, std::string> map{{1, ""}, {2, "x"}, {3, ""}, {4, ""}};
    eraseMatchingElements(map, [](const auto& entry) { return entry.second.empty(); });
    EXPECT_EQ(map, (std::map<int, std::string>{{2, "x"}}));

    eraseMatchingElements(map, [](const auto&) { return false; });
    EXPECT_EQ(map.size(), 1u);
    eraseMatchingElements(map, [](const auto&) { return true; });
    EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace tolvan::fundamentals::container_algorithms
