#pragma once

#include <string>

namespace tolvan::service_message_interchange {

// The client side of the privileged client service. The service is never installed on this
// platform, so every request is skipped with a warning. Stateless; any thread.
class ClientServiceInterface {
public:
    ClientServiceInterface() = default;
    virtual ~ClientServiceInterface() = default;

    // Would have the service create the shared folders of the client with their permissions.
    virtual void setUpTolvanFilesAndDirectories();
    // Would have the service repair the access rights of the directory; answers whether it did.
    virtual bool fixPrivileges(const std::string& directory);
};

}  // namespace tolvan::service_message_interchange
