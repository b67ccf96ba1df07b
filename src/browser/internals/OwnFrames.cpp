#include "browser/internals/OwnFrames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tolvan::browser::internals {

namespace {

constexpr std::array<std::string_view, 5> ownFrameNames = {"webContent", "externalWindow", "tolvanAccounts",
                                                           "changelogModalContentFrame_1_1",
                                                           "changelogModalContentFrame_1_2"};

bool equalIgnoringAsciiCase(std::string_view left, std::string_view right)
{
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

bool isQovFrame(const std::string& frameName)
{
    if (frameName.empty()) {
        return false;
    }
    return std::any_of(ownFrameNames.begin(), ownFrameNames.end(),
                       [&](std::string_view own) { return equalIgnoringAsciiCase(own, frameName); });
}

}  // namespace tolvan::browser::internals
