#include "updater_metadata/internals/LaunchingUpdaterFailedReport.h"

namespace tolvan::updater_metadata::internals {

LaunchingUpdaterFailedReport::LaunchingUpdaterFailedReport(const std::string& errorText,
                                                           const std::string& failureReason)
    : ClientSelfUpdateFailedType("launching_updater_failed", errorText, fundamentals::nullOpt, fundamentals::nullOpt,
                                 fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                 fundamentals::nullOpt, fundamentals::nullOpt, failureReason, fundamentals::nullOpt)
{
}

}  // namespace tolvan::updater_metadata::internals
