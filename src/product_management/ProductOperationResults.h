#pragma once

#include "product_management/AvailableOperations.h"
#include "product_management/ProductOperationError.h"
#include "product_management/ProductOperationResult.h"

#include <map>

namespace tolvan::fundamentals {
enum class AbortReason : std::int32_t;
}

// The fixed tables that turn an operation's result into what the user sees: which results are
// errors, their error classes and the operations offered after each class. Constant after their
// first use; every function may run on any thread.
namespace tolvan::product_management {

// The class of every error result.
const std::map<ProductOperationResult, ProductOperationError>& errorsFromOperationResults();
// The class of an error result; defined only where isError holds (callers test it first).
ProductOperationError errorFromOperationResult(ProductOperationResult result);
// The operations the pages offer after an error of each class.
const std::map<ProductOperationError, AvailableOperations>& possibleOperationsForErrors();

// True for 3 to 10, 12, 13, 15 and 17 to 22; false for the other numbers below 23, negative ones
// included. A number of 23 or more throws TracedError "Unknown ProductOperationResult value".
bool isError(ProductOperationResult result);
// Every error may be retried; throws as isError.
bool isRetryAvailable(ProductOperationResult result);

// The result that an operation reports when its abort signal stops it.
ProductOperationResult productOperationResultFromAbortReason(fundamentals::AbortReason reason);

}  // namespace tolvan::product_management
