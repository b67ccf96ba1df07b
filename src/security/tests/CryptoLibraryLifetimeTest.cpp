#include "security/CryptoLibraryLifetime.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvan::security {
namespace {

constexpr const char* lateDigestOutput = "TOLVAN_CRYPTO_LATE_DIGEST";

// What a thread that ends while the program exits does with the library: a SHA-256 digest, here
// written to the file the environment names, or what failed.
void digestInALateThread()
{
    std::string result = "no digest";
    std::thread late([&result] {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        const std::string_view text = "abc";
        if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1) {
            result.clear();
            for (unsigned int index = 0; index < length; ++index) {
                std::array<char, 3> hex{};
                std::snprintf(hex.data(), hex.size(), "%02x", digest[index]);
                result += hex.data();
            }
        }
    });
    late.join();
    std::ofstream(std::getenv(lateDigestOutput)) << result;
}

// In the child run of the case below the handler is set while the program loads, before its main
// initialises the library: it runs after any clean-up the library set up then or later, as the end
// of a thread Qt left does after the library's.
[[maybe_unused]] const bool lateDigestSet =
    std::getenv(lateDigestOutput) != nullptr && std::atexit(digestInALateThread) == 0;

// The child of the case below; in a run of its own it does nothing.
TEST(CryptoLibraryLifetimeFreshProcess, UsesTheLibrary)
{
    if (std::getenv(lateDigestOutput) == nullptr) {
        return;
    }
    ASSERT_TRUE(lateDigestSet);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest("x", 1, digest.data(), &length, EVP_sha256(), nullptr), 1);
}

// A test program's main keeps the library as the client's does: a thread that uses it after the
// handlers at exit still has it.
TEST(CryptoLibraryLifetimeTest, AThreadEndingAfterTheHandlersAtExitStillHasTheLibrary)
{
    const test_support::TemporaryDirectory directory;
    const auto output = directory / "digest.txt";
    const std::string filter = "--gtest_filter=CryptoLibraryLifetimeFreshProcess.*";
    std::vector<char*> arguments{const_cast<char*>("tolvan_security_tests"), const_cast<char*>(filter.c_str()),
                                 nullptr};
    const std::string out = std::string(lateDigestOutput) + "=" + output.string();
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.push_back(*variable);
    }
    environment.push_back(const_cast<char*>(out.c_str()));
    environment.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments.data(), environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    EXPECT_EQ(text.str(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tolvan::security
