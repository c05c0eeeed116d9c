#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/qt/DecodeChannel.h"
#include "platform/qt/PictureDecoder.h"

namespace orvi {

// A picture decoded by the decoder program (orvi-decode) in a process of its own: the formats
// whose libraries are large to load and have been seen to stop the whole process on damaged
// data (HEIF, JPEG XL). The viewer neither loads them at its start nor ends with them: a decoder
// that crashes is a picture that cannot be opened. The decoder writes the pixels straight into
// memory the two processes share; they come as the same straight 32-bit pixels the decoder would
// write in the viewer.
class TOutsideDecoder : public IPictureDecoder {
 public:
  // Starts the decoder on the open file File for Format ("heif" or "jxl") and waits for its
  // header. Throws Exception for a decoder that cannot be started, the decoder's failure, or
  // one that stops; TCancelled once Cancel (which may be null) is raised.
  TOutsideDecoder(int File, const std::string& Format, const TCancel* Cancel);
  ~TOutsideDecoder() override = default;
  TOutsideDecoder(const TOutsideDecoder&) = delete;
  TOutsideDecoder& operator=(const TOutsideDecoder&) = delete;

  const TPictureHeader& Header() const override { return FHeader; }
  QImage Allocate() override;
  // Every row at once: the decoder cannot hand over part of a picture.
  int32_t DecodeRows(QImage& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }

 private:
  // The decoder's process, its socket and the shared pixels' memory object, let go of together.
  struct TChild {
    pid_t Process = -1;
    int Socket = -1;
    int Pixels = -1;
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild();
    // Ends the process (nothing may write the pixels after this) and waits for it.
    void End();
  };

  TChild FChild;
  std::unique_ptr<TDecodeChannel> FChannel;
  TPictureHeader FHeader;
  bool FAllocated = false;
  bool FDone = false;
};

// Where the decoder program is looked for: beside the viewer's executable, then in the installed
// tree's libexec/orvi folder, then where this build made it. For tests, a program of their own.
void SetDecoderProgram(const std::string& Program);
std::string DecoderProgram();

}  // namespace orvi
