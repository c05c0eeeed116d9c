/*
 * Locates the running executable through /proc and looks for a runnable helper in places relative
 * to a given folder.
 */
#include "platform/posix/HelperPlace.h"

#include <limits.h>
#include <unistd.h>

#include <array>

namespace orvi {

std::string ExecutableFolder() {
  std::array<char, PATH_MAX> Path{};
  const ssize_t Length = readlink("/proc/self/exe", Path.data(), Path.size() - 1);
  if (Length <= 0) return {};
  // readlink writes no terminating zero, so the length it returns bounds the string; /usr/bin/orvi
  // then gives /usr/bin.
  const std::string Executable(Path.data(), static_cast<size_t>(Length));
  return Executable.substr(0, Executable.find_last_of('/'));
}

std::string FindHelperProgram(const std::string& Folder, const std::string& Name) {
  std::string Beside = Folder;
  Beside.append("/").append(Name);
  for (const std::string& Candidate : {Beside, InstalledHelperProgram(Folder, Name)}) {
    if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
  }
  return {};
}

}  // namespace orvi
