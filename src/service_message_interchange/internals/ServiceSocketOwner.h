#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::service_message_interchange::internals {

// One socket of a kernel table of TCP sockets ("/proc/net/tcp", "tcp6"): its ends as the table
// prints them ("0100007F:26F9"), its state ("0A" listening), its owner and its inode ("0" for a
// socket no process holds yet).
struct SocketTableRow {
    std::string local;
    std::string remote;
    std::string state;
    std::string uid;
    std::string inode;
};

// The rows of such a table; none when it cannot be read. Lines of another form are left out.
std::vector<SocketTableRow> readSocketTable(const std::string& file);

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
