#include <avif/avif.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "FormatFiles.h"
#include "helper/AvifDecoder.h"
#include "pictures/Budget.h"
#include "support/MemorySource.h"
#include "support/PixelImages.h"

namespace orvi {
namespace {

using test::TMemorySource;

void Need(bool Ok, const std::string& What) {
  if (!Ok) throw std::runtime_error(What);
}

// Which library makes the test's pictures: libavif when it has an AV1 encoder, else libheif.
enum class TEncoder { Avif, Heif, None };

TEncoder AvailableEncoder() {
  if (avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE)) return TEncoder::Avif;
  const heif_encoder_descriptor* Found = nullptr;
  if (heif_context_get_encoder_descriptors(nullptr, heif_compression_AV1, nullptr, &Found, 1) > 0) {
    return TEncoder::Heif;
  }
  return TEncoder::None;
}

#define SKIP_WITHOUT_ENCODER()                                                           \
  if (AvailableEncoder() == TEncoder::None) {                                            \
    GTEST_SKIP() << "no AV1 encoder in libavif or libheif: no AVIF picture can be made"; \
  }

// How a picture is stored: bits a sample, chroma subsampling, lossless (4:4:4 only) or at high
// quality, as one picture or a grid of two by two, turned anti-clockwise by Angle quarter turns
// (none below 0) and mirrored by Mirror (imir's 0 or 1, none below 0).
struct TStoring {
  int Depth = 8;
  avifPixelFormat Format = AVIF_PIXEL_FORMAT_YUV444;
  bool Lossless = true;
  bool Grid = false;
  int Angle = -1;
  int Mirror = -1;
};

// The EXIF orientation libheif is told to write for a turn and mirror, when it makes the file.
heif_orientation HeifOrientationOf(const TStoring& Storing) {
  constexpr int Turned[4] = {1, 8, 3, 6};
  constexpr int Flipped[2][4] = {{4, 5, 2, 7}, {2, 7, 4, 5}};
  const int Angle = std::max(Storing.Angle, 0);
  return static_cast<heif_orientation>(Storing.Mirror < 0 ? Turned[Angle]
                                                          : Flipped[Storing.Mirror][Angle]);
}

avifImage* AvifImageOf(const QImage& Image, const TStoring& Storing) {
  avifImage* Picture =
      avifImageCreate(static_cast<uint32_t>(Image.width()), static_cast<uint32_t>(Image.height()),
                      static_cast<uint32_t>(Storing.Depth), Storing.Format);
  Picture->yuvRange = AVIF_RANGE_FULL;
  // Green, blue and red as they are: no rounding in the colour conversion.
  Picture->matrixCoefficients =
      Storing.Lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
  const QImage Source = Image.convertToFormat(QImage::Format_ARGB32);
  avifRGBImage Rgb;
  avifRGBImageSetDefaults(&Rgb, Picture);
  Rgb.depth = 8;
  Rgb.format = AVIF_RGB_FORMAT_BGRA;
  Rgb.ignoreAlpha = Image.hasAlphaChannel() ? AVIF_FALSE : AVIF_TRUE;
  Rgb.pixels = const_cast<uint8_t*>(Source.constBits());
  Rgb.rowBytes = static_cast<uint32_t>(Source.bytesPerLine());
  Need(avifImageRGBToYUV(Picture, &Rgb) == AVIF_RESULT_OK, "RGB to YUV");
  return Picture;
}

std::string AvifEncoded(const QImage& Image, const TStoring& Storing) {
  std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> Encoder(avifEncoderCreate(),
                                                               avifEncoderDestroy);
  Encoder->maxThreads = 2;
  Encoder->speed = AVIF_SPEED_FASTEST;
  const int Quantizer = Storing.Lossless ? AVIF_QUANTIZER_LOSSLESS : 4;
  Encoder->minQuantizer = Encoder->maxQuantizer = Quantizer;
  Encoder->minQuantizerAlpha = Encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  std::vector<avifImage*> Cells;
  if (Storing.Grid) {
    const int W = Image.width() / 2;
    const int H = Image.height() / 2;
    for (int K = 0; K < 4; ++K) {
      Cells.push_back(AvifImageOf(Image.copy(K % 2 * W, K / 2 * H, W, H), Storing));
    }
  } else {
    Cells.push_back(AvifImageOf(Image, Storing));
  }
  for (avifImage* Cell : Cells) {
    if (Storing.Angle >= 0) {
      Cell->transformFlags |= AVIF_TRANSFORM_IROT;
      Cell->irot.angle = static_cast<uint8_t>(Storing.Angle);
    }
    if (Storing.Mirror >= 0) {
      Cell->transformFlags |= AVIF_TRANSFORM_IMIR;
      Cell->imir.mode = static_cast<uint8_t>(Storing.Mirror);
    }
  }
  avifRWData Output = AVIF_DATA_EMPTY;
  avifResult Result = AVIF_RESULT_OK;
  if (Storing.Grid) {
    Result = avifEncoderAddImageGrid(Encoder.get(), 2, 2, Cells.data(), AVIF_ADD_IMAGE_FLAG_SINGLE);
    if (Result == AVIF_RESULT_OK) Result = avifEncoderFinish(Encoder.get(), &Output);
  } else {
    Result = avifEncoderWrite(Encoder.get(), Cells[0], &Output);
  }
  for (avifImage* Cell : Cells) avifImageDestroy(Cell);
  Need(Result == AVIF_RESULT_OK, std::string("AVIF encode: ") + avifResultToString(Result));
  std::string Bytes(reinterpret_cast<const char*>(Output.data), Output.size);
  avifRWDataFree(&Output);
  return Bytes;
}

void NeedHeif(heif_error Error) { Need(Error.code == heif_error_Ok, Error.message); }

heif_error Append(heif_context*, const void* Data, size_t Size, void* Into) {
  static_cast<std::string*>(Into)->append(static_cast<const char*>(Data), Size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// libheif's AV1 encoder: eight bits a sample at high quality; the orientation as an EXIF value.
std::string HeifEncoded(const QImage& Image, const TStoring& Storing) {
  const bool Alpha = Image.hasAlphaChannel();
  std::unique_ptr<heif_context, void (*)(heif_context*)> Context(heif_context_alloc(),
                                                                 heif_context_free);
  heif_encoder* Encoder = nullptr;
  NeedHeif(heif_context_get_encoder_for_format(Context.get(), heif_compression_AV1, &Encoder));
  std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> Owned(Encoder, heif_encoder_release);
  NeedHeif(heif_encoder_set_lossy_quality(Encoder, 95));
  // Not every AV1 encoder takes every subsampling: what it takes is good enough.
  heif_encoder_set_parameter_string(Encoder, "chroma",
                                    Storing.Format == AVIF_PIXEL_FORMAT_YUV444 ? "444" : "420");
  heif_image* Picture = nullptr;
  NeedHeif(heif_image_create(Image.width(), Image.height(), heif_colorspace_RGB,
                             Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                             &Picture));
  std::unique_ptr<heif_image, void (*)(const heif_image*)> OwnedPicture(Picture,
                                                                        heif_image_release);
  NeedHeif(
      heif_image_add_plane(Picture, heif_channel_interleaved, Image.width(), Image.height(), 8));
  int Stride = 0;
  uint8_t* Rows = heif_image_get_plane(Picture, heif_channel_interleaved, &Stride);
  for (int Y = 0; Y < Image.height(); ++Y) {
    uint8_t* To = Rows + Y * Stride;
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      for (int C : {qRed(P), qGreen(P), qBlue(P)}) *To++ = static_cast<uint8_t>(C);
      if (Alpha) *To++ = static_cast<uint8_t>(qAlpha(P));
    }
  }
  std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> Options(
      heif_encoding_options_alloc(), heif_encoding_options_free);
  Options->image_orientation = HeifOrientationOf(Storing);
  NeedHeif(heif_context_encode_image(Context.get(), Picture, Encoder, Options.get(), nullptr));
  std::string Bytes;
  heif_writer Writer{1, Append};
  NeedHeif(heif_context_write(Context.get(), &Writer, &Bytes));
  return Bytes;
}

// Image (RGB32 or ARGB32) as stored in an AVIF file.
std::string AvifOf(const QImage& Image, const TStoring& Storing) {
  return AvailableEncoder() == TEncoder::Avif ? AvifEncoded(Image, Storing)
                                              : HeifEncoded(Image, Storing);
}

// Whether a test may look for what only libavif's encoder makes.
bool CanStore(const TStoring& Storing) {
  return AvailableEncoder() == TEncoder::Avif || !Storing.Grid;
}

// Smooth ramps of every colour, which lossy coding keeps close, differing from left to right
// and from top to bottom; in grey, or with alpha of every level.
enum class TContent { Colour, Grey, Alpha };

QImage Source(int Width, int Height, TContent Content) {
  QImage Image(Width, Height,
               Content == TContent::Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      const int Red = 30 + 190 * X / Width;
      const int Green = 220 - 170 * Y / Height;
      const int Blue = 60 + 120 * (X + Y) / (Width + Height);
      if (Content == TContent::Grey) {
        Image.setPixel(X, Y, qRgb(Red, Red, Red));
      } else {
        Image.setPixel(X, Y, qRgba(Red, Green, Blue, (X * 9 + Y * 5) % 256));
      }
    }
  }
  return Image;
}

// The picture as libavif itself decodes it into RGB, whole, as stored.
QImage LibavifsOwn(const std::string& Bytes) {
  std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> Decoder(avifDecoderCreate(),
                                                               avifDecoderDestroy);
  std::unique_ptr<avifImage, void (*)(avifImage*)> Picture(avifImageCreateEmpty(),
                                                           avifImageDestroy);
  Need(avifDecoderReadMemory(Decoder.get(), Picture.get(),
                             reinterpret_cast<const uint8_t*>(Bytes.data()),
                             Bytes.size()) == AVIF_RESULT_OK,
       "libavif's decode");
  QImage Image(static_cast<int>(Picture->width), static_cast<int>(Picture->height),
               Picture->alphaPlane ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  avifRGBImage Rgb;
  avifRGBImageSetDefaults(&Rgb, Picture.get());
  Rgb.depth = 8;
  Rgb.format = AVIF_RGB_FORMAT_BGRA;
  Rgb.pixels = Image.bits();
  Rgb.rowBytes = static_cast<uint32_t>(Image.bytesPerLine());
  Need(avifImageYUVToRGB(Picture.get(), &Rgb) == AVIF_RESULT_OK, "libavif's conversion");
  return Image;
}

// The stored picture turned anti-clockwise by Angle quarter turns, then mirrored: top and
// bottom exchanged (0) or left and right (1).
QImage Turned(const QImage& Stored, int Angle, int Mirror) {
  const QImage Rotated = Stored.transformed(QTransform().rotate(-90.0 * std::max(Angle, 0)));
  return Mirror < 0 ? Rotated : Rotated.mirrored(Mirror == 1, Mirror == 0);
}

// Where two pictures of the same format first differ by more than Tolerance in a channel;
// empty where they do not.
std::string Difference(const QImage& Ours, const QImage& Theirs, int Tolerance = 0) {
  if (Ours.size() != Theirs.size()) return "another size";
  for (int Y = 0; Y < Ours.height(); ++Y) {
    for (int X = 0; X < Ours.width(); ++X) {
      const QRgb A = Ours.pixel(X, Y);
      const QRgb B = Theirs.pixel(X, Y);
      for (int Shift : {0, 8, 16, 24}) {
        if (std::abs(static_cast<int>((A >> Shift) & 0xFF) -
                     static_cast<int>((B >> Shift) & 0xFF)) > Tolerance) {
          return QString("at %1,%2: %3 for %4")
              .arg(X)
              .arg(Y)
              .arg(A, 8, 16)
              .arg(B, 8, 16)
              .toStdString();
        }
      }
    }
  }
  return {};
}

// Decodes the whole picture asking for Batch more rows at a time, as the viewer does. Rows given
// back as done in an upright picture are finished at once, as the viewer finishes them (here
// every bit turned over, and back at the end): the decoder must not write them again.
QImage Decoded(TAvifDecoder& Decoder, int32_t Batch) {
  const TPictureHeader& Header = Decoder.Header();
  TPixelBuffer Pixels = AllocatePixels(Header.Shown(), Header.Format, HeapPixels);
  const TCancel Never;
  const bool InOrder = Decoder.RowsInOrder();
  int32_t Done = 0;
  while (Done < Header.Stored.Height) {
    const int32_t Asked = std::min(Header.Stored.Height, Done + Batch);
    const int32_t Now = Decoder.DecodeRows(Pixels, Asked, Never);
    Need(Now >= Asked && Now <= Header.Stored.Height, "rows decoded");
    if (InOrder) {
      for (int32_t Y = Done; Y < Now; ++Y) {
        for (int64_t K = 0; K < Pixels.Stride(); ++K) Pixels.Row(Y)[K] ^= 0xFF;
      }
    }
    Done = Now;
  }
  if (InOrder) {
    for (int32_t Y = 0; Y < Pixels.Height(); ++Y) {
      for (int64_t K = 0; K < Pixels.Stride(); ++K) Pixels.Row(Y)[K] ^= 0xFF;
    }
  }
  return test::AsImage(Pixels);
}

struct TPictureCase {
  const char* Name;
  int Width;
  int Height;
  TContent Content;
  TStoring Storing;
  // The most a channel may differ from the source.
  int Tolerance;
};

TEST(AvifDecoder, ShowsEachKindOfPictureAsLibavifDecodesItCloseToItsSource) {
  SKIP_WITHOUT_ENCODER();
  // A lossy picture by libheif's encoder is further from its source.
  const int Lossy = AvailableEncoder() == TEncoder::Avif ? 0 : 16;
  constexpr auto Yuv420 = AVIF_PIXEL_FORMAT_YUV420;
  const TPictureCase Cases[] = {
      {"lossless", 40, 30, TContent::Colour, {}, 0},
      {"several bands, chroma of every other row",
       96,
       150,
       TContent::Colour,
       {8, Yuv420, false},
       8},
      {"ten bits, chroma of every other column",
       70,
       131,
       TContent::Colour,
       {10, AVIF_PIXEL_FORMAT_YUV422, false},
       8},
      {"grey", 50, 90, TContent::Grey, {8, AVIF_PIXEL_FORMAT_YUV400, false}, 6},
      {"alpha, lossless", 40, 30, TContent::Alpha, {}, 0},
      {"alpha over several bands", 80, 141, TContent::Alpha, {8, Yuv420, false}, 8},
      // libavif takes no grid cell smaller than 64 on a side.
      {"grid of four", 128, 160, TContent::Colour, {8, Yuv420, false, true}, 8},
  };
  for (const TPictureCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (!CanStore(C.Storing)) continue;
    const QImage Image = Source(C.Width, C.Height, C.Content);
    const std::string Bytes = AvifOf(Image, C.Storing);
    TMemorySource Source(Bytes);
    TAvifDecoder Decoder(Source);
    const TPictureHeader& Header = Decoder.Header();
    EXPECT_EQ(Header.Stored, (TSize{C.Width, C.Height}));
    EXPECT_EQ(Header.Orientation, 1);
    EXPECT_TRUE(Decoder.RowsInOrder());
    EXPECT_EQ(Header.Format,
              C.Content == TContent::Alpha ? TPixelFormat::Argb32 : TPixelFormat::Rgb32);
    // An odd batch, so that bands start where the viewer's batches do not.
    const QImage Ours = Decoded(Decoder, 37);
    EXPECT_EQ(Difference(Ours, LibavifsOwn(Bytes)), "");
    EXPECT_EQ(Difference(Ours, Image, std::max(C.Tolerance, C.Tolerance ? Lossy : 0)), "");
  }
}

struct TTurnCase {
  int Angle;
  int Mirror;
  int Orientation;
};

TEST(AvifDecoder, ShowsTheTurnAndMirrorOfItsBoxesAsTheirOrientation) {
  SKIP_WITHOUT_ENCODER();
  const TTurnCase Cases[] = {
      {0, -1, 1}, {1, -1, 8}, {2, -1, 3}, {3, -1, 6}, {-1, 0, 4}, {-1, 1, 2}, {0, 1, 2},
      {1, 0, 5},  {1, 1, 7},  {2, 0, 2},  {2, 1, 4},  {3, 0, 7},  {3, 1, 5},
  };
  // Small and lopsided, each pixel its own colour; and one of several bands of rows.
  const QImage Small = Source(7, 4, TContent::Colour);
  const QImage Tall = Source(66, 150, TContent::Alpha);
  for (const TTurnCase& C : Cases) {
    for (const QImage* Image : {&Small, &Tall}) {
      SCOPED_TRACE(testing::Message() << "angle " << C.Angle << ", mirror " << C.Mirror << ", "
                                      << Image->width() << " wide");
      if (Image == &Tall && C.Angle != 3) continue;
      TStoring Storing;
      Storing.Angle = C.Angle;
      Storing.Mirror = C.Mirror;
      if (Image == &Tall) {
        Storing.Format = AVIF_PIXEL_FORMAT_YUV420;
        Storing.Lossless = false;
      }
      const std::string Bytes = AvifOf(*Image, Storing);
      TMemorySource Source(Bytes);
      TAvifDecoder Decoder(Source);
      EXPECT_EQ(Decoder.Header().Stored, (TSize{Image->width(), Image->height()}));
      EXPECT_EQ(Decoder.Header().Orientation, C.Orientation);
      EXPECT_EQ(Decoder.RowsInOrder(), C.Orientation == 1);
      const QImage Expected = Turned(LibavifsOwn(Bytes), C.Angle, C.Mirror);
      EXPECT_EQ(Difference(Decoded(Decoder, 20), Expected), "");
    }
  }
}

// What the decode ends in: empty when it ends well.
std::string FailureOf(const std::string& Bytes) {
  try {
    TMemorySource Source(Bytes);
    TAvifDecoder Decoder(Source);
    CheckMemory(Decoder.Header(), MaxImageBytes);
    TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
    const TCancel Never;
    Decoder.DecodeRows(Pixels, Decoder.Header().Stored.Height, Never);
  } catch (const TCancelled&) {
    return "cancelled";
  } catch (const Exception& Error) {
    return Error.what();
  }
  return {};
}

TEST(AvifDecoder, FailsWithAMessageOnDamagedData) {
  SKIP_WITHOUT_ENCODER();
  const std::string Good = AvifOf(Source(64, 48, TContent::Colour), {});
  ASSERT_EQ(FailureOf(Good), "");
  std::string Garbled = Good;
  const size_t Data = Garbled.find("mdat");
  ASSERT_NE(Data, std::string::npos);
  std::fill(Garbled.begin() + static_cast<std::ptrdiff_t>(Data) + 4, Garbled.end(), '\xFF');
  const struct {
    const char* Name;
    std::string Bytes;
  } Cases[] = {
      {"empty", ""},
      {"no AVIF", "GIF89a" + std::string(100, '\0')},
      {"boxes only", Good.substr(0, Data)},
      {"cut short", Good.substr(0, Good.size() - 10)},
      {"garbled picture data", Garbled},
      {"a side past the limit", test::HeifClaiming(Good, 100000, 48)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Failure = FailureOf(C.Bytes);
    EXPECT_NE(Failure, "");
    EXPECT_NE(Failure, "cancelled");
  }
}

TEST(AvifDecoder, MemoryCountedLetsTheBudgetRefuseWhatWouldNotFit) {
  SKIP_WITHOUT_ENCODER();
  const struct {
    const char* Name;
    TStoring Storing;
    bool Alpha;
    uint32_t Side;
    bool Fits;
  } Cases[] = {
      {"small", {8, AVIF_PIXEL_FORMAT_YUV420, false}, false, 4000, true},
      {"the largest side shown, beside planes of a third of its pixels' bytes",
       {8, AVIF_PIXEL_FORMAT_YUV420, false},
       false,
       16384,
       false},
      {"large, deep, with alpha", {10, AVIF_PIXEL_FORMAT_YUV444, false}, true, 12000, false},
      {"large", {8, AVIF_PIXEL_FORMAT_YUV420, false}, false, 12000, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QImage Image = Source(32, 32, C.Alpha ? TContent::Alpha : TContent::Colour);
    // Only the colour's size is claimed: the header is all that is read.
    TMemorySource Source(test::HeifClaiming(AvifOf(Image, C.Storing), C.Side, C.Side));
    TAvifDecoder Decoder(Source);
    ASSERT_EQ(Decoder.Header().Stored,
              (TSize{static_cast<int32_t>(C.Side), static_cast<int32_t>(C.Side)}));
    bool Fits = true;
    try {
      CheckMemory(Decoder.Header(), MaxImageBytes);
    } catch (const Exception&) {
      Fits = false;
    }
    EXPECT_EQ(Fits, C.Fits);
  }
}

enum class TCancelAt { ReadingHeader, BeforeDecode, ReadingData, ReadingDataServed, BetweenBands };

TEST(AvifDecoder, AbandonedDecodeEndsCancelled) {
  SKIP_WITHOUT_ENCODER();
  const std::string Bytes =
      AvifOf(Source(64, 200, TContent::Colour), {8, AVIF_PIXEL_FORMAT_YUV420, false});
  const struct {
    const char* Name;
    TCancelAt At;
  } Cases[] = {
      {"while the header is read", TCancelAt::ReadingHeader},
      {"before the decode", TCancelAt::BeforeDecode},
      {"while the picture data is read", TCancelAt::ReadingData},
      {"while the picture data is read, served all the same", TCancelAt::ReadingDataServed},
      {"between bands of rows", TCancelAt::BetweenBands},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCancel Cancel;
    const TCancel Never;
    // A source that serves what it is asked for though the flag is up.
    TMemorySource Source(Bytes, C.At == TCancelAt::ReadingDataServed ? nullptr : &Cancel);
    const auto Raise = [&Cancel] { Cancel.Raise(); };
    if (C.At == TCancelAt::ReadingHeader) {
      Source.Reading = Raise;
      EXPECT_THROW(TAvifDecoder{Source}, TCancelled);
      continue;
    }
    TAvifDecoder Decoder(Source);
    TPixelBuffer Pixels = Decoder.Allocate(HeapPixels);
    if (C.At == TCancelAt::BetweenBands) {
      const int32_t Rows = Decoder.DecodeRows(Pixels, 2, Cancel);
      ASSERT_LT(Rows, Pixels.Height());
      Raise();
    } else if (C.At == TCancelAt::BeforeDecode) {
      Raise();
    } else {
      Source.Reading = Raise;
    }
    EXPECT_THROW(Decoder.DecodeRows(Pixels, Pixels.Height(), Cancel), TCancelled);
  }
}

}  // namespace
}  // namespace orvi
