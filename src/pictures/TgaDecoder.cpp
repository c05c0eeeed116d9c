/*
 * Turns the stored bytes of a TGA picture into rows of pixels, going through the file from front
 * to back. DecodeRows asks DecodeRow for one row at a time, DecodeRow draws on the packet opened
 * by NextPacket, and the bytes come through Take from a block buffer. The open packet, the place
 * in the block and the count of rows done stay in the object between calls, so decoding goes on
 * where the last call stopped.
 */
#include "pictures/TgaDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pictures/OrientedRows.h"

namespace orvi {
namespace {

constexpr int32_t RowsAtOnce = 16;
constexpr size_t BlockBytes = size_t{64} << 10;
// A packet holds at most 128 pixels; an uncompressed picture is read in pieces as large.
constexpr int PacketPixels = 128;
// ReadTgaFormat refuses depths above 32 bits, so four bytes hold the largest pixel, and FStored
// holds the largest piece TakePixels is asked for, 128 pixels.
constexpr size_t MaxPixelBytes = 4;

}  // namespace

TTgaDecoder::TTgaDecoder(IByteSource& Bytes)
    : FBytes(Bytes),
      FFormat(ReadTgaFormat(Bytes)),
      FBlock(BlockBytes),
      FStored(PacketPixels * MaxPixelBytes) {
  FHeader.Stored = {FFormat.Width, FFormat.Height};
  FHeader.Orientation = FFormat.Orientation;
  FHeader.Format = FFormat.Alpha ? TPixelFormat::Argb32 : TPixelFormat::Rgb32;
  FHeader.WorkBytes = static_cast<int64_t>(BlockBytes) + static_cast<int64_t>(FStored.size()) +
                      static_cast<int64_t>(FFormat.Map.size() * sizeof(TPixel));
  if (FHeader.Orientation != 1) {
    FHeader.WorkBytes += int64_t{FFormat.Width} * RowsAtOnce * int64_t{sizeof(TPixel)};
  }
  // Every pixel is written, those the file does not hold as well.
  FBlank = FFormat.Alpha ? PixelOf(0, 0, 0, 0) : PixelOf(0, 0, 0);
}

// Row is the total number of rows wanted, not a number to add: on a fresh decoder of a tall enough
// picture, 40 gives batches of 16, 16 and 8, and a second call with 40 decodes nothing.
int32_t TTgaDecoder::DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) {
  const int Width = FFormat.Width;
  const int32_t Last = std::clamp(Row, 0, FFormat.Height);
  while (FRowsDone < Last) {
    if (Cancel.Raised()) throw TCancelled();
    const int32_t Count = std::min(RowsAtOnce, Last - FRowsDone);
    if (FHeader.Orientation == 1) {
      for (int32_t I = 0; I < Count; ++I) {
        DecodeRow(reinterpret_cast<TPixel*>(Target.Row(FRowsDone + I)));
      }
    } else {
      FBatch.resize(static_cast<size_t>(Width) * RowsAtOnce);
      for (int32_t I = 0; I < Count; ++I) DecodeRow(FBatch.data() + int64_t{I} * Width);
      TOrientedRows(Target, FHeader.Stored, FHeader.Orientation)
          .Put(FRowsDone, Count, reinterpret_cast<const uint8_t*>(FBatch.data()),
               int64_t{Width} * int64_t{sizeof(TPixel)});
    }
    FRowsDone += Count;
  }
  return FRowsDone;
}

// Packets may run on from one row into the next; what a packet holds past the picture's last
// row is never read.
void TTgaDecoder::DecodeRow(TPixel* Out) {
  const int Width = FFormat.Width;
  int X = 0;
  while (X < Width) {
    if (FLeft == 0 && !NextPacket()) {
      std::fill(Out + X, Out + Width, FBlank);
      return;
    }
    // At width 100, a raw packet of 128 pixels gives 100 to this row, and FLeft keeps 28 for the
    // next one.
    const int Now = std::min(FLeft, Width - X);
    if (FRun) {
      std::fill(Out + X, Out + X + Now, FRunColour);
    } else {
      TakePixels(Out + X, Now);
    }
    X += Now;
    FLeft -= Now;
  }
}

void TTgaDecoder::TakePixels(TPixel* Out, int Count) {
  const auto Bytes = static_cast<size_t>(FFormat.PixelBytes);
  const size_t Got = Take(FStored.data(), static_cast<size_t>(Count) * Bytes);
  // A pixel cut off by the end of the file counts as missing: 10 bytes at 3 a pixel give three
  // colours, and the rest is blank.
  const auto Whole = static_cast<int>(Got / Bytes);
  for (int I = 0; I < Whole; ++I) Out[I] = Colour(&FStored[static_cast<size_t>(I) * Bytes]);
  std::fill(Out + Whole, Out + Count, FBlank);
}

// Starts the next packet; false once the file has ended. An uncompressed picture is one raw
// packet after another.
bool TTgaDecoder::NextPacket() {
  FLeft = 0;
  if (FEnded) return false;
  FRun = false;
  if (!FFormat.Rle) {
    FLeft = PacketPixels;
    return true;
  }
  uint8_t Head = 0;
  if (Take(&Head, 1) == 0) return false;
  FRun = (Head & 0x80) != 0;
  if (FRun) {
    std::array<uint8_t, MaxPixelBytes> Pixel{};
    const auto Bytes = static_cast<size_t>(FFormat.PixelBytes);
    if (Take(Pixel.data(), Bytes) < Bytes) return false;
    FRunColour = Colour(Pixel.data());
  }
  // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x03 is 4 raw ones.
  FLeft = (Head & 0x7F) + 1;
  return true;
}

TPixel TTgaDecoder::Colour(const uint8_t* Pixel) const {
  switch (FFormat.Kind) {
    case TTgaFormat::TKind::Grey:
      return PixelOf(Pixel[0], Pixel[0], Pixel[0],
                     FFormat.Depth == 16 && FFormat.Alpha ? Pixel[1] : 255);
    case TTgaFormat::TKind::ColourMapped: {
      const int Stored = FFormat.Depth == 16 ? Pixel[0] | Pixel[1] << 8 : Pixel[0];
      // With FirstEntry 16, a stored 18 means Map[2].
      const int Index = Stored - FFormat.FirstEntry;
      if (Index < 0 || Index >= static_cast<int>(FFormat.Map.size())) {
        throw Exception("damaged TGA data: a colour index outside the colour map");
      }
      return FFormat.Map[static_cast<size_t>(Index)];
    }
    default:
      return TgaColour(Pixel, FFormat.Depth, FFormat.Alpha);
  }
}

// Up to Count bytes of the file into Into, fewer only where it ends.
size_t TTgaDecoder::Take(uint8_t* Into, size_t Count) {
  size_t Got = 0;
  while (Got < Count && !FEnded) {
    if (FAt == FEnd) {
      FAt = 0;
      FEnd = FBytes.Read(FBlock.data(), FBlock.size());
      // Only a read of nothing marks the end; from then on the source is not asked again.
      FEnded = FEnd == 0;
      continue;
    }
    const size_t Now = std::min(Count - Got, FEnd - FAt);
    std::memcpy(Into + Got, &FBlock[FAt], Now);
    FAt += Now;
    Got += Now;
  }
  return Got;
}

}  // namespace orvi
