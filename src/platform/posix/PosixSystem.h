#pragma once

#include <memory>
#include <string>

#include "viewer/Platform.h"

namespace orvi {

// Files and folders by their byte names, as Linux keeps them.
class TPosixFileSystem : public IFileSystem {
 public:
  bool FileExists(const std::string& FileName) const override;
  bool FolderExists(const std::string& Name) const override;
  void ScanFolder(TStringList& List, const std::string& Folder,
                  const std::string& Mask) const override;
};

// Parses the shortcut file itself, mapped: Linux has no shell to ask. A file that cannot be
// read, is no regular file or is larger than MaxShortcutFileBytes is ShortcutUnreadable.
class TPosixShortcutResolver : public IShortcutResolver {
 public:
  std::string ReadShortcutFile(const std::string& FileName) const override;
};

// The settings file where SettingsLocationFor puts it; its folder is made at the first rewrite,
// and every rewrite replaces the file whole (ReplaceFileContent).
class TPosixSettingsStore : public ISettingsStore {
 public:
  std::unique_ptr<ISettings> Open(const std::string& ExecutablePath) override;
};

}  // namespace orvi
