#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pictures/ByteSource.h"
#include "pictures/PixelBuffer.h"

namespace orvi {

// Converts Image in place from the
// colours its embedded ICC Profile describes to sRGB, which is what the screen is taken to show;
// alpha is kept. The picture is left as it is, and true is not returned, when the profile is
// empty, already sRGB, larger than MaxColourProfileBytes, unreadable, or not the RGB or grey
// profile of a screen or a camera. Looks at Cancel between batches of rows and throws TCancelled
// once it is raised.
bool ConvertToSrgb(const TPixelBuffer& Image, const std::string& Profile,
                   const TCancel& Cancel = TCancel());

// The same conversion, found once for a picture whose rows are converted batch by batch.
class TSrgbConversion {
 public:
  TSrgbConversion(const std::string& Profile, TPixelFormat Format);
  // Converts Rows in place; false, and nothing done, when there is nothing to convert.
  bool Convert(const TPixelBuffer& Rows, const TCancel& Cancel) const;

 private:
  std::shared_ptr<void> FTransform;
};

// The colours a decoder's pixels come in, which an embedded profile must describe to be used.
enum class TPixelColours { Grey, Rgb, Cmyk };

// Profile when the colour space its header names is that of pixels in Colours; empty otherwise:
// a grey profile says nothing true about a colour picture, nor an RGB one about a grey picture.
std::string ProfileFor(const std::string& Profile, TPixelColours Colours);

// Turns rows of CMYK pixels, four bytes each as libjpeg gives them, into Rgb32 pixels in
// sRGB where they lie: through Profile when it is a usable CMYK profile, else through the
// standard CMYK profile the system has (Ghostscript's, among the shared data folders), else, on
// a system without one, by the plain formula. Inverted: the inks are stored inverted, 0 for full
// ink, as Adobe's programs store them.
class TCmykToSrgb {
 public:
  TCmykToSrgb(const std::string& Profile, bool Inverted);
  void Convert(uint8_t* Rows, int32_t Width, int32_t Count, int64_t Stride) const;

 private:
  void ConvertPlainly(uint8_t* Row, int32_t Width) const;

  std::shared_ptr<void> FTransform;
  bool FInverted;
};

// Whether Profile describes sRGB (so converting would change nothing); false for one that
// cannot be read.
// Reads the standard CMYK profile now and keeps it for every later CMYK picture of this process,
// which then opens no file for it. Called once, before the decoders run on other threads.
void KeepStandardCmykProfile();

bool IsSrgbProfile(const std::string& Profile);

}  // namespace orvi
