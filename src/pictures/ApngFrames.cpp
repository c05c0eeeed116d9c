/*
 * Finds the frames of an animated PNG and presents each one to a PNG reader as a still PNG of its
 * own. FindAnimation walks the chunks up to the first IDAT and gathers in TApngStart what the
 * frames share: the header, the palette and transparency chunks, the frame count and the play
 * count. FindFrame then walks on from a given offset to the next fcTL, and TApngFrameStream makes
 * a PNG from that frame's data while it is read. A frame's Data is the offset of a chunk's length
 * field, which is where the stream starts. All of them move the position of the same byte source,
 * so none relies on where another left it once the scan has begun.
 */
#include "pictures/ApngFrames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pictures/PictureDecoder.h"

namespace orvi {
namespace {

constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// PNG's limit for chunk lengths and for width and height alike; it also makes the casts of a
// canvas size to int32_t fit.
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;
// An animation's acTL comes early; a still picture with more chunks than this before its pixels
// is left to libpng without a longer look.
constexpr int MaxChunksBeforeIdat = 4096;
// Chunks passed between looks at the cancel flag.
constexpr int ChunksBetweenLooks = 256;
constexpr size_t FctlLength = 26;
constexpr size_t MaxPaletteLength = size_t{256} * 3;
constexpr size_t MaxTransparencyLength = 256;

// Packs a name in the byte order Big32 reads, so a stored type compares as one number: "IHDR"
// becomes 0x49484452. The array of 5 is four letters and the literal's closing zero.
constexpr uint32_t FourCc(const char (&Name)[5]) {
  return uint32_t{static_cast<uint8_t>(Name[0])} << 24 |
         uint32_t{static_cast<uint8_t>(Name[1])} << 16 |
         uint32_t{static_cast<uint8_t>(Name[2])} << 8 | static_cast<uint8_t>(Name[3]);
}

constexpr uint32_t Ihdr = FourCc("IHDR");
constexpr uint32_t Plte = FourCc("PLTE");
constexpr uint32_t Trns = FourCc("tRNS");
constexpr uint32_t Idat = FourCc("IDAT");
constexpr uint32_t Iend = FourCc("IEND");
constexpr uint32_t Actl = FourCc("acTL");
constexpr uint32_t Fctl = FourCc("fcTL");
constexpr uint32_t Fdat = FourCc("fdAT");

uint32_t Big32(const uint8_t* Bytes) {
  return uint32_t{Bytes[0]} << 24 | uint32_t{Bytes[1]} << 16 | uint32_t{Bytes[2]} << 8 | Bytes[3];
}

uint16_t Big16(const uint8_t* Bytes) { return static_cast<uint16_t>(Bytes[0] << 8 | Bytes[1]); }

void PutBig32(std::string& Into, uint32_t Value) {
  for (int Shift = 24; Shift >= 0; Shift -= 8) Into.push_back(static_cast<char>(Value >> Shift));
}

// A chunk made here; its CRC is left zero.
void PutChunk(std::string& Into, uint32_t Type, const std::string& Content) {
  PutBig32(Into, static_cast<uint32_t>(Content.size()));
  PutBig32(Into, Type);
  Into += Content;
  PutBig32(Into, 0);
}

[[noreturn]] void Damaged(const char* What) {
  throw Exception(std::string("damaged APNG data: ") + What);
}

// Fills all Count bytes or throws: a source may hand over fewer than asked, so it is read until
// the count is reached, and a read of 0 means the end.
void ReadAt(IByteSource& Bytes, uint64_t Offset, void* Into, size_t Count) {
  Bytes.Seek(Offset);
  auto* To = static_cast<uint8_t*>(Into);
  for (size_t Got = 0; Got < Count;) {
    const size_t Now = Bytes.Read(To + Got, Count - Got);
    if (Now == 0) Damaged("the file is cut short");
    Got += Now;
  }
}

struct TChunk {
  uint32_t Type = 0;
  uint32_t Length = 0;
  // Where its length is stored.
  uint64_t Offset = 0;
  uint64_t Content() const { return Offset + 8; }
  // Length, type and CRC take 4 bytes each, hence the 12 beside the content. The sum cannot wrap
  // for a chunk from ChunkAt, which has checked it against the file's size.
  uint64_t End() const { return Offset + 12 + Length; }
};

// The chunk at Offset, which must lie whole in the file.
TChunk ChunkAt(IByteSource& Bytes, uint64_t Offset) {
  uint8_t Head[8];
  const uint64_t Size = Bytes.Size();
  // Offset is compared before it is subtracted, as the unsigned difference would wrap. With 100
  // bytes and a chunk at 80, 20 remain, so the check below accepts a length of at most 8.
  if (Offset > Size || Size - Offset < 12) Damaged("the file is cut short");
  ReadAt(Bytes, Offset, Head, sizeof Head);
  const TChunk Chunk{Big32(Head + 4), Big32(Head), Offset};
  if (Chunk.Length > MaxChunkLength || Chunk.Length > Size - Offset - 12) {
    Damaged("a chunk is longer than the file");
  }
  return Chunk;
}

// Allocates the whole length the file claims, so callers check it against the expected size first.
std::string ContentOf(IByteSource& Bytes, const TChunk& Chunk) {
  std::string Content(Chunk.Length, '\0');
  ReadAt(Bytes, Chunk.Content(), Content.data(), Content.size());
  return Content;
}

// fcTL's dispose_op, one of the three checked before.
TDisposal DisposalOf(uint8_t Stored) {
  switch (Stored) {
    case 1:
      return TDisposal::Background;
    case 2:
      return TDisposal::Previous;
    default:
      return TDisposal::Keep;
  }
}

// The fcTL chunk's frame, its length checked before anything is read; throws for a frame outside
// the canvas.
TApngFrame FrameAt(IByteSource& Source, const TChunk& Chunk, TSize Canvas) {
  if (Chunk.Length != FctlLength) Damaged("an fcTL of the wrong length");
  const std::string Content = ContentOf(Source, Chunk);
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Content.data());
  const uint32_t Width = Big32(Bytes + 4);
  const uint32_t Height = Big32(Bytes + 8);
  const uint32_t X = Big32(Bytes + 12);
  const uint32_t Y = Big32(Bytes + 16);
  // Added in 64 bits: an X of 4294967295 and a Width of 1 would wrap to 0 in 32 bits and pass.
  // Lying within the canvas also makes the casts to int32_t below fit.
  if (Width == 0 || Height == 0 || uint64_t{X} + Width > static_cast<uint64_t>(Canvas.Width) ||
      uint64_t{Y} + Height > static_cast<uint64_t>(Canvas.Height)) {
    Damaged("a frame outside the picture");
  }
  // The delay is this fraction of a second, cut to whole milliseconds: 1/30 gives 33, and 1/0
  // gives 10. The largest, 65535/1, is 65535000 ms and still fits int32_t.
  const uint16_t Numerator = Big16(Bytes + 20);
  const uint16_t Denominator = Big16(Bytes + 22);
  if (Bytes[24] > 2 || Bytes[25] > 1) Damaged("an unknown way to draw a frame");
  TApngFrame Frame;
  Frame.Sequence = Big32(Bytes);
  Frame.Width = static_cast<int32_t>(Width);
  Frame.Height = static_cast<int32_t>(Height);
  Frame.X = static_cast<int32_t>(X);
  Frame.Y = static_cast<int32_t>(Y);
  // A denominator of 0 stands for hundredths of a second.
  Frame.DelayMs =
      static_cast<int32_t>(int64_t{Numerator} * 1000 / (Denominator == 0 ? 100 : Denominator));
  Frame.Dispose = DisposalOf(Bytes[24]);
  Frame.Blend = Bytes[25] == 1 ? TBlend::Over : TBlend::Source;
  return Frame;
}

std::optional<TApngStart> Scan(IByteSource& Bytes) {
  // The PNG starts where the source stands, which need not be offset 0.
  const uint64_t Origin = Bytes.Position();
  uint8_t Head[sizeof Signature];
  ReadAt(Bytes, Origin, Head, sizeof Head);
  if (std::memcmp(Head, Signature, sizeof Head) != 0) return std::nullopt;
  TApngStart Start;
  bool Controlled = false;
  uint64_t At = Origin + sizeof Signature;
  for (int K = 0; K < MaxChunksBeforeIdat; ++K) {
    const TChunk Chunk = ChunkAt(Bytes, At);
    // IHDR must come first because the fcTL case below checks its frame against the canvas set
    // from it.
    if (K == 0 && (Chunk.Type != Ihdr || Chunk.Length != 13)) return std::nullopt;
    switch (Chunk.Type) {
      case Ihdr: {
        // One header, the first chunk, of the length checked above.
        if (K != 0) return std::nullopt;
        Start.Ihdr = ContentOf(Bytes, Chunk);
        const auto* Size = reinterpret_cast<const uint8_t*>(Start.Ihdr.data());
        const uint32_t Width = Big32(Size);
        const uint32_t Height = Big32(Size + 4);
        if (Width == 0 || Height == 0 || Width > MaxChunkLength || Height > MaxChunkLength) {
          return std::nullopt;
        }
        Start.Canvas = {static_cast<int32_t>(Width), static_cast<int32_t>(Height)};
        break;
      }
      case Actl: {
        if (Chunk.Length != 8 || Controlled) return std::nullopt;
        uint8_t Control[8];
        ReadAt(Bytes, Chunk.Content(), Control, sizeof Control);
        Start.Frames = Big32(Control);
        // The file counts plays and Repeats counts those after the first: 1 becomes 0, 3 becomes
        // 2. Zero plays means without end and is handled before the subtraction, which would wrap.
        const uint32_t Plays = Big32(Control + 4);
        Start.Repeats = Plays == 0 ? PlaysForever
                                   : static_cast<int32_t>(std::min<uint32_t>(Plays - 1, INT32_MAX));
        Controlled = true;
        break;
      }
      case Fctl: {
        // The default picture as the first frame covers the whole canvas, and starts the sequence.
        if (Start.Default) return std::nullopt;
        Start.Default = FrameAt(Bytes, Chunk, Start.Canvas);
        const TApngFrame& Frame = *Start.Default;
        if (Frame.Sequence != 0 || Frame.X != 0 || Frame.Y != 0 ||
            Frame.Width != Start.Canvas.Width || Frame.Height != Start.Canvas.Height) {
          return std::nullopt;
        }
        break;
      }
      case Plte:
      case Trns:
        // Checked before the chunk is allocated, since its length is the file's claim.
        if (Chunk.Length > (Chunk.Type == Plte ? MaxPaletteLength : MaxTransparencyLength)) {
          return std::nullopt;
        }
        {
          // Copied whole, with length, type and stored CRC, so that the constructor of
          // TApngFrameStream can put it unchanged before a frame's data.
          std::string Whole(Chunk.Length + 12, '\0');
          ReadAt(Bytes, Chunk.Offset, Whole.data(), Whole.size());
          Start.Ancillary += Whole;
          break;
        }
      case Idat:
        // An acTL must have come before the pixels, and a single frame counts as a still picture.
        if (!Controlled || Start.Frames < 2) return std::nullopt;
        Start.FirstIdat = At;
        // Without an fcTL before it, the IDAT picture is not a frame of the animation, and Default
        // stays empty.
        if (Start.Default) Start.Default->Data = At;
        return Start;
      case Iend:
        return std::nullopt;
      default:
        break;
    }
    // Chunks of other types are passed by their length alone, their content unread.
    At = Chunk.End();
  }
  return std::nullopt;
}

}  // namespace

// Empty for a still picture and for damaged data alike, but a cancel goes on to the caller. The
// source is left wherever the scan stopped.
std::optional<TApngStart> FindAnimation(IByteSource& Bytes) {
  try {
    return Scan(Bytes);
  } catch (const TCancelled&) {
    throw;
  } catch (const Exception&) {
    // libpng tells what is wrong with the picture.
    return std::nullopt;
  }
}

// Expected is the sequence number due next at At. fcTL and fdAT share one count, so each fdAT
// passed raises it: with Expected 1 and two fdATs on the way, the fcTL must hold 3. Returns false
// at IEND with Frame untouched; after a throw, Frame may already hold the rejected frame.
bool FindFrame(IByteSource& Bytes, uint64_t At, uint32_t Expected, TSize Canvas, TApngFrame& Frame,
               const TCancel& Cancel) {
  uint64_t Sequence = Expected;
  for (int K = 0;; ++K) {
    if (K % ChunksBetweenLooks == 0 && Cancel.Raised()) throw TCancelled();
    const TChunk Chunk = ChunkAt(Bytes, At);
    if (Chunk.Type == Iend) return false;
    if (Chunk.Type == Fdat) ++Sequence;
    if (Chunk.Type == Fctl) {
      Frame = FrameAt(Bytes, Chunk, Canvas);
      if (Frame.Sequence != Sequence) Damaged("an fcTL out of sequence");
      Frame.Data = Chunk.End();
      return true;
    }
    // Each step moves on by at least 12 bytes, so a file without IEND ends the loop in ChunkAt's
    // exception.
    At = Chunk.End();
  }
}

// Readies the start of the made PNG: signature, header, then the shared chunks. The header takes
// the frame's own size and the last 5 of IHDR's 13 bytes, which hold bit depth, colour type,
// compression, filter and interlace. The frame's own fcTL took one sequence number, so its first
// fdAT must hold the next.
TApngFrameStream::TApngFrameStream(IByteSource& Bytes, const TApngStart& Start,
                                   const TApngFrame& Frame)
    : FBytes(Bytes),
      FFromIdat(Start.Default && Frame.Data == Start.FirstIdat),
      FExpected(Frame.Sequence + 1),
      FAt(Frame.Data) {
  FMade.assign(reinterpret_cast<const char*>(Signature), sizeof Signature);
  std::string Header;
  PutBig32(Header, static_cast<uint32_t>(Frame.Width));
  PutBig32(Header, static_cast<uint32_t>(Frame.Height));
  Header += Start.Ihdr.substr(8);
  PutChunk(FMade, Ihdr, Header);
  FMade += Start.Ancillary;
}

void TApngFrameStream::Seek(uint64_t /*Offset*/) {
  throw Exception("an APNG frame is read front to back");
}

// An upper bound, not the exact length: the made bytes waiting in FMade, the whole file, of which
// the frame's data is a part, and 12 bytes for the closing IEND.
uint64_t TApngFrameStream::Size() const { return FMade.size() + FBytes.Size() + 12; }

// Past the data chunk read last: the next one of the frame, or the end.
void TApngFrameStream::NextChunk() {
  const TChunk Chunk = ChunkAt(FBytes, FAt);
  FMade.clear();
  FMadeAt = 0;
  // The frame's data chunks must follow one another: the first chunk of another type ends the
  // frame.
  if (Chunk.Type != (FFromIdat ? Idat : Fdat)) {
    PutChunk(FMade, Iend, {});
    FEnded = true;
    return;
  }
  uint32_t Length = Chunk.Length;
  FAt = Chunk.Content();
  if (!FFromIdat) {
    // Keeps the subtraction below from wrapping. An fdAT of length 104 becomes an IDAT of length
    // 100, its 4 bytes of sequence number left out.
    if (Length < 4) Damaged("an fdAT without its sequence number");
    uint8_t Sequence[4];
    ReadAt(FBytes, FAt, Sequence, sizeof Sequence);
    if (Big32(Sequence) != FExpected) Damaged("an fdAT out of sequence");
    ++FExpected;
    FAt += 4;
    Length -= 4;
  }
  PutBig32(FMade, Length);
  PutBig32(FMade, Idat);
  FDataLeft = Length;
  // An empty chunk never enters the data branch of Read, so its CRC is made and the stored one
  // passed here.
  if (Length == 0) {
    PutBig32(FMade, 0);
    FAt += 4;
  }
}

// Hands out made bytes first, then the chunk's data straight from the source, then asks NextChunk
// for more. The order matters, as NextChunk clears FMade and must find it used up. Returns less
// than Count only once the IEND has been handed out.
size_t TApngFrameStream::Read(void* Into, size_t Count) {
  auto* To = static_cast<uint8_t*>(Into);
  size_t Done = 0;
  while (Done < Count) {
    if (FMadeAt < FMade.size()) {
      const size_t Now = std::min(Count - Done, FMade.size() - FMadeAt);
      std::memcpy(To + Done, FMade.data() + FMadeAt, Now);
      FMadeAt += Now;
      Done += Now;
    } else if (FDataLeft > 0) {
      const auto Want = static_cast<size_t>(std::min<uint64_t>(Count - Done, FDataLeft));
      // Others may have moved the source since the last read; it is moved back only when they
      // have.
      if (FBytes.Position() != FAt) FBytes.Seek(FAt);
      const size_t Now = FBytes.Read(To + Done, Want);
      if (Now == 0) Damaged("the file is cut short");
      FAt += Now;
      FDataLeft -= Now;
      Done += Now;
      // The stored CRC covers the type and, in an fdAT, the sequence number too, so it is skipped
      // and four zero bytes take its place.
      if (FDataLeft == 0) {
        FMade.assign(4, '\0');
        FMadeAt = 0;
        FAt += 4;
      }
    } else if (FEnded) {
      break;
    } else {
      NextChunk();
    }
  }
  FPosition += Done;
  return Done;
}

}  // namespace orvi
