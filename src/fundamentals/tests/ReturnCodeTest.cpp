/*
 * Tests how ReturnCode is made from a number and written as text through fmt and streams.
 * toReturnCode refuses numbers that are not in its table, while a static_cast can still create
 * such a value. Formatting that value then throws std::logic_error, except in the raw form.
 */
#include "fundamentals/ReturnCode.h"
#include "fundamentals/Constants.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using tolvan::fundamentals::ReturnCode;
using tolvan::fundamentals::toReturnCode;

// One code with its expected texts, from which the test derives the result of each format form.
struct FormatCase {
    int number;
    std::string name;
    std::string description;
};

class ReturnCodeFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReturnCodeFormatTest, EveryFormWritesNumbersAsNumbers)
{
    const auto code = toReturnCode(static_cast<std::int8_t>(GetParam().number));
    EXPECT_EQ(fmt::format("{}", code), GetParam().name);
    EXPECT_EQ(fmt::format("{:n}", code), GetParam().name);
    // Streams treat std::int8_t as a character type, so the expected text is built from the int to
    // get decimal digits.
    EXPECT_EQ(fmt::format("{:r}", code), std::to_string(GetParam().number));
    EXPECT_EQ(fmt::format("{:d}", code), GetParam().description);
    // For -56 this expects "-56 (Authentication is required.)".
    EXPECT_EQ(fmt::format("{:f}", code), std::to_string(GetParam().number) + " (" + GetParam().description + ")");
    std::ostringstream stream;
    stream << code;
    EXPECT_EQ(stream.str(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnCodeFormatTest,
    ::testing::Values(FormatCase{0, "Successful", "Returned successfully."},
                      FormatCase{-1, "SentMessage",
                                 "Message passed in argument has been sent successfully to another client."},
                      FormatCase{-56, "AuthenticationRequired", "Authentication is required."},
                      FormatCase{-41, "FailedInitializingCore", "Failed to initialize Tolvan"},
                      FormatCase{-37, "TestFailed", "Test failed"},
                      FormatCase{-30, "OSVersionTooLow", "QOV Tolvan does not support this OS version."},
                      FormatCase{-5, "ServiceDisallowRun",
                                 "Client could not start because com.qov.tolvan.ClientService disallowed to run."},
                      FormatCase{1, "UpdatePending", "Update pending"},
                      FormatCase{2, "TerminatedViaSignal", "Terminated via signal"},
                      FormatCase{3, "UpdateNotNeeded", "Update is not needed. Everything is up-to-date."}));

TEST(ReturnCode, EveryCodeOfTheTableConvertsBack)
{
    int codes = 0;
    // The loop variable is an int because a std::int8_t could never exceed 127, and the loop would
    // not end.
    for (int number = -128; number <= 127; ++number) {
        try {
            // A refused number throws before the count goes up, so codes ends as the number of
            // accepted values. Adding or removing a code means changing the 55 below.
            EXPECT_EQ(static_cast<int>(toReturnCode(static_cast<std::int8_t>(number))), number);
            ++codes;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "Unrecognized ReturnCode value: " + std::to_string(number));
        }
    }
    EXPECT_EQ(codes, 55);
}

TEST(ReturnCode, GapsAndOutsideNumbersAreRefused)
{
    // These numbers all fit in std::int8_t, so the cast keeps them and the message must show them
    // unchanged.
    for (const int number : {-38, -29, -28, -26, -15, 4, -100}) {
        try {
            toReturnCode(static_cast<std::int8_t>(number));
            ADD_FAILURE() << number;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "Unrecognized ReturnCode value: " + std::to_string(number));
        }
    }
}

TEST(ReturnCode, NumberThatIsNoCodeFailsExceptInTheRawForm)
{
    // The cast bypasses the check in toReturnCode and gives an enumeration value that has no name.
    const auto notACode = static_cast<ReturnCode>(-38);
    // The raw form needs no name or description, so it works where the other forms throw.
    EXPECT_EQ(fmt::format("{:r}", notACode), "-38");
    // These formats are chosen at run time, so they go through fmt::runtime instead of being
    // checked while compiling.
    for (const char* format : {"{}", "{:n}", "{:d}", "{:f}"}) {
        try {
            (void)fmt::format(fmt::runtime(format), notACode);
            ADD_FAILURE() << format;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Unrecognised conversion of the strong enumeration type ReturnCode(-38) to its weak type "
                      "mapping.");
        }
    }
    std::ostringstream stream;
    EXPECT_THROW(stream << static_cast<ReturnCode>(100), std::logic_error);
}

}  // namespace
