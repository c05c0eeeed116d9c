#pragma once

#include <optional>
#include <string>

#include "pictures/PictureJobs.h"

namespace orvi {

// The pictures of the Windows build: the viewer's own decoders, then WIC's for the formats
// Windows brings; files read by their wide names; COM started on each decode thread.
class TWin32PictureHost : public IPictureHost {
 public:
  TWin32PictureHost();
  std::unique_ptr<IByteSource> OpenFile(const std::string& FileName,
                                        const TCancel* Cancel) override;
  TOpenPicture ReadHeader(std::unique_ptr<IByteSource> Bytes, const std::string& FileName,
                          const TCancel* Cancel, bool BeforeToolkit) override;
  std::optional<TFileIdentity> IdentityOf(const std::string& FileName) override;
  TPixelMemory PixelMemory(size_t Length, bool Blank) override;
  std::shared_ptr<void> EnterWorker() override;

 private:
  TDecoderRegistry FRegistry;
};

}  // namespace orvi
