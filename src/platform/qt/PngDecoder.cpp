/*
 * Reads a PNG through libpng in three guarded steps: header, transformations, rows. libpng reports
 * an error by a long jump back into the step under way, which returns false; DecodePng then throws
 * from ordinary C++ code, so its objects are destroyed properly. Unsupported kinds and oversized
 * pictures are turned away between the first two steps, before the image is allocated.
 */
#include "platform/qt/PngDecoder.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <new>
#include <vector>

#include "platform/qt/ImageMemory.h"
#include "viewer/Types.h"

namespace orvi {
namespace {

struct TReadStruct {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  // Frees both structures on every way out of DecodePng, also when Info or Png was never made.
  ~TReadStruct() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

void Silent(png_structp /*Png*/, png_const_charp /*Message*/) {}

// libpng requires that an error handler never returns.
[[noreturn]] void JumpOut(png_structp Png, png_const_charp /*Message*/) { png_longjmp(Png, 1); }

void ReadFromDescriptor(png_structp Png, png_bytep Data, size_t Length) {
  const int Descriptor = *static_cast<int*>(png_get_io_ptr(Png));
  while (Length > 0) {
    const ssize_t Count = read(Descriptor, Data, Length);
    if (Count < 0 && errno == EINTR) continue;
    // libpng needs exactly Length bytes, so the end of the file counts as an error just like a
    // failed read.
    if (Count <= 0) png_error(Png, "Read Error");
    Data += Count;
    Length -= static_cast<size_t>(Count);
  }
}

// Each step below sets its own return point and keeps no C++ object alive across libpng calls.
bool ReadHeader(TReadStruct& Read, int* Descriptor) {
  if (setjmp(png_jmpbuf(Read.Png)) != 0) return false;
  png_set_read_fn(Read.Png, Descriptor, ReadFromDescriptor);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
  // As Qt's reader: a little more memory for files whose deflate window is mislabelled.
  png_set_option(Read.Png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
  png_read_info(Read.Png, Read.Info);
  return true;
}

// The transformations Qt's reader makes for these kinds, so that the pixels are the same.
bool StartDecode(TReadStruct& Read, bool HasAlpha) {
  if (setjmp(png_jmpbuf(Read.Png)) != 0) return false;
  if (!HasAlpha) {
    // RGB32 expects its unused fourth byte to be 0xFF.
    png_set_filler(Read.Png, 0xFF,
                   Q_BYTE_ORDER == Q_BIG_ENDIAN ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
  } else if (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
    png_set_swap_alpha(Read.Png);
  }
  // A 32-bit pixel lies in memory as blue, green, red, alpha on little-endian machines, whereas
  // PNG stores red first.
  if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) png_set_bgr(Read.Png);
  png_set_interlace_handling(Read.Png);
  // Puts the transformations above into effect, giving the four-byte pixels the image rows hold.
  png_read_update_info(Read.Png, Read.Info);
  return true;
}

bool ReadRows(TReadStruct& Read, png_bytepp Rows) {
  if (setjmp(png_jmpbuf(Read.Png)) != 0) return false;
  png_read_image(Read.Png, Rows);
  png_read_end(Read.Png, nullptr);
  return true;
}

[[noreturn]] void Fail() { throw Exception("damaged PNG data"); }

}  // namespace

std::optional<QImage> DecodePng(int Descriptor, qint64 MaxBytes) {
  TReadStruct Read;
  Read.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOut, Silent);
  if (!Read.Png) throw std::bad_alloc();
  Read.Info = png_create_info_struct(Read.Png);
  if (!Read.Info) throw std::bad_alloc();
  // libpng keeps this variable's address and reads through it until the last row, so it must live
  // as long as Read is used.
  int Source = Descriptor;
  if (!ReadHeader(Read, &Source)) Fail();
  const png_uint_32 Width = png_get_image_width(Read.Png, Read.Info);
  const png_uint_32 Height = png_get_image_height(Read.Png, Read.Info);
  const int ColorType = png_get_color_type(Read.Png, Read.Info);
  if (png_get_bit_depth(Read.Png, Read.Info) != 8 ||
      (ColorType != PNG_COLOR_TYPE_RGB && ColorType != PNG_COLOR_TYPE_RGB_ALPHA) ||
      png_get_valid(Read.Png, Read.Info, PNG_INFO_tRNS)) {
    return std::nullopt;
  }
  // Widened first because 40000 by 40000 pixels need 6,400,000,000 bytes, beyond 32 bits.
  if (static_cast<qint64>(Width) * Height * 4 > MaxBytes) throw Exception("picture too large");
  const bool HasAlpha = ColorType == PNG_COLOR_TYPE_RGB_ALPHA;
  if (!StartDecode(Read, HasAlpha)) Fail();
  QImage Image = AllocateImage(QSize(static_cast<int>(Width), static_cast<int>(Height)),
                               HasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // The row table is built before ReadRows sets its return point, so a jump skips no destructor.
  std::vector<png_bytep> Rows(Height);
  for (png_uint_32 Y = 0; Y < Height; ++Y) Rows[Y] = Image.scanLine(static_cast<int>(Y));
  if (!ReadRows(Read, Rows.data())) Fail();
  return Image;
}

}  // namespace orvi
