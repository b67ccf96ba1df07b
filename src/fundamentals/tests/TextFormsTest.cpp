/*
 * Checks how values become text, either one at a time with toString or as a range with join. join
 * places a separator between the texts of the elements, which come from the element itself or from
 * a projection passed as the last argument. The small types declared first supply the element
 * kinds these tests need: one with a getter, one that can only be streamed and may fail, and a
 * constrained string. The time checks depend on the time zone of the process and on the current
 * clocks.
 */
#include "fundamentals/Join.h"
#include "fundamentals/ThreadIdToString.h"
#include "fundamentals/TimePointToString.h"
#include "fundamentals/ToString.h"
#include "fundamentals/TypeSafe.h"
#include "fundamentals/internals/TypeSafeGet.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tolvan::fundamentals::string_algorithms {
namespace {

// Has no stream operator here, so join can reach its text only through a projection, such as the
// getter or a lambda.
struct Named {
    std::string name;
    const std::string& getName() const { return name; }
};

struct Streamed {
    int value;
};

std::ostream& operator<<(std::ostream& stream, const Streamed& streamed)
{
    // Throws before anything is written, which gives the join test an element whose conversion
    // fails.
    if (streamed.value < 0) {
        throw std::runtime_error("no text for negative values");
    }
    return stream << "S" << streamed.value;
}

// A strong type in the shape of the constrained types of TypeSafe.h.
struct NonEmptyText {
    // The constraint of the strong type below: a value must hold at least one character.
    bool operator()(const std::string& text) const { return !text.empty(); }
};
using SubscriptionName = ConstrainedType<std::string, NonEmptyText>;

TEST(JoinTest, RangeForm)
{
    const std::vector<std::string> none;
    const std::vector<std::string> one{"only"};
    const std::vector<std::string> three{"a", "b", "c"};
    // The separator goes between elements only, so it does not appear for an empty range or for a
    // single element.
    EXPECT_EQ(join(none.begin(), none.end(), ", "), "");
    EXPECT_EQ(join(one.begin(), one.end(), ", "), "only");
    EXPECT_EQ(join(three.begin(), three.end(), ", "), "a, b, c");
    EXPECT_EQ(join(three.begin(), three.end(), ""), "abc");
    EXPECT_EQ(join(three, "|"), "a|b|c");
    EXPECT_EQ(join(none, "|"), "");

    const std::vector<std::uint32_t> numbers{1, 2, 3};
    EXPECT_EQ(join(numbers.begin(), numbers.end(), ","), "1,2,3");
    const std::set<std::string> ordered{"b", "c", "a"};
    EXPECT_EQ(join(ordered.begin(), ordered.end(), " "), "a b c");
    // One element is enough to show that the iterators of an unordered container work. With more,
    // the order of the result would not be fixed.
    const std::unordered_set<std::string> single{"x"};
    EXPECT_EQ(join(single.begin(), single.end(), ", "), "x");
}

TEST(JoinTest, ProjectionForm)
{
    const std::vector<Named> named{{"first"}, {"second"}};
    EXPECT_EQ(join(named.begin(), named.end(), ", ", &Named::getName), "first, second");
    EXPECT_EQ(join(named.begin(), named.begin() + 1, ", ", &Named::getName), "first");
    EXPECT_EQ(join(named.begin(), named.end(), "+", [](const Named& n) { return n.name + "!"; }), "first!+second!");
    // An empty range taken from the end never calls the projection on an element.
    EXPECT_EQ(join(named.end(), named.end(), "+", &Named::getName), "");

    const std::map<int, std::string> map{{2, "two"}, {1, "one"}};
    // The map iterates by key, so "one" comes first although it was inserted second.
    EXPECT_EQ(join(map.begin(), map.end(), ",", [](const auto& entry) { return entry.second; }), "one,two");

    const std::vector<SubscriptionName> names{std::string("alpha"), std::string("beta")};
    // Passed as a projection, typeSafeGet unwraps each strong value to the string inside.
    EXPECT_EQ(join(names.begin(), names.end(), "/", typeSafeGet), "alpha/beta");

    const QList<QString> qtTexts{QStringLiteral("q1"), QStringLiteral("q\u00E4")};
    EXPECT_EQ(join(qtTexts.begin(), qtTexts.end(), ",", std::mem_fn(&QString::toStdString)), "q1,q\xC3\xA4");
}

TEST(JoinTest, FailingElementTextPropagates)
{
    const std::vector<Streamed> values{{1}, {-1}};
    // The error from the second element reaches the caller instead of a partial "S1". The range
    // that stops before that element still succeeds.
    EXPECT_THROW((void)join(values.begin(), values.end(), ","), std::runtime_error);
    EXPECT_EQ(join(values.begin(), values.begin() + 1, ","), "S1");
}

TEST(ToStringTest, StandardValues)
{
    EXPECT_EQ(toString(std::string("text")), "text");
    EXPECT_EQ(toString(false), "false");
    EXPECT_EQ(toString(true), "true");
    EXPECT_EQ(toString(std::vector<std::string>{"a", "b"}), "a b");
    EXPECT_EQ(toString(std::vector<std::string>{}), "");
    EXPECT_EQ(toString(std::wstring()), "");
    // Wide text becomes UTF-8, here with letters of one, two, three and four bytes.
    EXPECT_EQ(toString(std::wstring(L"a\u00E4\u20AC\U0001F600")), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
    const wchar_t* constPointer = L"wide";
    EXPECT_EQ(toString(constPointer), "wide");
    wchar_t buffer[] = L"buffer";
    // A wchar_t* is a different type from const wchar_t* in overload resolution, so the mutable
    // pointer is checked separately.
    wchar_t* pointer = buffer;
    EXPECT_EQ(toString(pointer), "buffer");
}

TEST(ToStringTest, JsonIsCompact)
{
    EXPECT_EQ(toString(Poco::JSON::Object()), "{}");
    EXPECT_EQ(toString(Poco::JSON::Array()), "[]");
    Poco::JSON::Object object;
    object.set("b", 1);
    // The shared pointer owns the array, and the object holds it too, so the array can still be
    // used directly at the end.
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    array->add("x");
    array->add(true);
    object.set("a", array);
    const std::string text = toString(object);
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    // Only a fragment is compared, so the order of the keys "a" and "b" does not matter.
    EXPECT_NE(text.find("\"a\":[\"x\",true]"), std::string::npos) << text;
    EXPECT_EQ(toString(*array), "[\"x\",true]");
}

TEST(ToStringTest, ThreadIdIsAHexadecimalPointerValue)
{
    const std::string text = toString(std::this_thread::get_id());
    // Stops the test when nothing follows the prefix, because the search for wrong digits below
    // would find none in an empty rest.
    ASSERT_GT(text.size(), 2u);
    EXPECT_EQ(text.substr(0, 2), "0x");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 2), std::string::npos) << text;
    // A default-constructed id stands for no thread and is written as zero.
    EXPECT_EQ(toString(std::thread::id()), "0x0");
}

TEST(ToStringTest, TimePointsInTheLayoutOfCtime)
{
    using namespace std::chrono;
    // The test command runs with TZ=UTC; the forms write local time.
    const std::string epoch = toString(SystemTimePointSeconds(seconds(0)));
    std::time_t zero = 0;
    // ctime_r writes 26 bytes: 24 characters of text, a newline and the terminating zero. The
    // comparison takes the first 24, since toString leaves the newline out.
    char expected[32] = {};
    ASSERT_NE(::ctime_r(&zero, expected), nullptr);
    EXPECT_EQ(epoch, std::string(expected, 24));
    EXPECT_EQ(epoch.size(), 24u);
    EXPECT_NE(epoch.back(), '\n');
    // getenv returns null for an unset variable, which must not reach the string constructor. The
    // fixed texts hold for UTC only, so other zones skip them.
    if (std::string(std::getenv("TZ") ? std::getenv("TZ") : "") == "UTC") {
        EXPECT_EQ(epoch, "Thu Jan  1 00:00:00 1970");
        EXPECT_EQ(toString(SystemTimePointSeconds(seconds(1'700'000'000))), "Tue Nov 14 22:13:20 2023");
    }
    // Fractions are cut off, not rounded: 1,999,999 microseconds count as second 1, not 2.
    EXPECT_EQ(toString(SystemTimePointMicroseconds(microseconds(1'999'999))),
              toString(SystemTimePointSeconds(seconds(1))));

    // The steady clock has no calendar, so its points can only be shown relative to the current
    // system time. A point 24 hours ahead must therefore read like the system time 24 hours ahead.
    const auto steadyNow = steady_clock::now();
    const auto systemNow = time_point_cast<seconds>(system_clock::now());
    const std::string steadyText = toString(SteadyTimePoint(steadyNow + hours(24)));
    // The second may tick between the two readings.
    const std::string dayLater = toString(SystemTimePointSeconds(systemNow + hours(24)));
    const std::string dayLaterNext = toString(SystemTimePointSeconds(systemNow + hours(24) + seconds(1)));
    EXPECT_TRUE(steadyText == dayLater || steadyText == dayLaterNext) << steadyText << " / " << dayLater;
}

}  // namespace
}  // namespace tolvan::fundamentals::string_algorithms
