/*
 * Defines the interface's virtual destructor out of line; it is defaulted.
 */
#include "client_core/ProductOperationsInterface.h"

namespace tolvan::client::core {

ProductOperationsInterface::~ProductOperationsInterface() = default;

}  // namespace tolvan::client::core
