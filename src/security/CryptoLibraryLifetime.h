#pragma once

#include <openssl/crypto.h>

namespace tolvan::security {

// Keeps the state of the crypto and TLS library (OpenSSL) until the process image itself goes,
// instead of the library's own clean-up among the handlers at exit, which assumes that every
// thread that used the library has ended. Qt's threads are detached: a wait for one ends when Qt
// is done with it, before the thread's thread-local clean-up, which calls into the library, has
// run, and past its 5 s Qt's network manager leaves its thread running. So a thread can still be
// ending while the main thread runs those handlers, on any exit after Qt's network used the
// library: after the library's clean-up that call reads freed memory, and a program whose work is
// done dies of a crash. The memory is the process's until it ends either way.
//
// Takes effect only as the library's first initialisation, which decides once whether it cleans
// up at exit: each program calls it first in its main, before anything of it can use the library;
// a later call changes nothing. In the header, so that the test programs of the layers below this
// one, which link the library but not this layer, call the same.
inline void keepCryptoLibraryUntilTheProcessEnds()
{
    // The TLS part's clean-up is one of the crypto part's, so the one flag covers both.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace tolvan::security
