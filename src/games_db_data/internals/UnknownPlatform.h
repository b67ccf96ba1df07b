#pragma once

#include "fundamentals/SupportedPlatform.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"

#include <string>

namespace tolvan::games_db_data::internals {

// A games-database answer named a release the client cannot form on this platform: subtype
// "unknown_platform" with the platform and the answer's context as the error text.
class UnknownPlatform : public problem_reports::ExternalIntegrationsFailedType {
public:
    UnknownPlatform(const fundamentals::SupportedPlatform& platform, const std::string& context);
};

}  // namespace tolvan::games_db_data::internals
