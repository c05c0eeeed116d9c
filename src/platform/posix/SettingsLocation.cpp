/*
 * Settles on one of two places for the settings: a file beside the executable, or orvi.ini under
 * the user's configuration folder. Being in an installed tree overrules everything else, so a file
 * lying beside an installed executable is passed over. Choosing only looks at the file system;
 * folders are made by the separate MakeSettingsFolder, which is for a result whose Folder is not
 * empty.
 */
#include "platform/posix/SettingsLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Types.h"
#include "platform/IniFile.h"
#include "platform/posix/FileAccess.h"
#include "platform/posix/HelperPlace.h"

namespace orvi {
namespace {

std::string FolderOf(const std::string& FileName) {
  const size_t Slash = FileName.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : FileName.substr(0, Slash);
}

// The effective group is compared on its own because getgroups need not list it.
bool InGroup(gid_t Group) {
  if (getegid() == Group) return true;
  const int Count = getgroups(0, nullptr);
  if (Count <= 0) return false;
  std::vector<gid_t> Groups(static_cast<size_t>(Count));
  const int Got = getgroups(Count, Groups.data());
  for (int I = 0; I < Got; ++I) {
    if (Groups[static_cast<size_t>(I)] == Group) return true;
  }
  return false;
}

// The write bit that applies to this user, as the bits say: root is not let through by them.
bool WritableByBits(const std::string& Folder) {
  struct stat Status {};
  if (stat(Folder.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode)) return false;
  // Only the first class that matches counts, as in the kernel's own check: with mode 0575 the
  // owner is refused although the group may write.
  if (Status.st_uid == geteuid()) return (Status.st_mode & S_IWUSR) != 0;
  if (InGroup(Status.st_gid)) return (Status.st_mode & S_IWGRP) != 0;
  return (Status.st_mode & S_IWOTH) != 0;
}

bool InInstalledTree(const std::string& ExecutableFolder) {
  return FileExists(InstalledDecoderProgram(ExecutableFolder));
}

std::string HomeFolder() {
  const char* Home = std::getenv("HOME");
  // An unset, empty or relative HOME falls through to the user database.
  if (Home && *Home == '/') return Home;
  const passwd* Entry = getpwuid(geteuid());
  return Entry && Entry->pw_dir ? Entry->pw_dir : "/";
}

std::string ConfigFolder() {
  const char* Config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is to be ignored, as the base directory rules say.
  if (Config && *Config == '/') return Config;
  return HomeFolder() + "/.config";
}

}  // namespace

TSettingsLocation SettingsLocationFor(const std::string& ExecutablePath) {
  const std::string Beside = SettingsPathFor(ExecutablePath);
  const std::string Folder = FolderOf(Beside);
  if (!InInstalledTree(Folder) && (FileExists(Beside) || WritableByBits(Folder))) {
    return {Beside, {}};
  }
  const std::string Config = ConfigFolder() + "/orvi";
  return {Config + "/orvi.ini", Config};
}

void MakeSettingsFolder(const std::string& Folder) {
  // The search starts at 1 to step over the root's slash: "/a/b" makes "/a", then "/a/b".
  for (size_t End = Folder.find('/', 1);; End = Folder.find('/', End + 1)) {
    const std::string Step = Folder.substr(0, End);
    if (mkdir(Step.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Exception("Cannot make the folder \"" + Step + "\": " + std::strerror(errno));
    }
    // Tested after mkdir so that the whole path is made too; going on would wrap npos + 1 to 0 and
    // start the search again.
    if (End == std::string::npos) return;
  }
}

}  // namespace orvi
