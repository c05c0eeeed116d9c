#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/ComPtr.h"

namespace orvi::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return FPath; }
  // Path() + "\" + Name, UTF-8.
  std::string operator/(const std::string& Name) const { return FPath + "\\" + Name; }

 private:
  std::string FPath;
};

void WriteBytes(const std::string& FileName, const std::string& Bytes);
std::string ReadBytes(const std::string& FileName);
bool PathExists(const std::string& Name);

// Colour of a pixel, 0xAARRGGBB.
using TPixelColour = std::function<uint32_t(int32_t X, int32_t Y)>;

// A picture file written by WIC's own encoder for Container.
void EncodePicture(const std::string& FileName, const GUID& Container, int32_t Width,
                   int32_t Height, const TPixelColour& Colour);

// The JPEG with an EXIF block right after its start marker, holding only the orientation.
std::string WithOrientation(const std::string& Jpeg, uint16_t Orientation);

// COM started on the test's thread for each test, as the program starts it on its UI thread.
class ComTest : public ::testing::Test {
 private:
  TComScope FCom;
};

}  // namespace orvi::test
