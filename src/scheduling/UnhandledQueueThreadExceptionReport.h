#pragma once

#include "problem_reports/ClientApplicationFailedType.h"

namespace tolvan::scheduling {

// "unhandled_queue_thread_exception": an exception that a queue thread caught.
class UnhandledQueueThreadExceptionReport : public problem_reports::ClientApplicationFailedType {
public:
    static const std::string name;

    UnhandledQueueThreadExceptionReport(std::string exceptionText, fundamentals::Optional<std::string> threadName);
};

}  // namespace tolvan::scheduling
