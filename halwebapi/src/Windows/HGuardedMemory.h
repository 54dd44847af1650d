// Buffers handed to the device library end right before an address that
// cannot be touched, so a callee that writes (or reads) past its buffer
// faults inside the guarded call instead of corrupting the host's heap.
#pragma once

#include <cstddef>

namespace Halvex {

// Zero-filled; throws std::bad_alloc when the bytes cannot be had.
void *allocateGuarded(size_t bytes);
// Takes a buffer from allocateGuarded, or nullptr.
void releaseGuarded(void *buffer);

} // namespace Halvex
