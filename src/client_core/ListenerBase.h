#pragma once

namespace TolvanClient {

// The common base of the listener interfaces. Each interface derives from it virtually, so an
// object that implements several holds one ListenerBase, and a reference to it names the whole
// listener object.
class ListenerBase {
public:
    virtual ~ListenerBase();
};

}  // namespace TolvanClient
