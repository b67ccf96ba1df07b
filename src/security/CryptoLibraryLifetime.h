#pragma once

#include <openssl/crypto.h>

namespace tolvan::security {

// Keeps the state of the crypto and TLS library (OpenSSL) until the process image itself goes,
// instead of the library's own clean-up among the handlers at exit. Qt starts its network threads
// detached and waits for each at most 5 s, so one can still be ending, its thread-local clean-up
// calling into the library, while the main thread runs those handlers: after the library's
// clean-up that call reads freed memory, and a program whose work is done dies of a crash. The
// memory is the process's until it ends either way.
//
// Takes effect only as the library's first initialisation, which decides whether it cleans up at
// exit: each program calls it first in its main, before anything of it can use the library. False
// where the library could not be initialised. In the header, so that the test programs of the
// layers below this one, which link the library but not this layer, call the same.
inline bool keepCryptoLibraryUntilTheProcessEnds()
{
    // The TLS part's clean-up is one of the crypto part's, so the one flag covers both.
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

}  // namespace tolvan::security
