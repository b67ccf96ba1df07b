#pragma once

#include <filesystem>
#include <string>

namespace tolvan::test_support::run_acceptance {

// Notes what the running case waits for now and the log that tells why it may not come. When a
// case runs close to its CTest time-out (TOLVAN_CASE_SECONDS in its environment), a watchdog ends
// the program with the case's name, this wait and the end of that log on standard error, so that
// no case is ended by CTest without a word.
void noteCaseWait(const std::string& what, const std::filesystem::path& log = {});

}  // namespace tolvan::test_support::run_acceptance
