#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pictures/PictureJobs.h"

namespace orvi {

// The pictures of the Linux build: every one decoded by the decoder program, shut in a process
// of its own, into memory the two share; files opened by their byte names and handed over open;
// the viewer's own copies of pixels in mapped memory kept for the next picture.
class TQtPictureHost : public IPictureHost {
 public:
  std::unique_ptr<IByteSource> OpenFile(const std::string& FileName,
                                        const TCancel* Cancel) override;
  TOpenPicture ReadHeader(std::unique_ptr<IByteSource> Bytes, const std::string& FileName,
                          const TCancel* Cancel, bool BeforeToolkit) override;
  std::optional<TFileIdentity> IdentityOf(const std::string& FileName) override;
  TPixelMemory PixelMemory(size_t Length, bool Blank) override;
};

// Starts a process of the decoder program the picture FileName goes to, to wait for it while the
// viewer starts: the picture then meets a process ready to decode. Nothing for a name of no known
// picture ending (a shortcut, whose target is not known yet).
void StartDecoderFor(const std::string& FileName);

// Decodes a picture file as the viewer shows it, ready to paint. Throws Exception for anything
// it cannot show, for a picture whose pixels would take more than MaxBytes, and TCancelled once
// Cancel is raised.
TPixelBuffer DecodePicture(const std::string& FileName, int64_t MaxBytes,
                           const TCancel& Cancel = {});

}  // namespace orvi
