#include "authentication/OnlineState.h"
#include "experiments/Experiment.h"
#include "http/BytesPerSecond.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

namespace tolvan {
namespace {

TEST(BytesPerSecondTest, ComputesWithWholeBytesAndReadsAsARate)
{
    const http::BytesPerSecond rate(1000);
    EXPECT_EQ((rate + http::BytesPerSecond(24)).bytesPs(), 1024U);
    EXPECT_EQ((rate - http::BytesPerSecond(1)).bytesPs(), 999U);
    EXPECT_EQ((rate * 3).bytesPs(), 3000U);
    EXPECT_EQ((rate / 3).bytesPs(), 333U);
    http::BytesPerSecond total;
    total += rate;
    EXPECT_EQ(total, rate);

    EXPECT_EQ(fmt::format("{}", rate), "1000 bytes/s");
    std::ostringstream stream;
    stream << rate;
    EXPECT_EQ(stream.str(), "1000 bytes/s");
}

TEST(OnlineStateTest, NamesItsValuesFrom821)
{
    using authentication::OnlineState;
    EXPECT_EQ(fmt::format("{}", OnlineState::AuthorizedOffline), "AuthorizedOffline");
    EXPECT_EQ(fmt::format("{:r}", OnlineState::Undefined), "821");
    EXPECT_TRUE(authentication::isLoggedIn(OnlineState::Online));
    EXPECT_TRUE(authentication::isLoggedIn(OnlineState::AuthorizedOffline));
    EXPECT_FALSE(authentication::isLoggedIn(OnlineState::Offline));
    EXPECT_FALSE(authentication::isLoggedIn(OnlineState::Anonymous));
    try {
        fundamentals::enum_traits::EnumTraits<OnlineState>::toValueName(static_cast<OnlineState>(3));
        ADD_FAILURE() << "3 is no online state";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type OnlineState(3) to its weak type mapping.");
    }
}

TEST(ExperimentTest, ValidatesItsVariantsAndComparesEveryField)
{
    using experiments::Experiment;
    using experiments::ExperimentId;
    const Experiment decided(ExperimentId("colour"), 3, 2U);
    const Experiment open(ExperimentId("colour"), 3, {});
    EXPECT_EQ(decided, Experiment(ExperimentId("colour"), 3, 2U));
    EXPECT_NE(decided, open);
    EXPECT_EQ(fmt::format("{}", decided), "Experiment ID='colour', variant count=3, final variant=2");
    EXPECT_EQ(open.text(), "Experiment ID='colour', variant count=3, final variant=none");

    try {
        Experiment(ExperimentId("x"), 1, {});
        ADD_FAILURE();
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(std::string(error.what()).find("Experiment variant count is below the minimum: 1 < 2"),
                  std::string::npos);
    }
    try {
        Experiment(ExperimentId("x"), 2, 2U);
        ADD_FAILURE();
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("The final experiment variant is greater or equal to the variant count: 2 >= 2"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace tolvan
