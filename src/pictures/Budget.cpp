#include "pictures/Budget.h"

#include "base/Types.h"
#include "pictures/PictureDecoder.h"

namespace orvi {

void CheckPictureMemory(int64_t Width, int64_t Height, int64_t WorkBytes, int64_t MaxBytes) {
  // Pixels first: two sides of up to 2^31 make no more than 2^62 of them, four bytes each might
  // not fit.
  const int64_t Pixels = Width * Height;
  if (Pixels > MaxBytes / 4) throw Exception("picture too large");
  const int64_t PaintBytes = Pixels * 4;
  // A decoder that must gather the whole picture some other way first (the coefficients of a
  // progressive JPEG, a reader's wide or turned copy) may pass a quarter of the picture as long
  // as the whole stays within what the largest picture may take; past that it is refused.
  if (WorkBytes > PaintBytes / 4 && WorkBytes > MaxBytes / 4 * 5 - PaintBytes) {
    throw Exception("picture needs too much memory to decode");
  }
}

}  // namespace orvi

namespace orvi {

void CheckMemory(const TPictureHeader& Header, int64_t MaxBytes) {
  const TSize Shown = Header.Shown();
  CheckPictureMemory(Shown.Width, Shown.Height, Header.WorkBytes, MaxBytes);
}

}  // namespace orvi
