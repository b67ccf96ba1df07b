#include "test_support/local_services/tests/acceptance/StopBound.h"

#include "test_support/StopAccount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tolvan::test_support::run_acceptance {

StopWatch::StopWatch(RunRoot& root)
    : asked(std::chrono::steady_clock::now()), m_root(root), m_fromLine(root.logLineCount()),
      m_slowness(root.interactiveClient()->pid(), SlownessOf::Process)
{
    // The span begins where the watch's reads do.
    asked = m_slowness.mark();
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
    // For comparison only: the wall time less the client's longest waits for a processor, which a
    // hang of one thread beside another that the machine holds back passes for the machine's.
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked);
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(m_slowness.inMachineTime(asked, ended));
    const std::string compared =
        "The stop's wall time: " + std::to_string(wall.count()) +
        " ms, less the client's threads' longest waits for a processor: " + std::to_string(whole.count()) + " ms\n";
    EXPECT_TRUE(account.faults.empty()) << "The stop's lines fail it:\n"
                                        << faults << "The stop's account:\n"
                                        << account.text << compared;
    EXPECT_LT(account.counted, bound) << "The stop's account:\n" << account.text << compared;
    return account.counted;
}

}  // namespace tolvan::test_support::run_acceptance
