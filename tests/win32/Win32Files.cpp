/*
 * Gives the Windows tests their temporary folders, raw file access and sample pictures. Names come
 * in as UTF-8 and are widened for each Windows call, so the tests do not depend on the ANSI code
 * page. EncodePicture writes a picture through WIC, and WithOrientation adds an Exif segment to
 * the bytes of a finished JPEG; a test joins the two with ReadBytes and WriteBytes. Failures to
 * open a file or to encode are thrown as std::runtime_error.
 */
#include "Win32Files.h"

#include <wincodec.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/win32/WideText.h"

namespace orvi::test {
namespace {

// Success codes other than S_OK pass as well. The code is printed as an unsigned decimal, so
// E_FAIL (0x80004005) reads 2147500037.
void Check(HRESULT Result, const char* What) {
  if (FAILED(Result)) {
    throw std::runtime_error(std::string(What) +
                             " failed: " + std::to_string(static_cast<uint32_t>(Result)));
  }
}

// A path built from a narrow string would be read in the ANSI code page on Windows, hence the step
// through UTF-16.
std::filesystem::path NativePath(const std::string& Name) {
  return std::filesystem::path(Utf8ToWide(Name));
}

}  // namespace

TTempFolder::TTempFolder() {
  wchar_t Base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, Base);
  static int Counter = 0;
  // The process id keeps test programs running side by side apart, the counter the folders within
  // one. GetTempPathW ends its path with a backslash, so the name follows directly.
  const std::wstring Folder = std::wstring(Base) + L"orvi-test-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++Counter);
  std::filesystem::create_directories(Folder);
  FPath = WideToUtf8(Folder);
}

TTempFolder::~TTempFolder() {
  // Takes the errors of opening the iterator and of remove_all, which would otherwise throw out of
  // the destructor.
  std::error_code Ignored;
  // Read-only files left by a test must not keep the folder.
  for (const auto& Entry :
       std::filesystem::recursive_directory_iterator(NativePath(FPath), Ignored)) {
    SetFileAttributesW(Entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(NativePath(FPath), Ignored);
}

void WriteBytes(const std::string& FileName, const std::string& Bytes) {
  // CREATE_ALWAYS empties a file that exists, so old bytes do not remain behind shorter new ones.
  const HANDLE File = CreateFileW(Utf8ToWide(FileName).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + FileName);
  DWORD Written = 0;
  WriteFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr);
  CloseHandle(File);
}

std::string ReadBytes(const std::string& FileName) {
  const HANDLE File = CreateFileW(Utf8ToWide(FileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + FileName);
  std::string Bytes;
  char Buffer[65536];
  DWORD Got = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop: 100000 bytes
  // arrive as 65536, 34464 and 0.
  while (ReadFile(File, Buffer, sizeof(Buffer), &Got, nullptr) && Got > 0)
    Bytes.append(Buffer, Got);
  CloseHandle(File);
  return Bytes;
}

// True for files and folders alike.
bool PathExists(const std::string& Name) {
  return GetFileAttributesW(Utf8ToWide(Name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void EncodePicture(const std::string& FileName, const GUID& Container, int32_t Width,
                   int32_t Height, const TPixelColour& Colour) {
  std::vector<uint32_t> Pixels(static_cast<size_t>(Width) * Height);
  for (int32_t Y = 0; Y < Height; ++Y) {
    for (int32_t X = 0; X < Width; ++X) Pixels[static_cast<size_t>(Y) * Width + X] = Colour(X, Y);
  }
  TComPtr<IWICImagingFactory> Factory;
  Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, Factory.OutVoid()),
        "WIC factory");
  TComPtr<IWICBitmap> Bitmap;
  // A row takes Width * 4 bytes with no padding. A value 0xAARRGGBB lies in memory as B, G, R, A,
  // which is the order this format names.
  Check(Factory->CreateBitmapFromMemory(Width, Height, GUID_WICPixelFormat32bppBGRA, Width * 4,
                                        static_cast<UINT>(Pixels.size() * 4),
                                        reinterpret_cast<BYTE*>(Pixels.data()), Bitmap.Out()),
        "bitmap");
  TComPtr<IWICStream> Stream;
  Check(Factory->CreateStream(Stream.Out()), "stream");
  Check(Stream->InitializeFromFilename(Utf8ToWide(FileName).c_str(), GENERIC_WRITE), "file");
  TComPtr<IWICBitmapEncoder> Encoder;
  // WIC expects the order that follows: stream, encoder, frame, size and format, pixels, then the
  // frame's commit before the encoder's.
  Check(Factory->CreateEncoder(Container, nullptr, Encoder.Out()), "encoder");
  Check(Encoder->Initialize(Stream.Get(), WICBitmapEncoderNoCache), "encoder start");
  TComPtr<IWICBitmapFrameEncode> Frame;
  Check(Encoder->CreateNewFrame(Frame.Out(), nullptr), "frame");
  Check(Frame->Initialize(nullptr), "frame start");
  Check(Frame->SetSize(Width, Height), "size");
  // Not const, because SetPixelFormat writes back the nearest format the encoder supports, such as
  // one without alpha for JPEG.
  WICPixelFormatGUID Format = GUID_WICPixelFormat32bppBGRA;
  Check(Frame->SetPixelFormat(&Format), "format");
  Check(Frame->WriteSource(Bitmap.Get(), nullptr), "pixels");
  Check(Frame->Commit(), "frame commit");
  Check(Encoder->Commit(), "commit");
}

std::string WithOrientation(const std::string& Jpeg, uint16_t Orientation) {
  // "Exif", a little-endian TIFF header, one IFD with the one SHORT entry 274, no next IFD.
  std::string Tiff("II\x2A\0\x08\0\0\0", 8);
  Tiff += std::string("\x01\0", 2);
  // Low bytes first: tag 274 is 0x0112 and so 12 01, then type 3 and a count of 1.
  Tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);
  Tiff += static_cast<char>(Orientation & 0xFF);
  Tiff += static_cast<char>(Orientation >> 8);
  // Two bytes fill up the four-byte value field, and four zero bytes say that no further IFD
  // follows.
  Tiff += std::string("\0\0\0\0\0\0", 6);
  const std::string Payload = std::string("Exif\0\0", 6) + Tiff;
  // 6 + 26 + 2 = 34, written high byte first below, since JPEG lengths are big-endian even around
  // a little-endian TIFF.
  const size_t Length = Payload.size() + 2;
  std::string Segment("\xFF\xE1", 2);
  Segment += static_cast<char>(Length >> 8);
  Segment += static_cast<char>(Length & 0xFF);
  // The segment goes between the two-byte start marker and the rest. Jpeg needs at least those two
  // bytes, or substr throws.
  return Jpeg.substr(0, 2) + Segment + Payload + Jpeg.substr(2);
}

}  // namespace orvi::test
