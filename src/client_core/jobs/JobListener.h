#pragma once

#include <functional>

namespace TolvanClient {

class CoreNotificationBase;
class JobEventHandler;

// How a job reports to its queue. Every operation returns at once; the queue carries them out on
// its dispatcher thread in the order they arrived. Any thread.
class JobListener {
public:
    virtual ~JobListener();

    virtual void onJobStateChanged(unsigned int jobId) = 0;
    // The list the user sees is to be published again.
    virtual void onJobProgressChanged(unsigned int jobId) = 0;
    // Something the job list keeps changed; the list is to be saved.
    virtual void onJobSerializationRequired(unsigned int jobId) = 0;
    // A call for the client core.
    virtual void dispatchJobEvent(const std::function<void(JobEventHandler*)>& event) = 0;
    // A notification for the user-interface side; taken over.
    virtual void dispatchNotification(CoreNotificationBase notification) = 0;
};

}  // namespace TolvanClient
