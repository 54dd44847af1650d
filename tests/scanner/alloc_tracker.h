#pragma once
// Counts the heap use of the test program through replaced global operators
// new and delete: bytes alive, their peak, and the largest single request
// (also a refused one), so that a test can bound what a load allocates.
#include <cstddef>

struct AllocStats {
    size_t live;
    size_t peak;
    size_t largestRequest;
};

AllocStats CurrentAllocStats();
// Starts a new measurement: the peak becomes the bytes alive now and the
// largest request is forgotten.
void ResetAllocPeak();
