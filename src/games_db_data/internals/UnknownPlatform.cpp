#include "games_db_data/internals/UnknownPlatform.h"

namespace tolvan::games_db_data::internals {
namespace {

problem_reports::ExternalIntegrationsFailure unknownPlatformFailure(const fundamentals::SupportedPlatform& platform,
                                                                    const std::string& context)
{
    problem_reports::ExternalIntegrationsFailure failure;
    failure.platform = platform.str();
    failure.errorMessage = context;
    return failure;
}

}  // namespace

UnknownPlatform::UnknownPlatform(const fundamentals::SupportedPlatform& platform, const std::string& context)
    : ExternalIntegrationsFailedType("unknown_platform", unknownPlatformFailure(platform, context))
{
}

}  // namespace tolvan::games_db_data::internals
