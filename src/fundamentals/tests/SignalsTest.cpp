/*
 * Tests the signals that ask running work to stop or wait, and the text forms of their reasons.
 * AbortSignal carries one reason at a time, PauseSignal is a plain on-off flag, and PauseState
 * holds a set of reasons and is set while the set is not empty. Reasons without a name raise
 * std::logic_error when written as text.
 */
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/PauseState.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvan::fundamentals {
namespace {

TEST(AbortSignalTest, RaiseReplaceAndReset)
{
    AbortSignal abort;
    EXPECT_FALSE(abort);
    EXPECT_EQ(abort.reason(), AbortReason::None);

    abort.signal(AbortReason::AuthLost);
    EXPECT_TRUE(abort);
    EXPECT_EQ(abort.reason(), AbortReason::AuthLost);

    // No reset is needed in between: the newer reason replaces the older one.
    abort.signal(AbortReason::ClientShutdown);
    EXPECT_TRUE(abort);
    EXPECT_EQ(abort.reason(), AbortReason::ClientShutdown);

    abort.reset();
    EXPECT_FALSE(abort);
    EXPECT_EQ(abort.reason(), AbortReason::None);

    // A reset signal can be raised again, with no trace of the earlier reasons.
    abort.signal(AbortReason::UserRequestedDelete);
    EXPECT_TRUE(abort);
    EXPECT_EQ(abort.reason(), AbortReason::UserRequestedDelete);
}

TEST(AbortSignalTest, RaisedOnOneThreadIsSeenOnAnother)
{
    AbortSignal abort;
    std::thread raiser([&abort] { abort.signal(AbortReason::ProductUninstalled); });
    // Joining puts the other thread's write before the reads below, so the result does not depend
    // on timing.
    raiser.join();
    EXPECT_TRUE(abort);
    EXPECT_EQ(abort.reason(), AbortReason::ProductUninstalled);
}

TEST(AbortSignalTest, SharedSignalsAreNeitherRaisedNorPaused)
{
    // These are static objects shared across the process, so the test reads them without changing
    // them.
    EXPECT_FALSE(AbortSignal::nonAbortable_);
    EXPECT_EQ(AbortSignal::nonAbortable_.reason(), AbortReason::None);
    EXPECT_FALSE(PauseSignal::nonPauseable_);
}

TEST(AbortReasonTest, TextFormsAreTheValueNames)
{
    const std::pair<AbortReason, const char*> rows[] = {
        {AbortReason::None, "None"},
        {AbortReason::ClientShutdown, "ClientShutdown"},
        {AbortReason::UserRequestedSuspend, "UserRequestedSuspend"},
        {AbortReason::UserRequestedDelete, "UserRequestedDelete"},
        {AbortReason::AuthLost, "AuthLost"},
        {AbortReason::ProductUninstalled, "ProductUninstalled"},
    };
    for (const auto& [reason, name] : rows) {
        EXPECT_EQ(fmt::format("{}", reason), name);
        std::ostringstream stream;
        stream << reason;
        EXPECT_EQ(stream.str(), name);
    }
    // Pins the number behind AuthLost, so renumbering the enumeration makes this fail.
    EXPECT_EQ(fmt::format("{}", static_cast<AbortReason>(4)), "AuthLost");
}

TEST(AbortReasonTest, UnknownNumberIsALogicError)
{
    try {
        (void)fmt::format("{}", static_cast<AbortReason>(6));
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type AbortReason(6) to its weak type mapping.");
    }
    std::ostringstream stream;
    // Streaming has to fail the same way as fmt, here for a negative number.
    EXPECT_THROW(stream << static_cast<AbortReason>(-1), std::logic_error);
}

TEST(AbortReasonTest, FormatSpecificationIsRefused)
{
    // fmt::runtime delays the check of the format string to run time, where the refusal can be
    // caught as an exception.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:n}"), AbortReason::None), fmt::format_error);
}

TEST(PauseReasonTest, TextFormsAreTheValueNames)
{
    const std::pair<PauseReason, const char*> rows[] = {
        {PauseReason::RequestedByUser, "RequestedByUser"},
        {PauseReason::ConnectionProblem, "ConnectionProblem"},
        {PauseReason::GameLaunched, "GameLaunched"},
    };
    for (const auto& [reason, name] : rows) {
        // The direct lookup and fmt must agree on the name.
        EXPECT_EQ(enum_traits::EnumTraits<PauseReason>::toValueName(reason), name);
        EXPECT_EQ(fmt::format("{}", reason), name);
    }
    try {
        (void)enum_traits::EnumTraits<PauseReason>::toValueName(static_cast<PauseReason>(3));
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type PauseReason(3) to its weak type mapping.");
    }
}

TEST(PauseSignalTest, PauseAndUnpauseRepeatedly)
{
    PauseSignal pause;
    EXPECT_FALSE(pause);
    pause.pause();
    // Pauses are not counted: one unpause undoes both.
    pause.pause();
    EXPECT_TRUE(pause);
    pause.unpause();
    EXPECT_FALSE(pause);
    // Unpausing when nothing is paused has no effect.
    pause.unpause();
    EXPECT_FALSE(pause);
}

TEST(PauseStateTest, SetWhileAnyReasonIsInForce)
{
    PauseState state;
    EXPECT_FALSE(state.isSet());
    state.insert(PauseReason::GameLaunched);
    state.insert(PauseReason::RequestedByUser);
    // Inserting a reason that is already there changes nothing, so the size below is 2 and not 3.
    state.insert(PauseReason::GameLaunched);
    EXPECT_TRUE(state.isSet());
    EXPECT_EQ(state.size(), 2u);
    // GameLaunched was inserted first, so the order seen here is not that of insertion.
    EXPECT_EQ(*state.begin(), PauseReason::RequestedByUser);

    // Taken before the erasures, the copy keeps its own two reasons while state loses them.
    const PauseState copy(state);
    state.erase(PauseReason::GameLaunched);
    // One reason is still in force, so removing the other must not lift the pause.
    EXPECT_TRUE(state.isSet());
    state.erase(PauseReason::RequestedByUser);
    EXPECT_FALSE(state.isSet());
    EXPECT_TRUE(copy.isSet());
    EXPECT_EQ(copy.size(), 2u);
}

}  // namespace
}  // namespace tolvan::fundamentals
