#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::service_message_interchange::internals {

// The owners of the sockets that may serve this process's loopback connection from `ownPort` to
// 127.0.0.1:`port`, as the kernel's tables of TCP sockets (the "tcp" and "tcp6" files in `tables`)
// name them: every socket listening on the port at 127.0.0.1 or at any address, and the peer's own
// end of the connection once a process accepted it (before that the kernel names no owner of it,
// and the listener's is the one that counts). Empty when the tables hold none of them.
std::vector<uid_t> loopbackServerOwners(std::uint16_t port, std::uint16_t ownPort,
                                        const std::string& tables = "/proc/net");

// "name (uid)", or the number alone for a user the system does not name.
std::string describeUser(uid_t uid);

}  // namespace tolvan::service_message_interchange::internals
