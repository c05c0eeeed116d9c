/*
 * Replaces a file by writing a temporary one beside it, flushing that and renaming it over the
 * target, so that a reader finds either the old content or the new. Where no temporary file can be
 * created, an existing target is rewritten in place instead. Failures are thrown with the text of
 * errno.
 */
#include "platform/posix/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/StringOps.h"
#include "base/Types.h"

namespace orvi {
namespace {

// errno must still be that of the failed call, or be set by hand where no call failed.
[[noreturn]] void Fail(const std::string& What, const std::string& FileName) {
  throw Exception(What + " \"" + FileName + "\": " + std::strerror(errno));
}

// The file a write lands in: the final target of a symbolic link, else the name itself.
std::string WriteTarget(const std::string& FileName) {
  char Resolved[PATH_MAX];
  if (realpath(FileName.c_str(), Resolved)) return Resolved;
  return FileName;
}

// A file without any write bit is read-only for everybody, root included, whom the access check
// alone would let through.
bool MayWrite(const std::string& Target, const struct stat& Old) {
  if ((Old.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  return faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) == 0;
}

void WriteAll(int Fd, const std::string& Content, const std::string& FileName) {
  size_t Done = 0;
  // write may take only part: of 10000 bytes with 4096 taken, the next turn offers the remaining
  // 5904.
  while (Done < Content.size()) {
    const ssize_t Written = write(Fd, Content.data() + Done, Content.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) Fail("Cannot write", FileName);
    Done += static_cast<size_t>(Written);
  }
  if (fsync(Fd) != 0) Fail("Cannot flush", FileName);
}

mode_t NewFileMode() {
  // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives mode
  // 0644.
  const mode_t Mask = umask(0);
  umask(Mask);
  return 0666 & ~Mask;
}

// The owner can only be kept by a privileged process; the mode is kept in any case.
void KeepOwnerAndMode(int Fd, const struct stat& Old) {
  // The owner goes first, because changing it can clear the set-user-ID and set-group-ID bits that
  // fchmod then restores.
  if (fchown(Fd, Old.st_uid, Old.st_gid) != 0) errno = 0;
  fchmod(Fd, Old.st_mode & 07777);
}

void SyncFolder(const std::string& Folder) {
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  fsync(Fd);
  close(Fd);
}

// Needs write access to the file alone, not to its folder.
void RewriteInPlace(const std::string& Target, const std::string& Content) {
  const int Fd = open(Target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (Fd < 0) Fail("Cannot open", Target);
  try {
    WriteAll(Fd, Content, Target);
  } catch (...) {
    close(Fd);
    throw;
  }
  close(Fd);
}

}  // namespace

void ReplaceFileContent(const std::string& FileName, const std::string& Content) {
  const std::string Target = WriteTarget(FileName);
  struct stat Old {};
  const bool Exists = stat(Target.c_str(), &Old) == 0;
  if (Exists && !S_ISREG(Old.st_mode)) {
    errno = EISDIR;
    Fail("Not a file", Target);
  }
  if (Exists && !MayWrite(Target, Old)) Fail("Cannot write", Target);
  const std::string Folder = ExtractFolder(Target);
  // The same folder keeps both names on one file system, which rename requires.
  std::string Pattern = (Folder.empty() ? std::string() : Folder + "/") + ".orvi-save-XXXXXX";
  if (Folder == "/") Pattern = "/.orvi-save-XXXXXX";
  std::vector<char> Temp(Pattern.begin(), Pattern.end());
  Temp.push_back('\0');
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) {
    if (Exists) return RewriteInPlace(Target, Content);
    Fail("Cannot create", Target);
  }
  bool Open = true;
  try {
    WriteAll(Fd, Content, Target);
    if (Exists) {
      KeepOwnerAndMode(Fd, Old);
    } else {
      // mkstemp creates the file with mode 0600, so a new file needs its usual mode set.
      fchmod(Fd, NewFileMode());
    }
    // Cleared before close, so that the handler below does not close the descriptor a second time
    // when close reports an error.
    Open = false;
    if (close(Fd) != 0) Fail("Cannot write", Target);
    if (rename(Temp.data(), Target.c_str()) != 0) Fail("Cannot replace", Target);
  } catch (...) {
    if (Open) close(Fd);
    unlink(Temp.data());
    throw;
  }
  // Flushes the folder entry the rename changed; by now the content is in place, so a failure here
  // is not reported.
  SyncFolder(Folder.empty() ? "." : Folder);
}

}  // namespace orvi
