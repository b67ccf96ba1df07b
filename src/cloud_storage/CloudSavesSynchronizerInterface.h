#pragma once

#include "fundamentals/ProductId.h"

namespace tolvan::cloud_storage {

// What the library asks of the cloud-saves synchroniser. Any thread.
class CloudSavesSynchronizerInterface {
public:
    virtual ~CloudSavesSynchronizerInterface() = default;

    virtual bool isSyncInProgress(const fundamentals::ProductId& productId) const = 0;
};

}  // namespace tolvan::cloud_storage
