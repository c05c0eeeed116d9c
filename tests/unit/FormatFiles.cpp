/*
 * Makes picture files and colour profiles in memory, as byte strings. Some functions encode a real
 * image through Qt, libheif or libjxl or write it out byte by byte; others write a bare header, or
 * patch a finished file, so that it claims a chosen size its data does not match. A printer
 * profile is sampled from a simple ink model with Little CMS, and a profile can be spliced into a
 * PNG. Failures that are checked are thrown as runtime_error, mostly through Need.
 */
#include "FormatFiles.h"

#include <jxl/encode.h>
#include <libheif/heif.h>

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

// jpeglib.h needs the standard I/O declarations before it.
#include <jpeglib.h>

namespace orvi::test {
namespace {

// Overwrites two bytes in place, low byte first: 640, which is 0x0280, becomes 80 02. The string
// is not grown, so At + 1 must lie within it.
void Put16(std::string& Into, size_t At, uint16_t V) {
  Into[At] = static_cast<char>(V);
  Into[At + 1] = static_cast<char>(V >> 8);
}

void Put32(std::string& Into, size_t At, uint32_t V) {
  for (int K = 0; K < 4; ++K) Into[At + K] = static_cast<char>(V >> (8 * K));
}

// High byte first, as PNG and HEIF store numbers: 640 becomes 00 00 02 80.
void Put32BigEndian(std::string& Into, size_t At, uint32_t V) {
  for (int K = 0; K < 4; ++K) Into[At + K] = static_cast<char>(V >> (24 - 8 * K));
}

void Need(bool Ok, const char* What) {
  if (!Ok) throw std::runtime_error(What);
}

void NeedHeif(heif_error Error) { Need(Error.code == heif_error_Ok, Error.message); }

// The writer callback for libheif; Into is the string passed to heif_context_write. It appends, so
// output that comes in several pieces ends up joined in order.
heif_error Append(heif_context*, const void* Data, size_t Size, void* Into) {
  static_cast<std::string*>(Into)->append(static_cast<const char*>(Data), Size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Writes bits least significant first, as a JPEG XL codestream reads them.
class TBitWriter {
 public:
  // FBit is the next free bit of the last byte, and 0 means a new byte has to be started. Putting
  // 0 in one bit and then 3 in two leaves 0x06 in the byte and FBit at 3.
  void Put(uint32_t Value, int Count) {
    for (int K = 0; K < Count; ++K) {
      if (FBit == 0) FBytes.push_back(0);
      if ((Value >> K) & 1u) FBytes.back() = static_cast<char>(FBytes.back() | (1 << FBit));
      FBit = (FBit + 1) % 8;
    }
  }
  std::string Bytes() const { return FBytes; }

 private:
  std::string FBytes;
  int FBit = 0;
};

// What each ink, C, M, Y and K, lets through of red, green and blue where it covers the paper.
constexpr double InkPasses[4][3] = {
    {0.08, 0.62, 0.92}, {0.88, 0.12, 0.52}, {0.96, 0.86, 0.10}, {0.05, 0.05, 0.06}};

// The colour a print of the inks In shows, as Lab in the encoding of a profile's table.
cmsInt32Number PrintedColour(const cmsUInt16Number In[], cmsUInt16Number Out[], void* ToLab) {
  // Starts as bare paper, which reflects everything; each ink then multiplies the light by what it
  // lets through.
  double Light[3] = {1, 1, 1};
  for (int Ink = 0; Ink < 4; ++Ink) {
    const double Asked = In[Ink] / 65535.0;
    // Ink spreads, so middling amounts cover more than was asked: 0.5 covers 0.75. For cyan that
    // leaves 1 - 0.75 * 0.92 = 0.31 of the red light.
    const double Covered = 1 - (1 - Asked) * (1 - Asked);
    for (int C = 0; C < 3; ++C) Light[C] *= 1 - Covered * (1 - InkPasses[Ink][C]);
  }
  cmsCIELab Lab;
  cmsDoTransform(ToLab, Light, &Lab, 1);
  cmsFloat2LabEncoded(Out, &Lab);
  return TRUE;
}

}  // namespace

std::string QtWritten(const QImage& Image, const char* Format) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, Format);
  // The top quality keeps lossy formats as near to the source pixels as Qt allows.
  Writer.setQuality(100);
  Need(Writer.write(Image), "Qt cannot write the picture");
  return Bytes.toStdString();
}

std::string TgaOf(const QImage& Image) {
  std::string Bytes(18, '\0');
  Bytes[2] = 2;  // uncompressed true colour
  Put16(Bytes, 12, static_cast<uint16_t>(Image.width()));
  Put16(Bytes, 14, static_cast<uint16_t>(Image.height()));
  Bytes[16] = 24;
  // The descriptor byte at 17 stays 0, which puts the origin at the lower left, so the bottom row
  // is written first. Each pixel goes out as blue, green, red.
  for (int Y = Image.height() - 1; Y >= 0; --Y) {
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      Bytes +=
          {static_cast<char>(qBlue(P)), static_cast<char>(qGreen(P)), static_cast<char>(qRed(P))};
    }
  }
  // Qt reads only TGA 2.0 files, known by this footer.
  return Bytes + std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18);
}

std::string HeifOf(const QImage& Image, bool Av1, const QByteArray& Icc) {
  heif_context* Context = heif_context_alloc();
  heif_encoder* Encoder = nullptr;
  heif_image* Picture = nullptr;
  std::string Bytes;
  NeedHeif(heif_context_get_encoder_for_format(
      Context, Av1 ? heif_compression_AV1 : heif_compression_HEVC, &Encoder));
  NeedHeif(heif_encoder_set_lossy_quality(Encoder, 95));
  NeedHeif(heif_image_create(Image.width(), Image.height(), heif_colorspace_RGB,
                             heif_chroma_interleaved_RGB, &Picture));
  NeedHeif(
      heif_image_add_plane(Picture, heif_channel_interleaved, Image.width(), Image.height(), 8));
  int Stride = 0;
  uint8_t* Rows = heif_image_get_plane(Picture, heif_channel_interleaved, &Stride);
  for (int Y = 0; Y < Image.height(); ++Y) {
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      // Rows are found by Stride, since libheif may pad them beyond three bytes a pixel.
      uint8_t* To = Rows + Y * Stride + X * 3;
      To[0] = static_cast<uint8_t>(qRed(P));
      To[1] = static_cast<uint8_t>(qGreen(P));
      To[2] = static_cast<uint8_t>(qBlue(P));
    }
  }
  // The profile belongs to the image, so it is attached before encoding; an empty one leaves the
  // file without it.
  if (!Icc.isEmpty()) {
    NeedHeif(heif_image_set_raw_color_profile(Picture, "prof", Icc.constData(),
                                              static_cast<size_t>(Icc.size())));
  }
  NeedHeif(heif_context_encode_image(Context, Picture, Encoder, nullptr, nullptr));
  heif_writer Writer{1, Append};
  NeedHeif(heif_context_write(Context, &Writer, &Bytes));
  heif_image_release(Picture);
  heif_encoder_release(Encoder);
  heif_context_free(Context);
  return Bytes;
}

// Packs the rows with no padding, three bytes a pixel, so a 2 by 2 image gives 12 bytes. JxlOf
// relies on this when it passes an alignment of 0.
std::vector<uint8_t> RgbBytesOf(const QImage& Image) {
  std::vector<uint8_t> Pixels;
  for (int Y = 0; Y < Image.height(); ++Y) {
    for (int X = 0; X < Image.width(); ++X) {
      const QRgb P = Image.pixel(X, Y);
      Pixels.insert(Pixels.end(), {static_cast<uint8_t>(qRed(P)), static_cast<uint8_t>(qGreen(P)),
                                   static_cast<uint8_t>(qBlue(P))});
    }
  }
  return Pixels;
}

std::string JxlEncoded(JxlEncoder* Encoder) {
  // Tells the encoder that no more frames will come; without it the output would not run to its
  // end.
  JxlEncoderCloseInput(Encoder);
  std::string Bytes(4096, '\0');
  size_t Used = 0;
  while (true) {
    // Worked out anew each round, because resizing the string may move its storage.
    auto* Next = reinterpret_cast<uint8_t*>(Bytes.data() + Used);
    size_t Left = Bytes.size() - Used;
    const JxlEncoderStatus Status = JxlEncoderProcessOutput(Encoder, &Next, &Left);
    // Left is what the encoder did not fill. If it fills all 4096 bytes, the string grows to 8192
    // and the next round writes from 4096 on.
    Used = Bytes.size() - Left;
    if (Status == JXL_ENC_SUCCESS) break;
    Need(Status == JXL_ENC_NEED_MORE_OUTPUT, "encode");
    Bytes.resize(Bytes.size() * 2);
  }
  Bytes.resize(Used);
  return Bytes;
}

JxlBasicInfo JxlInfoOf(QSize Size, int Orientation) {
  JxlBasicInfo Info;
  JxlEncoderInitBasicInfo(&Info);
  Info.xsize = static_cast<uint32_t>(Size.width());
  Info.ysize = static_cast<uint32_t>(Size.height());
  Info.bits_per_sample = 8;
  Info.num_color_channels = 3;
  // Keeps the pixels in their own colour space instead of the codec's internal one, which lossless
  // coding needs.
  Info.uses_original_profile = JXL_TRUE;
  Info.orientation = static_cast<JxlOrientation>(Orientation);
  return Info;
}

std::string JxlOf(const QImage& Image, int Orientation, const QByteArray& Icc) {
  const std::vector<uint8_t> Pixels = RgbBytesOf(Image);
  JxlEncoder* Encoder = JxlEncoderCreate(nullptr);
  const JxlBasicInfo Info = JxlInfoOf(Image.size(), Orientation);
  // The encoder wants its calls in this order: basic info, then the colour encoding or profile,
  // then the frame.
  Need(JxlEncoderSetBasicInfo(Encoder, &Info) == JXL_ENC_SUCCESS, "basic info");
  if (Icc.isEmpty()) {
    JxlColorEncoding Colour;
    JxlColorEncodingSetToSRGB(&Colour, JXL_FALSE);
    Need(JxlEncoderSetColorEncoding(Encoder, &Colour) == JXL_ENC_SUCCESS, "colour");
  } else {
    Need(JxlEncoderSetICCProfile(Encoder, reinterpret_cast<const uint8_t*>(Icc.constData()),
                                 static_cast<size_t>(Icc.size())) == JXL_ENC_SUCCESS,
         "profile");
  }
  JxlEncoderFrameSettings* Settings = JxlEncoderFrameSettingsCreate(Encoder, nullptr);
  Need(JxlEncoderSetFrameLossless(Settings, JXL_TRUE) == JXL_ENC_SUCCESS, "lossless");
  const JxlPixelFormat Format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Need(JxlEncoderAddImageFrame(Settings, &Format, Pixels.data(), Pixels.size()) == JXL_ENC_SUCCESS,
       "frame");
  std::string Bytes = JxlEncoded(Encoder);
  JxlEncoderDestroy(Encoder);
  return Bytes;
}

// Writes 85 bits, so 11 bytes, and stops before any frame. Sizes from 1 to 2^30 fit the 30-bit
// fields.
std::string JxlHeaderClaiming(uint32_t Width, uint32_t Height) {
  TBitWriter Bits;
  Bits.Put(0x0AFF, 16);  // codestream signature
  Bits.Put(0, 1);        // not a small size
  Bits.Put(3, 2);        // height - 1 in 30 bits
  Bits.Put(Height - 1, 30);
  Bits.Put(0, 3);  // no fixed aspect ratio: the width follows
  Bits.Put(3, 2);
  Bits.Put(Width - 1, 30);
  Bits.Put(1, 1);  // all image metadata at its defaults
  return Bits.Bytes();
}

std::string TgaHeaderClaiming(uint16_t Width, uint16_t Height) {
  std::string Bytes(18, '\0');
  Bytes[2] = 2;
  Put16(Bytes, 12, Width);
  Put16(Bytes, 14, Height);
  Bytes[16] = 24;
  // The filler is enough for 21 pixels of three bytes, whatever size the header claims.
  return Bytes + std::string(64, '\x7f');
}

std::string WebpHeaderClaiming(uint32_t Width, uint32_t Height) {
  // The zeros are the chunk's four-byte length and its ten-byte payload, filled in below; the
  // whole is 30 bytes.
  std::string Bytes = "RIFF....WEBPVP8X" + std::string(4 + 10, '\0');
  // The RIFF length leaves out its own eight-byte head: 30 - 8 = 22.
  Put32(Bytes, 4, static_cast<uint32_t>(Bytes.size() - 8));
  Put32(Bytes, 16, 10);
  // 24-bit sizes less one, after the flags and three reserved bytes.
  for (int K = 0; K < 3; ++K) {
    // Low byte first: a width of 1920 is stored as 1919, or 7F 07 00.
    Bytes[24 + K] = static_cast<char>((Width - 1) >> (8 * K));
    Bytes[27 + K] = static_cast<char>((Height - 1) >> (8 * K));
  }
  return Bytes;
}

// Changes the stated size in the first ispe box only; the coded picture keeps its real size. The
// fields are overwritten in place, so no box length or offset in the file shifts.
std::string HeifClaiming(const std::string& Heif, uint32_t Width, uint32_t Height) {
  std::string Bytes = Heif;
  const size_t Box = Bytes.find("ispe");
  Need(Box != std::string::npos, "no ispe box");
  // After the type: version and flags, then the width and height.
  Put32BigEndian(Bytes, Box + 8, Width);
  Put32BigEndian(Bytes, Box + 12, Height);
  return Bytes;
}

// Rewrites the width and height entries of the first directory in place and leaves the pixel data
// as it was. The directory's offset is read from byte 4 of the file.
std::string TiffClaiming(const std::string& Tiff, uint32_t Width, uint32_t Height) {
  std::string Bytes = Tiff;
  Need(Bytes.compare(0, 2, "II") == 0, "a little-endian TIFF");
  uint32_t Directory = 0;
  std::memcpy(&Directory, Bytes.data() + 4, 4);
  uint16_t Count = 0;
  std::memcpy(&Count, Bytes.data() + Directory, 2);
  for (uint16_t K = 0; K < Count; ++K) {
    // Entries of 12 bytes follow a two-byte count: with the directory at 8, the third entry starts
    // at 8 + 2 + 24 = 34.
    const size_t Entry = Directory + 2 + size_t{K} * 12;
    uint16_t Tag = 0;
    std::memcpy(&Tag, Bytes.data() + Entry, 2);
    if (Tag != 256 && Tag != 257) continue;
    Put16(Bytes, Entry + 2, 4);  // a LONG, to hold sizes past 65535
    Put32(Bytes, Entry + 4, 1);
    Put32(Bytes, Entry + 8, Tag == 256 ? Width : Height);
  }
  return Bytes;
}

// Builds a CMYK output profile whose table gives the Lab colour of each ink mix, as PrintedColour
// works it out.
std::string PrinterCmykProfile() {
  // The light the inks let through, taken in sRGB's primaries without its curve.
  const cmsCIExyYTRIPLE Primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* Linear = cmsBuildGamma(nullptr, 1.0);
  // One curve serves all three channels, so it is freed once at the end.
  cmsToneCurve* Curves[3] = {Linear, Linear, Linear};
  cmsHPROFILE Light = cmsCreateRGBProfile(cmsD50_xyY(), &Primaries, Curves);
  cmsHPROFILE Lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM ToLab =
      cmsCreateTransform(Light, TYPE_RGB_DBL, Lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  Need(ToLab != nullptr, "no transform to Lab");
  // Nine steps for each of four inks make 9^4 = 6561 points with three values each; mixes between
  // them are interpolated.
  cmsStage* Table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  Need(cmsStageSampleCLut16bit(Table, PrintedColour, ToLab, 0), "cannot sample the inks");
  cmsPipeline* Lut = cmsPipelineAlloc(nullptr, 4, 3);
  // Curves allocated from null change nothing; they are here because the tag stores its table
  // between two sets of curves.
  cmsPipelineInsertStage(Lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(Lut, cmsAT_END, Table);
  cmsPipelineInsertStage(Lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsHPROFILE Printer = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(Printer, 4.3);
  cmsSetDeviceClass(Printer, cmsSigOutputClass);
  cmsSetColorSpace(Printer, cmsSigCmykData);
  cmsSetPCS(Printer, cmsSigLabData);
  cmsWriteTag(Printer, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsWriteTag(Printer, cmsSigAToB0Tag, Lut);
  // The tag holds its own copy by now. Freeing the pipeline also frees the stages put into it,
  // Table among them.
  cmsPipelineFree(Lut);
  cmsDeleteTransform(ToLab);
  cmsCloseProfile(Lab);
  cmsCloseProfile(Light);
  cmsFreeToneCurve(Linear);
  // Closes Printer as well, so it is not closed here.
  return SavedProfile(Printer);
}

std::string WithPngProfile(const std::string& Png, const std::string& Profile) {
  // qCompress puts the length before the zlib stream a PNG holds.
  const QByteArray Packed =
      qCompress(QByteArray(Profile.data(), static_cast<qsizetype>(Profile.size()))).mid(4);
  // Chunk type, profile name, its ending zero and compression method 0, then the packed data. The
  // explicit length of 9 keeps the two zeros, where a plain C string would end at the first.
  const std::string Chunk = std::string("iCCPicc\0\0", 9) + Packed.toStdString();
  // PNG's CRC-32, taken over the type and the data but not the length field.
  uint32_t Crc = 0xFFFFFFFF;
  for (const char Byte : Chunk) {
    Crc ^= static_cast<uint8_t>(Byte);
    for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
  }
  std::string Sized(4, '\0');
  // The length counts the data alone, so the four bytes of the type come off.
  Put32BigEndian(Sized, 0, static_cast<uint32_t>(Chunk.size() - 4));
  std::string Check(4, '\0');
  Put32BigEndian(Check, 0, ~Crc);
  // The signature, then the header chunk: its length, type, 13 bytes and its check.
  constexpr size_t AfterHeader = 8 + 4 + 4 + 13 + 4;
  // A PNG profile has to stand before the palette and the pixel data, and right behind the header
  // is ahead of both.
  return Png.substr(0, AfterHeader) + Sized + Chunk + Check + Png.substr(AfterHeader);
}

// Waits for the program to end. One that cannot be started, runs too long, crashes or returns an
// error code ends in an exception with its arguments and error output.
void RunConvert(const QStringList& Arguments) {
  QProcess Convert;
  Convert.start("convert", Arguments);
  // Far beyond what a conversion of a small picture takes on a slow, loaded machine.
  if (!Convert.waitForFinished(120000) || Convert.exitStatus() != QProcess::NormalExit ||
      Convert.exitCode() != 0) {
    throw std::runtime_error("ImageMagick's convert failed: " + Arguments.join(' ').toStdString() +
                             ": " + Convert.readAllStandardError().toStdString());
  }
}

std::string SavedProfile(cmsHPROFILE Profile) {
  cmsUInt32Number Size = 0;
  // With no buffer the call only reports the size needed; the second call fills the string.
  cmsSaveProfileToMem(Profile, nullptr, &Size);
  std::string Bytes(Size, '\0');
  cmsSaveProfileToMem(Profile, Bytes.data(), &Size);
  // Takes over the profile: the caller's handle must not be used after this.
  cmsCloseProfile(Profile);
  return Bytes;
}

}  // namespace orvi::test
