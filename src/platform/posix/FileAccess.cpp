#include "platform/posix/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/FolderName.h"

namespace orvi {

bool FileExists(const std::string& FileName) {
  std::error_code Error;
  const auto Status = std::filesystem::status(FileName, Error);
  return !Error && std::filesystem::exists(Status) && !std::filesystem::is_directory(Status);
}

bool FolderExists(const std::string& Name) {
  std::error_code Error;
  return std::filesystem::is_directory(Name, Error);
}

std::string AbsoluteFileName(const std::string& Name, const std::string& CurrentFolder) {
  if (Name.empty() || (Name.front() != '/' && CurrentFolder.empty())) return Name;
  const std::string Whole = Name.front() == '/' ? Name : CurrentFolder + "/" + Name;
  const size_t Slash = Whole.rfind('/');
  return NormaliseFolder(Whole.substr(0, Slash + 1)) + Whole.substr(Slash + 1);
}

std::string CurrentFolder() {
  std::error_code Error;
  const std::filesystem::path Folder = std::filesystem::current_path(Error);
  return Error ? std::string() : Folder.string();
}

TDescriptor OpenRegularFile(const std::string& FileName) {
  struct stat Status {};
  if (stat(FileName.c_str(), &Status) != 0 || !S_ISREG(Status.st_mode)) return TDescriptor();
  TDescriptor File(open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (File.Get() < 0 || fstat(File.Get(), &Status) != 0 || !S_ISREG(Status.st_mode)) {
    return TDescriptor();
  }
  fcntl(File.Get(), F_SETFL, fcntl(File.Get(), F_GETFL) & ~O_NONBLOCK);
  return File;
}

std::optional<std::string> ReadWholeFile(const std::string& FileName, size_t MaxBytes) {
  // Only regular files: a named pipe or a device would block or never end.
  std::error_code Error;
  if (!std::filesystem::is_regular_file(FileName, Error)) return std::nullopt;
  // Refused unread; the count below still holds for a file that grows meanwhile.
  const std::uintmax_t Size = std::filesystem::file_size(FileName, Error);
  if (Error || Size > MaxBytes) return std::nullopt;
  std::ifstream In(FileName, std::ios::binary);
  if (!In) return std::nullopt;
  std::string Bytes;
  char Chunk[65536];
  while (In.read(Chunk, sizeof Chunk) || In.gcount() > 0) {
    if (Bytes.size() + static_cast<size_t>(In.gcount()) > MaxBytes) return std::nullopt;
    Bytes.append(Chunk, static_cast<size_t>(In.gcount()));
  }
  if (In.bad()) return std::nullopt;
  return Bytes;
}

}  // namespace orvi
