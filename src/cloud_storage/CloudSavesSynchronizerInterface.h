#pragma once

#include "fundamentals/ProductId.h"

#include <QObject>

namespace tolvan::cloud_storage {

// What the library asks of the cloud-saves synchroniser. Any thread.
class CloudSavesSynchronizerInterface {
public:
    virtual ~CloudSavesSynchronizerInterface() = default;

    virtual bool isSyncInProgress(const fundamentals::ProductId& productId) const = 0;
};

}  // namespace tolvan::cloud_storage

Q_DECLARE_INTERFACE(tolvan::cloud_storage::CloudSavesSynchronizerInterface, "CloudSavesSynchronizerInterface")
