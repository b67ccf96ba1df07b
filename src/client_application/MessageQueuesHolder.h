#pragma once

#include <memory>

namespace tolvan::client_application {

// Keeps the four process-wide message queues registered while it lives: game-data changes (0),
// external-platform import requests (3), metrics JSON objects (2) and disk-size import release keys
// (4), registered in that order and unregistered in the reverse one. The process entry holds the one
// holder from before the log starts until it returns. Main thread.
class MessageQueuesHolder {
public:
    MessageQueuesHolder();
    ~MessageQueuesHolder();
    MessageQueuesHolder(const MessageQueuesHolder&) = delete;
    MessageQueuesHolder& operator=(const MessageQueuesHolder&) = delete;

private:
    struct Guards;
    std::unique_ptr<Guards> m_guards;
};

}  // namespace tolvan::client_application
