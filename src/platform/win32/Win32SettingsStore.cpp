/*
 * Reads the settings file whole and rewrites it by way of a temporary file. Open loads the text
 * once and gives the settings object a callback that saves through ReplaceFileContent. A save
 * checks the target, then writes, flushes and closes the temporary file before swapping it in, and
 * that order keeps the old content until the new is complete. Failures are thrown with the file's
 * name, except that a missing file reads as empty text.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/IniFile.h"
#include "platform/IniSettings.h"
#include "platform/win32/FileApiName.h"
#include "platform/win32/SystemError.h"
#include "platform/win32/Win32System.h"

namespace orvi {
namespace {

// Closes a file handle on every path out.
class TFileHandle {
 public:
  explicit TFileHandle(HANDLE Handle) : FHandle(Handle) {}
  ~TFileHandle() { Close(); }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  HANDLE Get() const { return FHandle; }
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
  // May be called again: the handle is marked closed before CloseHandle runs, so the destructor
  // does not close it twice. The result matters after a write.
  bool Close() {
    if (!Valid()) return true;
    return CloseHandle(std::exchange(FHandle, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE FHandle;
};

// A missing parent folder counts as a missing file too.
bool IsMissing(DWORD Code) { return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND; }

// The whole settings file; empty when there is none, or a folder stands in its place.
std::string ReadSettingsText(const std::string& FileName) {
  const std::wstring Name = FileApiName(FileName);
  const DWORD Attributes = GetFileAttributesW(Name.c_str());
  // Asked before opening, because CreateFileW refuses a folder with an access error, which would
  // be thrown below.
  if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  // Full sharing lets other programs write, rename or delete the file while it is read.
  const TFileHandle File(CreateFileW(Name.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) {
    if (IsMissing(GetLastError())) return {};
    ThrowSystemError("Cannot read the settings file", FileName, GetLastError());
  }
  LARGE_INTEGER Size{};
  if (!GetFileSizeEx(File.Get(), &Size)) {
    ThrowSystemError("Cannot read the settings file", FileName, GetLastError());
  }
  // Checked before the buffer is made, so a huge file costs no memory.
  if (static_cast<uint64_t>(Size.QuadPart) > MaxSettingsBytes) {
    throw Exception("Cannot read the settings file \"" + FileName + "\": it is too large");
  }
  std::string Text(static_cast<size_t>(Size.QuadPart), '\0');
  size_t Done = 0;
  while (Done < Text.size()) {
    DWORD Got = 0;
    if (!ReadFile(File.Get(), Text.data() + Done, static_cast<DWORD>(Text.size() - Done), &Got,
                  nullptr)) {
      ThrowSystemError("Cannot read the settings file", FileName, GetLastError());
    }
    // The file has shrunk since its size was taken. If 100 bytes were expected and 60 came, the
    // resize below cuts the 40 unread zeros.
    if (Got == 0) break;
    Done += Got;
  }
  Text.resize(Done);
  return Text;
}

void WriteAll(HANDLE File, const std::string& Content, const std::string& FileName) {
  size_t Done = 0;
  while (Done < Content.size()) {
    // WriteFile counts in 32 bits, so long content goes in parts of at most 1 GiB: 2.5 GiB takes
    // parts of 1, 1 and 0.5.
    constexpr size_t Chunk = size_t{1} << 30;
    const auto Part = static_cast<DWORD>(std::min(Content.size() - Done, Chunk));
    DWORD Written = 0;
    // Nothing written counts as a failure, or the loop would never end.
    if (!WriteFile(File, Content.data() + Done, Part, &Written, nullptr) || Written == 0) {
      ThrowSystemError("Cannot write", FileName, GetLastError());
    }
    Done += Written;
  }
  // Flushed before the swap, so that the target's name does not come to stand for data still in
  // the cache.
  if (!FlushFileBuffers(File)) ThrowSystemError("Cannot flush", FileName, GetLastError());
}

// Puts the written temporary file in the place of the target; a target that exists keeps its
// attributes and security settings, as ReplaceFileW carries them over.
void PutInPlace(const std::wstring& Temp, const std::wstring& Target, bool Exists,
                const std::string& FileName) {
  // ReplaceFileW needs a target that exists, so a first save moves the file instead. The move may
  // still replace a target that has appeared since the check.
  const BOOL Done = Exists ? ReplaceFileW(Target.c_str(), Temp.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                           : MoveFileExW(Temp.c_str(), Target.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!Done) ThrowSystemError("Cannot replace", FileName, GetLastError());
}

}  // namespace

void ReplaceFileContent(const std::string& FileName, const std::string& Content) {
  const std::wstring Target = FileApiName(FileName);
  const DWORD Attributes = GetFileAttributesW(Target.c_str());
  const bool Exists = Attributes != INVALID_FILE_ATTRIBUTES;
  // Any other error leaves it unknown whether the target exists, so nothing is written.
  if (!Exists && !IsMissing(GetLastError())) {
    ThrowSystemError("Cannot write", FileName, GetLastError());
  }
  if (Exists && (Attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ThrowSystemError("Not a file", FileName, ERROR_DIRECTORY);
  }
  // ReplaceFileW would carry the attribute over to the new file and write it all the same.
  if (Exists && (Attributes & FILE_ATTRIBUTE_READONLY)) {
    ThrowSystemError("Cannot write", FileName, ERROR_ACCESS_DENIED);
  }
  // Beside the target, so the swap stays on one volume. The process id keeps two running programs
  // apart: process 1234 adds ".1234.tmp" to the name.
  const std::wstring Temp = Target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  // CREATE_ALWAYS overwrites a file left behind by an earlier run with the same id.
  TFileHandle File(CreateFileW(Temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) ThrowSystemError("Cannot create", FileName, GetLastError());
  try {
    WriteAll(File.Get(), Content, FileName);
    // Closed before the swap, as a handle opened without sharing would block it.
    if (!File.Close()) ThrowSystemError("Cannot write", FileName, GetLastError());
    PutInPlace(Temp, Target, Exists, FileName);
  } catch (...) {
    // An open handle would also block the delete; after a successful Close this does nothing.
    File.Close();
    DeleteFileW(Temp.c_str());
    throw;
  }
}

std::unique_ptr<ISettings> TWin32SettingsStore::Open(const std::string& ExecutablePath) {
  const std::string FileName = SettingsPathFor(ExecutablePath);
  // The callback keeps its own copy of FileName, because it is called after this method has
  // returned.
  return std::make_unique<TIniSettings>(
      ReadSettingsText(FileName),
      [FileName](const std::string& Text) { ReplaceFileContent(FileName, Text); });
}

}  // namespace orvi
