/*
 * Checks that JsonError keeps its message as given, records a root exception, and can be the error
 * type an empty Optional throws.
 */
#include "json/JsonError.h"

#include "fundamentals/Optional.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tolvan::json {
namespace {

TEST(JsonErrorTest, MessageIsTakenUnchanged)
{
    const JsonError error("Failed to deserialize language");
    EXPECT_EQ(error.message(), "Failed to deserialize language");
    // Only the beginning is compared, because the stack trace after it varies between builds.
    EXPECT_EQ(std::string(error.what()).rfind("Error Message: Failed to deserialize language\n\t\tStack Trace\n", 0),
              0u);

    // The root is recorded twice: its type in rootTypes, its text in what().
    const JsonError withRoot("Failed", std::invalid_argument("not a number"));
    EXPECT_EQ(withRoot.rootTypes().size(), 1u);
    EXPECT_NE(std::string(withRoot.what()).find("\nRoot Exception: not a number\n"), std::string::npos);
}

TEST(JsonErrorTest, EmptyOptionalThrowsIt)
{
    try {
        (void)fundamentals::Optional<int>().value<JsonError>("Failed to deserialize language");
        FAIL() << "no exception";
    } catch (const JsonError& error) {
        EXPECT_EQ(error.message(), "Failed to deserialize language");
    }
}

}  // namespace
}  // namespace tolvan::json
