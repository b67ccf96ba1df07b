#pragma once

namespace tolvan::scheduling {
class SubSystemController;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}

namespace TolvanClient {

class JobListener;

// What the queue lends every job it holds: where jobs push their tasks, the backend sender, the
// queue itself as listener and the cloud-saves synchronizer. Owned by the queue; lives as long as it.
struct JobEnvironment {
    tolvan::scheduling::SubSystemController& subSystemController;
    tolvan::http::AuthenticatedRequestSender& requestSender;
    JobListener* jobListener;
    tolvan::cloud_storage::CloudSavesSynchronizer& cloudSavesSynchronizer;
};

}  // namespace TolvanClient
