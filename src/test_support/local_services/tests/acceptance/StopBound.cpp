#include "test_support/local_services/tests/acceptance/StopBound.h"

#include "test_support/StopAccount.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::test_support::run_acceptance {

StopWatch::StopWatch(RunRoot& root)
    : asked(std::chrono::steady_clock::now()), m_root(root), m_fromLine(root.logLineCount()),
      m_slowness(root.interactiveClient()->pid(), SlownessOf::Process)
{
}

std::chrono::milliseconds StopWatch::expectWithinBound(std::chrono::milliseconds bound)
{
    const auto ended = std::chrono::steady_clock::now();
    const std::string log = m_root.logText();
    const StopAccount account = accountForTheStop(log, m_fromLine, m_slowness, asked, ended);
    std::string faults;
    for (const std::string& fault : account.faults) {
        faults += "  " + fault + "\n";
    }
    EXPECT_TRUE(account.faults.empty()) << "The stop's lines fail it:\n"
                                        << faults << "The stop's account:\n"
                                        << account.text;
    EXPECT_LT(account.counted, bound) << "The stop's account:\n" << account.text;
    return account.counted;
}

}  // namespace tolvan::test_support::run_acceptance
