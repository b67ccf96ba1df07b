/*
 * Turns failures of product operations into results and tells them apart from failures that come
 * with the client's stop. The translation rethrows the exception being handled and sorts it by
 * type; it knows nothing of the stop, so a catch handler that has to tell the two apart asks
 * failedForTheStop as well, which rests on stopHasBegun. Apart from these, the product id type is
 * made known to Qt, and its type id is the one value kept between calls.
 */
#include "client_core/jobs/JobEventHandler.h"

#include "content_system/ProductContents.h"
#include "content_system/ServerProblemError.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "file_system/FileSystemErrors.h"
#include "fundamentals/TerminationRequest.h"
#include "http/RequestSender.h"
#include "offline_products/MiniManifestErrors.h"
#include "operating_system/OperatingSystemErrors.h"
#include "process_launching/ProcessErrors.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management_legacy/index/IndexAccessError.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <QMetaType>

#include <exception>

namespace TolvanClient {

using tolvan::product_management::ProductOperationResult;

JobEventHandler::~JobEventHandler() = default;

int registerProductIdMetaType()
{
    // The static is set on the first call, which C++ makes thread-safe, and later calls return the
    // same id without registering again. The name is spelled with its full namespace because Qt
    // finds the argument types of queued signals by their written name.
    static const int id = qRegisterMetaType<tolvan::fundamentals::ProductId>("tolvan::fundamentals::ProductId");
    return id;
}

// One chain of handlers serves every caller, so an error type gets the same result wherever it is
// caught. The first handler that matches wins, which makes the order part of the behaviour: a new
// type that needs its own result has to stand above the handlers of its base classes.
ProductOperationResult translateCurrentExceptionToProductOperationResult()
{
    namespace base = tolvan::content_system_base;
    namespace content = tolvan::content_system;
    // The more special types come first: most content-system errors derive from ContentSystemError.
    try {
        // Rethrows the exception the caller is handling, with its full dynamic type. With no
        // exception being handled, a bare throw ends the process through std::terminate.
        throw;
    } catch (const content::build_selection::BuildSelectionError& error) {
        // The one case where the type alone does not decide: a manifest that could not be fetched
        // counts as a connection problem, while any other status counts as the server's.
        return error.status() == content::build_selection::RemoteManifestStatus::FetchFailed
                   ? ProductOperationResult::FailConnectionProblem
                   : ProductOperationResult::ServerProblem;
    } catch (const content::DownloadStateConsistencyError&) {
        return ProductOperationResult::FailDiskAccessProblem;
    } catch (const tolvan::operating_system::FileLockingError&) {
        return ProductOperationResult::FailGameInSession;
    } catch (const base::OutOfDiskSpaceError&) {
        return ProductOperationResult::FailOutOfDiskSpace;
    } catch (const base::ConnectionProblemError&) {
        return ProductOperationResult::FailConnectionProblem;
    } catch (const base::RetriesCountReached&) {
        return ProductOperationResult::FailConnectionProblem;
    } catch (const base::UnrecoverableHashMismatch&) {
        return ProductOperationResult::ServerProblem;
    } catch (const content::ServerProblemError&) {
        return ProductOperationResult::ServerProblem;
    } catch (const base::DiskAccessError&) {
        return ProductOperationResult::FailDiskAccessProblem;
    } catch (const base::ManifestDeserializationError&) {
        return ProductOperationResult::ServerProblem;
    } catch (const base::ManifestParsingError&) {
        return ProductOperationResult::ServerProblem;
    } catch (const base::ManifestHashError&) {
        return ProductOperationResult::ServerProblem;
    } catch (const base::NotSupported&) {
        return ProductOperationResult::FailNotSupported;
    } catch (const base::ContentSystemError&) {
        // Catches the content-system errors not named above. Placed higher, it would also take
        // derived types whose results differ, and running out of disk space, for one, could be
        // reported as a server problem.
        return ProductOperationResult::ServerProblem;
    } catch (const tolvan::process_launching::ProcessError&) {
        return ProductOperationResult::FailedRunningProcess;
    } catch (const tolvan::sql_fundamentals::GeneralDatabaseError&) {
        return ProductOperationResult::FailSanityCheckDownloaded;
    } catch (const tolvan::product_management_legacy::index::IndexAccessError&) {
        return ProductOperationResult::FailSanityCheckDownloaded;
    } catch (const tolvan::product_management::ProductLockError&) {
        return ProductOperationResult::FailProductNotFound;
    } catch (const content::ProductContentsConsistencyError&) {
        return ProductOperationResult::ServerProblem;
    } catch (const tolvan::file_system::AttributeError&) {
        return ProductOperationResult::FailDiskAccessProblem;
    } catch (const tolvan::file_system::SymbolicLinkError&) {
        return ProductOperationResult::FailDiskAccessProblem;
    } catch (const tolvan::file_system::DirectoryError&) {
        return ProductOperationResult::FailDiskAccessProblem;
    } catch (const tolvan::file_system::FileError&) {
        return ProductOperationResult::FailDiskAccessProblem;
    } catch (const tolvan::product_management::ProductNotFoundError&) {
        return ProductOperationResult::FailProductNotFound;
    } catch (const tolvan::offline_products::MiniManifestLoadingError&) {
        return ProductOperationResult::FailInvalidMiniManifest;
    } catch (const std::exception&) {
        // The last resort for standard exceptions. Database and index errors share this result, so
        // the result alone does not show which of them occurred.
        return ProductOperationResult::FailSanityCheckDownloaded;
    }
}

bool stopHasBegun(const tolvan::http::RequestSender& sender)
{
    // Either sign is enough. The termination request holds for the whole process, the other only
    // for the sender passed in, so pass the sender that carried the operation's requests.
    return tolvan::fundamentals::terminationRequested() || sender.hasAbortedAllRequests();
}

// Goes by the state at the time of the call, not by the kind of error: the error serves only for
// the log line. The operation is given without an article, since the text supplies "The".
bool failedForTheStop(const tolvan::http::RequestSender& sender, std::string_view operation,
                      const std::exception& error)
{
    if (!stopHasBegun(sender)) {
        // Nothing is logged here; the failure is a real one and stays the caller's to report.
        return false;
    }
    tolvan::service_library::Logger::Info("The {} was cut short by the stop; its job stays for the next start ({}).",
                                          operation, tolvan::error_handling::shortErrorMessage(error));
    return true;
}

}  // namespace TolvanClient
