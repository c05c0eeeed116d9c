#pragma once

#include <memory>
#include <string>

#include "viewer/Platform.h"

namespace orvi {

// Files and folders through the wide-character file functions; names are UTF-8 on the viewer's
// side and UTF-16 on Windows', turned at this seam.
class TWin32FileSystem : public IFileSystem {
 public:
  bool FileExists(const std::string& FileName) const override;
  bool FolderExists(const std::string& Name) const override;
  void ScanFolder(TStringList& List, const std::string& Folder,
                  const std::string& Mask) const override;
};

// Shortcuts read by the shell's own link object. COM must be started on the calling thread.
class TShellLinkResolver : public IShortcutResolver {
 public:
  std::string ReadShortcutFile(const std::string& FileName) const override;
};

// The settings file beside the executable, rewritten in one step.
class TWin32SettingsStore : public ISettingsStore {
 public:
  std::unique_ptr<ISettings> Open(const std::string& ExecutablePath) override;
};

// Replaces FileName's content with Content in one step: written to a file beside it, flushed to
// the disk, then put in its place. A read-only file is refused. Throws Exception; the file is
// then as it was.
void ReplaceFileContent(const std::string& FileName, const std::string& Content);

}  // namespace orvi
