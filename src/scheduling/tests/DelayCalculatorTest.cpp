/*
 * Feeds a table of bases, bounds, steps and attempt numbers to the geometric and the linear delay
 * calculator, and compares each delay or validation text with its row. The geometric rows count in
 * milliseconds, the linear ones in minutes. One helper builds the calculator a row asks for, and
 * the test decides from the row whether a value or an exception is due.
 */
#include "scheduling/internals/GeometricDelayCalculator.h"
#include "scheduling/internals/LinearDelayCalculator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvan::scheduling::internals {
namespace {

using namespace std::chrono_literals;

struct DelayCalculatorRow {
    bool geometric;
    long long base;
    // An unset bound becomes the smallest or largest value the duration can hold, which leaves
    // that side open.
    std::optional<long long> minimum;
    std::optional<long long> maximum;
    // Unset means the setter is not called, which is how the "must be set" errors are provoked.
    std::optional<double> factorOrIncrement;
    unsigned long long attempt;
    long long expected;  // in the calculator's unit, when no error is expected
    std::string error;   // the validation text, when one is expected
};

long long delayCalculatorResult(const DelayCalculatorRow& row)
{
    if (row.geometric) {
        using Ms = std::chrono::milliseconds;
        GeometricDelayCalculator<Ms> calculator(Ms(row.base), Ms(row.minimum.value_or(Ms::min().count())),
                                                Ms(row.maximum.value_or(Ms::max().count())));
        if (row.factorOrIncrement) {
            calculator.setFactor(*row.factorOrIncrement);
        }
        return calculator.afterAttempt(row.attempt).count();
    }
    using Min = std::chrono::minutes;
    LinearDelayCalculator<Min> calculator(Min(row.base), Min(row.minimum.value_or(Min::min().count())),
                                          Min(row.maximum.value_or(Min::max().count())));
    if (row.factorOrIncrement) {
        // The cast to whole minutes drops a fraction, so linear rows need whole increments.
        calculator.setIncrement(Min(static_cast<long long>(*row.factorOrIncrement)));
    }
    return calculator.afterAttempt(row.attempt).count();
}

TEST(DelayCalculatorTest, Table)
{
    // Linear example: base 5, increment 5, attempt 4 gives 5 + 4 × 5 = 25, while attempt 100 would
    // give 505 and is held at 30. Geometric example: 250 × 4^4 = 64000 is held at 30000; with no
    // maximum, attempt 100 ends at the largest duration instead of overflowing. The first
    // validation row breaks three rules at once (base 0, minimum above maximum, no factor) and so
    // fixes which check speaks first.
    const std::vector<DelayCalculatorRow> rows = {
        // The HTTP retry: 250 ms × 4^attempt up to 30 s.
        {true, 250, {}, 30000, 4.0, 0, 250, ""},
        {true, 250, {}, 30000, 4.0, 1, 1000, ""},
        {true, 250, {}, 30000, 4.0, 2, 4000, ""},
        {true, 250, {}, 30000, 4.0, 3, 16000, ""},
        {true, 250, {}, 30000, 4.0, 4, 30000, ""},
        {true, 250, {}, 30000, 4.0, 100, 30000, ""},
        {true, 250, {}, {}, 4.0, 100, std::chrono::milliseconds::max().count(), ""},
        {true, 100, {}, {}, 1.5, 1, 150, ""},
        {true, 100, 500, 1000, 2.0, 0, 500, ""},
        // The diff-patch retries: 5 min steps up to 15 and 30 min.
        {false, 0, {}, 15, 5, 1, 5, ""},
        {false, 0, {}, 15, 5, 2, 10, ""},
        {false, 0, {}, 15, 5, 3, 15, ""},
        {false, 0, {}, 15, 5, 4, 15, ""},
        {false, 5, {}, 30, 5, 1, 10, ""},
        {false, 5, {}, 30, 5, 4, 25, ""},
        {false, 5, {}, 30, 5, 100, 30, ""},
        {false, 0, {}, {}, 5, 0, 0, ""},
        // Validation, the base class's check first.
        {true, 0, 10, 5, {}, 0, 0, "Min delay (10) cannot be greater than max (5)!"},
        {false, 0, 10, 5, {}, 0, 0, "Min delay (10) cannot be greater than max (5)!"},
        {true, 0, {}, 100, 2.0, 0, 0, "Base delay must be non-zero when calculating a geometric delay!"},
        {true, 250, {}, 100, {}, 0, 0, "Factor must be set when calculating a geometric delay!"},
        {true, 250, {}, 100, 0.0, 0, 0, "Factor must be non-zero when calculating a geometric delay!"},
        {false, 5, {}, 30, {}, 0, 0, "Increment must be set when calculating a linear delay!"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (row.error.empty()) {
            EXPECT_EQ(delayCalculatorResult(row), row.expected) << "row " << index;
            continue;
        }
        try {
            // Construction, setter and calculation all happen inside this call, so the row passes
            // whichever of them throws.
            delayCalculatorResult(row);
            ADD_FAILURE() << "row " << index << " did not throw";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), row.error) << "row " << index;
        }
    }
}

}  // namespace
}  // namespace tolvan::scheduling::internals
