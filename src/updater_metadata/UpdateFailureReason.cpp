#include "updater_metadata/UpdateFailureReason.h"

namespace tolvan::updater_metadata {

UpdateFailureReason fromProcessReturnCode(fundamentals::ReturnCode code)
{
    using fundamentals::ReturnCode;
    switch (code) {
    case ReturnCode::FailedMovingFiles:
        return UpdateFailureReason::Disk;
    case ReturnCode::FailedDownloadingFiles:
    case ReturnCode::FailedDownloadMetadata:
        return UpdateFailureReason::Network;
    default:
        return UpdateFailureReason::Other;
    }
}

}  // namespace tolvan::updater_metadata
