#include <gtest/gtest.h>

#include "base/StringOps.h"

namespace orvi {
namespace {

// On Windows both slashes part folders, and a drive's colon keeps the delimiter after it: the
// catalogue of "C:\a.png" is the drive's root, not the folder "C:".
TEST(WindowsPaths, ExtractFolderSplitsOnEitherSlashAndKeepsADrivesRoot) {
  struct Case {
    const char* Name;
    const char* Folder;
  };
  for (const Case& C :
       {Case{"C:\\pics\\a.png", "C:\\pics"}, Case{"C:\\a.png", "C:\\"}, Case{"C:a.png", "C:"},
        Case{"C:/pics/a.png", "C:/pics"}, Case{"C:\\pics/sub\\a.png", "C:\\pics/sub"},
        Case{"\\\\server\\share\\a.png", "\\\\server\\share"}, Case{"\\a.png", "\\"},
        Case{"a.png", ""}, Case{"Z:\\x\\\\a.png", "Z:\\x\\\\"}}) {
    EXPECT_EQ(ExtractFolder(C.Name), C.Folder) << C.Name;
  }
}

}  // namespace
}  // namespace orvi
