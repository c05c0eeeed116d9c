/*
 * Looks up names, makes them absolute and reads files, telling of a file system error through the
 * returned value. ReadWholeFile takes its descriptor from OpenRegularFile, so both accept the same
 * kinds of file.
 */
#include "platform/posix/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/FolderName.h"

namespace orvi {

bool FileExists(const std::string& FileName) {
  std::error_code Error;
  const auto Status = std::filesystem::status(FileName, Error);
  // The status is that of a link's target, so a dangling link counts as no file.
  return !Error && std::filesystem::exists(Status) && !std::filesystem::is_directory(Status);
}

bool FolderExists(const std::string& Name) {
  std::error_code Error;
  return std::filesystem::is_directory(Name, Error);
}

std::string AbsoluteFileName(const std::string& Name, const std::string& CurrentFolder) {
  // Without a current folder a relative name comes back still relative.
  if (Name.empty() || (Name.front() != '/' && CurrentFolder.empty())) return Name;
  const std::string Whole = Name.front() == '/' ? Name : CurrentFolder + "/" + Name;
  const size_t Slash = Whole.rfind('/');
  // "a/b.png" in "/home" splits into "/home/a/" and "b.png"; only the first is normalised, so a
  // final ".." stays unresolved.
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
  // Non-blocking mode was needed for the open alone; the caller gets a descriptor whose reads wait
  // as usual.
  fcntl(File.Get(), F_SETFL, fcntl(File.Get(), F_GETFL) & ~O_NONBLOCK);
  return File;
}

std::optional<std::string> ReadWholeFile(const std::string& FileName, size_t MaxBytes) {
  // Only regular files, opened as the pictures are: a named pipe or a device would block or
  // never end, even one swapped in after the look.
  const TDescriptor File = OpenRegularFile(FileName);
  struct stat Status {};
  if (File.Get() < 0 || fstat(File.Get(), &Status) != 0) return std::nullopt;
  // Refused unread; the count below still holds for a file that grows meanwhile.
  if (static_cast<std::uintmax_t>(Status.st_size) > MaxBytes) return std::nullopt;
  std::string Bytes;
  char Chunk[65536];
  for (;;) {
    const ssize_t Count = read(File.Get(), Chunk, sizeof Chunk);
    if (Count < 0 && errno == EINTR) continue;
    if (Count < 0) return std::nullopt;
    if (Count == 0) return Bytes;
    // Checked before appending, so Bytes never outgrows the limit: with 10 allowed and 8 held, 2
    // more pass and 3 are refused.
    if (Bytes.size() + static_cast<size_t>(Count) > MaxBytes) return std::nullopt;
    Bytes.append(Chunk, static_cast<size_t>(Count));
  }
}

}  // namespace orvi
