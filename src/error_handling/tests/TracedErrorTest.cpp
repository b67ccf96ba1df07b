/*
 * Checks the layout of what() for an error without a root and for one with a standard root, and
 * that the root's type is recorded while the short message leaves the root out.
 */
#include "error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeindex>

namespace tolvan::error_handling {
namespace {

TEST(TracedErrorTest, TextWithoutRootHasHeaderTraceAndMarker)
{
    const TracedError error("x");
    const std::string text = error.what();
    // rfind with position 0 matches only at the start. Head and tail are tested apart because the
    // frame lines between them vary.
    EXPECT_EQ(text.rfind("Error Message: x\n\t\tStack Trace\n", 0), 0u) << text;
    EXPECT_EQ(text.find("Root Exception"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\t\t-----\n")) << text;
    EXPECT_TRUE(error.rootTypes().empty());
}

TEST(TracedErrorTest, StandardRootIsNamedAndTyped)
{
    const TracedError error("outer", std::runtime_error("inner"));
    EXPECT_NE(std::string(error.what()).find("Error Message: outer\nRoot Exception: inner\n\t\tStack Trace\n"),
              std::string::npos);
    ASSERT_EQ(error.rootTypes().size(), 1u);
    EXPECT_EQ(error.rootTypes()[0], std::type_index(typeid(std::runtime_error)));
    EXPECT_EQ(shortErrorMessage(error), "outer");
}

}  // namespace
}  // namespace tolvan::error_handling
