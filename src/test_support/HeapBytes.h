#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAN_TEST_HEAP_OF_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVAN_TEST_HEAP_OF_SANITIZER 1
#endif

#ifdef TOLVAN_TEST_HEAP_OF_SANITIZER
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's sanitizer runtime exports the count without installing the header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#else
#include <malloc.h>
#endif

namespace tolvan::test_support {

// The bytes the process holds allocated on its heap now, by the allocator's own count (the
// sanitizer's allocator under AddressSanitizer, glibc's arenas and its blocks of their own mapping
// otherwise); freed memory the allocator keeps (the sanitizer's quarantine) does not count. The
// difference of two readings on a quiet process is what was kept in between.
inline std::size_t heapBytesInUse()
{
#ifdef TOLVAN_TEST_HEAP_OF_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace tolvan::test_support
