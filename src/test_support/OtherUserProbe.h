#pragma once

#include <sys/types.h>

#include <string>

namespace tolvan::test_support {

// A program of a second local user that tries a listener of this one: a real child process
// (setpriv drops it to uid and gid 1001 without groups, which needs the superuser) connects, writes
// the bytes given and tells what came back.
inline constexpr uid_t otherLocalUser = 1001;

// Whether this machine lets the test act as the second user; says so on the output when not.
bool otherLocalUserAvailable();

enum class OtherUserProbeKind {
    // A Unix stream socket at a path.
    UnixSocket,
    // Plain TCP to "address:port".
    Tcp,
    // TLS to "address:port" (the certificate unchecked: what counts is whether anything answers).
    Tls,
};

// "closed" when the listener closed the connection without a byte (or reset it, or refused the
// TLS handshake by closing), "answered N" for N bytes it sent, "unreachable: …" when the
// connection could not be made, "silent" when nothing came before the probe's own bound of
// 20 seconds, which only a listener that neither answers nor closes reaches.
std::string probeAsOtherUser(OtherUserProbeKind kind, const std::string& where, const std::string& bytes = {});

}  // namespace tolvan::test_support
