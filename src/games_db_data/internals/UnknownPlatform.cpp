/*
 * Builds the problem report by passing the fixed subtype, the platform and the context to the base
 * class, and leaves the remaining optional arguments empty.
 */
#include "games_db_data/internals/UnknownPlatform.h"

namespace tolvan::games_db_data::internals {

UnknownPlatform::UnknownPlatform(const fundamentals::SupportedPlatform& platform, const std::string& context)
    : ExternalIntegrationsFailedType("unknown_platform", platform, context, fundamentals::nullOpt,
                                     fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                     fundamentals::nullOpt)
{
}

}  // namespace tolvan::games_db_data::internals
