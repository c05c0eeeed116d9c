#pragma once

#include <string>

namespace orvi {

// Where the settings live. The file beside the executable, for a copy run from its own folder;
// for an installed copy whose folder the user cannot write (and where no such file was put), a
// file under the user's configuration folder, whose folder is made at the first rewrite.
struct TSettingsLocation {
  std::string FileName;
  // The folder to make (mode 0700) before the file is first written; empty when it is the
  // executable's own.
  std::string Folder;
};

// Beside the executable when that file exists or its folder is writable by this user's
// permission bits (so for root as for anyone); otherwise $XDG_CONFIG_HOME/orvi/orvi.ini, by
// default ~/.config/orvi/orvi.ini.
TSettingsLocation SettingsLocationFor(const std::string& ExecutablePath);

// Makes Folder and any missing folder above it, each only for this user (mode 0700). Throws
// Exception when it cannot.
void MakeSettingsFolder(const std::string& Folder);

}  // namespace orvi
