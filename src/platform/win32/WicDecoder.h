#pragma once

#include <wincodec.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "pictures/PictureDecoder.h"
#include "platform/win32/ComPtr.h"
#include "platform/win32/WicFrames.h"

namespace orvi {

// One picture file opened by the WIC decoder of Container, its header read: the formats Windows
// brings a decoder for. COM must be started on the thread that makes and uses it. The whole
// first frame is decoded at once, in bands, premultiplied; the colour profile WIC reports is
// converted with the rest. A GIF of more than one frame moves: its frames are drawn one over
// another onto its logical screen, the first by DecodeRows, the others by DecodeFrame on any
// thread. Throws Exception for a file that cannot be opened or data the decoder cannot read.
class TWicDecoder : public IPictureDecoder {
 public:
  TWicDecoder(const std::string& FileName, const GUID& Container);
  const TPictureHeader& Header() const override { return FHeader; }
  int32_t DecodeRows(TPixelBuffer& Target, int32_t Row, const TCancel& Cancel) override;
  bool RowsInOrder() const override { return false; }
  bool DecodeFrame(TPixelBuffer& Target, bool FromStart, const TCancel& Cancel) override;
  int32_t FrameDelay() const override { return FDelay; }

 private:
  void OpenFrame();
  void ReadAnimation();
  void ShowNextFrame(TPixelBuffer& Target, const TCancel& Cancel);
  void DrawFrame(UINT Index, const TCancel& Cancel);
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
  // Of a moving picture: its frames, the one to draw next, and whether the screen holds the frame
  // before it whole (not when its drawing was abandoned part-way).
  UINT FFrames = 0;
  UINT FNext = 0;
  bool FScreenWhole = false;
  int32_t FDelay = 0;
  TFrameCanvas FScreen{{}};
  std::vector<uint8_t> FBand;
};

}  // namespace orvi
