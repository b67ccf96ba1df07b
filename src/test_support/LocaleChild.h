#pragma once

#include <string>

namespace tolvan::test_support {

// Runs the current test again in a fresh process of this test executable whose locale variables
// (LC_ALL and LANG) name `locale` ("ll_CC.CHARMAP"), with the variable `marker` set, so that state a
// process captures at start (the locale of case mapping) is that locale's. A locale the machine
// lacks is built with localedef into a temporary folder that the child reads its locales from
// (LOCPATH), so no machine needs it installed; where that fails, the test fails naming the
// package of the locale sources. The test checks `isLocaleChild(marker)` to know which side it
// runs on. Returns the child's exit code: 0 when its checks passed, `localeUnavailableExitCode`
// when it found the locale missing, -1 when it could not be started or did not exit.
int runCurrentTestInLocale(const std::string& locale, const std::string& marker);

bool isLocaleChild(const std::string& marker);

inline constexpr int localeUnavailableExitCode = 77;

// Ends the child at once, telling the parent that the locale is not available here.
[[noreturn]] void exitLocaleUnavailable(const std::string& reason);

}  // namespace tolvan::test_support
