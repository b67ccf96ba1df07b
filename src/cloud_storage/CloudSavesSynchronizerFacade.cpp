#include "cloud_storage/CloudSavesSynchronizerFacade.h"

#include "cloud_storage/CloudSavesSynchronizer.h"

#include <stdexcept>
#include <utility>

namespace tolvan::cloud_storage {

CloudSavesSynchronizerFacade::CloudSavesSynchronizerFacade(std::unique_ptr<CloudSavesSynchronizer> synchronizer,
                                                           scheduling::OperationExecutor& /*executor*/)
    : m_synchronizer(std::move(synchronizer))
{
    if (!m_synchronizer) {
        throw std::invalid_argument("The cloud-saves facade needs a synchronizer");
    }
}

CloudSavesSynchronizerFacade::~CloudSavesSynchronizerFacade() = default;

void CloudSavesSynchronizerFacade::abortAllSyncs()
{
    ++m_abortAll;
}

}  // namespace tolvan::cloud_storage
