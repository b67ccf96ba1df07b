#pragma once

#include "client_core/jobs/JobResult.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tolvan::fundamentals::language {
class Language;
}

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::product_management {
class ProductConfiguration;
}

namespace TolvanClient {

class CoreNotificationBase;

// What jobs tell the client core. The queue runs these calls on its dispatcher thread, each after
// every request posted before it; handleProductConfigurationStored runs on the thread of the
// product-check task whose signal is connected to it. Implemented by the core.
class JobEventHandler : public QObject {
    Q_OBJECT

public:
    ~JobEventHandler() override;

    virtual void handleExtrasDownloadResult(const std::string& gameName, const std::string& downloadTitle,
                                            tolvan::product_management::ProductOperationResult result) = 0;
    virtual void fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId,
                                          const tolvan::fundamentals::language::Language& language, bool first,
                                          bool second, bool third) = 0;
    virtual void handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>& result) = 0;
    virtual void handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>& result) = 0;
    // An install that another try cannot mend ended (InstallFailures.h): the stored request of a
    // product that is not installed is forgotten, so that no later start tries it again.
    virtual void forgetEndedInstall(const tolvan::fundamentals::ProductId& productId) { (void)productId; }
    // Takes the notification over.
    virtual void handleNotificationFromJob(CoreNotificationBase notification) = 0;
    virtual void
    handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration) = 0;
};

// Registers the product id as a Qt meta type under "tolvan::fundamentals::ProductId", so that
// product ids can travel in queued signals; the first registration's type id is kept.
int registerProductIdMetaType();

// To be called inside a catch handler: the product operation result for the exception being
// handled. An exception that is no std::exception leaves it.
tolvan::product_management::ProductOperationResult translateCurrentExceptionToProductOperationResult();

// Whether the client's stop has begun: the process has been asked to end (a termination signal
// arrived, maybe before the main thread came to the stop), or the sender has aborted every request.
bool stopHasBegun(const tolvan::http::RequestSender& sender);

// Whether a product task's failure is the client's stop: once the process has been asked to end
// or the sender of its requests has aborted them all, what failed for it (a download, a fetch) has
// not failed the operation, whose job stays for the next start. Logs the operation (e.g. "install of product 1207") and
// the error when so.
bool failedForTheStop(const tolvan::http::RequestSender& sender, std::string_view operation,
                      const std::exception& error);

}  // namespace TolvanClient
