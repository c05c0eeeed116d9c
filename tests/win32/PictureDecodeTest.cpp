#include <lcms2.h>
#include <wincodec.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "Win32Files.h"
#include "pictures/Decode.h"
#include "pictures/JobPicture.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32PictureHost.h"
#include "platform/win32/Win32System.h"

namespace orvi::test {
namespace {

constexpr uint32_t Red = 0xFFFF0000;
constexpr uint32_t Blue = 0xFF0000FF;

// Members are built in the order they stand and destroyed in reverse. System, Jobs and Pictures
// must therefore stay below the objects handed to them.
class PictureTest : public ComTest {
 protected:
  TWin32FileSystem Files;
  TShellLinkResolver Shortcuts;
  TWin32SettingsStore Settings;
  TSystem System{Files, Shortcuts, Settings};
  TWin32PictureHost Host;
  PictureJobs Jobs{System, Host};
  TJobPictureSource Pictures{Jobs};
  TTempFolder Folder;
};

struct TEndingCase {
  const char* Name;
  // The format of the content, which may contradict the ending in Name.
  const GUID* Written;
  bool Opens;
};

class EndingTest : public PictureTest, public ::testing::WithParamInterface<TEndingCase> {};

// The decoder comes from the ending alone, as on Linux: content of another format fails.
TEST_P(EndingTest, DecoderChosenByEnding) {
  // EncodePicture takes the format from the GUID and ignores the ending, which is what makes the
  // mismatched rows possible. Width and height differ so that swapping them would show.
  const TEndingCase& Case = GetParam();
  const std::string Name = Folder / Case.Name;
  EncodePicture(Name, *Case.Written, 5, 3, [](int32_t, int32_t) { return Red; });
  if (!Case.Opens) {
    EXPECT_THROW(Pictures.Open(Name, true), Exception);
    return;
  }
  const std::unique_ptr<IPicture> Picture = Pictures.Open(Name, true);
  EXPECT_TRUE(Picture->Complete());
  EXPECT_EQ(Picture->Width(), 5);
  EXPECT_EQ(Picture->Height(), 3);
}

// A name without an ending is taken as PNG: such a PNG opens and such a BMP fails. An ending that
// is not known is refused even when the content is a PNG, and the case of the ending does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Table, EndingTest,
    ::testing::Values(TEndingCase{"a.png", &GUID_ContainerFormatPng, true},
                      TEndingCase{"b.PNG", &GUID_ContainerFormatPng, true},
                      TEndingCase{"c.jpg", &GUID_ContainerFormatJpeg, true},
                      TEndingCase{"d.jfif", &GUID_ContainerFormatJpeg, true},
                      TEndingCase{"e.bmp", &GUID_ContainerFormatBmp, true},
                      TEndingCase{"f.tif", &GUID_ContainerFormatTiff, true},
                      TEndingCase{"g.gif", &GUID_ContainerFormatGif, true},
                      TEndingCase{"png-without-ending", &GUID_ContainerFormatPng, true},
                      TEndingCase{"png-named.jpg", &GUID_ContainerFormatPng, false},
                      TEndingCase{"jpeg-named.png", &GUID_ContainerFormatJpeg, false},
                      TEndingCase{"bmp-named.gif", &GUID_ContainerFormatBmp, false},
                      TEndingCase{"unknown.xyz", &GUID_ContainerFormatPng, false},
                      TEndingCase{"bmp-without-ending", &GUID_ContainerFormatBmp, false}));

TEST_F(PictureTest, MissingAndEmptyFilesFail) {
  WriteBytes(Folder / "empty.png", "");
  // Both failures have to come out of Open itself, not later from the picture.
  EXPECT_THROW(Pictures.Open(Folder / "missing.png", true), Exception);
  EXPECT_THROW(Pictures.Open(Folder / "empty.png", true), Exception);
}

TEST_F(PictureTest, NonAsciiNameOpens) {
  const std::string Name = Folder / "b\xC3\xA4r \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x96\xBC.png";
  EncodePicture(Name, GUID_ContainerFormatPng, 2, 2, [](int32_t, int32_t) { return Blue; });
  EXPECT_EQ(Pictures.Open(Name, true)->Width(), 2);
}

// The jobs, and when they have done all they were given.
class TIdleJobs : public PictureJobs {
 public:
  using PictureJobs::PictureJobs;
  using PictureJobs::WaitIdle;
};

// A named pipe's server, which learns when a client opens it.
class TPipeServer {
 public:
  explicit TPipeServer(const std::wstring& Name)
      : FPipe(CreateNamedPipeW(Name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr)),
        FOverlapped{} {
    FOverlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FWaiting = FPipe != INVALID_HANDLE_VALUE && !ConnectNamedPipe(FPipe, &FOverlapped) &&
               GetLastError() == ERROR_IO_PENDING;
  }
  ~TPipeServer() {
    if (FPipe != INVALID_HANDLE_VALUE) {
      CancelIo(FPipe);
      CloseHandle(FPipe);
    }
    CloseHandle(FOverlapped.hEvent);
  }
  TPipeServer(const TPipeServer&) = delete;
  TPipeServer& operator=(const TPipeServer&) = delete;
  // Waits for a client, none having come yet.
  bool Waiting() const { return FWaiting; }
  // A client opened the pipe: the wait for one is over, however soon it went again.
  bool Connected() const { return WaitForSingleObject(FOverlapped.hEvent, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE FPipe;
  OVERLAPPED FOverlapped;
  bool FWaiting = false;
};

// A pipe's server learns of every client, a device's open has effects of its own: neither is
// opened to be read ahead, nor on a step, which fails at once.
TEST_F(PictureTest, NoPipeOrDeviceIsOpened) {
  const std::string Pipe =
      "\\\\.\\pipe\\orvi-test-" + std::to_string(GetCurrentProcessId()) + ".png";
  const TPipeServer Server(Utf8ToWide(Pipe));
  ASSERT_TRUE(Server.Waiting());
  TIdleJobs Ahead{System, Host};
  Ahead.Resume();
  Ahead.ReadAhead({Pipe, "NUL.png"}, {});
  Ahead.WaitIdle();
  EXPECT_FALSE(Server.Connected()) << "read ahead";
  for (const std::string& Name : {Pipe, std::string("NUL.png"), std::string("\\\\.\\NUL")}) {
    EXPECT_THROW(Pictures.Open(Name, true), Exception) << Name;
  }
  EXPECT_FALSE(Server.Connected()) << "stepped onto";
  Ahead.Stop();
}

// A stepped-to picture decodes on the worker, its header too, and is complete once taken.
TEST_F(PictureTest, PictureDecodedBehindArrives) {
  const std::string Name = Folder / "behind.png";
  EncodePicture(Name, GUID_ContainerFormatPng, 7, 4, [](int32_t, int32_t) { return Blue; });
  std::promise<void> Done;
  Jobs.SetNotify([&Done] { Done.set_value(); });
  const std::unique_ptr<IPicture> Picture = Pictures.Open(Name, false);
  Done.get_future().wait();
  Jobs.SetNotify(nullptr);
  Picture->Update();
  // Taken before its header was read: its size is known by the news of its decode.
  EXPECT_EQ(Picture->Width(), 7);
  EXPECT_TRUE(Picture->Complete());
  EXPECT_FALSE(Picture->Failed());
}

// Red in the stored picture's top-left quarter, blue elsewhere: where the red lands tells the
// turn, the size tells a quarter turn.
struct TOrientationCase {
  uint16_t Orientation;
  TSize Shown;
  // The half in which the stored top-left quarter ends up once the picture is turned; RedBottom
  // says the same for the height.
  bool RedRight;
  bool RedBottom;
};

class OrientationTest : public ComTest, public ::testing::WithParamInterface<TOrientationCase> {
 protected:
  TWin32PictureHost Host;
  TTempFolder Folder;
};

// X and Y must lie inside the picture. The result reads as 0xAARRGGBB, the layout of Red and Blue
// above.
uint32_t PixelAt(const TPixelBuffer& Image, int32_t X, int32_t Y) {
  return reinterpret_cast<const TPixel*>(Image.Row(Y))[X];
}

// Limits instead of equality, since JPEG does not keep colours exactly. Red has 255 and 0 in the
// two channels tested, Blue has 0 and 255.
bool IsRedish(uint32_t Pixel) { return ((Pixel >> 16) & 0xFF) > 200 && (Pixel & 0xFF) < 60; }

TEST_P(OrientationTest, ExifOrientationApplied) {
  const TOrientationCase& Case = GetParam();
  const std::string Plain = Folder / "plain.jpg";
  // Twice as wide as high, so a quarter turn shows in the size; the red quarter covers 16 by 8
  // pixels.
  EncodePicture(Plain, GUID_ContainerFormatJpeg, 32, 16,
                [](int32_t X, int32_t Y) { return X < 16 && Y < 8 ? Red : Blue; });
  const std::string Turned = Folder / "turned.jpg";
  // Only metadata is added. The stored pixels stay as they are, so any turn seen below comes from
  // decoding.
  WriteBytes(Turned, WithOrientation(ReadBytes(Plain), Case.Orientation));
  const TCancel Never;
  const TOpenPicture Open = Host.OpenPicture(Turned, &Never, false);
  // The header gives the orientation as stored, while the image from DecodeWhole is already
  // turned.
  EXPECT_EQ(Open.Decoder->Header().Orientation, Case.Orientation);
  const TPixelBuffer Image = DecodeWhole(*Open.Decoder, MaxImageBytes, Never, HeapPixels);
  ASSERT_EQ(Image.Width(), Case.Shown.Width);
  ASSERT_EQ(Image.Height(), Case.Shown.Height);
  // The middle of each quarter, far from the blur at the edges of JPEG's blocks.
  const int32_t Left = Image.Width() / 4, Right = Image.Width() * 3 / 4;
  const int32_t Top = Image.Height() / 4, Bottom = Image.Height() * 3 / 4;
  // For orientation 6 the image is 16 by 32, so Right is 12 and Top is 8: red is expected at (12,
  // 8) and the opposite blue at (4, 24).
  const int32_t RedX = Case.RedRight ? Right : Left, RedY = Case.RedBottom ? Bottom : Top;
  const int32_t BlueX = Case.RedRight ? Left : Right, BlueY = Case.RedBottom ? Top : Bottom;
  EXPECT_TRUE(IsRedish(PixelAt(Image, RedX, RedY))) << std::hex << PixelAt(Image, RedX, RedY);
  // The other three quarters must not be red, so a picture red all over fails too.
  EXPECT_FALSE(IsRedish(PixelAt(Image, BlueX, BlueY)));
  EXPECT_FALSE(IsRedish(PixelAt(Image, BlueX, RedY)));
  EXPECT_FALSE(IsRedish(PixelAt(Image, RedX, BlueY)));
}

// Orientations 1 and 5 leave red in the same corner and differ in size alone, as do 2 and 6, 3 and
// 7, 4 and 8. Thus no two rows expect the same picture.
INSTANTIATE_TEST_SUITE_P(Table, OrientationTest,
                         ::testing::Values(TOrientationCase{1, {32, 16}, false, false},
                                           TOrientationCase{2, {32, 16}, true, false},
                                           TOrientationCase{3, {32, 16}, true, true},
                                           TOrientationCase{4, {32, 16}, false, true},
                                           TOrientationCase{5, {16, 32}, false, false},
                                           TOrientationCase{6, {16, 32}, true, false},
                                           TOrientationCase{7, {16, 32}, true, true},
                                           TOrientationCase{8, {16, 32}, false, true}));

// Adobe RGB (1998) as its maker describes it: D65 white, its primaries, a gamma of 563/256.
std::string AdobeRgbProfile() {
  const cmsCIExyY White{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE Primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  const std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve*)> Gamma(
      cmsBuildGamma(nullptr, 563.0 / 256), cmsFreeToneCurve);
  // One curve serves all three channels. The array only borrows it, and Gamma frees it once.
  cmsToneCurve* Curves[3] = {Gamma.get(), Gamma.get(), Gamma.get()};
  const std::unique_ptr<void, decltype(&cmsCloseProfile)> Profile(
      cmsCreateRGBProfile(&White, &Primaries, Curves), cmsCloseProfile);
  cmsUInt32Number Size = 0;
  // Without a buffer the call only reports the size needed; the second call fills the string.
  cmsSaveProfileToMem(Profile.get(), nullptr, &Size);
  std::string Bytes(Size, '\0');
  cmsSaveProfileToMem(Profile.get(), Bytes.data(), &Size);
  return Bytes;
}

// The JPEG with Profile in one APP2 marker right after its start marker.
std::string WithProfile(const std::string& Jpeg, const std::string& Profile) {
  // Eleven letters, a zero byte, then part number 1 of 1. The explicit 14 carries the string past
  // its zero.
  const std::string Tag("ICC_PROFILE\0\x01\x01", 14);
  // Two bytes must hold this length, so Profile may have at most 65535 - 16 = 65519 bytes.
  const size_t Length = 2 + Tag.size() + Profile.size();
  const std::string Marker = std::string("\xFF\xE2") + static_cast<char>(Length >> 8) +
                             static_cast<char>(Length & 0xFF) + Tag + Profile;
  return Jpeg.substr(0, 2) + Marker + Jpeg.substr(2);
}

// Changed is a plain function pointer, so the lambdas in the table cannot capture anything. Name
// also becomes part of the test's name and must keep to letters, digits and underscores.
struct TJpegCase {
  const char* Name;
  // What becomes of the file WIC wrote.
  std::string (*Changed)(const std::string& Jpeg);
  // The colour at the top and at the bottom of the picture shown, each channel within Slack.
  uint32_t Top;
  uint32_t Bottom;
  int Slack;
};

class JpegAsOnLinuxTest : public PictureTest, public ::testing::WithParamInterface<TJpegCase> {};

int Channel(uint32_t Pixel, int Shift) { return static_cast<int>((Pixel >> Shift) & 0xFF); }

bool Near(uint32_t A, uint32_t B, int Slack) {
  // Alpha at shift 24 is left out, so the table can give 0xC86432 for a pixel of 0xFFC86432.
  for (const int Shift : {0, 8, 16}) {
    if (std::abs(Channel(A, Shift) - Channel(B, Shift)) > Slack) return false;
  }
  return true;
}

// A JPEG decodes on Windows as it does on Linux: its embedded profile converted to sRGB, and a
// file cut short shown as far as it goes, grey below.
TEST_P(JpegAsOnLinuxTest, Decoded) {
  const TJpegCase& Case = GetParam();
  const std::string Plain = Folder / "plain.jpg";
  // Large enough that half of it holds every table and the first rows.
  EncodePicture(Plain, GUID_ContainerFormatJpeg, 256, 256, [](int32_t, int32_t) {
    return 0xFFC86432;  // 200, 100, 50
  });
  const std::string Name = Folder / "changed.jpg";
  WriteBytes(Name, Case.Changed(ReadBytes(Plain)));
  const TCancel Never;
  const TOpenPicture Open = Host.OpenPicture(Name, &Never, false);
  const TPixelBuffer Image = DecodeWhole(*Open.Decoder, MaxImageBytes, Never, HeapPixels);
  // Column 128 is the middle. Rows 4 and 252 lie inside the first and last 8-row blocks, so in the
  // cut file one comes before the cut and the other after it.
  const auto PixelAt = [&](int32_t Y) {
    return reinterpret_cast<const TPixel*>(Image.Row(Y))[128];
  };
  EXPECT_TRUE(Near(PixelAt(4), Case.Top, Case.Slack)) << std::hex << PixelAt(4);
  EXPECT_TRUE(Near(PixelAt(252), Case.Bottom, Case.Slack)) << std::hex << PixelAt(252);
}

// The profile moves red from 200 to 227 and blue from 50 to 42, both well beyond the slack of 3,
// so a decoder that ignored it would fail.
INSTANTIATE_TEST_SUITE_P(
    Table, JpegAsOnLinuxTest,
    ::testing::Values(
        TJpegCase{"Plain", [](const std::string& Jpeg) { return Jpeg; }, 0xC86432, 0xC86432, 3},
        // What ImageMagick and the Linux build show for Adobe RGB (200, 100, 50).
        TJpegCase{"AdobeRgb",
                  [](const std::string& Jpeg) { return WithProfile(Jpeg, AdobeRgbProfile()); },
                  0xE3642A, 0xE3642A, 3},
        TJpegCase{"CutShort",
                  [](const std::string& Jpeg) { return Jpeg.substr(0, Jpeg.size() / 2); }, 0xC86432,
                  0x808080, 3}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PictureMemoryTest, RefusedBeforeAllocation) {
  TPictureHeader Huge;
  // 65536 times 65536 is 2 to the 32nd, which would wrap to 0 in 32 bits and pass as an empty
  // picture.
  Huge.Stored = {65536, 65536};
  EXPECT_THROW(CheckMemory(Huge, MaxImageBytes), Exception);
  TPictureHeader Largest;
  // 268,435,456 pixels, or 1 GiB at four bytes each: allowed for a picture being shown, too much
  // for one decoded ahead.
  Largest.Stored = {16384, 16384};
  EXPECT_NO_THROW(CheckMemory(Largest, MaxImageBytes));
  EXPECT_THROW(CheckMemory(Largest, MaxAheadBytes), Exception);
}

}  // namespace
}  // namespace orvi::test
