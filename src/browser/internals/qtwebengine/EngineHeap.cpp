#include "browser/internals/qtwebengine/EngineHeap.h"

#include <malloc.h>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// Below a view of 512 by 512 pixels (four bytes each) blocks stay in the heap as before.
constexpr int engineHeapMappedFrom = 1024 * 1024;

}  // namespace

bool keepLargeBlocksMapped()
{
    return ::mallopt(M_MMAP_THRESHOLD, engineHeapMappedFrom) == 1;
}

}  // namespace tolvan::browser::internals::qtwebengine
