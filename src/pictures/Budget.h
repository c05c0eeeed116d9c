#pragma once

#include <cstddef>
#include <cstdint>

namespace orvi {

struct TPictureHeader;

// Pictures up to 16384 x 16384 at four bytes a pixel; larger ones fail instead of exhausting
// memory.
inline constexpr int64_t MaxImageBytes = int64_t{1} << 30;
// A neighbour read ahead is bounded more tightly: the two of them may wait for a step that never
// comes.
inline constexpr int64_t MaxAheadBytes = int64_t{256} << 20;
// A moving picture holds at most this many frames at once, the one shown and those decoded ahead,
// together in no more memory than MaxFramesBytes, nor than what the largest picture may take
// beside its decoder's work. One whose two frames would not fit stands still on its first.
inline constexpr int FramesHeld = 4;
inline constexpr int64_t MaxFramesBytes = MaxImageBytes / 2;
// The largest embedded colour profile looked at. Real ones are a few KiB, a camera's table-based
// one a few hundred; anything larger is taken for damage or a trap and ignored.
inline constexpr size_t MaxColourProfileBytes = size_t{4} << 20;

// Refuses, before anything is allocated, a picture of Width x Height shown pixels whose pixels
// would take more than MaxBytes at four bytes each, or whose decode needs WorkBytes beside them
// that are more than a quarter of its pixels' and take the whole past 1.25 x MaxBytes. Throws
// Exception.
void CheckPictureMemory(int64_t Width, int64_t Height, int64_t WorkBytes, int64_t MaxBytes);

// The same for the picture a header describes.
void CheckMemory(const TPictureHeader& Header, int64_t MaxBytes);

}  // namespace orvi
