// Frees and takes buffers of a view's frames, as the engine does while a window is resized, and
// prints how many bytes the heap then holds from the system. With "kept" it first keeps large
// blocks mapped as the client does at the engine's start. Built without the sanitizers, whose
// allocator has a heap of its own.
#include "browser/internals/qtwebengine/EngineHeap.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "kept" &&
        !tolvan::browser::internals::qtwebengine::keepLargeBlocksMapped()) {
        std::puts("refused");
        return 1;
    }
    // Frames of 800 to 1232 by 600 to 840 pixels, four bytes each; a new frame comes before the
    // last one goes.
    void* shown = nullptr;
    for (int resize = 0; resize < 100; ++resize) {
        const std::size_t size = static_cast<std::size_t>(800 + (resize % 10) * 48) * (600 + (resize % 7) * 40) * 4;
        void* next = std::malloc(size);
        if (next == nullptr) {
            return 1;
        }
        std::memset(next, resize, size);
        std::free(shown);
        shown = next;
    }
    std::free(shown);
    std::printf("%zu\n", mallinfo2().arena);
    return 0;
}
