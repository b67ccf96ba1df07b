/*
 * Defines the base's constructor and destructor out of line; both are defaulted.
 */
#include "client_core/ProductOperationNeededStateUpdater.h"

namespace TolvanClient {

ProductOperationNeededStateUpdater::ProductOperationNeededStateUpdater() = default;

ProductOperationNeededStateUpdater::~ProductOperationNeededStateUpdater() = default;

}  // namespace TolvanClient
