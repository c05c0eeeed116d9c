#include <gtest/gtest.h>

#include "base/StringOps.h"
#include "platform/win32/FileApiName.h"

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

// What reaches a device or a pipe is never opened; a file of the same name in the extended form
// of a full path is a file.
TEST(WindowsPaths, NamesOfDevicesAndPipesAreToldFromFiles) {
  struct Case {
    const char* Name;
    bool Device;
  };
  for (const Case& C : {Case{"\\\\.\\pipe\\orvi.png", true},
                        Case{"//./pipe/orvi.png", true},
                        Case{"\\\\.\\COM1", true},
                        Case{"\\\\?\\GLOBALROOT\\Device\\Null", true},
                        Case{"NUL", true},
                        Case{"nul.png", true},
                        Case{"COM1.jpg", true},
                        Case{"lpt9", true},
                        Case{"CON .png", true},
                        Case{"COM\xC2\xB9.png", true},
                        Case{"CONOUT$", true},
                        Case{"C:\\pics\\..\\aux.gif", true},
                        Case{"C:\\pics/prn.jpg", true},
                        Case{"C:\\pics\\NUL.png", false},
                        Case{"\\\\server\\share\\COM1.png", false},
                        Case{"\\\\?\\C:\\pics\\a.png", false},
                        Case{"C:\\pics\\a.png", false},
                        Case{"COM10.png", false},
                        Case{"console.png", false},
                        Case{"nulla.png", false},
                        Case{"a.png", false}}) {
    EXPECT_EQ(NamesDevice(C.Name), C.Device) << C.Name;
  }
}

}  // namespace
}  // namespace orvi
