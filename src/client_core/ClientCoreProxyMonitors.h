#pragma once

#include "communication/ActionMonitor.h"
#include "ui/AutoUpdateSettingMonitor.h"
#include "ui/PerProductSettingMonitor.h"
#include "ui/UiEventsMonitor.h"

namespace TolvanClient {

// The proxy's ways in from the pages and the action bus: page requests, the per-product switches
// (automatic updates among them) and every published action. Main thread.
class ClientCoreProxyMonitors : public tolvan::ui::UiEventsMonitor,
                                public tolvan::ui::PerProductSettingMonitor,
                                public tolvan::ui::AutoUpdateSettingMonitor,
                                public tolvan::communication::ActionMonitor {};

}  // namespace TolvanClient
