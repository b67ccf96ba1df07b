#include "fundamentals/DynamicCast.h"

#include "fundamentals/BadCast.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace tolvan::fundamentals {
namespace {

struct Shape {
    virtual ~Shape() = default;
};
struct Circle : Shape {
    int radius = 3;
};
struct Ring : Circle {};
struct Square : Shape {};

std::string expectedMessage()
{
    return std::string("Failed to dynamic cast type '") + typeid(Shape).name() + "' to '" + typeid(Circle).name() +
           "'.";
}

TEST(DynamicCastTest, GivesTheOwnedObjectAsTheDerivedTypeAndKeepsOwnership)
{
    std::unique_ptr<Shape> shape = std::make_unique<Circle>();
    Circle& circle = dynamicCast<Circle>(shape);
    circle.radius = 7;
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(&circle, shape.get());

    const std::unique_ptr<Shape>& constant = shape;
    const Circle& same = dynamicCast<Circle>(constant);
    EXPECT_EQ(same.radius, 7);
}

TEST(DynamicCastTest, AcceptsAnObjectOfAClassDerivedFromTheRequestedOne)
{
    const std::unique_ptr<Shape> shape = std::make_unique<Ring>();
    EXPECT_EQ(&dynamicCast<Circle>(shape), shape.get());
}

TEST(DynamicCastTest, WrongTypeAndEmptyPointerThrowTheSameMessageNamingTheStaticTypes)
{
    std::unique_ptr<Shape> square = std::make_unique<Square>();
    std::unique_ptr<Shape> empty;
    const std::unique_ptr<Shape>& constantEmpty = empty;

    for (const auto& attempt : {
             std::function<void()>([&] { dynamicCast<Circle>(square); }),
             std::function<void()>([&] { dynamicCast<Circle>(empty); }),
             std::function<void()>([&] { dynamicCast<Circle>(constantEmpty); }),
         }) {
        try {
            attempt();
            FAIL() << "no BadCast thrown";
        } catch (const BadCast& error) {
            EXPECT_EQ(error.message(), expectedMessage());
            // The held object's own type never appears.
            EXPECT_EQ(std::string(error.what()).find(typeid(Square).name()), std::string::npos);
        }
    }
    EXPECT_NE(square, nullptr);
}

}  // namespace
}  // namespace tolvan::fundamentals
