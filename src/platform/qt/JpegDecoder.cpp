#include "platform/qt/JpegDecoder.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs the standard I/O declarations before it.
#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "platform/qt/ImageMemory.h"
#include "viewer/Types.h"

namespace orvi {
namespace {

constexpr int ExifMarker = JPEG_APP0 + 1;
constexpr size_t ReadBlock = size_t{64} << 10;
constexpr JDIMENSION RowsAtOnce = 16;

// The byte order of QImage::Format_RGB32 in memory; libjpeg sets the fourth byte to 0xFF.
constexpr J_COLOR_SPACE PaintOrder = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// libjpeg reports a fatal error by calling back; the jump leaves its C frames, which hold nothing
// to unwind, back to the step that started it.
struct TErrorManager {
  jpeg_error_mgr Base;
  std::jmp_buf Jump;
};

struct TSource {
  jpeg_source_mgr Base;
  int Descriptor;
  std::array<JOCTET, ReadBlock> Buffer;
};

struct TDecoder {
  jpeg_decompress_struct Info;
  TErrorManager Error;
  TSource Source;
  ~TDecoder() { jpeg_destroy_decompress(&Info); }
};

[[noreturn]] void JumpOut(j_common_ptr Info) {
  std::longjmp(reinterpret_cast<TErrorManager*>(Info->err)->Jump, 1);
}

void Silent(j_common_ptr /*Info*/) {}

void InitSource(j_decompress_ptr /*Info*/) {}

void TermSource(j_decompress_ptr /*Info*/) {}

boolean FillInput(j_decompress_ptr Info) {
  auto* Source = reinterpret_cast<TSource*>(Info->src);
  ssize_t Count = 0;
  do {
    Count = read(Source->Descriptor, Source->Buffer.data(), Source->Buffer.size());
  } while (Count < 0 && errno == EINTR);
  if (Count < 0) {
    Info->err->msg_code = JERR_FILE_READ;
    Info->err->error_exit(reinterpret_cast<j_common_ptr>(Info));
  }
  if (Count == 0) {
    // A file cut short shows as far as it goes, the rest grey, as every libjpeg reader shows it.
    Info->err->msg_code = JWRN_JPEG_EOF;
    Info->err->emit_message(reinterpret_cast<j_common_ptr>(Info), -1);
    Source->Buffer[0] = 0xFF;
    Source->Buffer[1] = JPEG_EOI;
    Count = 2;
  }
  Source->Base.next_input_byte = Source->Buffer.data();
  Source->Base.bytes_in_buffer = static_cast<size_t>(Count);
  return TRUE;
}

void SkipInput(j_decompress_ptr Info, long Count) {
  if (Count <= 0) return;
  jpeg_source_mgr& Source = *Info->src;
  auto Remaining = static_cast<size_t>(Count);
  while (Remaining > Source.bytes_in_buffer) {
    Remaining -= Source.bytes_in_buffer;
    FillInput(Info);
  }
  Source.next_input_byte += Remaining;
  Source.bytes_in_buffer -= Remaining;
}

// Each step below sets its own return point and keeps no C++ object alive across libjpeg calls.
bool Create(TDecoder& Decoder, int Descriptor) {
  Decoder.Info.err = jpeg_std_error(&Decoder.Error.Base);
  Decoder.Error.Base.error_exit = JumpOut;
  Decoder.Error.Base.output_message = Silent;
  if (setjmp(Decoder.Error.Jump) != 0) return false;
  jpeg_create_decompress(&Decoder.Info);
  Decoder.Source.Descriptor = Descriptor;
  jpeg_source_mgr& Source = Decoder.Source.Base;
  Source.init_source = InitSource;
  Source.fill_input_buffer = FillInput;
  Source.skip_input_data = SkipInput;
  Source.resync_to_restart = jpeg_resync_to_restart;
  Source.term_source = TermSource;
  Decoder.Info.src = &Source;
  return true;
}

bool ReadHeader(TDecoder& Decoder) {
  if (setjmp(Decoder.Error.Jump) != 0) return false;
  jpeg_save_markers(&Decoder.Info, ExifMarker, 0xFFFF);
  jpeg_read_header(&Decoder.Info, TRUE);
  return true;
}

bool StartDecode(TDecoder& Decoder) {
  if (setjmp(Decoder.Error.Jump) != 0) return false;
  Decoder.Info.out_color_space = PaintOrder;
  jpeg_start_decompress(&Decoder.Info);
  return true;
}

bool ReadRows(TDecoder& Decoder, uchar* Bits, qsizetype BytesPerLine) {
  if (setjmp(Decoder.Error.Jump) != 0) return false;
  jpeg_decompress_struct& Info = Decoder.Info;
  std::array<JSAMPROW, RowsAtOnce> Rows{};
  while (Info.output_scanline < Info.output_height) {
    const JDIMENSION First = Info.output_scanline;
    const JDIMENSION Count = std::min(RowsAtOnce, Info.output_height - First);
    for (JDIMENSION I = 0; I < Count; ++I) Rows[I] = Bits + (First + I) * BytesPerLine;
    jpeg_read_scanlines(&Info, Rows.data(), Count);
  }
  return true;
}

bool IsUprightExif(const jpeg_saved_marker_ptr Marker) {
  ExifData* Data = exif_data_new();
  if (!Data) return false;
  // Read as written: no entries made up for the ones a camera left out.
  exif_data_unset_option(Data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(Data, Marker->data, Marker->data_length);
  ExifContent* Main = Data->ifd[EXIF_IFD_0];
  const ExifEntry* Entry = exif_content_get_entry(Main, EXIF_TAG_ORIENTATION);
  // A block read as empty may be one libexif could not read: Qt's reader may still find a turn.
  const bool Upright =
      Main->count > 0 &&
      (!Entry ||
       (Entry->format == EXIF_FORMAT_SHORT && Entry->components == 1 && Entry->data &&
        Entry->size >= 2 && exif_get_short(Entry->data, exif_data_get_byte_order(Data)) == 1));
  exif_data_unref(Data);
  return Upright;
}

// Turned pictures and colour spaces beyond grey and RGB are left to Qt's reader, which turns and
// converts them.
bool NeedsNoConversion(const jpeg_decompress_struct& Info) {
  const J_COLOR_SPACE Space = Info.jpeg_color_space;
  if (Space != JCS_GRAYSCALE && Space != JCS_YCbCr && Space != JCS_RGB) return false;
  for (jpeg_saved_marker_ptr Marker = Info.marker_list; Marker; Marker = Marker->next) {
    if (Marker->marker == ExifMarker && Marker->data_length >= 6 &&
        std::memcmp(Marker->data, "Exif\0\0", 6) == 0) {
      return IsUprightExif(Marker);
    }
  }
  return true;
}

[[noreturn]] void Fail(TDecoder& Decoder) {
  std::array<char, JMSG_LENGTH_MAX> Message{};
  Decoder.Error.Base.format_message(reinterpret_cast<j_common_ptr>(&Decoder.Info), Message.data());
  throw Exception(std::string("damaged JPEG data: ") + Message.data());
}

}  // namespace

std::optional<QImage> DecodeJpeg(int Descriptor, qint64 MaxBytes) {
  const auto Decoder = std::make_unique<TDecoder>();
  if (!Create(*Decoder, Descriptor) || !ReadHeader(*Decoder)) Fail(*Decoder);
  const jpeg_decompress_struct& Info = Decoder->Info;
  if (!NeedsNoConversion(Info)) return std::nullopt;
  if (static_cast<qint64>(Info.image_width) * Info.image_height * 4 > MaxBytes) {
    throw Exception("picture too large");
  }
  if (!StartDecode(*Decoder)) Fail(*Decoder);
  QImage Image = AllocateImage(
      QSize(static_cast<int>(Info.output_width), static_cast<int>(Info.output_height)),
      QImage::Format_RGB32);
  if (!ReadRows(*Decoder, Image.bits(), Image.bytesPerLine())) Fail(*Decoder);
  return Image;
}

}  // namespace orvi
