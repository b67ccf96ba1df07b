/*
 * Pins the texts that three enumerations are formatted to and, for two of them, the way back from
 * text to value. Values outside the enumerators are made with a cast and must raise a logic_error
 * instead of printing something. The exact error texts are compared, so a change of wording in the
 * conversions breaks these tests.
 */
#include "client_base/FocusState.h"
#include "client_base/FolderType.h"
#include "client_base/GameDataChangedReason.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using namespace tolvan::client_base;
using tolvan::fundamentals::enum_traits::EnumTraits;

TEST(FocusState, TextForms)
{
    EXPECT_EQ(fmt::format("{}", FocusState::Focused), "focused");
    EXPECT_EQ(fmt::format("{}", FocusState::Unfocused), "unfocused");
    std::ostringstream stream;
    stream << FocusState::Unknown;
    EXPECT_EQ(stream.str(), "unknown");
    try {
        (void)fmt::format("{}", static_cast<FocusState>(3));
        // FAIL() records the failure and returns from the test; it throws nothing, so the handler
        // below does not catch it.
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unrecognised conversion of the strong enumeration type FocusState(3) to its weak type mapping.");
    }
}

// The plain format gives the name and "r" the bare number. Parsing neither folds case nor trims,
// so a capital letter or a leading blank is enough for a refusal, and the error repeats the text
// as given.
TEST(FolderType, TextFormsAndExactParsing)
{
    EXPECT_EQ(fmt::format("{}", FolderType::Installation), "installation");
    EXPECT_EQ(fmt::format("{:r}", FolderType::Screenshots), "1");
    EXPECT_EQ(toFolderType("screenshots"), FolderType::Screenshots);
    EXPECT_EQ(toFolderType("installation"), FolderType::Installation);
    for (const char* text : {"Screenshots", " screenshots", ""}) {
        try {
            toFolderType(text);
            // Unlike FAIL(), this does not leave the test, so the remaining texts are still tried.
            ADD_FAILURE() << text;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unrecognized FolderType value: ") + text);
        }
    }
    // Screenshots is 1, and 2 already has no name.
    EXPECT_THROW((void)fmt::format("{}", static_cast<FolderType>(2)), std::logic_error);
}

// Plain and "n" give the name, "r" the number and "f" both, as in "8 (Language)".
TEST(GameDataChangedReason, NamesAndFormats)
{
    EXPECT_EQ(fmt::format("{}", GameDataChangedReason::AvailableOperationsChanged), "AvailableOperationsChanged");
    EXPECT_EQ(fmt::format("{:n}", GameDataChangedReason::GameClosed), "GameClosed");
    EXPECT_EQ(fmt::format("{:f}", GameDataChangedReason::Language), "8 (Language)");
    EXPECT_EQ(fmt::format("{:r}", GameDataChangedReason::ProductOperationResultsChanged), "15");
    // The round trip through the name covers 0 to 30 without a gap; 31 is the first value refused
    // below. A new enumerator at the end needs both numbers raised.
    for (int value = 0; value <= 30; ++value) {
        const auto reason = static_cast<GameDataChangedReason>(value);
        EXPECT_EQ(EnumTraits<GameDataChangedReason>::tryFromValueName(fmt::format("{}", reason)),
                  tolvan::fundamentals::Optional<GameDataChangedReason>(reason));
    }
    try {
        (void)EnumTraits<GameDataChangedReason>::toValueName(static_cast<GameDataChangedReason>(31));
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unrecognised conversion of the strong enumeration type GameDataChangedReason(31) to its weak type "
                  "mapping.");
    }
    std::ostringstream stream;
    stream << GameDataChangedReason::CacheInvalidationHack;
    EXPECT_EQ(stream.str(), "CacheInvalidationHack");
}

}  // namespace
