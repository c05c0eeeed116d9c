/*
 * Answers whether a file or folder exists and lists a folder's files for the viewer. Names come in
 * as UTF-8, are turned into API names for each call, and found names go back to UTF-8. Both
 * existence checks rest on one attribute lookup; the scan gathers matching names, sorts them and
 * only then hands them over with their folder in front.
 */
#include <windows.h>

#include <algorithm>

#include "platform/FolderOrder.h"
#include "platform/win32/FileApiName.h"
#include "platform/win32/SystemError.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32System.h"

namespace orvi {
namespace {

DWORD AttributesOf(const std::string& Name) {
  // Asking a device for its attributes opens it.
  if (Name.empty() || NamesDevice(Name)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(FileApiName(Name).c_str());
}

// Folder must not be empty, as back() needs a character; ScanFolder returns before that. The colon
// counts because "C:" means the drive's current folder, while "C:\" would be its root.
bool EndsInDelimiter(const std::string& Folder) {
  const char Last = Folder.back();
  return Last == '\\' || Last == '/' || Last == ':';
}

// Closes a search handle on every path out.
class TFindHandle {
 public:
  explicit TFindHandle(HANDLE Handle) : FHandle(Handle) {}
  ~TFindHandle() {
    if (FHandle != INVALID_HANDLE_VALUE) FindClose(FHandle);
  }
  TFindHandle(const TFindHandle&) = delete;
  TFindHandle& operator=(const TFindHandle&) = delete;
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

}  // namespace

bool TWin32FileSystem::FileExists(const std::string& FileName) const {
  const DWORD Attributes = AttributesOf(FileName);
  return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TWin32FileSystem::FolderExists(const std::string& Name) const {
  const DWORD Attributes = AttributesOf(Name);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
  // first.
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void TWin32FileSystem::ScanFolder(TStringList& List, const std::string& Folder,
                                  const std::string& Mask) const {
  if (Folder.empty()) return;
  const std::string Prefix = EndsInDelimiter(Folder) ? Folder : Folder + '\\';
  WIN32_FIND_DATAW Found{};
  // The short 8.3 names are not asked for: they would only cost time.
  const TFindHandle Search(FindFirstFileExW(FileApiName(Prefix + '*').c_str(), FindExInfoBasic,
                                            &Found, FindExSearchNameMatch, nullptr,
                                            FIND_FIRST_EX_LARGE_FETCH));
  TStringList Names;
  if (Search.Get() == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." entry: an empty one finds nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
    ThrowSystemError("Cannot list folder", Prefix, GetLastError());
  }
  do {
    // In a do-while, continue still runs FindNextFileW, so a skipped folder, "." and ".." among
    // them, does not stall the loop.
    if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string Name = WideToUtf8(Found.cFileName);
    if (MatchesMask(Name, Mask)) Names.push_back(std::move(Name));
  } while (FindNextFileW(Search.Get(), &Found));
  // FindNextFileW returns false at the end and on failure alike; only the error code tells them
  // apart. List is still untouched here, so a failed scan adds no partial result.
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    ThrowSystemError("Cannot list folder", Prefix, GetLastError());
  }
  std::sort(Names.begin(), Names.end(), NameOrderLess);
  for (const std::string& Name : Names) List.push_back(Prefix + Name);
}

}  // namespace orvi
