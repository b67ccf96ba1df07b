/*
 * Pins how a Pid prints, compares and hashes: as the plain integer it wraps, so it can stand in
 * log lines and serve as a key of unordered containers.
 */
#include "process_launching/Pid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

namespace tolvan::process_launching {
namespace {

TEST(PidTest, FormatsAsItsIntegerWithIntegerSpecifications)
{
    struct Case {
        Pid pid;
        std::string expected;
    };
    // 4242 is 1092 in hexadecimal (4096 + 146), and the width of 6 puts two spaces before its four
    // digits.
    const Case cases[] = {
        {Pid(4242), "4242|4242|  4242|1092|-7"}, {Pid(0), "0|0|     0|0|-7"}, {Pid(-1), "-1|-1|    -1|-1|-7"}};
    for (const auto& row : cases) {
        std::ostringstream stream;
        stream << row.pid;
        EXPECT_EQ(fmt::format("{}|{}|{:>6}|{:x}|{}", row.pid, stream.str(), row.pid, row.pid, Pid(-7)), row.expected);
    }
}

TEST(PidTest, ComparesAndHashesByValue)
{
    EXPECT_EQ(Pid(12), Pid(12));
    EXPECT_NE(Pid(12), Pid(13));
    EXPECT_LT(Pid(12), Pid(13));
    EXPECT_TRUE(Pid().isNone());
    EXPECT_FALSE(Pid(1).isNone());
    const std::unordered_set<Pid> pids{Pid(1), Pid(2), Pid(1)};
    EXPECT_EQ(pids.size(), 2u);
}

}  // namespace
}  // namespace tolvan::process_launching
