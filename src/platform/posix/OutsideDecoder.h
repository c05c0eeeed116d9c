#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "pictures/PictureDecoder.h"
#include "platform/posix/DecodeChannel.h"
#include "platform/posix/DecoderProcess.h"

namespace orvi {

// A picture decoded by the decoder program (orvi-decode) in a process of its own: the formats
// whose libraries are large to load and have been seen to stop the whole process on damaged
// data (HEIF, JPEG XL). The viewer neither loads them at its start nor ends with them: a decoder
// that crashes is a picture that cannot be opened. The decoder writes the pixels straight into
// memory the two processes share; they come as the same straight 32-bit pixels the decoder would
// write in the viewer.
class TOutsideDecoder : public IPictureDecoder {
 public:
  // Hands the open file File and its Format ("heif" or "jxl") to a decoder process (one
  // waiting in advance, else a new one) and waits for the picture's header. Throws Exception for a
  // decoder that cannot be started, the decoder's failure, one that stops or one that does not
  // answer in time; TCancelled once Cancel (which may be null) is raised.
  TOutsideDecoder(int File, const std::string& Format, const TCancel* Cancel);
  ~TOutsideDecoder() override = default;
  TOutsideDecoder(const TOutsideDecoder&) = delete;
  TOutsideDecoder& operator=(const TOutsideDecoder&) = delete;

  const TPictureHeader& Header() const override { return FHeader; }
  // Memory the decoder process shares, handed to it.
  TPixelBuffer Allocate(const TPixelAllocator& Allocate) override;
  // Every row at once: the decoder cannot hand over part of a picture. Waits for it at most a
  // time that grows with the picture's size.
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }

 private:
  // Whether the decoder took the picture; false when it had ended.
  bool HandOver(int File, const std::string& Format);

  std::unique_ptr<TDecoderProcess> FProcess;
  std::unique_ptr<TDecodeChannel> FChannel;
  TPictureHeader FHeader;
  bool FAllocated = false;
  bool FDone = false;
};

// The decoder program for a viewer whose executable is in Folder: beside it (a build's folder),
// else where the installed tree keeps it (libexec/orvi beside the bin folder); empty for none.
std::string FindDecoderProgram(const std::string& Folder);
// The program used: the one set, else the one found for this executable. Tests and tools run
// from elsewhere than the viewer set theirs; setting one ends a process of the last one waiting.
void SetDecoderProgram(const std::string& Program);
std::string DecoderProgram();
// How long the decoder may take to send a picture's header, and to decode it beyond the time a
// picture of its size takes. Set by tests.
struct TDecoderTimeLimits {
  std::chrono::milliseconds Header{5000};
  std::chrono::milliseconds Decode{10000};
};
void SetDecoderTimeLimits(TDecoderTimeLimits Limits);
TDecoderTimeLimits DecoderTimeLimits();

}  // namespace orvi
