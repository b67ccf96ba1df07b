#pragma once

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// Requests the friends' activity for the pages; the pages of this client ask for none yet.
class ActivityRequestScheduler {
public:
    ActivityRequestScheduler(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor)
        : m_sender(sender), m_executor(executor)
    {
    }

private:
    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
};

}  // namespace tolvan::user_library
