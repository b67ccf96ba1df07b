// The benchmarks' main is the benchmark library's: the crypto library is kept, as by every program
// of the client's, while this program loads, before that main and anything of it runs.

#include "security/CryptoLibraryLifetime.h"

namespace {

// No static object of the benchmarks uses the library while the program loads.
[[maybe_unused]] const bool cryptoLibraryKept = (tolvan::security::keepCryptoLibraryUntilTheProcessEnds(), true);

}  // namespace
