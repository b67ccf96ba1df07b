#pragma once

#include <cstddef>

namespace tolvan::fundamentals {

// Fills the buffer with bytes of the operating system's random source, retrying interrupted reads;
// std::system_error when the source cannot be read. Any thread.
void fillWithSystemRandomBytes(unsigned char* buffer, std::size_t size);

}  // namespace tolvan::fundamentals
