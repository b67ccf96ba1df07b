/*
 * Expands the definition macro with the same base and field list that the header gives the
 * declaration macro.
 */
#include "http/DownloadSpeedChangedAction.h"

#include "communication/ActionVisitor.h"

namespace tolvan::http {

TOLVAN_ACTION_DEFINITION(DownloadSpeedChangedAction, communication::Action, (BytesPerSecond, speed),
                         (bool, bandwidthLimitActive))

}  // namespace tolvan::http
