#pragma once

#include <atomic>
#include <memory>

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::cloud_storage {

class CloudSavesSynchronizer;

// The preconditions and retries around the process's cloud-saves synchronizer. Only the parts the
// core's life needs are served: the synchronizer itself and aborting every synchronisation.
class CloudSavesSynchronizerFacade {
public:
    CloudSavesSynchronizerFacade(std::unique_ptr<CloudSavesSynchronizer> synchronizer,
                                 scheduling::OperationExecutor& executor);
    ~CloudSavesSynchronizerFacade();
    CloudSavesSynchronizerFacade(const CloudSavesSynchronizerFacade&) = delete;
    CloudSavesSynchronizerFacade& operator=(const CloudSavesSynchronizerFacade&) = delete;

    CloudSavesSynchronizer& synchronizer() { return *m_synchronizer; }
    void abortAllSyncs();
    unsigned int abortAllCount() const { return m_abortAll.load(); }

private:
    std::unique_ptr<CloudSavesSynchronizer> m_synchronizer;
    std::atomic<unsigned int> m_abortAll{0};
};

}  // namespace tolvan::cloud_storage
