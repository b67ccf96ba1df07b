/*
 * Checks the shortened form of a secret against a table of inputs, including an empty one and one
 * of multi-byte characters.
 */
#include "logging/SecretMask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::logging::obfuscation {
namespace {

TEST(SecretMaskTest, ShowsAtMostTheFirstFourCharacters)
{
    // Lengths count bytes: 15 / 4 keeps 3, and five two-byte characters make 10 bytes, which keeps
    // 2, exactly one character.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "…"},
        {"abc", "…"},
        {"abcd", "a…"},
        {"abcdefgh", "ab…"},
        {"abcdefghijklmno", "abc…"},
        {"abcdefghijklmnop", "abcd…"},
        {std::string(500, 'x'), "xxxx…"},
        // Never half a character.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9…"},
    };
    for (const auto& [secret, expected] : rows) {
        EXPECT_EQ(maskSecret(secret), expected) << secret;
    }
}

}  // namespace
}  // namespace tolvan::logging::obfuscation
