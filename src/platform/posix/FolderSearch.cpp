/*
 * Reads one folder's entries, keeps the non-folders whose names match, sorts those and only then
 * appends them to List, so a listing that fails midway leaves List as it was.
 */
#include "platform/posix/FolderSearch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/FolderName.h"
#include "platform/FolderOrder.h"

namespace orvi {

namespace fs = std::filesystem;

void ScanFolder(TStringList& List, const std::string& Folder, const std::string& Mask) {
  if (Folder.empty()) return;
  const std::string Prefix = NormaliseFolder(Folder);
  std::error_code Error;
  fs::directory_iterator It(fs::path(Prefix), Error);
  if (Error) throw Exception("Cannot list folder " + Prefix + ": " + Error.message());
  const fs::directory_iterator End;
  TStringList Names;
  while (It != End) {
    std::error_code StatusError;
    std::string Name = It->path().filename().string();
    // A dangling link, or an entry whose status cannot be read, counts as a file: is_directory
    // returns false for both.
    if (!It->is_directory(StatusError) && MatchesMask(Name, Mask)) Names.push_back(std::move(Name));
    It.increment(Error);
    if (Error) throw Exception("Cannot list folder " + Prefix + ": " + Error.message());
  }
  std::sort(Names.begin(), Names.end(), NameOrderLess);
  for (const std::string& Name : Names) List.push_back(Prefix + Name);
}

}  // namespace orvi
