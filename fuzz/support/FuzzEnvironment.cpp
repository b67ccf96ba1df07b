#include "FuzzEnvironment.h"

#include "security/CryptoLibraryLifetime.h"
#include "test_support/IsolatedEnvironment.h"

#include <cstdlib>

namespace tolvan::fuzzing {
namespace {

constexpr const char* isolatedRootVariable = "TOLVAN_FUZZ_ROOT";

}  // namespace

void enterIsolatedEnvironment(char** argv)
{
    // The child that runs the inputs returns below, before the isolated environment's own call.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    if (std::getenv(isolatedRootVariable) != nullptr) {
        return;
    }
    std::exit(test_support::runWithIsolatedEnvironment(argv, isolatedRootVariable, [] { return 0; }));
}

std::string isolatedRoot()
{
    const char* root = std::getenv(isolatedRootVariable);
    return root != nullptr ? std::string(root) : std::string();
}

}  // namespace tolvan::fuzzing
