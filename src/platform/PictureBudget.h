#pragma once

#include <cstdint>

namespace orvi {

// Refuses, before anything is allocated, a picture of Width x Height shown pixels whose pixels
// would take more than MaxBytes at four bytes each, or whose decode needs WorkBytes beside them
// that are more than a quarter of its pixels' and take the whole past 1.25 x MaxBytes. Throws
// Exception.
void CheckPictureMemory(int64_t Width, int64_t Height, int64_t WorkBytes, int64_t MaxBytes);

}  // namespace orvi
