/*
 * Joins the viewer's file, shortcut and settings interfaces to the POSIX helpers. File and folder
 * queries are passed straight on, a shortcut is parsed from its mapped bytes, and settings are
 * read on opening and given a callback that writes new text back to the same place.
 */
#include "platform/posix/PosixSystem.h"

#include <optional>

#include "platform/IniFile.h"
#include "platform/IniSettings.h"
#include "platform/ShellLink.h"
#include "platform/posix/FileAccess.h"
#include "platform/posix/FolderSearch.h"
#include "platform/posix/MappedFile.h"
#include "platform/posix/SafeFileWriter.h"
#include "platform/posix/SettingsLocation.h"

namespace orvi {

bool TPosixFileSystem::FileExists(const std::string& FileName) const {
  // The orvi:: prefix selects the free function; without it the method would call itself without
  // end.
  return orvi::FileExists(FileName);
}

bool TPosixFileSystem::FolderExists(const std::string& Name) const {
  return orvi::FolderExists(Name);
}

void TPosixFileSystem::ScanFolder(TStringList& List, const std::string& Folder,
                                  const std::string& Mask) const {
  orvi::ScanFolder(List, Folder, Mask);
}

std::string TPosixShortcutResolver::ReadShortcutFile(const std::string& FileName) const {
  const TMappedFile File(FileName, MaxShortcutFileBytes);
  if (!File.Mapped()) throw Exception(ShortcutUnreadable);
  return ReadShortcutTarget(File.Bytes());
}

std::unique_ptr<ISettings> TPosixSettingsStore::Open(const std::string& ExecutablePath) {
  const TSettingsLocation Location = SettingsLocationFor(ExecutablePath);
  std::string Content;
  // A missing file, or a folder in its place, counts as an empty one.
  if (FileExists(Location.FileName)) {
    std::optional<std::string> Whole = ReadWholeFile(Location.FileName, MaxSettingsBytes);
    // Going on with empty content would let the next save replace settings that merely could not
    // be read.
    if (!Whole) throw Exception("Cannot read the settings file \"" + Location.FileName + "\"");
    Content = std::move(*Whole);
  }
  // Location is captured by copy, since the callback can run after Open has returned.
  return std::make_unique<TIniSettings>(Content, [Location](const std::string& Text) {
    if (!Location.Folder.empty()) MakeSettingsFolder(Location.Folder);
    ReplaceFileContent(Location.FileName, Text);
  });
}

}  // namespace orvi
