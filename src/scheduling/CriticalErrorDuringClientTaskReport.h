/*
 * Declares a problem report that adds a fixed name and a failed task's values to its base type,
 * and no data of its own.
 */
#pragma once

#include "problem_reports/ClientApplicationFailedType.h"

namespace tolvan::scheduling {

// "critical_error_during_client_task": a task whose work failed.
class CriticalErrorDuringClientTaskReport : public problem_reports::ClientApplicationFailedType {
public:
    static const std::string name;

    // An unset releaseKey stands for a task without a product.
    CriticalErrorDuringClientTaskReport(fundamentals::Optional<std::string> message, std::string errorName,
                                        std::string taskName, std::string subSystemName,
                                        fundamentals::Optional<fundamentals::GameReleaseKey> releaseKey);
};

}  // namespace tolvan::scheduling
