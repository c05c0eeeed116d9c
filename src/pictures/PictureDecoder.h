#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pictures/ByteSource.h"
#include "pictures/PixelBuffer.h"

namespace orvi {

// What a picture's header tells before any pixel is decoded.
struct TPictureHeader {
  // The picture as stored in the file, before its orientation is applied.
  TSize Stored;
  // EXIF orientation, 1 (upright) to 8.
  int Orientation = 1;
  // The memory the decoder needs beside the shown picture's pixels for the whole decode.
  int64_t WorkBytes = 0;
  // The embedded ICC colour profile, empty for none (the pixels are then taken as sRGB).
  std::string IccProfile;
  // What the decoder writes: Rgb32, or for pixels with alpha Argb32 (or premultiplied already).
  TPixelFormat Format = TPixelFormat::Rgb32;
  // The decoder may leave pixels unwritten: the memory it writes into must start clear.
  bool Blank = false;
  // A moving picture: DecodeFrame gives the frames after the first.
  bool Animated = false;
  // How often a moving picture's frames play again after their first time; PlaysForever for no
  // end.
  int32_t Repeats = 0;
  // The picture as shown: Stored, turned by Orientation.
  TSize Shown() const { return Orientation >= 5 ? TSize{Stored.Height, Stored.Width} : Stored; }
};

inline constexpr int32_t PlaysForever = -1;

// A picture drawn rather than stored as pixels: rendered anew at each size it is shown at, so
// that it stays sharp.
class IDrawing {
 public:
  virtual ~IDrawing() = default;
  // The whole drawing filling Size, premultiplied; a null buffer when it cannot be rendered.
  // Throws TCancelled once Cancel is raised.
  virtual TPixelBuffer Render(TSize Size, const TPixelAllocator& Allocate,
                              const TCancel& Cancel) const = 0;
};

// One picture's decode, the same steps for every format: the header first, then the rows of the
// stored picture in order, into pixel memory the caller supplied (the shown size, the header's
// format), looking at the cancel flag between batches of rows (or scans). Every step throws
// Exception for data it cannot decode and TCancelled once the decode is abandoned.
class IPictureDecoder {
 public:
  virtual ~IPictureDecoder() = default;
  virtual const TPictureHeader& Header() const = 0;
  // The memory for the pixels: the shown size in the header's format, from Allocate. A decoder
  // whose pixels another process writes makes memory that process can reach instead.
  virtual TPixelBuffer Allocate(const TPixelAllocator& Allocate);
  // Decodes the stored rows up to Row (exclusive) into Target; returns the number of stored rows
  // decoded so far. A decoder that cannot stop part-way decodes them all.
  virtual int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) = 0;
  // Whether the rows decoded so far form the top of the shown picture, so they may be shown
  // before the rest is done.
  virtual bool RowsInOrder() const { return Header().Orientation == 1; }
  // The drawing the pixels are rendered from, for a picture that is one; null for the others.
  virtual std::shared_ptr<const IDrawing> Drawing() const { return nullptr; }

  // Of a moving picture, after the first frame's rows: memory for one more frame, as Allocate
  // makes it but never handed to the decoder on its own.
  virtual TPixelBuffer AllocateFrame(const TPixelAllocator& Allocate);
  // Decodes the frame after the one decoded last, or with FromStart the first frame again, whole
  // into Target (memory from AllocateFrame): the frame as the file shows it, drawn over what the
  // frames before it left. False past the last frame, Target then untouched. Throws as DecodeRows.
  virtual bool DecodeFrame(TPixelBuffer& /*Target*/, bool /*FromStart*/,
                           const TCancel& /*Cancel*/) {
    return false;
  }
  // How long the frame decoded last stays, in milliseconds as the file gives it.
  virtual int32_t FrameDelay() const { return 0; }
};

}  // namespace orvi
