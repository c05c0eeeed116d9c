/*
 * Encodes a Qt image through libpng into a string held in memory. PngOf sets up the header and
 * optional chunks, has RowOf lay out every row as samples, and libpng hands the finished bytes to
 * Append.
 */
#include "support/PngFiles.h"

#include <png.h>

#include <stdexcept>
#include <vector>

namespace orvi::test {
namespace {

void Append(png_structp Png, png_bytep Data, size_t Length) {
  // The io pointer is the Bytes string that PngOf registered with png_set_write_fn.
  static_cast<std::string*>(png_get_io_ptr(Png))
      ->append(reinterpret_cast<const char*>(Data), Length);
}

void Flush(png_structp /*Png*/) {}

// One row of samples, each written in BitDepth bits (16-bit samples repeat the byte).
std::vector<png_byte> RowOf(const QImage& Image, int Y, const TPngOptions& Options) {
  std::vector<png_byte> Row;
  for (int X = 0; X < Image.width(); ++X) {
    const QRgb Pixel = Image.pixel(X, Y);
    std::vector<int> Samples = {qRed(Pixel), qGreen(Pixel), qBlue(Pixel)};
    if (Options.Alpha) Samples.push_back(qAlpha(Pixel));
    for (const int Sample : Samples) {
      Row.push_back(static_cast<png_byte>(Sample));
      // Repeating the byte multiplies by 257, so 255 becomes 65535 and full scale stays full
      // scale.
      if (Options.BitDepth == 16) Row.push_back(static_cast<png_byte>(Sample));
    }
  }
  return Row;
}

}  // namespace

std::string PngOf(const QImage& Image, const TPngOptions& Options) {
  std::string Bytes;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  // The null checks come first because png_jmpbuf needs a valid struct. Later libpng errors jump
  // back here with a nonzero value and end in the exception.
  if (!Png || !Info || setjmp(png_jmpbuf(Png)) != 0) {
    png_destroy_write_struct(&Png, &Info);
    throw std::runtime_error("cannot write a PNG");
  }
  png_set_write_fn(Png, &Bytes, Append, Flush);
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(Image.width()),
               static_cast<png_uint_32>(Image.height()), Options.BitDepth,
               Options.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               Options.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The chunk holds the inverse: a Gamma of 2.2 is stored as about 0.45.
  if (Options.Gamma > 0) png_set_gAMA(Png, Info, 1.0 / Options.Gamma);
  if (!Options.IccProfile.empty()) {
    png_set_iCCP(Png, Info, "embedded", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(Options.IccProfile.data()),
                 static_cast<png_uint_32>(Options.IccProfile.size()));
  }
  // All zero, so the transparent colour is black.
  png_color_16 Transparent{};
  if (Options.TransparentColour) png_set_tRNS(Png, Info, nullptr, 0, &Transparent);
  png_write_info(Png, Info);
  std::vector<std::vector<png_byte>> Rows(static_cast<size_t>(Image.height()));
  std::vector<png_bytep> Pointers(Rows.size());
  for (int Y = 0; Y < Image.height(); ++Y) {
    Rows[static_cast<size_t>(Y)] = RowOf(Image, Y, Options);
    Pointers[static_cast<size_t>(Y)] = Rows[static_cast<size_t>(Y)].data();
  }
  // libpng makes the interlace passes itself here, so all the rows must stay in memory until it
  // returns.
  png_write_image(Png, Pointers.data());
  png_write_end(Png, nullptr);
  png_destroy_write_struct(&Png, &Info);
  return Bytes;
}

}  // namespace orvi::test
