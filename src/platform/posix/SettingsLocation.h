#pragma once

#include <string>

namespace orvi {

// Where the settings live. An installed viewer never writes into its own tree: whoever runs it,
// root included, keeps the settings in a file under the user's configuration folder, whose folder
// is made at the first rewrite. The file beside the executable is for a copy that runs from a
// folder of its own (a build's folder, a portable copy).
struct TSettingsLocation {
  std::string FileName;
  // The folder to make (mode 0700) before the file is first written; empty when it is the
  // executable's own.
  std::string Folder;
};

// $XDG_CONFIG_HOME/orvi/orvi.ini (by default ~/.config/orvi/orvi.ini) for a viewer in an
// installed tree: <prefix>/bin with the decoder program in <prefix>/libexec/orvi. For any other
// copy, the file beside the executable when it exists or its folder is writable by this user's
// permission bits; otherwise the same file under the configuration folder.
TSettingsLocation SettingsLocationFor(const std::string& ExecutablePath);

// Makes Folder and any missing folder above it, each only for this user (mode 0700). Throws
// Exception when it cannot.
void MakeSettingsFolder(const std::string& Folder);

}  // namespace orvi
