#pragma once

#include <wincodec.h>

#include <cstdint>
#include <string>
#include <thread>

#include "pictures/PictureDecoder.h"
#include "platform/win32/ComPtr.h"

namespace orvi {

// One picture file opened by the WIC decoder of Container, its header read: the formats Windows
// brings a decoder for. COM must be started on the thread that makes and uses it. The whole
// first frame is decoded at once, in bands, premultiplied; the colour profile WIC reports is
// converted with the rest. Throws Exception for a file that cannot be opened or data the
// decoder cannot read.
class TWicDecoder : public IPictureDecoder {
 public:
  TWicDecoder(const std::string& FileName, const GUID& Container);
  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }

 private:
  void OpenFrame();
  int ReadOrientation(const GUID& Container) const;
  std::string ReadProfile() const;

  std::string FFileName;
  GUID FContainer;
  std::thread::id FThread;
  TComPtr<IWICImagingFactory> FFactory;
  TComPtr<IWICBitmapDecoder> FDecoder;
  TComPtr<IWICBitmapFrameDecode> FFrame;
  TPictureHeader FHeader;
  bool FDone = false;
};

}  // namespace orvi
