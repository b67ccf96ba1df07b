#include "test_support/Streamed.h"
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/StringAlgorithms.h"
#include "process_launching/ProcessEnvironment.h"
#include "process_launching/StartInfo.h"

namespace tolvan::process_launching {
namespace {

using test_support::streamed;

TEST(ProcessTypesTest, EnumerationsFormatTheirNamesNumbersAndFullForms)
{
    EXPECT_EQ(fmt::format("{}|{:n}|{:r}|{:f}", ElevationMode::DontChange, ElevationMode::Elevate,
                          ElevationMode::Deelevate, ElevationMode::DontChange),
              "DontChange|Elevate|3|2 (DontChange)");
    EXPECT_EQ(fmt::format("{}|{}", ElevationMode::ElevateAllowSystemImpersonation, ProcessType::MsiInstaller),
              "ElevateAllowSystemImpersonation|MSI Installer");
    EXPECT_EQ(streamed(ElevationMode::Elevate), "Elevate");
    EXPECT_EQ(streamed(SuccessRanges::Zero | SuccessRanges::GreaterThanZero), "Zero|GreaterThanZero");

    struct Case {
        std::uint32_t bits;
        std::string name;
    };
    const Case ranges[] = {{1, "LessThanZero"},
                           {2, "Zero"},
                           {4, "GreaterThanZero"},
                           {5, "LessThanZero|GreaterThanZero"},
                           {7, "LessThanZero|Zero|GreaterThanZero"},
                           {0, "None"},
                           {8, "None"},
                           {10, "Zero"}};
    for (const auto& row : ranges) {
        const auto value = static_cast<SuccessRanges>(row.bits);
        EXPECT_EQ(fmt::format("{}", value), row.name) << row.bits;
        EXPECT_EQ(fmt::format("{:f}", value), fmt::format("{} ({})", row.bits, row.name));
    }
    using Traits = fundamentals::enum_traits::EnumTraits<SuccessRanges>;
    EXPECT_EQ(Traits::tryFromValueName("LessThanZero|GreaterThanZero").value(), static_cast<SuccessRanges>(5));
    EXPECT_EQ(Traits::tryFromValueName("None").value(), SuccessRanges::None);
    EXPECT_FALSE(Traits::tryFromValueName("Zero|").hasValue());
}

TEST(ProcessTypesTest, NumbersOutsideTheTablesAreRefused)
{
    const auto messageOf = [](auto value) {
        try {
            (void)fmt::format("{}", value);
        } catch (const std::logic_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(messageOf(static_cast<ElevationMode>(9)),
              "Unrecognised conversion of the strong enumeration type ElevationMode(9) to its weak type mapping.");
    EXPECT_EQ(messageOf(static_cast<ProcessType>(-1)),
              "Unrecognised conversion of the strong enumeration type ProcessType(-1) to its weak type mapping.");
    EXPECT_EQ(fmt::format("{:r}", static_cast<ElevationMode>(9)), "9");
}

TEST(ProcessTypesTest, ExitCodesAreJudgedAgainstTheSuccessRanges)
{
    struct Case {
        SuccessRanges ranges;
        std::int32_t code;
        bool success;
    };
    const Case cases[] = {
        {SuccessRanges::Zero, 0, true},
        {SuccessRanges::Zero, 1, false},
        {SuccessRanges::Zero, -1, false},
        {SuccessRanges::GreaterThanZero, 1, true},
        {SuccessRanges::GreaterThanZero, 0, false},
        {SuccessRanges::LessThanZero, -128, true},
        {SuccessRanges::LessThanZero, 0, false},
        {SuccessRanges::Zero | SuccessRanges::GreaterThanZero, 255, true},
        {SuccessRanges::Zero | SuccessRanges::GreaterThanZero, -1, false},
        {static_cast<SuccessRanges>(7), -44, true},
        {static_cast<SuccessRanges>(7), 0, true},
        {SuccessRanges::None, 0, false},
        {SuccessRanges::None, 1, false},
        {SuccessRanges::None, -1, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(isSuccessfulExitCode(row.ranges, row.code), row.success) << row.ranges << " " << row.code;
    }
}

TEST(ProcessTypesTest, StartInfoTextMasksHiddenAndSensitiveArguments)
{
    StartInfo info;
    info.command = "/games/Game/start";
    EXPECT_EQ(info.toString(),
              "Command: /games/Game/start, Initial Directory: , Elevation Mode: DontChange, Arguments: "
              "{  }, Success Range: Zero.");

    info.initialDirectory = "/games/Game";
    info.elevationMode = ElevationMode::Elevate;
    info.successRanges = SuccessRanges::Zero | SuccessRanges::GreaterThanZero;
    info.arguments = {ProcessArgument("abcdefghij", true),
                      ProcessArgument("--refresh_token=abcdefghijkl"),
                      ProcessArgument("-Password=abcd"),
                      ProcessArgument("--mode=fast"),
                      ProcessArgument("---token=abcdefgh"),
                      ProcessArgument("token=abcdefgh"),
                      ProcessArgument("")};
    EXPECT_EQ(info.toString(), "Command: /games/Game/start, Initial Directory: /games/Game, Elevation Mode: Elevate, "
                               "Arguments: { ab...ij --refresh_token=abc… -Password=<set> --mode=fast "
                               "---token=abcdefgh token=abcdefgh  }, Success Range: Zero|GreaterThanZero.");
    // The process itself always receives the real texts.
    EXPECT_EQ(toStringVector(info.arguments),
              (std::vector<std::string>{"abcdefghij", "--refresh_token=abcdefghijkl", "-Password=abcd", "--mode=fast",
                                        "---token=abcdefgh", "token=abcdefgh", ""}));
    EXPECT_EQ(streamed(info.arguments[0]), "ab...ij");
    EXPECT_EQ(fundamentals::string_algorithms::toString(std::vector<ProcessArgument>{}), "");
}

TEST(ProcessTypesTest, ArgumentListFunctions)
{
    EXPECT_EQ(toUnobfuscatedString({}, ", "), "");
    EXPECT_EQ(toUnobfuscatedString({ProcessArgument("a", true), ProcessArgument("b")}, ", "), "a, b");
    EXPECT_EQ(toProcessArguments({"x", "y"}),
              (std::vector<ProcessArgument>{ProcessArgument("x"), ProcessArgument("y")}));
    const auto prefixed = prefixArgumentsWithExecutable(file_system::Path("/a b/c"), toProcessArguments({"x", "y"}));
    EXPECT_EQ(prefixed, (std::vector<ProcessArgument>{ProcessArgument("\"/a b/c\""), ProcessArgument("x"),
                                                      ProcessArgument("y")}));
    EXPECT_FALSE(prefixed.front().obfuscated);
    const ProcessArgument empty;
    EXPECT_TRUE(empty.text.empty());
    EXPECT_FALSE(empty.obfuscated);
}

TEST(ProcessTypesTest, ProcessEnvironmentIsNotAvailable)
{
    try {
        ProcessEnvironment environment;
        ADD_FAILURE() << "constructed";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "ProcessEnvironment is not implemented on target platform.");
    }
}

}  // namespace
}  // namespace tolvan::process_launching
