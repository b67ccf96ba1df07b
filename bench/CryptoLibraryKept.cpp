// The benchmarks' main is the benchmark library's: the crypto library is kept, as by every program
// of the client's, while this program loads, before that main and anything of it runs.

#include "security/CryptoLibraryLifetime.h"

namespace {

[[maybe_unused]] const bool cryptoLibraryKept = tolvan::security::keepCryptoLibraryUntilTheProcessEnds();

}  // namespace
