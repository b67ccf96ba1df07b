#include "fundamentals/Optional.h"

#include "error_handling/TracedError.h"
#include "fundamentals/BadOptionalAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
namespace {

using ::testing::HasSubstr;

// Counts live objects, so that tests see every construction and destruction.
struct Tracked {
    static inline int live = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    Tracked(Tracked&& other) noexcept : value(other.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& other) const { return value == other.value; }
};

struct ThrowsOnConstruction {
    explicit ThrowsOnConstruction(bool fail)
    {
        if (fail) {
            throw std::runtime_error("construction failed");
        }
    }
};

struct WithOptionalParameter {
    WithOptionalParameter(int number, Optional<std::string> name) : number(number), name(std::move(name)) {}
    int number;
    Optional<std::string> name;
};

struct Aggregate {
    int number;
    std::string text;
};

class ErrorWithText : public error_handling::TracedError {
public:
    ErrorWithText(int code, const std::string& text) : TracedError(std::to_string(code) + ":" + text) {}
};

template <typename T>
class OptionalMoveTest : public ::testing::Test {
};

template <typename T>
T sampleValue();
template <>
int sampleValue<int>()
{
    return 7;
}
template <>
std::string sampleValue<std::string>()
{
    return "a string too long for the small-string buffer";
}
template <>
std::vector<int> sampleValue<std::vector<int>>()
{
    return {1, 2, 3};
}
template <>
std::unique_ptr<int> sampleValue<std::unique_ptr<int>>()
{
    return std::make_unique<int>(5);
}
template <>
std::function<int()> sampleValue<std::function<int()>>()
{
    return [] { return 3; };
}

using MovedTypes = ::testing::Types<int, std::string, std::vector<int>, std::unique_ptr<int>, std::function<int()>>;
TYPED_TEST_SUITE(OptionalMoveTest, MovedTypes);

TYPED_TEST(OptionalMoveTest, MovingLeavesTheSourceEmpty)
{
    Optional<TypeParam> source(sampleValue<TypeParam>());
    Optional<TypeParam> constructed(std::move(source));
    EXPECT_FALSE(source.hasValue());  // NOLINT: the moved-from state is what is tested
    EXPECT_TRUE(constructed.hasValue());

    Optional<TypeParam> assignedEmpty;
    assignedEmpty = std::move(constructed);
    EXPECT_FALSE(constructed.hasValue());  // NOLINT
    EXPECT_TRUE(assignedEmpty.hasValue());

    Optional<TypeParam> assignedFull(sampleValue<TypeParam>());
    assignedFull = std::move(assignedEmpty);
    EXPECT_FALSE(assignedEmpty.hasValue());  // NOLINT
    EXPECT_TRUE(assignedFull.hasValue());

    Optional<TypeParam> empty;
    Optional<TypeParam> fromEmpty(std::move(empty));
    EXPECT_FALSE(fromEmpty.hasValue());
    assignedFull = std::move(fromEmpty);
    EXPECT_FALSE(assignedFull.hasValue());
}

TEST(OptionalTest, NullPointerIsAValueAndMovesOut)
{
    Optional<std::unique_ptr<int>> source(std::unique_ptr<int>{});
    ASSERT_TRUE(source.hasValue());
    Optional<std::unique_ptr<int>> target;
    target = std::move(source);
    EXPECT_TRUE(target.hasValue());
    EXPECT_EQ(*target, nullptr);
    EXPECT_FALSE(source.hasValue());  // NOLINT
}

TEST(OptionalTest, EmptyAccessThrowsBadOptionalAccess)
{
    Optional<std::string> empty;
    try {
        (void)empty.value();
        FAIL() << "no exception";
    } catch (const BadOptionalAccess& error) {
        EXPECT_EQ(error.message(), "Optional has no value.");
        EXPECT_THAT(error.what(), HasSubstr("Error Message: Optional has no value.\n"));
    }
    EXPECT_THROW((void)*empty, BadOptionalAccess);
    EXPECT_THROW((void)empty->size(), BadOptionalAccess);
    const Optional<int> constEmpty;
    EXPECT_THROW((void)constEmpty.value(), error_handling::TracedError);
}

TEST(OptionalTest, ValueWithChosenErrorThrowsExactlyThatError)
{
    EXPECT_EQ((Optional<int>(4).value<ErrorWithText>(1, "unused")), 4);
    try {
        (void)Optional<int>().value<ErrorWithText>(42, "Failed to locate the installed product.");
        FAIL() << "no exception";
    } catch (const ErrorWithText& error) {
        EXPECT_EQ(error.message(), "42:Failed to locate the installed product.");
    }
    try {
        (void)Optional<unsigned long long>().value<error_handling::TracedError>(
            "Missing 'limit' parameter for news query piece");
        FAIL() << "no exception";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Missing 'limit' parameter for news query piece");
    }
    const Optional<std::string> lvalue("kept");
    EXPECT_EQ(lvalue.value<ErrorWithText>(1, "unused"), "kept");
    EXPECT_THROW((void)Optional<std::string>().value<ErrorWithText>(2, "x"), ErrorWithText);
    Optional<std::unique_ptr<int>> moveOnly(std::make_unique<int>(9));
    std::unique_ptr<int> taken = std::move(moveOnly).value<error_handling::TracedError>("unused");
    EXPECT_EQ(*taken, 9);
}

TEST(OptionalTest, TakeMovesTheValueOutAndEmptiesTheSource)
{
    Optional<std::string> full("text");
    Optional<std::string> taken = full.take();
    EXPECT_EQ(taken, Optional<std::string>("text"));
    EXPECT_FALSE(full.hasValue());

    Optional<std::string> empty;
    EXPECT_NO_THROW({
        const Optional<std::string> fromEmpty = empty.take();
        EXPECT_FALSE(fromEmpty.hasValue());
    });
}

TEST(OptionalTest, MapAppliesTheFunctionOnlyToAValue)
{
    const Optional<std::string> text("abc");
    const Optional<std::size_t> length = text.map([](const std::string& s) { return s.size(); });
    EXPECT_EQ(length, Optional<std::size_t>(3));

    bool called = false;
    const Optional<std::string> empty;
    const Optional<std::size_t> none = empty.map([&called](const std::string& s) {
        called = true;
        return s.size();
    });
    EXPECT_FALSE(none.hasValue());
    EXPECT_FALSE(called);

    // A function returning a reference gives an Optional of the value type.
    const Optional<std::vector<int>> vector(std::vector<int>{1, 2});
    const auto first = vector.map([](const std::vector<int>& v) -> const int& { return v.front(); });
    static_assert(std::is_same_v<std::remove_const_t<decltype(first)>, Optional<int>>);
    EXPECT_EQ(first, Optional<int>(1));
}

TEST(OptionalTest, EmplaceThatThrowsLeavesItEmpty)
{
    Optional<ThrowsOnConstruction> optional(internals::InPlace{}, false);
    ASSERT_TRUE(optional.hasValue());
    EXPECT_THROW(optional.emplace(true), std::runtime_error);
    EXPECT_FALSE(optional.hasValue());
}

TEST(OptionalTest, ValuesAreConstructedAndDestroyedExactlyOnce)
{
    ASSERT_EQ(Tracked::live, 0);
    {
        Optional<Tracked> a(Tracked(1));
        EXPECT_EQ(Tracked::live, 1);
        Optional<Tracked> b = a;
        EXPECT_EQ(Tracked::live, 2);
        b = a;  // assignment over a held value
        EXPECT_EQ(Tracked::live, 2);
        b.reset();
        EXPECT_EQ(Tracked::live, 1);
        b.setValue(5);
        b.setValue(6);  // a held value is destroyed first
        EXPECT_EQ(Tracked::live, 2);
        EXPECT_EQ(b->value, 6);
        b = std::move(a);
        EXPECT_EQ(Tracked::live, 1);
        a = Tracked(3);
        EXPECT_EQ(Tracked::live, 2);
        a = nullOpt;
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(OptionalTest, SelfAssignmentKeepsTheValue)
{
    Optional<std::string> text("kept");
    Optional<std::string>& alias = text;
    text = alias;
    EXPECT_EQ(text, Optional<std::string>("kept"));
    text = std::move(alias);
    EXPECT_EQ(text, Optional<std::string>("kept"));
}

TEST(OptionalTest, EqualityAndValueOr)
{
    struct Row {
        Optional<std::vector<std::string>> left;
        Optional<std::vector<std::string>> right;
        bool equal;
    };
    const std::vector<std::string> ab{"a", "b"};
    const std::vector<Row> rows{
        {nullOpt, nullOpt, true},
        {ab, nullOpt, false},
        {nullOpt, ab, false},
        {ab, ab, true},
        {ab, std::vector<std::string>{"a"}, false},
        {std::vector<std::string>{}, nullOpt, false},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].left == rows[index].right, rows[index].equal) << "row " << index;
        EXPECT_EQ(rows[index].left != rows[index].right, !rows[index].equal) << "row " << index;
    }

    const std::set<int> fallback{9};
    EXPECT_EQ(Optional<std::set<int>>().valueOr(fallback), fallback);
    EXPECT_EQ(Optional<std::set<int>>(std::set<int>{1}).valueOr(fallback), std::set<int>{1});
}

TEST(OptionalTest, AggregatesAndNestedOptionals)
{
    Optional<Aggregate> aggregate;
    aggregate.setValue(3, "three");
    EXPECT_EQ(aggregate->number, 3);
    EXPECT_EQ(aggregate->text, "three");

    // A NullOpt argument of in-place construction becomes an empty Optional parameter.
    const Optional<WithOptionalParameter> inPlace(internals::InPlace{}, 1, nullOpt);
    EXPECT_EQ(inPlace->number, 1);
    EXPECT_FALSE(inPlace->name.hasValue());

    Optional<Optional<std::string>> notGiven;
    Optional<Optional<std::string>> givenAsNone(Optional<std::string>{});
    EXPECT_FALSE(notGiven.hasValue());
    EXPECT_TRUE(givenAsNone.hasValue());
    EXPECT_FALSE(givenAsNone->hasValue());
    EXPECT_FALSE(notGiven == givenAsNone);

    Optional<Optional<std::string>> target(Optional<std::string>("x"));
    target = std::move(givenAsNone);
    EXPECT_TRUE(target.hasValue());
    EXPECT_FALSE(target->hasValue());
    EXPECT_FALSE(givenAsNone.hasValue());  // NOLINT
}

TEST(OptionalTest, ConvertsFromValuesOfOtherTypes)
{
    Optional<std::string> text = "literal";
    EXPECT_EQ(*text, "literal");
    text = "other";
    EXPECT_EQ(*text, "other");
    Optional<std::function<void()>> callback;
    int calls = 0;
    callback = [&calls] { ++calls; };
    (*callback)();
    EXPECT_EQ(calls, 1);
    Optional<int> number(3);
    number = {};
    EXPECT_FALSE(number.hasValue());
    number = 4;
    EXPECT_EQ(number, Optional<int>(4));
    text = {};
    EXPECT_FALSE(text.hasValue());
    static_assert(!std::is_constructible_v<Optional<bool>, Optional<int>>);
    static_assert(!std::is_copy_constructible_v<Optional<std::unique_ptr<int>>>);
    static_assert(std::is_nothrow_move_constructible_v<Optional<std::string>>);
}

TEST(OptionalReferenceTest, HoldsAPointerToTheReferencedObject)
{
    std::string referenced = "target";
    Optional<std::string&> reference(referenced);
    ASSERT_TRUE(reference.hasValue());
    reference->append("!");
    EXPECT_EQ(referenced, "target!");

    Optional<std::string&> copy = reference;
    EXPECT_EQ(&*copy, &referenced);
    EXPECT_TRUE(reference.hasValue());

    Optional<const std::string&> constReference = reference;
    EXPECT_EQ(&*constReference, &referenced);

    Optional<std::string&> moved(std::move(copy));
    EXPECT_FALSE(copy.hasValue());  // NOLINT
    EXPECT_EQ(&*moved, &referenced);

    Optional<std::string&> empty;
    EXPECT_THROW((void)empty.value(), BadOptionalAccess);
    std::string fallback = "fallback";
    EXPECT_EQ(&empty.valueOr(fallback), &fallback);
    EXPECT_EQ(reference.map([](const std::string& s) { return s.size(); }), Optional<std::size_t>(7));
    EXPECT_TRUE(reference == moved);
    EXPECT_FALSE(reference == empty);
    static_assert(sizeof(Optional<std::string&>) == sizeof(std::string*));
    static_assert(!std::is_constructible_v<Optional<const std::string&>, std::string&&>);
}

}  // namespace
}  // namespace tolvan::fundamentals
