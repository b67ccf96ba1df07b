#pragma once

namespace tolvan::browser::internals::qtwebengine {

// Keeps every heap block of a mebibyte or more in a mapping of its own, which goes back to the
// system when the block is freed. The engine draws a view in software into one buffer of the
// view's size, megabytes each, and frees it as soon as a frame of another size comes. By default
// the C library raises its mapping threshold to the size of each mapped block freed, so after the
// first such buffer the later ones come from the heap, which keeps what is freed in its middle and
// up to twice the threshold at its top: every resize to a size not seen before left megabytes
// behind. Called once at the engine's start, before the engine's threads run. False when the
// allocator has no such setting (a sanitizer's own has none).
bool keepLargeBlocksMapped();

}  // namespace tolvan::browser::internals::qtwebengine
