#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/ClientApplicationFailedType.h"

#include <string>

namespace tolvan::metrics::internals {

// An event that needs a signed-in user was raised while nobody was signed in; the context is the
// event's type when known.
class InsightsEventMissingAuthReport : public problem_reports::ClientApplicationFailedType {
public:
    explicit InsightsEventMissingAuthReport(const fundamentals::Optional<std::string>& eventType);
};

}  // namespace tolvan::metrics::internals
