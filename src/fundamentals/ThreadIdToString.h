#pragma once

#include "fundamentals/ToString.h"

#include <string>
#include <thread>

namespace tolvan::fundamentals::string_algorithms {

// The thread's native handle as a pointer value: "0x" and lower-case hexadecimal digits ("0x0" for
// the id of no thread).
template <>
std::string toString<std::thread::id>(const std::thread::id& value);

}  // namespace tolvan::fundamentals::string_algorithms
