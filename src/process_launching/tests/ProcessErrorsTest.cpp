/*
 * Checks the text and the exit code that the two process error types compose from the pieces given
 * to their constructors, and that an error built from another exception remembers that exception's
 * type.
 */
#include "process_launching/ProcessErrors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvan::process_launching {
namespace {

TEST(ProcessErrorsTest, ComposesTheMessagesOfEachForm)
{
    struct Case {
        ProcessError error;
        std::string message;
        std::int32_t exitCode;
    };
    // The sentence about the process comes first, then the exit code if there is one; a reason
    // given with a pid follows on a line of its own. An empty reason adds no line, and a text
    // given without a pid replaces the standard sentence. Pid(0) is still named like any other id.
    const Case cases[] = {
        {ProcessError(7), "Failed performing an operation upon a running process. Which gave the exit code 7.", 7},
        {ProcessError(std::string("x")), "x", ProcessError::noExitCode},
        {ProcessError(std::string("x"), -3), "x Which gave the exit code -3.", -3},
        {ProcessError(Pid(12), "", 1),
         "Failed performing an operation upon the process ID 12. Which gave the exit code 1.", 1},
        {ProcessError(Pid(0), "Failed to launch /bin/x"),
         "Failed performing an operation upon the process ID 0.\nSpecific Reason: Failed to launch /bin/x",
         ProcessError::noExitCode},
        {NonExistentProcessError(), "Failed performing an operation upon a non-existent process.",
         ProcessError::noExitCode},
        {NonExistentProcessError(Pid(12), ""), "The process 12 no longer exists.", ProcessError::noExitCode},
        {NonExistentProcessError(Pid(12), "Will not proceed with process path determination."),
         "The process 12 no longer exists.\nSpecific Reason: Will not proceed with process path determination.",
         ProcessError::noExitCode},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(row.error.message(), row.message);
        EXPECT_EQ(row.error.exitCode(), row.exitCode) << row.message;
        EXPECT_EQ(row.error.hasExitCode(), row.exitCode != ProcessError::noExitCode) << row.message;
    }
}

TEST(ProcessErrorsTest, KeepsTheRootException)
{
    const ProcessError error("Launching user process failed: boom", std::runtime_error("boom"));
    EXPECT_EQ(error.message(), "Launching user process failed: boom");
    ASSERT_EQ(error.rootTypes().size(), 1u);
    EXPECT_EQ(error.rootTypes().front(), std::type_index(typeid(std::runtime_error)));
    // With a root exception the given text stands alone: neither a standard sentence nor the
    // root's own "root" is added to "gone".
    const NonExistentProcessError gone("gone", std::runtime_error("root"));
    EXPECT_EQ(gone.message(), "gone");
    EXPECT_FALSE(gone.hasExitCode());
}

}  // namespace
}  // namespace tolvan::process_launching
