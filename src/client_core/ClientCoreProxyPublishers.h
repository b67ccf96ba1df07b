#pragma once

#include "authentication/UserOnlineState.h"
#include "browser/CefBrowserPublisher.h"
#include "client_core/ClientCorePublishers.h"
#include "communication/ActionPublisher.h"

namespace TolvanClient {

// Every publisher of the client-core proxy in one base, in the order the proxy's parts are built.
// It holds nothing of its own. Main thread only.
class ClientCoreProxyPublishers : public UserDataPublisher,
                                  public tolvan::authentication::UserAuthenticationStatePublisher,
                                  public ProductDetailsPublisher,
                                  public InstallationDataPublisher,
                                  public ClientPagePublisher,
                                  public UserResourceDataPublisher,
                                  public UINotificationPublisher,
                                  public SleepEventsToFrontendPublisher,
                                  public tolvan::browser::CefBrowserPublisher,
                                  public tolvan::communication::ActionPublisher {
public:
    ClientCoreProxyPublishers();
    ~ClientCoreProxyPublishers() override;
};

}  // namespace TolvanClient
