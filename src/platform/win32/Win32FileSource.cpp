#include "platform/win32/Win32FileSource.h"

#include <algorithm>

#include "platform/win32/FileApiName.h"

namespace orvi {

TWin32FileSource::TWin32FileSource(const std::string& FileName, const TCancel* Cancel)
    : FFileName(FileName), FCancel(Cancel) {
  if (NamesDevice(FileName)) throw Exception("cannot open " + FileName + ": not a file");
  // A pipe reached all the same (through a link) learns nothing of who opened it; what the
  // handle turns out to be decides.
  FFile =
      CreateFileW(FileApiName(FileName).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
  if (FFile == INVALID_HANDLE_VALUE) throw Exception("cannot open " + FileName);
  LARGE_INTEGER Size{};
  BY_HANDLE_FILE_INFORMATION Info{};
  if (GetFileType(FFile) != FILE_TYPE_DISK || !GetFileInformationByHandle(FFile, &Info) ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(FFile, &Size) ||
      Size.QuadPart <= 0) {
    CloseHandle(FFile);
    throw Exception("cannot open " + FileName + ": not a picture file");
  }
  FSize = static_cast<uint64_t>(Size.QuadPart);
}

TWin32FileSource::~TWin32FileSource() { CloseHandle(FFile); }

size_t TWin32FileSource::Read(void* Into, size_t Count) {
  // Cancelling takes effect between reads; one already under way is finished.
  if (FCancel && FCancel->Raised()) throw TCancelled();
  // ReadFile takes a 32-bit count; a decoder asks for far less at a time anyway.
  const auto Asked = static_cast<DWORD>(std::min<size_t>(Count, size_t{1} << 30));
  DWORD Got = 0;
  if (!ReadFile(FFile, Into, Asked, &Got, nullptr)) {
    throw Exception("cannot read " + FFileName);
  }
  FPosition += Got;
  return Got;
}

void TWin32FileSource::Seek(uint64_t Offset) {
  // Seeking to exactly the size is allowed, and the next read there gives 0 bytes.
  if (Offset > FSize) throw Exception("seek past the end of " + FFileName);
  LARGE_INTEGER To{};
  To.QuadPart = static_cast<LONGLONG>(Offset);
  if (!SetFilePointerEx(FFile, To, nullptr, FILE_BEGIN)) {
    throw Exception("cannot read " + FFileName);
  }
  FPosition = Offset;
}

}  // namespace orvi
